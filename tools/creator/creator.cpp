// Creating and removing the shared database.
#include "tools/creator/creator.h"

#include <arpa/inet.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quorlan/conf.h"

namespace quorlan::creator {
namespace {

// Room of a text buffer that other programs may fill in place: the longest
// value of any setting and its terminator.
constexpr unsigned kWritableText = QUORLAN_CONF_VALUE_MAX;

// Built-in values where neither the tree nor the factory values give one
// (codes as the option lists give them: 9600 baud, 8 data bits, one stop
// bit, no parity, no flow control).
constexpr int kDefaultSpeed = 13;
constexpr int kDefaultDataBits = 3;

// Reads errno at the moment of the call, so build the message before any clean-up call that could
// overwrite it, as create does ahead of remove_ids.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The .cnf files of one configuration tree.
class Tree {
 public:
  Tree(std::string root, const Options& o) : root_(std::move(root)), factory_(o.factory) {}

  std::optional<std::string> port(int p, const char* key) const {
    const std::string full = std::string("port->configuration->") + key;
    auto v =
        value(root_ + QUORLAN_CNF_PORT_PREFIX + std::to_string(p) + QUORLAN_CNF_EXTENSION, full);
    if (!v && factory_) v = factory_(full);
    return v;
  }
  std::optional<std::string> system(const char* key) const {
    return value(root_ + QUORLAN_CNF_SYSTEM_FILE, key);
  }
  std::optional<std::string> network(const char* key) const {
    return value(root_ + QUORLAN_CNF_NETWORK_FILE, key);
  }

 private:
  std::optional<std::string> value(const std::string& file, const std::string& key) const {
    if (root_.empty()) return std::nullopt;
    char buf[QUORLAN_CONF_VALUE_MAX];
    if (read_conf(file.c_str(), key.c_str(), buf) != 0) return std::nullopt;
    return std::string(buf);
  }
  std::string root_;
  std::function<std::optional<std::string>(const std::string&)> factory_;
};

// The whole text has to be a decimal number: "12x" gives the fallback, not 12, and so does a value
// outside 32 bits. No narrower range is checked, so a stored code is passed on even if no option
// has it.
int number(const std::optional<std::string>& text, int fallback) {
  if (!text || text->empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(text->c_str(), &end, 10);
  if (*end || v < INT32_MIN || v > INT32_MAX) return fallback;
  return static_cast<int>(v);
}

// A text field: null for an absent or empty value (both mean "none").
bool text_field(quorlan_addr_t& field, const std::optional<std::string>& text) {
  // Cleared first so that a failed allocation leaves "none" rather than a stale address. False
  // therefore means only that the heap had no room; an absent value is a success.
  field = 0;
  if (!text || text->empty()) return true;
  field = heap_text(text->c_str());
  return field != 0;
}

// A writable buffer of kWritableText bytes holding `text`.
bool writable_field(quorlan_addr_t& field, const std::optional<std::string>& text) {
  // Allocated even when there is no text, so unlike text_field a successful call leaves a nonzero
  // address.
  char* buf = static_cast<char*>(shm_malloc(kWritableText, 0));
  field = quorlan_addr(buf);
  if (!buf) return false;
  if (text) std::memcpy(buf, text->data(), std::min<size_t>(text->size(), kWritableText - 1));
  return true;
}

bool fill_auth(AuthSettings& a, const Tree& t, int p) {
  // Puts "authorization->" before the key; the temporary string lives until port() has returned,
  // so passing its c_str() is valid.
  auto key = [&](const char* k) { return t.port(p, (std::string("authorization->") + k).c_str()); };
  a.auth_type = number(key("auth_type"), 0);
  a.timeout = number(key("timeout"), 0);
  a.retry = number(key("retry"), 1);
  // The chain stops at the first allocation that fails. Fields not reached keep the zero from
  // fill_port's memset, and the false travels up to create, which gives up the whole database.
  return text_field(a.auth_server1, key("auth_server1")) &&
         writable_field(a.auth_server2, key("auth_server2")) &&
         text_field(a.ldap_search_base, key("ldap_search_base")) &&
         text_field(a.auth_realm1, key("auth_realm1")) &&
         text_field(a.auth_realm2, key("auth_realm2")) && text_field(a.secret, key("secret"));
}

bool fill_notification(PortConfig& r, const Tree& t, int p) {
  r.mail_on_disconnect = number(t.port(p, "email-trap->login"), 0);
  r.mail_on_connect = number(t.port(p, "email-trap->connect"), 0);
  r.trap_on_disconnect = number(t.port(p, "snmp-trap->disconnect"), 0);
  r.trap_on_connect = number(t.port(p, "snmp-trap->connect"), 0);
  return text_field(r.disconnect_mail_to, t.port(p, "email-trap->login-recp")) &&
         text_field(r.connect_mail_to, t.port(p, "email-trap->connect-recp")) &&
         text_field(r.disconnect_trap_to, t.port(p, "snmp-trap->disconnect-recp")) &&
         text_field(r.connect_trap_to, t.port(p, "snmp-trap->connect-recp"));
}

bool fill_port(PortConfig& r, const Tree& t, int p) {
  // Has to come before any field is set: text fields that are never reached then read as 0,
  // meaning no text.
  std::memset(&r, 0, sizeof r);
  r.number = p;
  // Both words gate the port's PAM file: an enabled port that is in use.
  r.pam_word_a = number(t.port(p, "port-setting->port_enable"), 1);
  r.pam_word_b = 1;
  r.port_type = number(t.port(p, "port-setting->port_type"), 0);
  r.tcp_port = number(t.port(p, "port-setting->tcp_port_no"), 0);
  r.speed = number(t.port(p, "serial-parameter->baudrate"), kDefaultSpeed);
  r.data_bits = number(t.port(p, "serial-parameter->databit"), kDefaultDataBits);
  r.stop_bits = number(t.port(p, "serial-parameter->stopbit"), 0);
  r.parity = number(t.port(p, "serial-parameter->parity"), 0);
  r.flow = number(t.port(p, "serial-parameter->flow"), 0);
  auto name = t.port(p, "port-setting->port_name");
  // Only an absent name gets the built-in one, "port3" for port 3. A name stored as empty stays
  // empty, and text_field turns it into 0.
  if (!name) name = "port" + std::to_string(p);
  // Device numbers start at 0 while ports start at 1, so port 1 gets ttyS0.
  return text_field(r.name, name) && text_field(r.device, "ttyS" + std::to_string(p - 1)) &&
         text_field(r.address_text, t.port(p, "port-setting->port_ip_addres")) &&
         fill_auth(r.auth, t, p) && fill_notification(r, t, p);
}

// Option first, then the tree, then for the name alone the machine's own host name. A name that
// the tree stores as empty still counts as found and ends the search. The heap must be laid out
// before this runs, since the name is allocated from it.
bool fill_header(ConfigSegment& cfg, const Options& o, const Tree& t) {
  std::string host;
  if (o.host_name) {
    host = *o.host_name;
  } else if (auto v = t.system("system->unit->name")) {
    host = *v;
  } else {
    // Zero-filled and offered one byte short, so the name is terminated even if gethostname
    // truncates it.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) == 0) host = buf;
  }
  if (o.unit_address) {
    cfg.unit_address = *o.unit_address;
  } else if (auto v = t.network("network->interface1->ipv4->ipaddr")) {
    in_addr a{};
    // s_addr is in network byte order; text that is not an address gives 0.
    cfg.unit_address = inet_aton(v->c_str(), &a) ? a.s_addr : 0;
  }
  return text_field(cfg.host_name, host);
}

// Makes the heap one free block starting right behind the ConfigSegment. With a size of 0 both
// lists stay empty and nothing is written past the struct.
void lay_out_heap(ConfigSegment& cfg, unsigned heap_kb) {
  cfg.used_list = 0;
  cfg.free_list = 0;
  if (heap_kb == 0) return;
  auto* first = reinterpret_cast<ShmBlock*>(reinterpret_cast<uint8_t*>(&cfg) + sizeof cfg);
  first->tag = 0;
  first->refcount = 0;
  // Fits because create caps heap_kb at 1048576: 1024 * 1048576 is 1073741824, while twice that
  // would overflow int32_t.
  first->size = static_cast<int32_t>(1024u * heap_kb);
  first->next = 0;
  cfg.free_list = quorlan_addr(first);
}

int make_semaphore_set() {
  // IPC_PRIVATE gives a new set without a key, so its identifier has to be published in the
  // configuration segment for others to find it.
  int id = semget(IPC_PRIVATE, QUORLAN_SEM_COUNT, IPC_CREAT | 0666);
  if (id < 0) return -1;
  std::vector<unsigned short> ones(QUORLAN_SEM_COUNT, 1);
  union {
    int val;
    semid_ds* buf;
    unsigned short* array;
  } arg{};
  arg.array = ones.data();
  if (semctl(id, 0, SETALL, arg) != 0) {
    // A semaphore set outlives the process, so a half-prepared one is removed here; the caller
    // never learns its identifier.
    semctl(id, 0, IPC_RMID);
    return -1;
  }
  return id;
}

// Negative identifiers are skipped, so this works on a partly filled Created. Removing a segment
// only marks it: the memory lasts until the last process detaches.
void remove_ids(const Created& c) {
  if (c.semaphore_set >= 0) semctl(c.semaphore_set, 0, IPC_RMID);
  if (c.config_id >= 0) shmctl(c.config_id, IPC_RMID, nullptr);
  if (c.runtime_id >= 0) shmctl(c.runtime_id, IPC_RMID, nullptr);
}

}  // namespace

bool create(const Options& o, Created& out, std::string& error) {
  out = Created{};
  if (o.ports < 0 || o.ports > QUORLAN_MAX_PORTS) {
    error = "the number of ports is 0 to " + std::to_string(QUORLAN_MAX_PORTS);
    return false;
  }
  if (o.heap_kb > 1024u * 1024u) {
    error = "the heap is at most 1 GiB";
    return false;
  }
  if (reinterpret_cast<uintptr_t>(db_get_cfg()) != ~uintptr_t{0}) {
    error = "this process has a shared database mapped already";
    return false;
  }
  int id = shm_init(static_cast<int>(o.heap_kb));
  if (id < 0) {
    error = errno == EEXIST ? "a shared database exists already" : errno_text("shm_init");
    return false;
  }
  Created made;
  made.config_id = id;
  made.runtime_id = get_rt_shm_id();
  ConfigSegment& cfg = *db_get_cfg();
  made.semaphore_set = make_semaphore_set();
  if (made.semaphore_set < 0) {
    error = errno_text("semget");
    remove_ids(made);
    return false;
  }
  cfg.semaphore_set = made.semaphore_set;
  lay_out_heap(cfg, o.heap_kb);
  Tree tree(o.config_root, o);
  bool ok = fill_header(cfg, o, tree);
  for (int p = 1; ok && p <= o.ports; ++p) ok = fill_port(cfg.ports[p], tree, p);
  if (!ok) {
    error = "the heap is too small for the configuration texts";
    remove_ids(made);
    return false;
  }
  if (o.before_magic) o.before_magic(cfg);
  if (o.write_magic) finish(cfg);
  out = made;
  return true;
}

// The release store keeps earlier writes from moving past the magic, so a reader that loads it
// with acquire order sees the completed header.
void finish(ConfigSegment& cfg) {
  // Last: attaching programs are refused until the header is complete.
  __atomic_store_n(&cfg.magic, QUORLAN_CFG_MAGIC, __ATOMIC_RELEASE);
}

bool destroy(std::string& error) {
  bool ok = true;
  // Every refusal is told, not only the last.
  auto refused = [&](const char* what) {
    error += (error.empty() ? "" : "; ") + errno_text(what);
    ok = false;
  };
  int cfg_id = shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0);
  if (cfg_id >= 0) {
    // Read the set's identifier through a mapping of our own, anywhere.
    void* p = shmat(cfg_id, nullptr, SHM_RDONLY);
    if (p != reinterpret_cast<void*>(-1)) {
      int set = static_cast<const ConfigSegment*>(p)->semaphore_set;
      // 0 is a valid identifier, but also what an unfinished header holds:
      // a set of another size is not ours.
      semid_ds ds{};
      union {
        int val;
        semid_ds* buf;
        unsigned short* array;
      } arg{};
      arg.buf = &ds;
      bool ours =
          set >= 0 && semctl(set, 0, IPC_STAT, arg) == 0 && ds.sem_nsems == QUORLAN_SEM_COUNT;
      if (ours && semctl(set, 0, IPC_RMID) != 0 && errno != EINVAL && errno != EIDRM)
        refused("removing the semaphore set");
      shmdt(p);
    }
    if (shmctl(cfg_id, IPC_RMID, nullptr) != 0) refused("removing the configuration segment");
  }
  int rt_id = shmget(static_cast<key_t>(QUORLAN_RT_SHM_KEY), 0, 0);
  if (rt_id >= 0 && shmctl(rt_id, IPC_RMID, nullptr) != 0) refused("removing the runtime segment");
  return ok;
}

quorlan_addr_t heap_text(const char* text) { return quorlan_addr(shm_strdup(text)); }

// The copy is made before the old text is freed, so a failure leaves the field unchanged and
// `text` may point into the old string. Null clears the field. It must hold 0 or a heap text,
// since the old value is freed.
bool set_text(quorlan_addr_t& field, const char* text) {
  quorlan_addr_t copy = text ? heap_text(text) : 0;
  if (text && !copy) return false;
  if (field) shm_free_str(quorlan_ptr(field));
  field = copy;
  return true;
}

// Looks the segment up by key, so it needs no mapping; 0 means there is none or it cannot be
// queried.
uint32_t segment_size() {
  int id = shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0);
  shmid_ds ds{};
  if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return 0;
  return static_cast<uint32_t>(ds.shm_segsz);
}

}  // namespace quorlan::creator

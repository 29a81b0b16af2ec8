// quorlan shm: create, inspect, check and remove the shared database.
#include <arpa/inet.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorlan/conf.h"
#include "quorlan/shm.h"
#include "tools/command.h"
#include "tools/conf_schema.h"
#include "tools/creator/creator.h"
#include "tools/presence.h"

namespace quorlan::tool {
namespace {

// Handles the four verbs on the shared database. create gathers its options, checks the
// configuration tree and passes both to the creator, which makes the segments. show and check
// attach to an existing database and read the configuration segment, including a heap report from
// creator::inspect_heap. destroy does not attach, since it must also work on a database of which
// just one segment is left.
constexpr const char* kUsageLines =
    "quorlan shm create [--heap KB] [--ports N] [--config DIR]\n"
    "quorlan shm show\n"
    "quorlan shm check\n"
    "quorlan shm destroy";

constexpr const char* kDetails =
    "create   makes both segments, the semaphore set and the heap and fills\n"
    "         the header from the system and network files of the tree DIR,\n"
    "         which must exist, and the port records 1..N from its port files\n"
    "         (a port without one gets the factory values, and is named)\n"
    "         (default: heap 64 KB, 4 ports, DIR " QUORLAN_CNF_ROOT
    ")\n"
    "show     prints the header, the port records and the heap blocks\n"
    "check    checks the heap's invariants\n"
    "destroy  removes both segments and the semaphore set\n"
    "\n"
    "Exit status: 0 done; 1 the tree, its system or network file or the database\n"
    "is not there, or (check) an invariant is broken; 2 usage error, a database\n"
    "that exists already, a tree, file or database that cannot be read (the\n"
    "message names it and the cause), or a system call refused.\n";

int usage_error();

// In KB, so the limit is 1 GiB; the size in bytes, 2^30, still fits the 32-bit numbers in which
// the heap is reported.
constexpr long kMaxHeapKb = 1024 * 1024;

// The tree's system and network files fill the header: both must be there
// and readable.
std::optional<presence::Problem> missing_tree_files(const std::string& root) {
  // The first problem found is the one returned, so with both files missing the system file is
  // named.
  if (auto problem = presence::tree_file(root, root + QUORLAN_CNF_SYSTEM_FILE, "system file"))
    return problem;
  return presence::tree_file(root, root + QUORLAN_CNF_NETWORK_FILE, "network file");
}

// The ports 1..N whose file is missing ("1, 3"): their records take the
// factory values, which is said rather than done silently. A port file
// that is there but cannot be read stops the command instead.
std::optional<presence::Problem> ports_without_file(const creator::Options& o, std::string& list) {
  for (int p = 1; p <= o.ports; ++p) {
    const std::string file =
        o.config_root + QUORLAN_CNF_PORT_PREFIX + std::to_string(p) + QUORLAN_CNF_EXTENSION;
    // The order of these two tests matters. Once an unreadable file has stopped the command here,
    // a problem from presence::file can be taken to mean that the file is absent; without this
    // line an unreadable port file would be listed as missing and replaced by factory values.
    if (auto problem = presence::readable_if_there(file)) return problem;
    if (presence::file(file)) list += (list.empty() ? "" : ", ") + std::to_string(p);
  }
  return std::nullopt;
}

// Nothing is created until every option is parsed and the tree's files are checked, so a failure
// up to that point leaves no segment behind.
int create(int argc, char** argv) {
  creator::Options o;
  o.config_root = QUORLAN_CNF_ROOT;
  // Every option takes one value, hence the step of 2. A repeated option is accepted and the last
  // one counts.
  for (int i = 2; i < argc; i += 2) {
    std::string opt = argv[i];
    // Checked before the missing-value test, so an unknown option in last place is called unknown
    // and not told that it needs a value.
    if (opt != "--heap" && opt != "--ports" && opt != "--config") {
      fail(kUsage, "unknown option '" + opt + "'");
      return usage_error();
    }
    if (i + 1 >= argc) return fail(kUsage, opt + " needs a value");
    long v = 0;
    std::string error;
    if (opt == "--heap") {
      // parse_number lets 0 through, so an empty heap has to be refused separately.
      if (!parse_number(argv[i + 1], kMaxHeapKb, v) || v == 0)
        return fail(kUsage, std::string("--heap takes the heap's size in KB, 1 to ") +
                                std::to_string(kMaxHeapKb) + "; not '" + argv[i + 1] + "'");
      o.heap_kb = static_cast<unsigned>(v);
    } else if (opt == "--ports") {
      if (!parse_port_count(argv[i + 1], o.ports))
        return fail(kUsage, "--ports: " + port_limit_message(argv[i + 1]));
    } else if (!parse_root(argv[i + 1], o.config_root, error)) {
      return fail(kUsage, "--config: " + error);
    }
  }
  if (auto problem = missing_tree_files(o.config_root)) return presence::refuse(*problem);
  std::string fileless;
  if (auto problem = ports_without_file(o, fileless)) return presence::refuse(*problem);
  // One source of factory values: the same as `quorlan conf defaults` writes.
  o.factory = [](const std::string& key) { return conf_schema::factory_value(key); };
  creator::Created made;
  std::string error;
  if (!creator::create(o, made, error)) return fail(kUsage, error);
  // Said only after the creation succeeded, since before that no record has been filled.
  if (!fileless.empty())
    std::printf("ports without a file in %s, filled with the factory values: %s\n",
                o.config_root.c_str(), fileless.c_str());
  std::printf(
      "created: configuration segment %d (heap %u KB, %d ports), runtime segment %d, "
      "semaphore set %d\n",
      made.config_id, o.heap_kb, o.ports, made.runtime_id, made.semaphore_set);
  return kOk;
}

// Address 0 stands for "no string" and gives an empty one, so printf always receives a valid
// pointer. Other addresses are turned into pointers by quorlan_ptr, which needs the database
// attached.
const char* text(quorlan_addr_t a) { return a ? static_cast<const char*>(quorlan_ptr(a)) : ""; }

// s_addr is kept in network order as well, so the number goes in without a byte swap. The buffer
// starts zeroed, which makes the result an empty string should inet_ntop fail.
std::string dotted(uint32_t network_order) {
  in_addr a{};
  a.s_addr = network_order;
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

void show_ports(const ConfigSegment& cfg) {
  std::printf("\nport name                 device           speed data stop par flow type auth\n");
  for (int p = 0; p <= QUORLAN_MAX_PORTS; ++p) {
    const PortConfig& r = cfg.ports[p];
    // A filled record carries its own index. A zeroed slot 5 has number 0, which is not 5, and is
    // skipped; a zeroed slot 0 passes that test because 0 equals 0, so for port 0 the name
    // decides.
    if (r.number != p || (p == 0 && !r.name)) continue;
    std::printf("%4d %-20.20s %-16.16s %5d %4d %4d %3d %4d %4d %4d\n", p, text(r.name),
                text(r.device), r.speed, r.data_bits, r.stop_bits, r.parity, r.flow, r.port_type,
                r.auth.auth_type);
  }
}

void show_heap(const creator::HeapReport& h) {
  std::printf("\nheap: %u bytes at 0x%08x\n", h.end - h.begin, h.begin);
  std::printf("  used: %zu blocks, %llu bytes\n", h.used_blocks,
              static_cast<unsigned long long>(h.used_bytes));
  // h.fragmentation is a fraction: 0.25 prints as 25.0%.
  std::printf("  free: %zu blocks, %llu bytes, largest %u, fragmentation %.1f%%\n", h.free_blocks,
              static_cast<unsigned long long>(h.free_bytes), h.largest_free,
              100.0 * h.fragmentation);
  std::printf("  address     size  count  tag\n");
  for (const auto& b : h.blocks) {
    // The reference count and tag are printed for used blocks only; a free block shows just its
    // address and size.
    if (b.used)
      std::printf("  0x%08x %6u %6d  %u\n", b.address, b.size, b.refcount, b.tag);
    else
      std::printf("  0x%08x %6u   free\n", b.address, b.size);
  }
  // Here broken invariants are only listed: show still ends with status 0, and check is the verb
  // that turns them into a failing one.
  for (const auto& p : h.problems) std::printf("  problem: %s\n", p.c_str());
}

int show() {
  if (auto problem = presence::attach_database()) return presence::refuse(*problem);
  // Valid only after attach_database has succeeded, so the attach must stay first, here and in
  // check.
  ConfigSegment* cfg = db_get_cfg();
  std::printf("magic 0x%08x  semaphore set %d  attach flag %d\n", cfg->magic, cfg->semaphore_set,
              cfg->attach_flag);
  std::printf("host name \"%s\"  unit address %s\n", text(cfg->host_name),
              dotted(cfg->unit_address).c_str());
  show_ports(*cfg);
  show_heap(creator::inspect_heap(*cfg, creator::segment_size()));
  return kOk;
}

int check() {
  if (auto problem = presence::attach_database()) return presence::refuse(*problem);
  ConfigSegment* cfg = db_get_cfg();
  auto h = creator::inspect_heap(*cfg, creator::segment_size());
  for (const auto& p : h.problems) std::printf("%s\n", p.c_str());
  // Status 1 covers a broken invariant as well as a missing database, so a script has to tell them
  // apart by the output.
  if (!h.problems.empty()) return kNotFound;
  std::printf("heap sound: %zu used blocks (%llu bytes), %zu free blocks (%llu bytes)\n",
              h.used_blocks, static_cast<unsigned long long>(h.used_bytes), h.free_blocks,
              static_cast<unsigned long long>(h.free_bytes));
  return kOk;
}

int destroy() {
  // Either segment alone is a database left half made: destroy removes it.
  auto problem = presence::database_segment();
  // Refuses in two cases: the configuration segment has a problem other than being absent, or it
  // is absent and the runtime segment cannot be found either. shmget with size 0 and no flags only
  // looks a segment up and creates nothing, so asking has no side effect. With just the runtime
  // segment left, the condition is false and the removal goes ahead.
  if (problem &&
      (problem->code != kNotFound || ::shmget(static_cast<key_t>(QUORLAN_RT_SHM_KEY), 0, 0) < 0))
    return presence::refuse(*problem);
  std::string error;
  if (!creator::destroy(error)) return fail(kUsage, error);
  return kOk;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage_error();
  std::string verb = argv[1];
  if (verb == "create") return create(argc, argv);
  // Everything but create takes no further words, so "shm destroy now" gets the usage text and
  // removes nothing.
  if (verb == "show" && argc == 2) return show();
  if (verb == "check" && argc == 2) return check();
  if (verb == "destroy" && argc == 2) return destroy();
  return usage_error();
}

const Command kShm{"shm", "create, show, check and remove the shared database", kUsageLines,
                   kDetails, run};
const Register reg(kShm);

int usage_error() { return print_help(kShm, stderr, kUsage); }

}  // namespace
}  // namespace quorlan::tool

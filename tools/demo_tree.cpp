// Steps 1 to 3 of the demonstration: the configuration tree of a 4-port
// board and the shared database made from it.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quorlan/conf.h"
#include "quorlan/shm.h"
#include "tools/command.h"
#include "tools/conf_tree.h"
#include "tools/creator/creator.h"
#include "tools/demo.h"

namespace quorlan::tool::demo {
namespace {

using Settings = std::vector<std::pair<const char*, std::string>>;

// Adds no separator, so the slash has to come from one of the two constants.
std::string file_of(const char* relative) { return std::string(QUORLAN_CNF_ROOT) + relative; }

std::string port_file() {
  return file_of(QUORLAN_CNF_PORT_PREFIX) + std::to_string(kPort) + QUORLAN_CNF_EXTENSION;
}

// A failed read yields "<missing>", which then shows in the report as the value found and differs
// from the value wanted.
std::string value(const std::string& file, const char* key) {
  char buf[QUORLAN_CONF_VALUE_MAX];
  return read_conf(file.c_str(), key, buf) == 0 ? std::string(buf) : std::string("<missing>");
}

// Writes every setting, then reads each back: "key=value, ..." as found.
bool apply(const std::string& file, const Settings& settings, std::string& found) {
  bool ok = true;
  // The write stands before "&& ok" so that it runs even after an earlier one failed; the other
  // way round, the first failure would skip the remaining settings.
  for (const auto& [key, v] : settings) ok = write_conf(file.c_str(), key, v.c_str()) == 0 && ok;
  for (const auto& [key, v] : settings) {
    const std::string now = value(file, key);
    // Success needs both a write that returned 0 and the same text read back, so a value stored in
    // another form fails the check.
    ok = ok && now == v;
    // Only the part after the last '>' is reported:
    // "port->configuration->serial-parameter->baudrate" becomes "baudrate". A key without '>' is
    // shown whole.
    const char* leaf = std::strrchr(key, '>');
    found += (found.empty() ? "" : ", ") + std::string(leaf ? leaf + 1 : key) + "=" + now;
  }
  return ok;
}

// Builds the same "key=value, ..." form as apply, in the same order, so that the expected and
// found lines can be compared by eye. The verdict itself comes from apply.
std::string expected_of(const Settings& settings) {
  std::string out;
  for (const auto& [key, v] : settings) {
    const char* leaf = std::strrchr(key, '>');
    out += (out.empty() ? "" : ", ") + std::string(leaf ? leaf + 1 : key) + "=" + v;
  }
  return out;
}

void change(Report& report, const char* what, const std::string& file, const Settings& settings) {
  std::string found;
  bool ok = apply(file, settings, found);
  report.check(what, expected_of(settings), found, ok);
}

}  // namespace

// The defaults go first, since writing them later would overwrite the changes below. A failure
// here is recorded but doesn't stop the function; each later change then reports its own result.
void write_tree(Report& report) {
  report.step("Factory configuration tree for a " + std::to_string(kBoardPorts) +
              "-port board, changed for the road");
  report.note("quorlan conf defaults " + std::string(QUORLAN_CNF_ROOT) + " --ports " +
              std::to_string(kBoardPorts));
  const bool written = conf_tree::write_defaults(QUORLAN_CNF_ROOT, kBoardPorts) == kOk;
  report.check("factory tree", "system, network and ports 0-4 files",
               written ? "written from the catalogue's defaults" : "not written", written);

  // Option codes: baud rate 13 is 9600, data bits 3 is 8, stop bits 0 is
  // 1, parity 0 none, flow 0 none; authentication type 1 is local.
  change(report, "port 1 serial line 9600 8N1", port_file(),
         {{"port->configuration->serial-parameter->baudrate", "13"},
          {"port->configuration->serial-parameter->databit", "3"},
          {"port->configuration->serial-parameter->stopbit", "0"},
          {"port->configuration->serial-parameter->parity", "0"},
          {"port->configuration->serial-parameter->flow", "0"},
          {"port->configuration->port-setting->port_name", kPortName},
          {"port->configuration->authorization->auth_type", "1"}});
  // The user list numbers its entries from 0; a group entry names an access
  // group by its number, counted from 1, whose members are group*0's.
  change(report, "port 1 access list", port_file(),
         {{"port->configuration->access_list->user_name0", kDirectUser},
          {"port->configuration->access_list->group_name0", "1"}});
  change(report, "access group 1", file_of(QUORLAN_CNF_SYSTEM_FILE),
         {{"system->group*0->groupname", kGroupName},
          {"system->group*0->user*0->username", kGroupUser},
          {"system->unit->name", kUnitName}});
  // The disconnect recipient is stored under the login keys. create_database later expects both
  // mail_on_connect and mail_on_disconnect to be 1 in the port's record.
  change(report, "port 1 notifications", port_file(),
         {{"port->configuration->email-trap->connect", "1"},
          {"port->configuration->email-trap->connect-recp", kConnectRecipient},
          {"port->configuration->email-trap->login", "1"},
          {"port->configuration->email-trap->login-recp", kDisconnectRecipient},
          {"port->configuration->snmp-trap->connect", "1"},
          {"port->configuration->snmp-trap->disconnect", "1"}});
  // The port is left out because the SMTP receiver doesn't exist yet; point_tree_at adds it.
  change(report, "SMTP server on loopback", file_of(QUORLAN_CNF_NETWORK_FILE),
         {{"network->server->smtp->mode", "0"},
          {"network->server->smtp->primary_server", "127.0.0.1"},
          {"network->server->smtp->mail_address", kMailSender},
          {"network->interface1->ipv4->ipaddr", kUnitAddress}});
}

// Call this only after start_receivers returned true, since both receiver pointers are
// dereferenced, and before create_database, which builds the records from these files. It opens no
// step of its own, so its checks carry the number of the receivers' step.
void point_tree_at(const Receivers& receivers, Report& report) {
  const std::string traps = receivers.traps->address();
  report.note("the receivers chose their ports; the tree points at them");
  change(report, "trap destinations", port_file(),
         {{"port->configuration->snmp-trap->connect-recp", traps},
          {"port->configuration->snmp-trap->disconnect-recp", traps}});
  change(report, "SMTP port", file_of(QUORLAN_CNF_NETWORK_FILE),
         {{"network->server->smtp->port", std::to_string(receivers.smtp->port())}});
}

bool create_database(Report& report) {
  report.step("Shared database created from the tree");
  creator::Options o;
  o.ports = kBoardPorts;
  o.config_root = QUORLAN_CNF_ROOT;
  // The tree holds no banner: the creating program puts the port's banner
  // into its record.
  bool banner_set = false;
  // The lambda writes to banner_set by reference, which is sound because the variable outlives the
  // call to create. If the callback never runs, the flag stays false and the banner check below
  // fails.
  o.before_magic = [&](ConfigSegment& cfg) {
    banner_set = creator::set_text(cfg.ports[kPort].banner, kBanner);
  };
  creator::Created made;
  std::string error;
  if (!creator::create(o, made, error)) {
    report.check("segments, semaphore set, records", "created", error, false);
    return false;
  }
  report.note("ConfigSegment " + std::to_string(made.config_id) + ", RuntimeSegment " +
              std::to_string(made.runtime_id) + ", semaphore set " +
              std::to_string(made.semaphore_set));
  // This is a reference into the shared segment, not a copy, so the checks look at the record
  // other programs would see.
  const PortConfig& r = db_get_cfg()->ports[kPort];
  // Strings in the records are held as addresses that quorlan_ptr turns into pointers. Zero means
  // no string and is shown as "(none)".
  auto text = [](quorlan_addr_t a) {
    return a ? std::string(static_cast<const char*>(quorlan_ptr(a))) : std::string("(none)");
  };
  const std::string got =
      "name " + text(r.name) + ", speed " + std::to_string(r.speed) + ", data bits " +
      std::to_string(r.data_bits) + ", auth type " + std::to_string(r.auth.auth_type) + ", mail " +
      std::to_string(r.mail_on_connect) + "/" + std::to_string(r.mail_on_disconnect) + ", traps " +
      std::to_string(r.trap_on_connect) + "/" + std::to_string(r.trap_on_disconnect) + " to " +
      text(r.connect_trap_to);
  // Speed 13 and data bits 3 are the option codes write_tree stored, not a rate or a width. The
  // trap address is taken from the record itself, as its port changes with each receiver, so that
  // part of the two strings always agrees; the separate test for nonzero makes sure an address is
  // there at all.
  const std::string want = "name " + std::string(kPortName) +
                           ", speed 13, data bits 3, auth type 1, mail 1/1, traps 1/1 to " +
                           text(r.connect_trap_to);
  report.check("port 1 record", want, got, got == want && r.connect_trap_to != 0);
  report.check("port 1 banner", kBanner, text(r.banner), banner_set && text(r.banner) == kBanner);
  const std::string host = text(db_get_cfg()->host_name);
  report.check("unit name in the header", kUnitName, host, host == kUnitName);
  // Only a failed create returns false. Mismatched records are left as failed checks, so the road
  // goes on and still ends with status 1.
  return true;
}

}  // namespace quorlan::tool::demo

// send_snmp_trap and the argument text of the port traps.
//
// The trap sender is run through the command interpreter because the
// interface is a shell text; every configured value in the text that
// write_event composes is quoted, so it reaches the sender as one literal
// argument whatever it holds, and every value from the port's record comes
// after "--", so that none of them is taken for one of the sender's options.
#include <string>

#include "base/c_edge.h"
#include "base/spawn.h"
#include "build_config.h"
#include "notify/notify_internal.h"
#include "quorlan/notify.h"

namespace quorlan::notify {

namespace {

// The enterprise arc of the appliance's maker, with a leading dot.
std::string oid(std::string_view tail) {
  return std::string(".1.3.6.1.4.1." QUORLAN_ENTERPRISE_NUMBER_TEXT).append(tail);
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out.append("'\\''");  // close, an escaped quote, reopen
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string trap_arguments(bool connect, std::string_view destination, int port,
                           std::string_view port_name) {
  std::string out = " -v2c -m: -c ";
  out.append(shell_quote(QUORLAN_TRAP_COMMUNITY)).append(" -- ");
  out.append(shell_quote(destination)).append(" '' ");  // empty uptime: the sender's own
  out.append(oid(connect ? ".1.1.5.20.1" : ".1.1.5.20.2")).append(" ");
  out.append(oid(".1.1.5.21.1")).append(" i ").append(std::to_string(port)).append(" ");
  out.append(oid(".1.1.5.21.2")).append(" s ").append(shell_quote(port_name));
  return out;
}

}  // namespace quorlan::notify

extern "C" int send_snmp_trap(const char* args) noexcept {
  using namespace quorlan::notify;
  return quorlan::base::c_edge(-1, [&] {
    std::string command = std::string(kTrapSender) + " " + (args ? args : "");
    const char* argv[] = {quorlan::base::kShell, "-c", command.c_str(), nullptr};
    return quorlan::base::run_and_wait(argv);
  });
}

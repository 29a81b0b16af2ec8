// write_event: the connect and disconnect notifications a port's record in
// the ConfigSegment asks for.
#include <syslog.h>

#include <cstdio>
#include <string>

#include "base/c_edge.h"
#include "notify/notify_internal.h"
#include "quorlan/notify.h"
#include "quorlan/shm.h"
#include "shm/segment.h"

namespace quorlan::notify {

namespace {

// A text of a port's record in the segment: "" for none, and for an address
// that does not lie in the segment.
std::string text_at(const PortConfig& r, quorlan_addr_t addr) {
  return std::string(shm::text(&r, addr));
}

// A notification goes out when its flag is on and it has somewhere to go
// (a disconnect mail without a recipient could only fail in the client).
bool wanted(const PortConfig& r, int32_t flag, quorlan_addr_t to) {
  return flag != 0 && !shm::text(&r, to).empty();
}

// The destination as a syslog line may show it: printable, and short.
std::string shown(std::string_view text) {
  constexpr size_t kShown = 64;
  std::string out;
  for (char c : text.substr(0, kShown)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  if (text.size() > kShown) out.append("...");
  return out;
}

void trap(bool connect, const std::string& destination, int port, const std::string& name) {
  if (!valid_trap_destination(destination)) {
    nsyslog(LOG_WARNING, "Port %d: trap destination \"%s\" refused: not a host name or address",
            port, shown(destination).c_str());
    return;
  }
  send_snmp_trap(trap_arguments(connect, destination, port, name).c_str());
}

int write_event_at(const char* user, int port, int event) noexcept {
  if (event != kEventConnect && event != kEventDisconnect) return 0;
  // Port 0 sends nothing, nor does a port past the declared records.
  if (port <= 0 || port > QUORLAN_MAX_PORTS) return 0;
  const PortConfig* record = shm::port_record(port);
  if (!record) return 0;
  // Nothing is reported: the notifications are best effort.
  return base::c_edge(0, [&] {
    const PortConfig& r = *record;
    const std::string name = text_at(r, r.name);
    char text[kEventTextSize];
    if (event == kEventConnect) {
      if (wanted(r, r.mail_on_connect, r.connect_mail_to)) {
        if (user)
          std::snprintf(text, sizeof text, "User %s Connected to Port %d(%s)", user, port,
                        name.c_str());
        else
          std::snprintf(text, sizeof text, "User Connected to Port %d", port);
        send_email_msg(text, text, text_at(r, r.connect_mail_to).c_str());
      }
      if (wanted(r, r.trap_on_connect, r.connect_trap_to))
        trap(true, text_at(r, r.connect_trap_to), port, name);
    } else {
      if (wanted(r, r.mail_on_disconnect, r.disconnect_mail_to)) {
        std::snprintf(text, sizeof text, "Port %d(%s) Disconnected", port, name.c_str());
        send_email_msg(text, text, text_at(r, r.disconnect_mail_to).c_str());
      }
      if (wanted(r, r.trap_on_disconnect, r.disconnect_trap_to))
        trap(false, text_at(r, r.disconnect_trap_to), port, name);
    }
    return 0;
  });
}

}  // namespace

}  // namespace quorlan::notify

extern "C" int write_event(const char* user, int port, int event) noexcept {
  return quorlan::notify::write_event_at(user, port, event);
}

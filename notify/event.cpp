// write_event: the connect and disconnect notifications a port's record in
// the ConfigSegment asks for.
#include <cstdio>
#include <string>

#include "notify/notify_internal.h"
#include "quorlan/notify.h"
#include "quorlan/shm.h"
#include "shm/shm_internal.h"

namespace quorlan::notify {

namespace {

// A text of the record: "" for none, and for an address that does not lie
// in the segment.
const char* text_at(quorlan_addr_t addr) { return shm::segment_text(addr); }

// A notification goes out when its flag is on and it has somewhere to go
// (a disconnect mail without a recipient could only fail in the client).
bool wanted(int32_t flag, quorlan_addr_t to) { return flag != 0 && *text_at(to) != '\0'; }

void trap(bool connect, const char* destination, int port, const char* name) {
  send_snmp_trap(trap_arguments(connect, destination, port, name).c_str());
}

int write_event_at(const ConfigSegment* cfg, const char* user, int port, int event) noexcept {
  if (event != kEventConnect && event != kEventDisconnect) return 0;
  // Port 0 sends nothing; a number past the records would read other fields.
  if (!cfg || port <= 0 || port > QUORLAN_MAX_PORTS) return 0;
  try {
    const PortConfig& r = cfg->ports[port];
    const char* name = text_at(r.name);
    char text[kEventTextSize];
    if (event == kEventConnect) {
      if (wanted(r.mail_on_connect, r.connect_mail_to)) {
        if (user)
          std::snprintf(text, sizeof text, "User %s Connected to Port %d(%s)", user, port, name);
        else
          std::snprintf(text, sizeof text, "User Connected to Port %d", port);
        send_email_msg(text, text, text_at(r.connect_mail_to));
      }
      if (wanted(r.trap_on_connect, r.connect_trap_to))
        trap(true, text_at(r.connect_trap_to), port, name);
    } else {
      if (wanted(r.mail_on_disconnect, r.disconnect_mail_to)) {
        std::snprintf(text, sizeof text, "Port %d(%s) Disconnected", port, name);
        send_email_msg(text, text, text_at(r.disconnect_mail_to));
      }
      if (wanted(r.trap_on_disconnect, r.disconnect_trap_to))
        trap(false, text_at(r.disconnect_trap_to), port, name);
    }
  } catch (...) {
    // Nothing is reported: the notifications are best effort.
  }
  return 0;
}

}  // namespace

}  // namespace quorlan::notify

extern "C" int write_event(const char* user, int port, int event) noexcept {
  return quorlan::notify::write_event_at(quorlan::shm::config(), user, port, event);
}

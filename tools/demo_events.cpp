// Steps 6 to 8 of the demonstration: the connect and disconnect
// notifications, the login and logout events and a few sensor readings,
// and what each receiver got.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "build_config.h"
#include "quorlan/notify.h"
#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "tools/demo.h"

namespace quorlan::tool::demo {
namespace {

// Sets off events through the library and compares what the receivers got with texts built here.
// notify() covers one port event, waiting for its mail and its trap; log_events() publishes two
// events and two readings, waits for their syslog lines and then reads both logs back. Receivers
// keep everything they got, so each function works from a position that marks where its own
// arrivals begin. Expected texts use the same formatting helpers as the log listing.
const std::string kArc = ".1.3.6.1.4.1." QUORLAN_ENTERPRISE_NUMBER_TEXT;
// The standard SNMPv2 variable that carries a trap's identity; notify() looks up its value to tell
// connect from disconnect.
const std::string kTrapOid = ".1.3.6.1.6.3.1.1.4.1.0";
constexpr const char* kSensorPlace = "Rack inlet";

// Takes the first "Subject:" in the mail up to the end of that line. " User x \r\n" after the
// colon gives "User x"; a continuation line is not joined on.
std::string subject_of(const std::string& mail) {
  size_t at = mail.find("Subject:");
  if (at == std::string::npos) return "(no subject)";
  at += 8;
  while (at < mail.size() && mail[at] == ' ') ++at;
  std::string s = mail.substr(at, mail.find("\r\n", at) - at);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The appliance's event recorder appends stored events; the library only
// publishes them. The demonstration plays the recorder, under the log lock.
void record_event(time_t when, unsigned char cause, const std::string& text) {
  // The lock covers reading the count, filling the slot and raising the count, so no other holder
  // of the lock sees a half-written entry or takes the same slot.
  db_lock(QUORLAN_SEM_LOG);
  EventLogState& state = mylog->event_state;
  // A full log, or a count below zero, drops the event without a word; the count never passes
  // QUORLAN_LOG_SLOTS here.
  if (state.count >= 0 && state.count < QUORLAN_LOG_SLOTS) {
    LogFileEntry& e = mylog->events[state.count];
    e.time = static_cast<int32_t>(when);
    e.cause = cause;
    e.value = 0;
    std::snprintf(e.text, sizeof e.text, "%s", text.c_str());
    // Raised last: with count 0 the entry goes to events[0] and the count becomes 1, so the next
    // event lands in events[1].
    ++state.count;
  }
  db_unlock(QUORLAN_SEM_LOG);
}

std::string when_text(time_t t) {
  char buf[QUORLAN_TIME_TEXT_SIZE];
  format_time_for_display(buf, t);
  return buf;
}

std::string reading_text(float value, uint16_t type) {
  char buf[QUORLAN_VALUE_TEXT_SIZE];
  GetValueString(buf, value, type, 0, 1);
  return buf;
}

struct Reading {
  unsigned char place;
  uint16_t type;
  float value;
};
// The place doubles as the index into g_sensors, so it must be unique and below 7. log_events()
// relies on the order too: temperature first, humidity second.
constexpr Reading kReadings[] = {{0, QUORLAN_SENSOR_TEMPERATURE, 23.5f},
                                 {1, QUORLAN_SENSOR_HUMIDITY, 41.0f}};

// Static storage, so the pointer handed to SetSensorList stays valid after register_sensors()
// returns. Places without a reading stay zeroed, that is, not present.
SensorEntry g_sensors[7];

void register_sensors() {
  for (const Reading& r : kReadings) {
    SensorEntry& e = g_sensors[r.place];
    e.type = r.type;
    e.present = 1;
    e.value = r.value;
    std::snprintf(e.description, sizeof e.description, "%s", kSensorPlace);
  }
  SetSensorList(7, g_sensors);
}

// Waits for `want` among the syslog lines from `from` on; the line found or "".
std::string arrived(quorlan::testbed::SyslogReceiver& log, size_t from, int priority,
                    const std::string& want) {
  std::string found;
  quorlan::testbed::wait_until(
      [&] {
        auto lines = log.lines();
        for (size_t i = from; i < lines.size(); ++i)
          if (lines[i].text == want && lines[i].priority == priority) {
            found = lines[i].tag + ": " + lines[i].text;
            return true;
          }
        return false;
      },
      std::chrono::seconds(5));
  return found;
}

void show_logs(Report& report) {
  report.note("the data log (position, sensor, time, type, value, text):");
  int n = 0;
  // The loop ends at the first position without an entry, which leaves n as the number of entries.
  for (; const DataLogFileEntry* e = GetDataLogFileEntry(n); ++n) {
    // strnlen bounds the text by its field, as a text that fills the field may have no terminator.
    report.note("  " + std::to_string(n) + "\t" + std::to_string(e->sensor) + "\t" +
                when_text(e->time) + "\t" + GetTypeString(e->type, e->sensor) + "\t" +
                reading_text(e->value, e->type) + "\t" +
                std::string(e->text, strnlen(e->text, sizeof e->text)));
  }
  // The count is exact, so readings stored before this step would fail the check as well as
  // missing ones.
  report.check("data log", "2 readings", std::to_string(n) + " reading(s)", n == 2);
  report.note("the event log (as 'quorlan log show' prints it):");
  int m = 0;
  for (; const LogFileEntry* e = GetLogFileEntry(m); ++m) {
    char why[QUORLAN_CAUSE_TEXT_SIZE], what[QUORLAN_VALUE_TEXT_SIZE];
    GetLogFileCause(why, e->cause);
    GetLogFileValue(what, e->cause, e->value);
    report.note("  " + std::to_string(m) + "\t" + when_text(e->time) + "\t" + why + "\t" + what +
                "\t" + std::string(e->text, strnlen(e->text, sizeof e->text)));
  }
  report.check("event log", "2 events (Login, Logout)", std::to_string(m) + " event(s)", m == 2);
}

}  // namespace

void notify(Receivers& receivers, int event, size_t before, Report& report, const Keeper& keeper) {
  const bool connect = event == QUORLAN_EVENT_CONNECT;
  report.note("write_event(\"" + std::string(kDirectUser) + "\", " + std::to_string(kPort) + ", " +
              std::to_string(event) + ")");
  write_event(kDirectUser, kPort, event);
  const bool mail = receivers.smtp->wait_for(before + 1);
  const bool trap = receivers.traps->wait_for(before + 1);
  const std::string name = std::string(kPortName);
  const std::string want_subject =
      connect ? "User " + std::string(kDirectUser) + " Connected to Port 1(" + name + ")"
              : "Port 1(" + name + ") Disconnected";
  const std::string to = connect ? kConnectRecipient : kDisconnectRecipient;
  if (!mail) {
    report.check("mail at the SMTP receiver", "to " + to + ": " + want_subject, "nothing arrived",
                 false);
  } else {
    const quorlan::testbed::SmtpMail m = receivers.smtp->mails()[before];
    keeper.write("mail-" + std::to_string(before + 1) + ".eml", m.data);
    const std::string got = "from " + m.from + " to " + join(m.to) + ": " + subject_of(m.data);
    report.check("mail at the SMTP receiver",
                 "from " + std::string(kMailSender) + " to " + to + ": " + want_subject, got,
                 got == "from " + std::string(kMailSender) + " to " + to + ": " + want_subject);
  }
  const std::string want_trap = "OID: " + kArc + (connect ? ".1.1.5.20.1" : ".1.1.5.20.2") +
                                ", port INTEGER: 1, name " + name;
  if (!trap) {
    report.check("trap at snmptrapd", want_trap, "nothing arrived", false);
    return;
  }
  const quorlan::testbed::Trap t = receivers.traps->traps()[before];
  std::string all;
  for (const auto& [oid, value] : t.varbinds) all += oid + " = " + value + "\n";
  keeper.write("trap-" + std::to_string(before + 1) + ".txt",
               "community " + t.community + "\n" + all);
  const std::string got = t.value(kTrapOid) + ", port " + t.value(kArc + ".1.1.5.21.1") +
                          ", name " + quorlan::testbed::string_value(t.value(kArc + ".1.1.5.21.2"));
  report.check("trap at snmptrapd", want_trap, got, got == want_trap);
}

void log_events(Receivers& receivers, Report& report, const Keeper& keeper) {
  report.step("Login and logout events and sensor readings, published and logged");
  InitLogConfig();
  register_sensors();
  // Taken before the first event is published, so lines from earlier steps cannot satisfy the
  // checks below.
  const size_t from = receivers.syslog->lines().size();
  // One time serves all four entries, which lets the expected lines be built exactly, with no
  // second ticking over in between.
  const time_t now = std::time(nullptr);
  const std::string login = std::string(kDirectUser) + " logged in on port 1 (" + kPortName + ")";
  const std::string logout = std::string(kDirectUser) + " logged out of port 1";
  report.note("AddLogFileEntry(now, Login, 0, \"" + login + "\")");
  // Publishing and storing are separate calls and must get the same time, cause and text. Without
  // the second, the event log would not hold the two entries that show_logs() counts.
  AddLogFileEntry(now, QUORLAN_CAUSE_LOGIN, 0, login.c_str());
  record_event(now, QUORLAN_CAUSE_LOGIN, login);
  for (const Reading& r : kReadings) {
    report.note(std::string("AddDataLogFileEntry and AddSensorSyslog: ") +
                GetTypeString(r.type, r.place) + " " + reading_text(r.value, r.type));
    AddDataLogFileEntry(r.place, now, r.type, r.value, 0, kSensorPlace);
    AddSensorSyslog(r.place, 0, now, r.type, r.value, 0, kSensorPlace);
  }
  report.note("AddLogFileEntry(now, Logout, 0, \"" + logout + "\")");
  AddLogFileEntry(now, QUORLAN_CAUSE_LOGOUT, 0, logout.c_str());
  record_event(now, QUORLAN_CAUSE_LOGOUT, logout);

  const std::string when = when_text(now);
  struct Want {
    const char* what;
    int priority;
    std::string text;
  };
  // Fields are separated by tabs and the line ends in CR LF, both part of the comparison. Events
  // have no value and show "--". The priorities combine facility and severity: local0 with notice
  // is 16 * 8 + 5 = 133, with info 134.
  const Want wants[] = {
      {"syslog: login event", LOG_LOCAL0 | LOG_NOTICE, when + "\tLogin\t--\t" + login + "\r\n"},
      {"syslog: logout event", LOG_LOCAL0 | LOG_NOTICE, when + "\tLogout\t--\t" + logout + "\r\n"},
      {"syslog: temperature reading", LOG_LOCAL0 | LOG_INFO,
       when + "\tTemperature\t" + reading_text(kReadings[0].value, kReadings[0].type) + "\t" +
           kSensorPlace + "\r\n"},
      {"syslog: humidity reading", LOG_LOCAL0 | LOG_INFO,
       when + "\tHumidity\t" + reading_text(kReadings[1].value, kReadings[1].type) + "\t" +
           kSensorPlace + "\r\n"},
  };
  // Every search starts at from again, so the lines may arrive in any order. Each missing line
  // costs the full five seconds.
  for (const Want& w : wants) {
    const std::string got = arrived(*receivers.syslog, from, w.priority, w.text);
    report.check(
        w.what, "<" + std::to_string(w.priority) + "> " + printable(w.text),
        got.empty() ? "nothing arrived" : "<" + std::to_string(w.priority) + "> " + printable(got),
        !got.empty());
  }
  // Keeps all lines, those from before this step included, and in raw form, so a failed check can
  // be traced to what really came.
  std::string all;
  for (const auto& l : receivers.syslog->lines()) all += printable(l.raw) + "\n";
  keeper.write("syslog.txt", all);
  show_logs(report);
}

}  // namespace quorlan::tool::demo

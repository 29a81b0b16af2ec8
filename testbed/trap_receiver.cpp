/*
 * Runs snmptrapd as a child process and parses the file it logs traps to. kFormat fixes the record
 * layout that traps() takes apart, so the two must change together. The constructor returns once
 * the daemon has logged its version line. After that traps() rereads the whole file on each call,
 * and wait_for() polls it.
 */
#include "testbed/trap_receiver.h"

#include <stdlib.h>

#include <stdexcept>

#include "testbed/split.h"

namespace quorlan::testbed {

namespace {

// One trap per record: community, 0x1d, varbinds separated by 0x1f, 0x1e.
// Control characters keep values with blanks, quotes or newlines apart.
const char kFormat[] = "%u\x1d%V\x1f%v\x1e";

}  // namespace

// The match is on the exact text, and the first one wins. A varbind holding an empty string
// returns two quote characters, so it differs from a missing one.
std::string Trap::value(const std::string& oid) const {
  for (const auto& [o, v] : varbinds)
    if (o == oid) return v;
  return "";
}

std::string string_value(const std::string& printed) {
  if (printed == "\"\"") return "";  // an empty string prints without its type
  const std::string head = "STRING: \"";
  // The length test keeps the opening quote from passing as the closing one when nothing follows
  // it. Other types, such as "INTEGER: 3", come back inside the marker text instead of throwing.
  if (printed.compare(0, head.size(), head) != 0 || printed.size() < head.size() + 1 ||
      printed.back() != '"')
    return "<not a string: " + printed + ">";
  std::string out;
  for (size_t i = head.size(); i + 1 < printed.size(); ++i) {
    // A backslash is dropped and the character after it kept, so a\"b becomes a"b. The bound stops
    // the skip from landing on the closing quote.
    if (printed[i] == '\\' && i + 2 < printed.size()) ++i;
    out.push_back(printed[i]);
  }
  return out;
}

TrapReceiver::TrapReceiver(const std::string& community) {
  char dir[] = "/tmp/trap-receiver.XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  write_file(dir_ + "/snmptrapd.conf", "authCommunity log,execute " + community + "\n");
  port_ = free_udp_port();
  ::setenv("SNMP_PERSISTENT_DIR", dir_.c_str(), 1);  // the trap sender reads it too
  // The -f option keeps the daemon in the foreground, so the pid held here is the daemon's own.
  // The environment variable has to be set earlier because the child inherits it.
  child_ =
      Child({"snmptrapd", "-f", "-C", "-c", dir_ + "/snmptrapd.conf", "-m", "", "-M",
             "/nonexistent", "-Ont", "-Lf", dir_ + "/traps", "-F", kFormat, "udp:" + address()},
            dir_ + "/log");
  if (!wait_until(
          [&] {
            auto log = read_file(dir_ + "/traps");
            return (log && log->find("NET-SNMP version") != std::string::npos) || !child_.running();
          },
          kPeerLimit) ||
      !child_.running())
    throw std::runtime_error("snmptrapd did not start: " + read_file(dir_ + "/log").value_or(""));
}

TrapReceiver::~TrapReceiver() {
  child_.stop();
  remove_tree(dir_);
}

std::vector<Trap> TrapReceiver::traps() const {
  std::vector<Trap> out;
  std::string log = read_file(dir_ + "/traps").value_or("");
  size_t pos = 0;
  for (;;) {
    size_t start = log.find('\x1d', pos);
    size_t end = log.find('\x1e', pos);
    // A record whose 0x1e is not yet written is left for a later call.
    if (start == std::string::npos || end == std::string::npos || end < start) return out;
    size_t line = log.rfind('\n', start);
    // The community starts after the last newline, which skips log lines such as the version
    // banner. Records end without a newline, so one that directly follows another starts at pos.
    line = line == std::string::npos || line < pos ? pos : line + 1;
    Trap t;
    t.community = log.substr(line, start - line);
    for (const auto& vb : split(log.substr(start + 1, end - start - 1), '\x1f')) {
      // Cuts at the first " = ", three bytes long, so a value may contain the same sequence.
      size_t eq = vb.find(" = ");
      if (eq == std::string::npos) continue;
      t.varbinds.emplace_back(vb.substr(0, eq), vb.substr(eq + 3));
    }
    out.push_back(std::move(t));
    pos = end + 1;
  }
}

bool TrapReceiver::wait_for(size_t n, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return traps().size() >= n; }, timeout);
}

}  // namespace quorlan::testbed

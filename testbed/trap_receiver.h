// A real SNMP trap receiver (snmptrapd) on a loopback UDP port that accepts
// one community and keeps every trap it logs, varbinds split apart.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "testbed/util.h"

namespace quorlan::testbed {

struct Trap {
  std::string community;
  // (numeric OID, value as printed: "INTEGER: 3", "OID: .1.3...", "STRING: \"...\"")
  std::vector<std::pair<std::string, std::string>> varbinds;
  // The value of `oid`, "" when the trap has none.
  std::string value(const std::string& oid) const;
};

// The text of a printed STRING value, quotes and escapes undone.
std::string string_value(const std::string& printed);

class TrapReceiver {
 public:
  explicit TrapReceiver(const std::string& community);
  ~TrapReceiver();
  TrapReceiver(const TrapReceiver&) = delete;
  TrapReceiver& operator=(const TrapReceiver&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<Trap> traps() const;
  bool wait_for(size_t n, std::chrono::milliseconds timeout = kPeerLimit) const;

 private:
  std::string dir_;
  int port_ = 0;
  Child child_;
};

}  // namespace quorlan::testbed

// A syslog daemon of the test's own on the sandbox's /dev/log: receives the
// real datagrams that glibc's syslog() sends.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorlan::testbed {

struct SyslogLine {
  int priority = -1;  // facility * 8 + severity
  std::string tag;    // text before ": " after the time stamp
  std::string text;   // the message
  std::string raw;    // the whole datagram
  int facility() const { return priority >> 3; }
  int severity() const { return priority & 7; }
};

class SyslogReceiver {
 public:
  explicit SyslogReceiver(const std::string& path = "/dev/log");
  ~SyslogReceiver();
  SyslogReceiver(const SyslogReceiver&) = delete;
  SyslogReceiver& operator=(const SyslogReceiver&) = delete;

  std::vector<SyslogLine> lines();
  // Waits until at least `n` lines arrived; false on timeout.
  bool wait_for(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits a short while and reports whether nothing more than `n` arrived.
  bool quiet_at(size_t n, std::chrono::milliseconds settle = std::chrono::milliseconds(200));
  void clear();

 private:
  void loop();
  std::string path_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::mutex mu_;
  std::vector<SyslogLine> lines_;
  std::thread thread_;
};

SyslogLine parse_syslog(const std::string& raw);

}  // namespace quorlan::testbed

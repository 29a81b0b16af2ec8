/*
 * Binds a Unix datagram socket and collects what arrives there on a background thread, parsed into
 * fields. The thread appends to lines_ and the test's thread reads or clears it, both under mu_. A
 * pipe wakes the thread for shutdown, since its poll has no timeout.
 */
#include "testbed/syslog_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "testbed/util.h"

namespace quorlan::testbed {

// "<134>Jan  2 03:04:05 app: ready" gives priority 134 (facility 16, severity 6), tag "app" and
// text "ready". Without a leading "<" the priority stays -1.
SyslogLine parse_syslog(const std::string& raw) {
  SyslogLine line;
  line.raw = raw;
  size_t pos = 0;
  if (raw.size() > 2 && raw[0] == '<') {
    size_t close = raw.find('>');
    if (close != std::string::npos) {
      line.priority = std::stoi(raw.substr(1, close - 1));
      pos = close + 1;
    }
  }
  // "Mmm dd hh:mm:ss " is 16 bytes.
  if (raw.size() >= pos + 16) pos += 16;
  // Only the first ": " divides, so later ones stay in the text. With none, the tag is empty and
  // the rest is all text.
  size_t colon = raw.find(": ", pos);
  if (colon != std::string::npos) {
    line.tag = raw.substr(pos, colon - pos);
    line.text = raw.substr(colon + 2);
  } else {
    line.text = raw.substr(pos);
  }
  return line;
}

SyslogReceiver::SyslogReceiver(const std::string& path) : path_(path) {
  ::unlink(path.c_str());
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot bind " + path);
  int big = 1 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Started last, because loop() uses both the socket and the pipe.
  thread_ = std::thread([this] { loop(); });
}

SyslogReceiver::~SyslogReceiver() {
  char c = 0;
  (void)!::write(stop_[1], &c, 1);
  // The join must come before the closes, as the thread still polls these descriptors.
  thread_.join();
  ::close(fd_);
  ::close(stop_[0]);
  ::close(stop_[1]);
  ::unlink(path_.c_str());
}

void SyslogReceiver::loop() {
  std::vector<char> buf(65536);
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        lines_.push_back(parse_syslog(std::string(buf.data(), static_cast<size_t>(n))));
      }
      continue;  // drain everything before looking at the stop pipe
    }
    if (fds[1].revents) return;
  }
}

// Returns a copy, so the caller can walk it while the thread goes on appending.
std::vector<SyslogLine> SyslogReceiver::lines() {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

void SyslogReceiver::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.clear();
}

bool SyslogReceiver::wait_for(size_t n, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        std::lock_guard<std::mutex> lock(mu_);
        return lines_.size() >= n;
      },
      timeout);
}

// Always sleeps the full settle time. The count is the total since the last clear(), not just what
// arrived during the sleep.
bool SyslogReceiver::quiet_at(size_t n, std::chrono::milliseconds settle) {
  std::this_thread::sleep_for(settle);
  std::lock_guard<std::mutex> lock(mu_);
  return lines_.size() <= n;
}

}  // namespace quorlan::testbed

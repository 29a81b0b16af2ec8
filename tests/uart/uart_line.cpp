/*
 * Gives the UART tests one shared database and direct access to the serial lines. The environment
 * has to be registered before the tests run, since its SetUp makes the database that plain_port
 * takes its records from. A Watcher reads and changes a line through a descriptor of its own, and
 * a Loopback works through a Watcher. The read and write helpers poll when a descriptor is not
 * ready.
 */
#include "tests/uart/uart_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace uarttest {

namespace {
std::unique_ptr<qtest::ShmDatabase> g_database;

std::string device_of(int n) { return "/dev/ttyS" + std::to_string(n); }
}  // namespace

// One database for the whole program: the segment stays mapped at its fixed
// address until the process ends, so a second one could not attach.
class DatabaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Port numbers index the records, so the highest one used is also the count needed.
    g_database = std::make_unique<qtest::ShmDatabase>(qtest::ShmOptions{.ports = kModemPort});
  }
  void TearDown() override { g_database.reset(); }
};

qtest::ShmDatabase& database() {
  if (!g_database) std::abort();
  return *g_database;
}

void register_database_environment() {
  ::testing::AddGlobalTestEnvironment(new DatabaseEnvironment);
}

// Returns the shared record itself, so a test's changes last until the next call for that port
// resets these fields.
PortConfig& plain_port(int n) {
  PortConfig& p = database().port(n);
  qtest::ShmDatabase::set_text(p.device, device_of(n).c_str());
  qtest::ShmDatabase::set_text(p.banner, "");
  qtest::ShmDatabase::set_text(p.modem_text, "");
  p.speed = 13;
  p.data_bits = 3;
  p.stop_bits = 0;
  p.parity = 0;
  p.flow = 0;
  p.modem = 0;
  p.port_type = 0;
  p.auth.auth_type = 0;
  p.no_hangup_a = 0;
  p.no_hangup_b = 0;
  return p;
}

// path is declared before fd_ and so is ready when the open uses it. O_NONBLOCK keeps the open
// from waiting for carrier on a line without CLOCAL.
Watcher::Watcher(int n)
    : path(device_of(n)), fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (!fd_) ADD_FAILURE() << path << ": " << std::strerror(errno);
}

termios Watcher::settings() const {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd(), &t), 0) << path;
  return t;
}

void Watcher::set(const termios& t) const { EXPECT_EQ(::tcsetattr(fd(), TCSANOW, &t), 0) << path; }

int Watcher::lines() const {
  int bits = 0;
  EXPECT_EQ(::ioctl(fd(), TIOCMGET, &bits), 0) << path;
  return bits;
}

void Watcher::raise(int bits) const { EXPECT_EQ(::ioctl(fd(), TIOCMBIS, &bits), 0) << path; }
void Watcher::lower(int bits) const { EXPECT_EQ(::ioctl(fd(), TIOCMBIC, &bits), 0) << path; }

// Keeps a reference, so the Watcher must outlive this object.
Loopback::Loopback(const Watcher& w) : w_(w) {
  w_.raise(TIOCM_LOOP);
  EXPECT_TRUE(w_.lines() & TIOCM_LOOP) << w_.path << ": the chip takes the loopback bit";
}

Loopback::~Loopback() {
  w_.lower(TIOCM_LOOP | TIOCM_OUT1 | TIOCM_OUT2);
  EXPECT_FALSE(w_.lines() & TIOCM_LOOP) << w_.path << ": loopback left on";
}

// The timeout covers the whole call, not each read. The result can exceed want, since a read takes
// up to 512 bytes; on end of file or an error it is whatever came before.
std::string read_for(int fd, std::chrono::milliseconds timeout, size_t want) {
  std::string got;
  const auto end = Clock::now() + timeout;
  while (got.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
      got.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      break;
  }
  return got;
}

void write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The output buffer is full: waits up to a second for room, then tries again from done, with
      // no limit on the tries.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      ADD_FAILURE() << "write: " << std::strerror(errno);
      return;
    }
  }
}

}  // namespace uarttest

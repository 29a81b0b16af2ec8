// Steps 4 and 8 of the demonstration: port 1's serial line is a
// pseudo-terminal pair. A child process plays the port's login program:
// con_init, getty in login mode (the line becomes its descriptors 0 to 2),
// later serial_close. The demonstration sits on the far side of the line,
// the master, and reads the banner there.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/io.h"
#include "base/unique_fd.h"
#include "quorlan/serial.h"
#include "quorlan/shm.h"
#include "tools/creator/creator.h"
#include "tools/demo.h"

namespace quorlan::tool::demo {
namespace {

using base::unique_fd;
using Clock = std::chrono::steady_clock;

// getty holds a login line hung up for two seconds before it speaks.
constexpr auto kGettyTimeout = std::chrono::seconds(10);
// Shorter than the wait for getty, because the banner is read only after the child has reported
// that getty returned.
constexpr auto kBannerTimeout = std::chrono::seconds(3);

// Reads from fd until `done` says so or the time is up; what came.
template <class Done>
std::string read_until(int fd, Clock::duration timeout, Done done) {
  std::string got;
  // One deadline for the whole call: signals and small pieces of input use up the time but do not
  // extend it.
  const auto end = Clock::now() + timeout;
  // Tested before each wait, so the function returns as soon as the text is complete. On a
  // timeout, an error or end of file the caller gets whatever came so far and must test it again.
  while (!done(got)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Without a newline the whole text is returned, so a cut-off answer stays visible and silence
// gives an empty string.
std::string line_of(const std::string& got) { return got.substr(0, got.find('\n')); }

bool has_line(const std::string& s) { return s.find('\n') != std::string::npos; }

void say(int fd, const std::string& text) {
  std::string line = text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n =
        base::retry_eintr([&] { return ::write(fd, line.data() + done, line.size() - done); });
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The port's login program, in the child.
[[noreturn]] void login_program(int control, int status) {
  PortConnection conn;
  if (con_init(kPort, &conn) != kPort) {
    say(status, "F con_init failed");
    ::_exit(1);
  }
  struct termios saved {};
  int fd = getty(&conn, 0, &saved);
  if (fd < 0) {
    say(status, "F getty failed");
    ::_exit(1);
  }
  struct stat st[3]{};
  bool stdio = true;
  for (int i = 0; i < 3; ++i)
    stdio = stdio && ::fstat(i, &st[i]) == 0 && S_ISCHR(st[i].st_mode) &&
            st[i].st_rdev == st[0].st_rdev;
  say(status, "R descriptor " + std::to_string(fd) + ", descriptors 0-2 " +
                  (stdio ? "are the line" : "are NOT the line"));
  char c = 0;
  (void)base::retry_eintr([&] { return ::read(control, &c, 1); });
  serial_close(fd, &saved);
  say(status, "C");
  ::_exit(0);
}

std::string describe(const termios& t) {
  const speed_t speed = cfgetospeed(&t);
  const char* rate = speed == B9600    ? "9600"
                     : speed == B38400 ? "38400"
                     : speed == B0     ? "0"
                                       : "other";
  const int bits = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : 6;
  const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
  // 9600 baud with CS8, no parity and one stop bit gives "9600 bit/s 8N1", the form that open()
  // compares with.
  std::string out = std::string(rate) + " bit/s " + std::to_string(bits) + parity +
                    ((t.c_cflag & CSTOPB) ? "2" : "1");
  out += (t.c_lflag & ICANON) ? ", canonical" : ", raw";
  out += (t.c_lflag & ECHO) ? " with echo" : " without echo";
  return out;
}

// Compares the four flag words and both speeds. The control characters in c_cc are left out.
bool same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         cfgetispeed(&a) == cfgetispeed(&b);
}

}  // namespace

// Owns the descriptors and the child process. A positive child is a process not yet waited for,
// and up is set once getty has reported the line ready; the banner check may still fail after
// that.
struct Line::State {
  unique_fd master, slave;
  std::string slave_path;
  struct termios before {};
  pid_t child = -1;
  unique_fd control;  // the demonstration writes, the child waits
  unique_fd status;   // the child reports
  bool up = false;
};

Line::Line() : s_(std::make_unique<State>()) {}

Line::~Line() {
  if (s_->child > 0) {
    s_->control.reset();  // the child closes the line and ends
    int st = 0;
    (void)base::retry_eintr([&] { return ::waitpid(s_->child, &st, 0); });
  }
}

void Line::open(Report& report, const Keeper& keeper) {
  report.step("Port 1's serial line: a pseudo-terminal pair, con_init and getty in login mode");
  State& s = *s_;
  s.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  char name[64] = {};
  // The slave can be opened only after grantpt and unlockpt, so the order of these calls matters.
  if (!s.master || ::grantpt(s.master.get()) != 0 || ::unlockpt(s.master.get()) != 0 ||
      ::ptsname_r(s.master.get(), name, sizeof name) != 0) {
    report.check("pseudo-terminal pair", "opened", std::strerror(errno), false);
    return;
  }
  s.slave_path = name;
  // The demonstration keeps the slave open too: it reads the line's
  // settings there, and the line stays up when the child closes it.
  s.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  // These settings, taken before getty touches the line, are what close() later compares with.
  if (!s.slave || ::tcgetattr(s.slave.get(), &s.before) != 0) {
    report.check("pseudo-terminal pair", "opened", std::strerror(errno), false);
    return;
  }
  report.note("line " + s.slave_path + " (far side: the master), now " + describe(s.before));
  // Done before the fork, so the port record already names the slave when the child calls con_init
  // and getty.
  const bool pointed = creator::set_text(db_get_cfg()->ports[kPort].device, name);
  report.check("port 1 device", s.slave_path, pointed ? s.slave_path : "heap full", pointed);

  int ctl[2], st[2];
  // Two one-way pipes: ctl carries the order to close to the child, st brings its reports back.
  const bool control_piped = ::pipe2(ctl, O_CLOEXEC) == 0;
  if (!control_piped || ::pipe2(st, O_CLOEXEC) != 0) {
    // Saved at once, because the close calls may change errno.
    const int error = errno;
    if (control_piped) {
      ::close(ctl[0]);
      ::close(ctl[1]);
    }
    report.check("login program", "started", std::strerror(error), false);
    return;
  }
  // Output still in the buffer would be copied into the child by fork and could then appear twice.
  std::fflush(stdout);
  s.child = ::fork();
  // The child must give up its copy of the control pipe's writing end; while it held one, it could
  // never see that pipe close.
  if (s.child == 0) {
    ::close(ctl[1]);
    ::close(st[0]);
    s.master.reset();
    s.slave.reset();
    login_program(ctl[0], st[1]);
  }
  ::close(ctl[0]);
  ::close(st[1]);
  // The parent has just closed its copies of the child's ends, so a child that dies closes the
  // last writer of the status pipe and read_until returns at once instead of waiting out its time.
  s.control.reset(ctl[1]);
  s.status.reset(st[0]);
  // Tested only after both remaining pipe ends have an owner, so a failed fork leaves no
  // descriptor open for good.
  if (s.child < 0) {
    report.check("login program", "started", std::strerror(errno), false);
    return;
  }
  report.note("child " + std::to_string(s.child) + ": con_init(1), getty(connection, 0, saved)");
  const std::string ready = line_of(read_until(s.status.get(), kGettyTimeout, has_line));
  // The two characters "R " are cut off for the report, while "F getty failed" is shown whole.
  s.up = ready.rfind("R ", 0) == 0;
  report.check("getty in login mode", "descriptor 0, descriptors 0-2 are the line",
               ready.empty() ? "no answer" : ready.substr(s.up ? 2 : 0),
               ready == "R descriptor 0, descriptors 0-2 are the line");
  if (!s.up) return;

  // The newline must follow the banner directly; a carriage return between them would not match.
  const std::string want = std::string(kBannerExpanded) + "\n";
  std::string got = read_until(s.master.get(), kBannerTimeout, [&](const std::string& g) {
    return g.find(want) != std::string::npos;
  });
  keeper.write("banner.txt", got);
  report.check("banner on the far side of the line", printable(want), printable(got),
               got.find(want) != std::string::npos);

  // Both ends of the pair share one set of settings, so the demonstration's own slave descriptor
  // shows what getty did to the line in the child.
  struct termios now {};
  ::tcgetattr(s.slave.get(), &now);
  const std::string d = describe(now);
  report.check("line settings under getty", "9600 bit/s 8N1, raw without echo", d,
               d == "9600 bit/s 8N1, raw without echo");
}

void Line::close(Report& report) {
  State& s = *s_;
  if (!s.up) {
    report.skip("serial_close", "the line was never up");
    return;
  }
  report.note("the login program ends: serial_close(fd, saved)");
  (void)!::write(s.control.get(), "c", 1);
  const std::string closed = line_of(read_until(s.status.get(), kGettyTimeout, has_line));
  int st = 0;
  (void)base::retry_eintr([&] { return ::waitpid(s.child, &st, 0); });
  s.child = -1;
  struct termios now {};
  ::tcgetattr(s.slave.get(), &now);
  report.check(
      "serial_close restores the line", describe(s.before) + " (as before getty)",
      describe(now) + (same(now, s.before) ? " (every flag as before)" : " (flags differ)"),
      closed == "C" && same(now, s.before) && WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

}  // namespace quorlan::tool::demo

// Which devices a port's device text may name. The text comes from the
// shared segment, which any local user may write, while the caller is often
// root: the text alone must not let anyone aim the caller at the console, a
// virtual console or a terminal another session is using.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/io.h"
#include "quorlan/serial.h"
#include "serial/serial_internal.h"

namespace quorlan::serial {
namespace {

constexpr char kProcDir[] = "/proc";
constexpr char kTtyDrivers[] = "/proc/tty/drivers";

// Device numbers of the kernel's terminals that are no serial line.
constexpr unsigned kVtMajor = 4;  // minors 0..63 are tty0..tty63; ttyS* follow
constexpr unsigned kVtMinors = 64;
constexpr unsigned kAuxMajor = 5;  // 5:0 /dev/tty, 5:1 /dev/console
constexpr unsigned kAuxTty = 0, kAuxConsole = 1;
constexpr unsigned kPtySlaveMajor = 136;  // 136..143: /dev/pts/*
constexpr unsigned kPtySlaveMajors = 8;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The names of the controlling terminal, the console and the virtual
// consoles, below /dev/.
bool console_name(std::string_view name) {
  if (name == "console" || name == "tty") return true;
  return name.substr(0, 3) == "tty" && all_digits(name.substr(3));
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// What /proc/PID/stat tells of a process's terminal.
struct ProcessTty {
  long session = 0;
  unsigned long tty_nr = 0;  // its controlling terminal, as /proc encodes a device number
};

// The session and controlling terminal of process `pid`; nullopt when it is
// gone, has exited (a zombie holds no terminal), or its line cannot be
// parsed.
std::optional<ProcessTty> process_tty(const char* pid) {
  std::string path = std::string(kProcDir) + "/" + pid + "/stat";
  std::optional<std::string> stat = base::read_file(path.c_str());
  if (!stat) return std::nullopt;
  // The command name in parentheses may hold blanks and parentheses itself:
  // the fields that follow start after the last ')'.
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessTty p;
  char state = 0;
  if (std::sscanf(stat->c_str() + close + 1, " %c %*d %*d %ld %lu", &state, &p.session,
                  &p.tty_nr) != 3 ||
      state == 'Z' || state == 'X')
    return std::nullopt;
  return p;
}

bool same_device(unsigned long tty_nr, dev_t rdev) {
  // /proc/PID/stat: minor's low byte, major, then the minor's high bits.
  unsigned long maj = (tty_nr >> 8) & 0xfff;
  unsigned long min = (tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00);
  return maj == major(rdev) && min == minor(rdev);
}

// Whether pseudo-terminal `pts` (its number `index`) is not the one that
// process `pid` sees under that number. Each devpts instance numbers its
// terminals from 0, and /proc gives the device number only: a process of
// another instance (a container, a sandbox) may show the same number for
// another terminal. Only a terminal that demonstrably differs counts as
// another one.
bool another_instance(const char* pid, unsigned index, const struct stat& pts) {
  std::string path = std::string(kProcDir) + "/" + pid + "/root/dev/pts/" + std::to_string(index);
  struct stat seen {};
  // A process that exited meanwhile holds nothing any more; one whose view
  // cannot be read may hold this very terminal.
  if (::stat(path.c_str(), &seen) != 0) return !process_tty(pid);
  return seen.st_dev != pts.st_dev || seen.st_ino != pts.st_ino;
}

// Whether a process outside the caller's session has pseudo-terminal `pts`
// as its controlling terminal. Without /proc nobody can tell: that counts
// as yes.
bool held_by_another_session(const struct stat& pts) {
  std::unique_ptr<DIR, DirCloser> proc(::opendir(kProcDir));
  if (!proc) return true;
  const long own = ::getsid(0);
  const bool numbered = major(pts.st_rdev) == kPtySlaveMajor;
  while (const dirent* e = ::readdir(proc.get())) {
    if (!all_digits(e->d_name)) continue;
    std::optional<ProcessTty> p = process_tty(e->d_name);
    if (!p || p->tty_nr == 0) continue;
    if (p->session == own || !same_device(p->tty_nr, pts.st_rdev)) continue;
    if (numbered && another_instance(e->d_name, minor(pts.st_rdev), pts)) continue;
    return true;
  }
  return false;
}

// Whether device number `rdev` is a line of a terminal driver that drives
// lines: a serial port or a pseudo-terminal slave. The kernel lists its
// terminal drivers in /proc/tty/drivers, one a line: name, node, major,
// minor or minor range, type. The other types are the controlling terminal,
// the console, the multiplexer and the virtual consoles ("system",
// "console") and the pseudo-terminal masters. Without the list nobody can
// tell: that counts as no.
bool terminal_line(dev_t rdev) {
  std::optional<std::string> drivers = base::read_file(kTtyDrivers);
  if (!drivers) return false;
  const unsigned maj = major(rdev), min = minor(rdev);
  size_t at = 0;
  while (at < drivers->size()) {
    size_t end = drivers->find('\n', at);
    if (end == std::string::npos) end = drivers->size();
    const std::string line = drivers->substr(at, end - at);
    at = end + 1;
    unsigned line_major = 0, first = 0, last = 0;
    char type[32] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %u %u%n", &line_major, &first, &used) != 2) continue;
    last = first;
    const char* rest = line.c_str() + used;
    if (*rest == '-' && std::sscanf(rest, "-%u%n", &last, &used) == 1) rest += used;
    if (std::sscanf(rest, " %31s", type) != 1) continue;
    const std::string_view kind(type);
    if (kind != "serial" && kind != "pty:slave") continue;
    if (maj == line_major && min >= first && min <= last) return true;
  }
  return false;
}

}  // namespace

LinePath line_path(std::string_view device) {
  LinePath out;
  if (device.find('\0') != std::string_view::npos) {
    out.refusal = "not a device below /dev";
    return out;
  }
  std::string built = device.front() == '/' ? std::string(device) : kDevDir + std::string(device);
  if (built.size() > QUORLAN_DEVICE_PATH_MAX) {
    out.too_long = true;
    return out;
  }
  // The same path without empty and "." components, so that the checks
  // below see the name the kernel will look up.
  std::string clean;
  for (size_t at = 0; at < built.size();) {
    size_t end = built.find('/', at);
    if (end == std::string::npos) end = built.size();
    std::string_view part(built.data() + at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      out.refusal = "not a device below /dev";
      return out;
    }
    clean += '/';
    clean += part;
  }
  std::string_view dev(kDevDir);
  if (clean.size() <= dev.size() || clean.compare(0, dev.size(), dev) != 0) {
    out.refusal = "not a device below /dev";
    return out;
  }
  if (console_name(std::string_view(clean).substr(dev.size()))) {
    out.refusal = "the console or a virtual console";
    return out;
  }
  out.path = std::move(clean);
  return out;
}

bool pseudo_terminal(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  return maj >= kPtySlaveMajor && maj < kPtySlaveMajor + kPtySlaveMajors;
}

const char* refused_line(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return "not a character device";
  const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
  if ((maj == kVtMajor && min < kVtMinors) ||
      (maj == kAuxMajor && (min == kAuxTty || min == kAuxConsole)))
    return "the console or a virtual console";
  if (!terminal_line(st.st_rdev)) return "not a serial line or a pseudo-terminal";
  // Only a privileged caller needs the check: one without privileges is
  // kept out of another user's terminal by the terminal's own mode, and it
  // cannot read other users' views of /dev/pts to tell the instances apart.
  if (pseudo_terminal(fd) && ::geteuid() == 0 && held_by_another_session(st))
    return "the controlling terminal of another session";
  return nullptr;
}

}  // namespace quorlan::serial

#include "testbed/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace quorlan::testbed {
namespace {

// A step that failed, carried to enter_sandbox's caller as its text.
struct Failure {
  std::string text;
};

[[noreturn]] void die(const std::string& step) {
  throw Failure{"cannot " + step + ": " + std::strerror(errno)};
}

// Why new namespaces were refused, in the terms of what to change.
std::string namespaces_refused(bool as_root) {
  const int error = errno;
  std::string text = std::string("cannot enter new namespaces: ") + std::strerror(error);
  if (error == EINVAL)
    text += " (this kernel lacks one of the mount, IPC, UTS, network or user namespaces)";
  else if (error == ENOSPC)
    text += " (the limit user.max_user_namespaces is reached or 0)";
  else if (error == EPERM && as_root)
    text += " (root without CAP_SYS_ADMIN, as in an unprivileged container: run it privileged)";
  else if (error == EPERM)
    text +=
        " (this user may not create user namespaces: run as root, or allow them with "
        "kernel.unprivileged_userns_clone=1 or a profile that permits it; a chroot "
        "forbids them too)";
  return text;
}

void write_proc(const char* path, const std::string& text) {
  quorlan::base::unique_fd fd(::open(path, O_WRONLY | O_CLOEXEC));
  if (!fd || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    die(std::string("write ") + path);
}

// The sandbox stands alone (the demonstration program uses it too), so it
// carries its own two file helpers.
void remove_tree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
          remove_tree(path + "/" + e->d_name);
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

void replace_text(const char* path, const std::string& text) {
  quorlan::base::unique_fd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    die(std::string("write ") + path);
}

void must_mkdir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die("create " + path);
}

bool try_overlay(const std::string& stage, const char* dir) {
  std::string name = dir + 1;
  for (char& c : name)
    if (c == '/') c = '_';
  std::string upper = stage + "/upper_" + name, work = stage + "/work_" + name;
  must_mkdir(upper);
  must_mkdir(work);
  std::string opts = std::string("lowerdir=") + dir + ",upperdir=" + upper + ",workdir=" + work;
  return ::mount("overlay", dir, "overlay", 0, opts.c_str()) == 0;
}

std::optional<std::string> slurp(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// Without real root, an overlay's copy-up of the machine's root-owned files
// is refused. Then `dir` becomes a tmpfs of our own whose entries are links
// into the machine's directory (bound under the stage), except `copied`
// ones, which become private copies: everything stays readable, and any
// entry can be replaced or added. The links name the stage where it stands
// at the end (kSandboxStage), as the mounts to come would hide its first
// place.
void link_farm(const std::string& stage, const char* dir,
               std::initializer_list<const char*> copied) {
  std::string name = dir + 1;
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string host = stage + "/host_" + name;
  const std::string linked = std::string(kSandboxStage) + "/host_" + name;
  must_mkdir(host);
  if (::mount(dir, host.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    die(std::string("keep the machine's ") + dir);
  if (::mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0)
    die(std::string("mount a tmpfs on ") + dir);
  ::chmod(dir, std::string(dir) == "/tmp" ? 01777 : 0755);
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(host.c_str()), ::closedir);
  if (!d) return;  // not ours to read (a private home): it stays empty
  while (dirent* e = ::readdir(d.get())) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    const std::string entry = std::string(dir) + "/" + e->d_name;
    bool copy = false;
    for (const char* c : copied) copy = copy || !std::strcmp(c, e->d_name);
    if (copy) {
      if (auto text = slurp(host + "/" + e->d_name)) replace_text(entry.c_str(), *text);
    } else if (::symlink((linked + "/" + e->d_name).c_str(), entry.c_str()) != 0) {
      die("link " + entry);
    }
  }
}

// The files of /etc a link farm copies (the tests and the demonstration
// write them); every other entry is a link.
const std::initializer_list<const char*> kEtcCopies = {"passwd", "group", "shadow", "hosts",
                                                       "nsswitch.conf"};

// A private writable layer over `dir`: an overlay. Inside another sandbox
// (the demonstration run by a test) the kernel may refuse to stack one more
// overlay on the outer one's (two deep at most; a container whose root is an
// overlay reaches that); then a link farm into the outer sandbox, whose
// files are private already. Outside one, a refusal is reported.
void private_layer(const std::string& stage, const char* dir, bool nested) {
  if (try_overlay(stage, dir)) return;
  if (nested) {
    link_farm(stage, dir,
              std::string(dir) == "/etc" ? kEtcCopies : std::initializer_list<const char*>{});
    return;
  }
  const int error = errno;
  std::string text = std::string("cannot mount an overlay on ") + dir + " (lower: the machine's " +
                     dir + ", upper: the stage's tmpfs): " + std::strerror(error);
  if (error == EINVAL)
    text += " (the kernel stacks overlays two deep at most: is " + std::string(dir) +
            " already on an overlay of an overlay?)";
  throw Failure{text};
}

// Inside a user namespace the kernel refuses an overlay over devtmpfs: give
// /dev a tmpfs of its own with the machine's harmless character devices
// bound into it.
void private_dev(const std::string& stage) {
  const std::string host = stage + "/hostdev";
  must_mkdir(host);
  if (::mount("/dev", host.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    die("keep the machine's /dev");
  if (::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) die("mount a tmpfs on /dev");
  for (const char* node : {"null", "zero", "full", "random", "urandom", "tty"}) {
    const std::string target = std::string("/dev/") + node;
    replace_text(target.c_str(), "");
    if (::mount((host + "/" + node).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      die("bind " + target);
  }
  must_mkdir("/dev/pts");
  must_mkdir("/dev/shm");
  replace_text("/dev/ptmx", "");
}

void bring_up_loopback() {
  quorlan::base::unique_fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) die("open a socket");
  struct ifreq ifr {};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(s.get(), SIOCGIFFLAGS, &ifr) != 0) die("read the flags of lo");
  ifr.ifr_flags |= IFF_UP;
  if (::ioctl(s.get(), SIOCSIFFLAGS, &ifr) != 0) die("bring lo up");
}

void enter(const char* stage_dir) {
  // An outer sandbox leaves its stage where ours will stand.
  const bool nested = ::access(kSandboxStage, F_OK) == 0;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  int flags = CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWUTS;
  if (uid != 0) flags |= CLONE_NEWUSER;
  if (::unshare(flags) != 0) throw Failure{namespaces_refused(uid == 0)};
  if (uid != 0) {
    write_proc("/proc/self/setgroups", "deny");
    write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    die("make the mounts private");

  if (::mount("tmpfs", stage_dir, "tmpfs", 0, "mode=0755") != 0)
    die(std::string("mount a tmpfs on the stage ") + stage_dir);
  // The stage may lie below a directory about to be covered (/tmp, /var,
  // a home below /var): every layer is named through a descriptor of the
  // stage's tmpfs, which later mounts cannot hide.
  const quorlan::base::unique_fd stage_fd(::open(stage_dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!stage_fd) die(std::string("open the stage ") + stage_dir);
  const std::string layers = "/proc/self/fd/" + std::to_string(stage_fd.get());
  if (uid == 0) {
    for (const char* dir : {"/etc", "/usr/local", "/root", "/var", "/run"})
      private_layer(layers, dir, nested);
    if (!try_overlay(layers, "/dev")) private_dev(layers);
    private_layer(layers, "/tmp", nested);
  } else {
    link_farm(layers, "/etc", kEtcCopies);
    for (const char* dir : {"/usr/local", "/root", "/var", "/run"}) link_farm(layers, dir, {});
    private_dev(layers);
    link_farm(layers, "/tmp", {});
  }
  // The stage where the link farms' links expect it, in the sandbox's /run
  // (a sandbox entered inside another sees the outer one's there: a link).
  ::unlink(kSandboxStage);
  must_mkdir(kSandboxStage);
  if (::mount(layers.c_str(), kSandboxStage, nullptr, MS_MOVE, nullptr) != 0)
    die(std::string("move the stage to ") + kSandboxStage);

  if (::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") != 0)
    die("mount a private devpts");
  if (::mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) != 0)
    die("bind /dev/pts/ptmx on /dev/ptmx");
  if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0) die("mount /dev/shm");
  if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) die("mount a private /sys");
  if (::mount("tmpfs", "/etc/pam.d", "tmpfs", 0, "mode=0755") != 0) die("mount /etc/pam.d");

  // Whatever the machine holds at the library's fixed paths stays out.
  for (const char* path : {"/tmp/cnf", "/tmp/prod_info", "/tmp/alerter", "/tmp/.msmtprc",
                           "/etc/board.cnf", "/root/serhdebug.log", "/dev/log"})
    remove_tree(path);
  replace_text("/etc/nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\nhosts: files\n");

  const char host[] = "quorlan-test";
  if (::sethostname(host, sizeof host - 1) != 0) die("set the host name");
  bring_up_loopback();
  // A blocking syslog() hangs once 10 datagrams wait unread.
  write_proc("/proc/sys/net/unix/max_dgram_qlen", "512");
}

}  // namespace

bool enter_sandbox(const char* stage_dir, std::string& error) {
  try {
    enter(stage_dir);
    return true;
  } catch (const Failure& f) {
    error = f.text;
    return false;
  }
}

}  // namespace quorlan::testbed

/*
 * Moves the calling process into private namespaces and covers the directories the tests may write
 * to, so that the machine keeps its own files, terminals, network and host name. enter_sandbox()
 * works in a fixed order: namespaces, id maps, private mounts, a stage in memory, overlays on that
 * stage, and then the edits to files. Those edits must follow the overlays, since only then do
 * they land in the stage. A failed unshare or mount ends the process through die().
 */
#include "tests/support/sandbox.h"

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
#include <string>

#include "tests/support/util.h"

#ifndef QUORLAN_TEST_STAGE
#error "QUORLAN_TEST_STAGE must name an empty directory of the build tree"
#endif

namespace qtest {
namespace {

[[noreturn]] void die(const std::string& step) {
  std::fprintf(stderr,
               "\nquorlan test sandbox: cannot %s: %s\n"
               "The tests run in private namespaces and need root, or a kernel that lets\n"
               "this user create user namespaces (kernel.unprivileged_userns_clone=1).\n"
               "Nothing was run.\n",
               step.c_str(), std::strerror(errno));
  std::exit(1);
}

// The kernel takes an id map in a single write, so the text goes out whole and a short write
// counts as a failure.
void write_proc(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    die(std::string("write ") + path);
  ::close(fd);
}

void must_mkdir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die("create " + path);
}

void overlay(const std::string& stage, const char* dir) {
  // Flattens the path into one name: "/usr/local" becomes "usr_local", with its layers in
  // upper_usr_local and work_usr_local.
  std::string name = dir + 1;
  for (char& c : name)
    if (c == '/') c = '_';
  std::string upper = stage + "/upper_" + name, work = stage + "/work_" + name;
  // overlayfs needs both directories on the same filesystem; here both lie in the stage's tmpfs.
  must_mkdir(upper);
  must_mkdir(work);
  std::string opts = std::string("lowerdir=") + dir + ",upperdir=" + upper + ",workdir=" + work;
  if (::mount("overlay", dir, "overlay", 0, opts.c_str()) != 0)
    die(std::string("mount an overlay on ") + dir);
}

void bring_up_loopback() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) die("open a socket");
  struct ifreq ifr {};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) die("read the flags of lo");
  // SIOCSIFFLAGS sets the whole flag word, hence the read before the change.
  ifr.ifr_flags |= IFF_UP;
  if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) die("bring lo up");
  ::close(s);
}

}  // namespace

void enter_sandbox() {
  // Both ids are read before unshare(): in a new user namespace without a map they would come back
  // as the overflow id.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  int flags = CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWUTS;
  if (uid != 0) flags |= CLONE_NEWUSER;
  // With CLONE_NEWUSER this fails in a process that already has several threads.
  if (::unshare(flags) != 0) die("enter new namespaces");
  if (uid != 0) {
    // An unprivileged process may write gid_map only once setgroups is denied. The maps make the
    // user root inside: uid 1000 gives "0 1000 1".
    write_proc("/proc/self/setgroups", "deny");
    write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // If the tree stayed shared, the mounts below could spread to the machine's own namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    die("make the mounts private");

  const std::string stage = QUORLAN_TEST_STAGE;
  if (::mount("tmpfs", stage.c_str(), "tmpfs", 0, "mode=0755") != 0)
    die("mount a tmpfs on " + stage);
  // /tmp last: a stage inside /tmp would be hidden by its overlay.
  for (const char* dir : {"/etc", "/usr/local", "/dev", "/root", "/var", "/run", "/tmp"})
    overlay(stage, dir);

  if (::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") != 0)
    die("mount a private devpts");
  if (::mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) != 0)
    die("bind /dev/pts/ptmx on /dev/ptmx");
  if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0) die("mount /dev/shm");
  // sysfs shows the network devices of the namespace it is mounted from, so this one lists the
  // sandbox's.
  if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) die("mount a private /sys");
  if (::mount("tmpfs", "/etc/pam.d", "tmpfs", 0, "mode=0755") != 0) die("mount /etc/pam.d");

  // Whatever the machine holds at the library's fixed paths stays out.
  for (const char* path : {"/tmp/cnf", "/tmp/prod_info", "/tmp/alerter", "/tmp/.msmtprc",
                           "/etc/board.cnf", "/root/serhdebug.log", "/dev/log",
                           "/usr/local/radiusclient"})
    remove_tree(path);
  write_file("/etc/nsswitch.conf",
             "passwd: files\ngroup: files\nshadow: files\nhosts: files\n");

  const char host[] = "quorlan-test";
  if (::sethostname(host, sizeof host - 1) != 0) die("set the host name");
  bring_up_loopback();
  // A blocking syslog() hangs once 10 datagrams wait unread.
  write_proc("/proc/sys/net/unix/max_dgram_qlen", "512");
}

}  // namespace qtest

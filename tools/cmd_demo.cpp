// quorlan demo: the road of one port connection through the library, on
// this machine without touching it. A child process enters the same
// private namespace sandbox the tests use and runs the road there against
// real receivers; this process makes the sandbox's stage directory and
// removes it afterwards.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "quorlan/auth.h"
#include "testbed/sandbox.h"
#include "testbed/util.h"
#include "tools/command.h"
#include "tools/demo.h"

namespace quorlan::tool {
namespace {

constexpr const char* kHelp =
    "usage: quorlan demo [--keep]\n"
    "\n"
    "Runs the road of one port connection in a private sandbox: configuration\n"
    "tree, receivers (syslog, SMTP, snmptrapd), shared database, getty on a\n"
    "pseudo-terminal, access checks, a RADIUS login (when freeradius is\n"
    "installed), connect and disconnect notifications, event and sensor logs.\n"
    "Prints each step and a final report; exit status 0 only when everything\n"
    "arrived. Nothing outside the sandbox is changed.\n"
    "\n"
    "--keep  keeps the report, the configuration tree, the banner and what the\n"
    "        receivers got in a directory below /var/tmp (without root: below\n"
    "        the home directory), and prints its name\n";

// The RADIUS client's dictionary: the one this build made, else the
// installed one. Read before the sandbox hides the installed place.
std::string dictionary() {
  if (auto text = qtest::read_file(QUORLAN_DEMO_DICTIONARY)) return *text;
  return qtest::read_file(QUORLAN_RADIUS_DICTIONARY).value_or("");
}

// Where the stage goes: outside /tmp, which the sandbox covers. Without
// root the sandbox links the machine's /var into itself, which a stage
// below /var would loop through: then the home directory, when the sandbox
// leaves it alone.
std::string stage_parent() {
  const char* home = std::getenv("HOME");
  if (::geteuid() == 0 || !home || home[0] != '/') return "/var/tmp";
  for (const char* covered : {"/etc", "/usr/local", "/root", "/var", "/run", "/dev", "/tmp"}) {
    const size_t n = std::strlen(covered);
    if (!std::strncmp(home, covered, n) && (home[n] == '/' || home[n] == '\0')) return "/var/tmp";
  }
  return home;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 2;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "quorlan: the demonstration ended by signal %d\n", WTERMSIG(status));
  return 2;
}

int run(int argc, char** argv) {
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::fputs(kHelp, stdout);
      return kOk;
    }
    if (std::strcmp(argv[i], "--keep") != 0) {
      std::fputs(kHelp, stderr);
      return kUsage;
    }
    keep = true;
  }
  std::string base_name = stage_parent() + "/quorlan-demo.XXXXXX";
  char* base = base_name.data();
  if (!::mkdtemp(base)) return fail(kUsage, std::string("mkdtemp: ") + std::strerror(errno));
  const std::string stage = std::string(base) + "/stage";
  const std::string kept = std::string(base) + "/kept";
  if (::mkdir(stage.c_str(), 0700) != 0 || (keep && ::mkdir(kept.c_str(), 0755) != 0)) {
    qtest::remove_tree(base);
    return fail(kUsage, std::string("mkdir: ") + std::strerror(errno));
  }
  demo::Options options;
  options.dictionary = dictionary();
  if (keep) options.kept_dir = ::open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qtest::enter_sandbox(stage.c_str());
    std::printf("demo: inside a private sandbox (mount, IPC, network and host name namespaces;\n"
                "      overlays on /etc, /usr/local, /root, /var, /run, /dev and /tmp)\n");
    int code = demo::run_road(options);
    std::fflush(stdout);
    ::_exit(code);
  }
  int code = pid < 0 ? 2 : wait_for(pid);
  if (pid < 0) std::fprintf(stderr, "quorlan: fork: %s\n", std::strerror(errno));
  if (options.kept_dir >= 0) ::close(options.kept_dir);
  if (keep) {
    qtest::remove_tree(stage);
    std::printf("demo: records kept in %s\n", kept.c_str());
  } else {
    qtest::remove_tree(base);
  }
  return code;
}

Register reg({"demo", "run the road of one port connection in a private sandbox", run});

}  // namespace
}  // namespace quorlan::tool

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
#include <optional>
#include <string>

#include "base/io.h"
#include "base/unique_fd.h"
#include "quorlan/auth.h"
#include "testbed/sandbox.h"
#include "testbed/util.h"
#include "tools/command.h"
#include "tools/demo.h"

namespace quorlan::tool {
namespace {

constexpr const char* kUsageLines = "quorlan demo [--keep]";

constexpr const char* kDetails =
    "Runs the road of one port connection in a private sandbox: configuration\n"
    "tree, receivers (syslog, SMTP, snmptrapd), shared database, getty on a\n"
    "pseudo-terminal, access checks, a RADIUS login (when freeradius is\n"
    "installed), connect and disconnect notifications, event and sensor logs.\n"
    "Prints each step and a final report; exit status 0 only when everything\n"
    "arrived. Nothing outside the sandbox is changed.\n"
    "\n"
    "--keep  keeps the report, the configuration tree, the banner and what the\n"
    "        receivers got in a new directory below /var/tmp (else below the\n"
    "        home directory), and prints its name\n"
    "\n"
    "Exit status: 0 every check passed; 1 a check failed; 2 usage error, the\n"
    "receivers and clients it needs are not installed (the message names their\n"
    "packages: msmtp, python3-aiosmtpd, snmp, snmptrapd), or the sandbox could\n"
    "not be set up (the message names the step and its cause).\n";

int usage_error();

// A new private directory below `parent` ("" when it cannot be made).
std::string new_dir(const std::string& parent) {
  std::string name = parent + "/quorlan-demo.XXXXXX";
  return ::mkdtemp(name.data()) ? name : std::string();
}

// The stage is only a mount point: the sandbox lays a tmpfs of its own on
// it, so any writable place serves, whatever its file system.
std::string stage_parent() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// Records outlive the run: below /var/tmp, else the home directory.
std::string kept_dir() {
  std::string dir = new_dir("/var/tmp");
  const char* home = std::getenv("HOME");
  if (dir.empty() && home && home[0] == '/') dir = new_dir(home);
  return dir;
}

int wait_for(pid_t pid) {
  int status = 0;
  if (base::retry_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0) return 2;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "quorlan: the demonstration ended by signal %d\n", WTERMSIG(status));
  return 2;
}

// The packages the road needs, named when any is missing; nothing is made
// before they are all there.
std::optional<std::string> missing_packages() {
  const auto missing = demo::missing_packages();
  if (missing.empty()) return std::nullopt;
  std::string names;
  for (const auto& name : missing) names += (names.empty() ? "" : " ") + name;
  return "demo: the demonstration's receivers and clients are not installed: " + names +
         " (the package recommends them; install them with 'apt-get install " + names + "')";
}

int run(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "--keep") != 0)) return usage_error();
  const bool keep = argc == 2;
  if (auto missing = missing_packages()) return fail(kUsage, *missing);
  const std::string stage = new_dir(stage_parent());
  if (stage.empty())
    return fail(kUsage, "cannot make the stage directory below " + stage_parent() + ": " +
                            std::strerror(errno));
  const std::string kept = keep ? kept_dir() : std::string();
  if (keep && kept.empty()) {
    ::rmdir(stage.c_str());
    return fail(kUsage, std::string("cannot make a directory for the records below /var/tmp or "
                                    "the home directory: ") +
                            std::strerror(errno));
  }
  demo::Options options;
  base::unique_fd kept_fd;
  if (keep) kept_fd.reset(::open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  options.kept_dir = kept_fd.get();

  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    if (!quorlan::testbed::enter_sandbox(stage.c_str(), error)) {
      std::fprintf(stderr, "quorlan: demo: cannot set up the private sandbox: %s\n", error.c_str());
      ::_exit(kUsage);
    }
    std::printf(
        "demo: inside a private sandbox (mount, IPC, network and host name namespaces;\n"
        "      private layers over /etc, /usr/local, /root, /var, /run, /dev and /tmp)\n");
    int code = demo::run_road(options);
    std::fflush(stdout);
    ::_exit(code);
  }
  if (pid < 0) std::fprintf(stderr, "quorlan: fork: %s\n", std::strerror(errno));
  int code = pid < 0 ? kUsage : wait_for(pid);
  // The sandbox's tmpfs went with the child: the stage is an empty directory.
  ::rmdir(stage.c_str());
  // A run that could not start kept nothing: its directory goes too.
  kept_fd.reset();
  if (keep && ::rmdir(kept.c_str()) == 0)
    std::printf("demo: nothing to keep: the demonstration did not start\n");
  else if (keep)
    std::printf("demo: records kept in %s\n", kept.c_str());
  return code;
}

const Command kDemo{"demo", "run the road of one port connection in a private sandbox", kUsageLines,
                    kDetails, run};
const Register reg(kDemo);

int usage_error() { return print_help(kDemo, stderr, kUsage); }

}  // namespace
}  // namespace quorlan::tool

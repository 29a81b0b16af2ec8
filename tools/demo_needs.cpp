// What the demonstration needs of the machine: the receivers and clients it
// runs, which the package recommends rather than depends on. A machine
// without them is told which packages to install before anything starts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/io.h"
#include "tools/demo.h"

extern char** environ;

namespace quorlan::tool::demo {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Whether the SMTP receiver's module loads (its python3 included). When
// the check itself cannot run, the module is taken as there: the receiver's
// own step reports what is wrong.
bool python_module(const char* module) {
  if (::access(kPython, X_OK) != 0) return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string code = std::string("import ") + module;
  char* argv[] = {const_cast<char*>(kPython), const_cast<char*>("-c"),
                  const_cast<char*>(code.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kPython, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return true;
  int status = 0;
  if (base::retry_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0) return true;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool installed(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(pos, end - pos) + "/" + program;
    if (end > pos && ::access(candidate.c_str(), X_OK) == 0) return true;
    pos = end + 1;
  }
  return false;
}

std::vector<std::string> missing_packages() {
  std::vector<std::string> missing;
  // The mail and trap clients the library runs, the trap receiver.
  if (!installed("msmtp")) missing.push_back("msmtp");
  if (!installed("snmptrap")) missing.push_back("snmp");
  if (!installed("snmptrapd")) missing.push_back("snmptrapd");
  // The SMTP receiver: python3 and its module.
  if (!python_module("aiosmtpd")) missing.push_back("python3-aiosmtpd");
  return missing;
}

}  // namespace quorlan::tool::demo

// Starting the SMTP client for one mail against starting the same program
// with posix_spawn. Both run the client to its end (an account without a
// host fails at once, so no server is needed): the library's path adds the
// private configuration file, the detached sender and its clean-up.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "bench/support/ratio.h"
#include "quorlan/notify.h"

extern char** environ;

namespace {

const char kText[] = "User bob Connected to Port 3(lab-router)";

// The library's sender is detached from the caller; as a subreaper this
// process gets it back and can wait for its end.
void lib_send(benchmark::State& state) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (auto _ : state) {
    if (send_email_msg(kText, kText, "ops@example.test") != 0) state.SkipWithError("send");
    int status = 0;
    ::waitpid(-1, &status, 0);
  }
}

void base_spawn(benchmark::State& state) {
  char dir[] = "/tmp/quorlan-bench.XXXXXX";
  if (!::mkdtemp(dir)) return state.SkipWithError("mkdtemp");
  const std::string config = std::string(dir) + "/msmtprc";
  int fd = ::open(config.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const std::string text = "account primary\nhost \nsyslog on\ntimeout 30\nfrom \nport \n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
  const std::string message = std::string("Subject:") + kText + " \n\n " + kText + " \n\n";
  const char* argv[] = {"msmtp",   "-C", config.c_str(),     "-a",
                        "primary", "--", "ops@example.test", nullptr};
  for (auto _ : state) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return state.SkipWithError("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[0], 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[0]);
    (void)!::write(p[1], message.data(), message.size());
    ::close(p[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::unlink(config.c_str());
  ::rmdir(dir);
}

BENCHMARK(lib_send)->Name("lib/start the SMTP client for one mail")->UseRealTime();
BENCHMARK(base_spawn)->Name("base/start the SMTP client for one mail")->UseRealTime();

}  // namespace

QBENCH_MAIN()

// mail-sender DIR ADDRESS...: the detached sender of one mail.
//
// send_email_msg writes the client configuration and the message into the
// private directory DIR and starts this program in a session of its own,
// with descriptors 0-2 on /dev/null. Started directly from the caller (no
// fork of it), the mail costs the same whatever the caller's size. The
// program forks once and ends at once: the caller reaps it and is left with
// no zombie, and the copy, which init then owns, feeds the message to the
// SMTP client, waits for the client's end and removes DIR's files and DIR.
// The exit status tells the caller whether the sender is on its way (0);
// otherwise the caller removes DIR itself.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/spawn.h"
#include "base/unique_fd.h"
#include "notify/mail_sender/protocol.h"

namespace {

using namespace quorlan;

void remove_files(const std::string& dir) {
  ::unlink((dir + "/" + notify::kMailConfigName).c_str());
  ::unlink((dir + "/" + notify::kMailMessageName).c_str());
  ::rmdir(dir.c_str());
}

// Runs the client on the message; its end, whatever the outcome, ends the mail.
void send(const std::string& dir, int count, char** addresses) {
  const std::string config = dir + "/" + notify::kMailConfigName;
  const std::string message = dir + "/" + notify::kMailMessageName;
  base::unique_fd in(::open(message.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return;
  std::vector<const char*> argv = {notify::kMailClient, "-C", config.c_str(), "-a",
                                   notify::kMailAccount,
                                   // An address starting with "-" stays an address.
                                   "--"};
  for (int i = 0; i < count; ++i) argv.push_back(addresses[i]);
  argv.push_back(nullptr);
  pid_t pid = base::spawn(argv.data(), {.in = in.get()});
  if (pid > 0) base::wait_child(pid);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') return 2;
  // A hang-up of whatever terminal the caller had does not end the mail.
  ::signal(SIGHUP, SIG_IGN);
  pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid > 0) return 0;
  try {
    const std::string dir = argv[1];
    send(dir, argc - 2, argv + 2);
    remove_files(dir);
  } catch (...) {  // out of memory: nothing more can be done for this mail
    return 1;
  }
  return 0;
}

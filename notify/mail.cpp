// send_email_msg: the client configuration in a private file of its own,
// then a detached sender that feeds the mail to the SMTP client and removes
// the file when the client ends.
//
// The caller waits only for an intermediate child that starts the sender
// and ends at once, so the caller is left with no zombie and the sender
// belongs to init. Everything the sender needs is built before fork: after
// fork in a threaded caller only async-signal-safe calls are made (the
// client is started with posix_spawn).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/c_edge.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/spawn.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "notify/notify_internal.h"
#include "quorlan/notify.h"

namespace quorlan::notify {

namespace {

// The private directory and the configuration file of one mail.
struct MailFiles {
  std::string dir;
  std::string config;
  void remove() const noexcept {
    if (!config.empty()) ::unlink(config.c_str());
    if (!dir.empty()) ::rmdir(dir.c_str());
  }
};

// Writes `text` into a new file, 0600 from its creation, in a new
// directory that only this user can enter. False leaves nothing behind.
bool write_config(MailFiles& files, const std::string& text) {
  char dir[sizeof kMailDirTemplate];
  std::memcpy(dir, kMailDirTemplate, sizeof dir);
  if (!::mkdtemp(dir)) return false;
  try {
    files.dir = dir;
    files.config = files.dir + "/" + kMailConfigName;
  } catch (...) {
    ::rmdir(dir);
    return false;
  }
  base::unique_fd fd(
      base::open_cloexec(files.config.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  // The umask may only take bits away; fchmod makes it exactly 0600.
  bool ok = fd && ::fchmod(fd.get(), 0600) == 0 && base::write_all(fd.get(), text);
  if (fd && ::close(fd.release()) != 0) ok = false;
  if (!ok) {
    files.remove();
    files = {};
  }
  return ok;
}

// The detached sender. Runs in the grandchild; never returns.
[[noreturn]] void run_sender(const char* const argv[], const std::string& message,
                             const MailFiles& files) noexcept {
  ::setsid();
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // Hold none of the caller's descriptors (its sockets, its serial line)
  // for the lifetime of the mail.
  ::close_range(3, ~0U, 0);
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
    pid_t pid = base::spawn(argv, {.in = pipe_fds[0]});
    ::close(pipe_fds[0]);
    if (pid > 0) {
      base::write_all(pipe_fds[1], message);  // the client may end before it reads all
      ::close(pipe_fds[1]);
      base::wait_child(pid);
    } else {
      ::close(pipe_fds[1]);
    }
  }
  files.remove();
  ::_exit(0);
}

int send(const char* body, const char* subject, const char* recipient) {
  const std::string config = mail_config_text(read_smtp_settings());
  MailFiles files;
  if (!write_config(files, config)) {
    base::say_error_writing_temporary();
    return -1;
  }
  const std::string message = mail_message(base::view(subject), base::view(body));
  const std::vector<std::string> recipients = split_recipients(base::view(recipient));
  // Recipients after "--": a configured address starting with "-" stays an address.
  std::vector<const char*> argv = {kMailClient, "-C",         files.config.c_str(),
                                   "-a",        kMailAccount, "--"};
  for (const auto& r : recipients) argv.push_back(r.c_str());
  argv.push_back(nullptr);

  std::fflush(nullptr);  // nothing buffered is written twice by the children
  pid_t child = ::fork();
  if (child < 0) {
    files.remove();
    return -1;
  }
  if (child == 0) {
    pid_t sender = ::fork();
    if (sender == 0) run_sender(argv.data(), message, files);
    ::_exit(sender < 0 ? 1 : 0);
  }
  int status = base::wait_child(child);
  // A caller that ignores SIGCHLD has its children reaped for it (ECHILD):
  // the sender then is on its way, as far as anyone can tell.
  if (status >= 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    files.remove();  // no sender was started: nobody else removes the file
    return -1;
  }
  return 0;
}

}  // namespace

}  // namespace quorlan::notify

extern "C" int send_email_msg(const char* body, const char* subject,
                              const char* recipient) noexcept {
  return quorlan::base::c_edge(-1, [&] { return quorlan::notify::send(body, subject, recipient); });
}

// send_email_msg: the client configuration and the message in a private
// directory of their own, then a detached sender that feeds the message to
// the SMTP client and removes the directory when the client ends.
//
// The sender is a small program of the library's own (notify/mail_sender/)
// started with posix_spawn in a session of its own: nothing of the caller is
// copied, so a mail costs the same from a caller of any size. It forks once
// and its first process ends at once; the caller waits only for that one,
// is left with no zombie, and the sender belongs to init.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

// The private directory of one mail and the files in it.
struct MailFiles {
  std::string dir;
  void remove() const noexcept {
    if (dir.empty()) return;
    for (const char* name : {kMailConfigName, kMailMessageName}) {
      char path[sizeof kMailDirTemplate + 16];
      std::snprintf(path, sizeof path, "%s/%s", dir.c_str(), name);
      ::unlink(path);
    }
    ::rmdir(dir.c_str());
  }
};

// Writes `text` into the new file `name` of the directory, 0600 from its
// creation.
bool write_private(const std::string& dir, const char* name, const std::string& text) {
  const std::string path = dir + "/" + name;
  base::unique_fd fd(
      base::open_cloexec(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  // The umask may only take bits away; fchmod makes it exactly 0600.
  bool ok = fd && ::fchmod(fd.get(), 0600) == 0 && base::write_all(fd.get(), text);
  if (fd && ::close(fd.release()) != 0) ok = false;
  return ok;
}

// The configuration and the message in a new directory that only this user
// can enter. False leaves nothing behind.
bool write_mail(MailFiles& files, const std::string& config, const std::string& message) {
  char dir[sizeof kMailDirTemplate];
  std::memcpy(dir, kMailDirTemplate, sizeof dir);
  if (!::mkdtemp(dir)) return false;
  try {
    files.dir = dir;
  } catch (...) {
    ::rmdir(dir);
    throw;
  }
  if (write_private(files.dir, kMailConfigName, config) &&
      write_private(files.dir, kMailMessageName, message))
    return true;
  files.remove();
  files = {};
  return false;
}

// Starts the sender program on the mail; true once it is on its way.
bool start_sender(const MailFiles& files, const std::vector<std::string>& recipients) {
  const std::string dir = private_dir();
  if (dir.empty()) return false;
  const std::string program = dir + "/" + kMailSenderName;
  std::vector<const char*> argv = {program.c_str(), files.dir.c_str()};
  for (const auto& r : recipients) argv.push_back(r.c_str());
  argv.push_back(nullptr);
  // The sender's client errors go nowhere: the caller has its 0 already.
  base::unique_fd null(base::open_cloexec("/dev/null", O_RDWR));
  if (!null) return false;
  pid_t pid = base::spawn(
      argv.data(),
      {.io = {.in = null.get(), .out = null.get(), .err = null.get()}, .new_session = true});
  if (pid < 0) return false;
  int status = base::wait_child(pid);
  // A caller that ignores SIGCHLD has its children reaped for it (ECHILD):
  // the sender then is on its way, as far as anyone can tell.
  return status < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

int send(const char* body, const char* subject, const char* recipient) {
  MailFiles files;
  try {
    const std::string config = mail_config_text(read_smtp_settings());
    const std::string message = mail_message(base::view(subject), base::view(body));
    if (!write_mail(files, config, message)) {
      base::say_error_writing_temporary();
      return -1;
    }
    if (start_sender(files, split_recipients(base::view(recipient)))) return 0;
  } catch (...) {  // out of memory: no sender was started
  }
  files.remove();  // no sender was started: nobody else removes the files
  return -1;
}

}  // namespace

}  // namespace quorlan::notify

extern "C" int send_email_msg(const char* body, const char* subject,
                              const char* recipient) noexcept {
  return quorlan::base::c_edge(-1, [&] { return quorlan::notify::send(body, subject, recipient); });
}

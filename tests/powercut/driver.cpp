// The power-cut driver: runs inside the throwaway machine of
// scripts/powercut-test, on an ext4 file system whose disk is recorded by
// the log-writes target "lw". It performs one operation of the library many
// times and, after each acknowledged return, writes a mark into the log
// naming the step and a digest of every file the operation keeps: what a
// power cut after that mark must still show (or the next step's state).
//
//   powercut_driver OPERATION STEPS [--sync-ms MS] [--no-marks]
//
// The first mark lists the files ("pcfiles,IMAGE-PATH..."), each later one
// is "pcstep,N,OPERATION,MIX,DIGEST...": MIX "-" or "10" (the next step may
// leave the first file new while the second is still old: a disagreement
// the next call completes). A digest is 16 hex digits or "absent".
// --sync-ms runs sync(2) in the background every MS milliseconds;
// --no-marks leaves the device alone (a trial run outside the machine).
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <linux/dm-ioctl.h>

#include "base/io.h"
#include "base/unique_fd.h"
#include "quorlan/auth.h"
#include "quorlan/conf.h"
#include "quorlan/conf_schema.h"
#include "tests/powercut/digest.h"

namespace {

using quorlan::base::unique_fd;

// Where the recorded file system is mounted; /etc and /tmp/cnf are bound
// from its etc/ and cnf/ directories by the machine's init.
constexpr char kMount[] = "/mnt/pc";
constexpr char kDevice[] = "lw";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "powercut_driver: %s\n", what.c_str());
  std::exit(2);
}

std::string errno_text() { return std::strerror(errno); }

// A file the operation keeps: its path in the running machine and in the
// recorded file system.
struct Tracked {
  std::string live;
  std::string image;
};

Tracked on_disk(const std::string& live) {
  if (live.starts_with("/etc/")) return {live, live};
  if (live.starts_with("/tmp/cnf/")) return {live, live.substr(4)};
  if (live.starts_with(kMount)) return {live, live.substr(sizeof kMount - 1)};
  fail("not on the recorded disk: " + live);
}

std::string file_digest(const std::string& path) {
  std::optional<std::string> text = quorlan::base::read_file(path.c_str());
  if (!text) {
    if (errno == ENOENT) return "absent";
    fail("read " + path + ": " + errno_text());
  }
  return powercut::digest(*text);
}

// Sends `text` to the log-writes target as a mark (what "dmsetup message
// lw 0 mark TEXT" does).
void send_mark(const std::string& text) {
  const std::string message = "mark " + text;
  std::vector<char> buf(sizeof(dm_ioctl) + sizeof(dm_target_msg) + message.size() + 1, 0);
  auto* io = reinterpret_cast<dm_ioctl*>(buf.data());
  io->version[0] = DM_VERSION_MAJOR;
  io->data_size = static_cast<__u32>(buf.size());
  io->data_start = sizeof(dm_ioctl);
  std::strncpy(io->name, kDevice, sizeof io->name - 1);
  auto* msg = reinterpret_cast<dm_target_msg*>(buf.data() + sizeof(dm_ioctl));
  msg->sector = 0;
  std::memcpy(msg->message, message.data(), message.size());
  unique_fd control(quorlan::base::open_cloexec("/dev/mapper/control", O_RDWR));
  if (!control) fail("open /dev/mapper/control: " + errno_text());
  if (::ioctl(control.get(), DM_TARGET_MSG, buf.data()) != 0) fail("mark: " + errno_text());
}

void fsync_path(const std::string& path, int flags) {
  unique_fd fd(quorlan::base::open_cloexec(path.c_str(), flags));
  if (!fd || ::fsync(fd.get()) != 0) fail("fsync " + path + ": " + errno_text());
}

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The harness's own writers. replace_file is the sound replacement (and,
// without the directory fsync, a control that must fail); rewrite_in_place
// is the naive rewrite, the other control.
void replace_file(const std::string& path, const std::string& text, bool sync_dir) {
  const std::string temp = path + ".pc-tmp";
  {
    unique_fd fd(quorlan::base::open_cloexec(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!fd || !quorlan::base::write_all(fd.get(), text) || ::fsync(fd.get()) != 0)
      fail("write " + temp + ": " + errno_text());
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename " + path + ": " + errno_text());
  if (sync_dir) fsync_path(dir_of(path), O_RDONLY | O_DIRECTORY);
}

void rewrite_in_place(const std::string& path, const std::string& text) {
  unique_fd fd(quorlan::base::open_cloexec(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (!fd || !quorlan::base::write_all(fd.get(), text) || ::fsync(fd.get()) != 0)
    fail("rewrite " + path + ": " + errno_text());
}

void make_dirs(const std::string& path) {
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (part.size() > 1 && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      fail("mkdir " + part + ": " + errno_text());
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + path);
}

// One operation: the files it keeps, a set-up before the first mark, and
// its step (which may mark more than once through `mark`).
struct Run {
  std::vector<Tracked> files;
  std::string mix = "-";
  std::function<void()> setup = [] {};
  std::function<void(int step, const std::function<void(const char*)>& mark)> step;
};

// ---- The configuration file ------------------------------------------------

const std::string kConfFile = std::string(kMount) + "/data/test.cnf";

// About 9 KiB of settings the rewrites carry along, like a real /etc file.
std::string filler() {
  std::string text;
  for (int i = 0; i < 60; ++i)
    text += "filler" + std::to_string(i) + "=" + std::string(140, static_cast<char>('a' + i % 26)) +
            "\n";
  return text;
}

std::string version_value(int step) {
  return std::to_string(step) + "-" + std::string(120, static_cast<char>('A' + step % 26));
}

Run conf_rewrites(const std::string& how) {
  Run run;
  run.files = {on_disk(kConfFile)};
  run.setup = [how] {
    make_dirs(dir_of(kConfFile));
    replace_file(kConfFile, filler() + "version=" + version_value(0) + "\n", true);
  };
  run.step = [how](int step, const auto& mark) {
    const std::string text = filler() + "version=" + version_value(step) + "\n";
    if (how == "write_conf") {
      if (write_conf(kConfFile.c_str(), "version", version_value(step).c_str()) != 0)
        fail("write_conf failed");
    } else if (how == "naive") {
      rewrite_in_place(kConfFile, text);
    } else {
      replace_file(kConfFile, text, false);
    }
    mark("");
  };
  return run;
}

Run remove_rewrites(int steps) {
  Run run;
  run.files = {on_disk(kConfFile)};
  run.setup = [steps] {
    make_dirs(dir_of(kConfFile));
    std::string text;
    for (int i = 1; i <= steps; ++i)
      text += "gone" + std::to_string(i) + "=" + std::string(40, 'x') + "\n";
    replace_file(kConfFile, filler() + text, true);
  };
  run.step = [](int step, const auto& mark) {
    const std::string key = "gone" + std::to_string(step);
    if (remove_conf(kConfFile.c_str(), key.c_str(), nullptr) != 0) fail("remove_conf failed");
    mark("");
  };
  return run;
}

// ---- The board file ---------------------------------------------------------

// update_product_type writes fixed values; each step first puts stale
// values under all of its keys (one replacement of the harness's own), so
// the library's rewrite must change every key at once.
Run board_rewrites() {
  Run run;
  run.files = {on_disk(QUORLAN_BOARD_FILE)};
  auto keys = std::make_shared<std::vector<std::string>>();
  run.setup = [keys] {
    ::unlink(QUORLAN_BOARD_FILE);
    if (update_product_type() != 0) fail("update_product_type failed");
    std::optional<std::string> text = quorlan::base::read_file(QUORLAN_BOARD_FILE);
    if (!text) fail("no board file");
    for (size_t at = 0; at < text->size();) {
      size_t eq = text->find('=', at), lf = text->find('\n', at);
      if (eq < lf) keys->push_back(text->substr(at, eq - at));
      at = lf == std::string::npos ? text->size() : lf + 1;
    }
    if (keys->size() < 2) fail("the board file holds fewer than two keys");
  };
  run.step = [keys](int step, const auto& mark) {
    std::string stale;
    for (const std::string& key : *keys) stale += key + "=stale-" + std::to_string(step) + "\n";
    replace_file(QUORLAN_BOARD_FILE, stale, true);
    mark("");
    if (update_product_type() != 0) fail("update_product_type failed");
    mark("");
  };
  return run;
}

// ---- Port files: a group copy and an access-list copy ----------------------

const std::string kGroupSource = "/tmp/pc-group-src.cnf";
const std::string kGroupTarget = std::string(kMount) + "/ports/port1.cnf";

// The keys of the serial-setting group, learnt from a copy of an empty
// source (every key of the group is then written with the empty text).
std::vector<std::string> serial_group_keys() {
  const std::string empty = "/tmp/pc-empty.cnf", probe = "/tmp/pc-probe.cnf";
  ::unlink(probe.c_str());
  rewrite_in_place(empty, "");
  copy_serial_setting(empty.c_str(), probe.c_str());
  std::optional<std::string> text = quorlan::base::read_file(probe.c_str());
  std::vector<std::string> keys;
  for (size_t at = 0; text && at < text->size();) {
    size_t eq = text->find('=', at), lf = text->find('\n', at);
    if (eq < lf) keys.push_back(text->substr(at, eq - at));
    at = lf == std::string::npos ? text->size() : lf + 1;
  }
  if (keys.size() < 2) fail("the serial group holds fewer than two keys");
  return keys;
}

Run group_copies() {
  Run run;
  run.files = {on_disk(kGroupTarget)};
  auto keys = std::make_shared<std::vector<std::string>>();
  run.setup = [keys] {
    *keys = serial_group_keys();
    make_dirs(dir_of(kGroupTarget));
    replace_file(kGroupTarget, filler(), true);
  };
  run.step = [keys](int step, const auto& mark) {
    std::string source;
    for (size_t i = 0; i < keys->size(); ++i)
      source += (*keys)[i] + "=" + std::to_string(step) + "." + std::to_string(i) + "\n";
    rewrite_in_place(kGroupSource, source);  // the source lies on a RAM file system
    if (copy_serial_setting(kGroupSource.c_str(), kGroupTarget.c_str()) != 0)
      fail("copy_serial_setting failed");
    mark("");
  };
  return run;
}

const std::string kAccessRoot = std::string(kMount) + "/acl";

Run access_copies() {
  Run run;
  run.files = {on_disk(kAccessRoot + "/ports/port1.cnf")};
  run.setup = [] {
    make_dirs(kAccessRoot + "/ports");
    replace_file(kAccessRoot + "/ports/port1.cnf", filler(), true);
  };
  run.step = [](int step, const auto& mark) {
    // Port 0's lists are replaced by fresh names; a copy from port 0
    // replaces port 1's lists with them.
    ::unlink((kAccessRoot + "/ports/port0.cnf").c_str());
    for (int i = 0; i < 2; ++i) {
      const std::string user = "u" + std::to_string(step) + "x" + std::to_string(i);
      const std::string group = "g" + std::to_string(step) + "x" + std::to_string(i);
      if (add_port_gruser(&menulist118111, user.c_str(), 0, 0, kAccessRoot.c_str()) != 0 ||
          add_port_gruser(&menulist118211, group.c_str(), 0, 0, kAccessRoot.c_str()) != 0)
        fail("add_port_gruser failed");
    }
    if (copy_port_access(0, 1, kAccessRoot.c_str()) != 0) fail("copy_port_access failed");
    mark("");
  };
  return run;
}

// ---- PAM service files --------------------------------------------------------

Run pam_writes() {
  Run run;
  for (const char* name : {"au_port1", "webs", "login", "sshd"})
    run.files.push_back(on_disk(std::string("/etc/pam.d/") + name));
  run.mix = "split";  // login, then sshd: two replacements
  run.setup = [] { make_dirs("/etc/pam.d"); };
  run.step = [](int step, const auto& mark) {
    // Two authentication types that make different stacks without texts.
    PortConfig record{};
    record.pam_word_a = record.pam_word_b = 1;
    record.auth.auth_type = step % 2 ? 1 : 0;
    if (write_port_pam_conf(&record, 1) != 0) fail("write_port_pam_conf failed");
    mark("");
    AuthSettings auth{};
    auth.auth_type = step % 2 ? 1 : 0;
    if (write_web_pam_conf(&auth) != 0) fail("write_web_pam_conf failed");
    mark("");
    if (write_cli_pam_conf(&auth) != 0) fail("write_cli_pam_conf failed");
    mark("");
  };
  return run;
}

// ---- Account files -------------------------------------------------------------

const std::string kPasswd = QUORLAN_PASSWD_FILE;
const std::string kShadow = QUORLAN_SHADOW_FILE;

void seed_accounts() {
  make_dirs(dir_of(kPasswd));
  replace_file(kPasswd,
               "root:x:0:0:root:/root:/bin/sh\n"
               "pcuser:x:500:500:Linux User:/tmp:/bin/sh\n",
               true);
  replace_file(kShadow, "root:*:20000:0:99999:7:::\npcuser:!:20000:0:99999:7:::\n", true);
}

Run password_changes() {
  Run run;
  run.files = {on_disk(kShadow)};
  run.setup = seed_accounts;
  run.step = [](int step, const auto& mark) {
    struct passwd* pw = ::getpwnam("pcuser");
    if (!pw) fail("getpwnam(pcuser) found nothing");
    const std::string clear = "secret" + std::to_string(step);
    const std::string hash = pw_encrypt(clear.c_str(), "$1$abcdefgh");
    if (update_passwd(pw, hash.c_str()) != 0) fail("update_passwd failed");
    mark("");
    if (update_pwd("pcuser", clear.c_str()) != 0) fail("update_pwd failed");
    mark("");
  };
  return run;
}

Run account_changes() {
  Run run;
  run.files = {on_disk(kPasswd), on_disk(kShadow)};
  // A name in one account file only, after a cut during add_user or
  // del_user, is completed by the next add_user or del_user of that name
  // (completion_test.cpp).
  run.mix = "split";
  run.setup = seed_accounts;
  run.step = [](int step, const auto& mark) {
    const std::string name = "user" + std::to_string(step);
    if (add_user(name.c_str(), "", "1", "0") != 0) fail("add_user " + name + " failed");
    mark("");
    const std::string clear = "secret" + std::to_string(step);
    if (update_pwd(name.c_str(), clear.c_str()) != 0) fail("update_pwd " + name + " failed");
    mark("");
    if (step > 3) {
      del_user(("user" + std::to_string(step - 3)).c_str());
      mark("");
    }
  };
  return run;
}

Run make_run(const std::string& op, int steps) {
  if (op == "write_conf" || op == "naive" || op == "nodirsync") return conf_rewrites(op);
  if (op == "remove_conf") return remove_rewrites(steps);
  if (op == "board") return board_rewrites();
  if (op == "group") return group_copies();
  if (op == "access") return access_copies();
  if (op == "pam") return pam_writes();
  if (op == "passwd") return password_changes();
  if (op == "accounts") return account_changes();
  fail("unknown operation " + op);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: powercut_driver OPERATION STEPS [--sync-ms MS] [--no-marks]\n");
    return 2;
  }
  const std::string op = argv[1];
  const int steps = std::atoi(argv[2]);
  int sync_ms = 0;
  bool marks = true;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sync-ms") == 0 && i + 1 < argc) {
      sync_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--no-marks") == 0) {
      marks = false;
    } else {
      fail(std::string("unknown option ") + argv[i]);
    }
  }
  if (steps < 1) fail("STEPS must be at least 1");

  Run run = make_run(op, steps);
  run.setup();

  std::string files = "pcfiles";
  for (const Tracked& f : run.files) files += "," + f.image;
  if (marks) send_mark(files);

  int number = 0;
  std::vector<std::string> last;
  auto mark = [&](const char*) {
    std::string text = "pcstep," + std::to_string(number) + "," + op + "," + run.mix;
    std::vector<std::string> now;
    for (const Tracked& f : run.files) {
      now.push_back(file_digest(f.live));
      text += "," + now.back();
    }
    // A step that changed nothing would pass whatever the disk kept.
    if (number > 0 && now == last) fail("step " + std::to_string(number) + " changed nothing");
    last = now;
    if (marks) send_mark(text);
    ++number;
  };
  mark("");  // step 0: the state after the set-up

  std::atomic<bool> stop{false};
  std::thread syncer;
  if (sync_ms > 0)
    syncer = std::thread([&] {
      while (!stop.load()) {
        ::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(sync_ms));
      }
    });
  for (int step = 1; step <= steps; ++step) run.step(step, mark);
  stop = true;
  if (syncer.joinable()) syncer.join();
  std::printf("powercut_driver: %s: %d steps, %d marks\n", op.c_str(), steps, number);
  return 0;
}

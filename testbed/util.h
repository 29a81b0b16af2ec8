// Small helpers the sandbox's users share: files, processes, ports, waiting.
// Failures throw std::runtime_error naming what failed; the caller reports it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlan::testbed {

// Creates the parent directories as needed.
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);
std::optional<std::string> read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path, mode_t mode = 0755);
void remove_tree(const std::string& path);  // never follows links
std::vector<std::string> list_dir(
    const std::string& path);  // names, sorted, no . and .. nor the lock file

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs argv[0] (searched on PATH) with `input` on standard input.
RunResult run(const std::vector<std::string>& argv, const std::string& input = "");

// A background process, stopped (SIGTERM, then SIGKILL) and reaped when the
// object goes.
class Child {
 public:
  Child() = default;
  explicit Child(const std::vector<std::string>& argv, const std::string& log_path = "");
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();
  pid_t pid() const { return pid_; }
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
};

// A free loopback port, chosen by the kernel.
int free_tcp_port();
int free_udp_port();

// How long a peer may take to start, and an awaited message to arrive: on
// an emulated processor (the ARM kernel's stage) that is busy with other
// tests, a Python peer has taken more than ten seconds to start. Only a
// failure waits this long.
inline constexpr std::chrono::seconds kPeerLimit{60};

// Polls `ready` until it is true or `timeout` passes.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace quorlan::testbed

// The demonstration's running commentary, its final report and the records
// it keeps outside the sandbox.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/io.h"
#include "base/unique_fd.h"
#include "testbed/util.h"
#include "tools/demo.h"

namespace quorlan::tool::demo {

// The loop variable is unsigned because bytes from 0x80 up would be negative in a signed char and
// match the test below 0x20; here they pass through unchanged. A backslash is also copied as it
// is, so the result is for reading, not for decoding back.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Keeper::write(const std::string& name, const std::string& text) const {
  if (dir_ < 0) return;
  base::unique_fd fd(::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  size_t done = 0;
  while (fd && done < text.size()) {
    const ssize_t n = base::retry_eintr(
        [&] { return ::write(fd.get(), text.data() + done, text.size() - done); });
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Keeper::tree(const std::string& root) const {
  if (dir_ < 0) return;
  auto walk = [&](auto& self, const std::string& dir, const std::string& prefix) -> void {
    for (const auto& name : quorlan::testbed::list_dir(dir)) {
      const std::string path = dir + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        self(self, path, prefix + name + "-");
      else if (S_ISREG(st.st_mode))
        write(prefix + name, quorlan::testbed::read_file(path).value_or(""));
    }
  };
  walk(walk, root, "tree-");
}

void Report::print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  log_ += line + "\n";
}

void Report::step(const std::string& title) {
  ++current_;
  print("");
  print("== " + std::to_string(current_) + ". " + title);
}

void Report::note(const std::string& text) { print("   " + text); }

// The caller decides ok; expected and got are only text for the report and are not compared here.
bool Report::check(const std::string& what, const std::string& expected, const std::string& got,
                   bool ok) {
  entries_.push_back({current_, what, expected, got, ok ? Entry::ok : Entry::failed});
  return ok;
}

void Report::skip(const std::string& what, const std::string& why) {
  // The reason travels in the got field, where finish reads it for the "not run" line.
  entries_.push_back({current_, what, "", why, Entry::skipped});
}

int Report::finish(const Keeper& keeper) {
  print("");
  print("== Report: for each step what was expected and what arrived");
  int passed = 0, failed = 0, skipped = 0;
  for (const auto& e : entries_) {
    const char* mark = e.result == Entry::ok ? "ok  " : e.result == Entry::failed ? "FAIL" : "skip";
    print(std::string(" ") + mark + "  " + std::to_string(e.step) + ". " + e.what);
    if (e.result == Entry::skipped) {
      print("          not run: " + e.got);
      ++skipped;
      continue;
    }
    print("          expected: " + e.expected);
    print("          got:      " + e.got);
    (e.result == Entry::ok ? passed : failed)++;
  }
  print("");
  // Skipped entries stay out of the total: 5 passed, 1 failed and 2 skipped give "5 of 6 checks
  // passed, 2 skipped; 1 FAILED".
  const int total = passed + failed;
  std::string last =
      "demo: " + std::to_string(passed) + " of " + std::to_string(total) + " checks passed";
  if (skipped) last += ", " + std::to_string(skipped) + " skipped";
  if (failed) last += "; " + std::to_string(failed) + " FAILED";
  print(last);
  keeper.write("report.txt", log_);
  // A run without a single check counts as a failure.
  return failed == 0 && total > 0 ? 0 : 1;
}

}  // namespace quorlan::tool::demo

// The console line editor: get_input over any typed keys, against a model of
// the editor (return and end of input end a line, escape answers itself,
// backspace takes one key back, a full line starts again from its first
// place). Ctrl-C ends the calling program through exit(), which libFuzzer
// takes for a failure of its own: the keys stop before the first one.
//
// The editor reads descriptor 0 through a buffer of its own that remembers
// the end of input, so each input runs in a child process of its own, with
// the keys on a pipe and the line buffer a heap block of exactly
// QUORLAN_INPUT_LINE_SIZE bytes. A child that fails or crashes fails the run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quorlan/sys.h"

namespace {

constexpr int kCtrlC = 3, kBackspace = 8, kReturn = 13, kEscape = 27;

struct Model {
  std::vector<std::string> answers;  // each line; "\x1b" for an escape
};

Model model(const uint8_t* data, size_t size) {
  Model m;
  unsigned char line[QUORLAN_INPUT_LINE_SIZE] = {};
  size_t count = 0;
  for (size_t i = 0; i <= size; ++i) {
    int key = i < size ? data[i] : -1;
    if (key == kReturn || key == -1) {
      m.answers.emplace_back(reinterpret_cast<char*>(line), count);
      count = 0;
    } else if (key == kEscape) {
      m.answers.emplace_back("\x1b");
      count = 0;
    } else if (key == kBackspace) {
      if (count > 0) --count;
    } else {
      line[count++] = static_cast<unsigned char>(key);
      if (count == QUORLAN_INPUT_LINE_SIZE) count = 0;
    }
  }
  return m;
}

[[noreturn]] void child(const uint8_t* data, size_t size, int keys) {
  ::dup2(keys, 0);
  ::close(keys);
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  const Model m = model(data, size);
  auto buffer = std::make_unique<char[]>(QUORLAN_INPUT_LINE_SIZE);
  for (const auto& want : m.answers) {
    int rc = get_input(buffer.get(), size % 2);
    const std::string got(buffer.get(), std::strlen(buffer.get()));
    // A typed zero byte ends the text as C sees it.
    const std::string seen = want.substr(0, want.find('\0'));
    if (rc != (want == "\x1b" ? 1 : 0) || got != seen) {
      std::fprintf(stderr, "console_input: line %zu: rc %d, got [%s], want [%s]\n",
                   static_cast<size_t>(&want - m.answers.data()), rc, got.c_str(), seen.c_str());
      std::_Exit(1);
    }
  }
  std::_Exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;  // the whole input fits the pipe
  size = std::find(data, data + size, kCtrlC) - data;
  int p[2];
  if (::pipe(p) != 0) return 0;
  if (::write(p[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(p[1]);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) child(data, size, p[0]);
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "console_input: child status %d\n", status);
    std::abort();
  }
  return 0;
}

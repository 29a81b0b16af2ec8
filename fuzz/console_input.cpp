// The console line editor: get_input over any typed keys, against a model of
// the editor (return and end of input end a line, escape answers itself,
// backspace takes one key back, a full line starts again from its first
// place). The line buffer is a heap block of exactly QUORLAN_INPUT_LINE_SIZE
// bytes, so a write past it stops the run.
//
// The keys come on a pipe on descriptor 0, each input ended by a return and
// read by exactly as many calls as the model answers: the editor's own key
// buffer is then empty again for the next input, and never sees the end of
// input (which it remembers for the rest of the process). Ctrl-C ends the
// calling program through exit(), which libFuzzer takes for a failure of
// its own: the keys stop before the first one.
#include <fcntl.h>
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

// What each call answers: the line, or "\x1b" for an escape.
std::vector<std::string> model(const std::vector<uint8_t>& keys) {
  std::vector<std::string> answers;
  unsigned char line[QUORLAN_INPUT_LINE_SIZE] = {};
  size_t count = 0;
  for (uint8_t key : keys) {
    if (key == kReturn) {
      answers.emplace_back(reinterpret_cast<char*>(line), count);
      count = 0;
    } else if (key == kEscape) {
      answers.emplace_back("\x1b");
      count = 0;
    } else if (key == kBackspace) {
      if (count > 0) --count;
    } else {
      line[count++] = key;
      if (count == QUORLAN_INPUT_LINE_SIZE) count = 0;
    }
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The editor echoes every key; libFuzzer reports on standard error.
  int null = ::open("/dev/null", O_WRONLY);
  if (null < 0 || ::dup2(null, 1) < 0) std::abort();
  ::close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;  // the whole input fits the pipe
  std::vector<uint8_t> keys(data, std::find(data, data + size, kCtrlC));
  keys.push_back(kReturn);
  const auto answers = model(keys);

  int p[2];
  if (::pipe(p) != 0) std::abort();
  if (::write(p[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::abort();
  ::close(p[1]);
  if (::dup2(p[0], 0) < 0) std::abort();
  ::close(p[0]);

  auto buffer = std::make_unique<char[]>(QUORLAN_INPUT_LINE_SIZE);
  for (size_t i = 0; i < answers.size(); ++i) {
    const std::string& want = answers[i];
    int rc = get_input(buffer.get(), static_cast<int>(size % 2));
    const std::string got(buffer.get(), std::strlen(buffer.get()));
    // A typed zero byte ends the text as C sees it.
    const std::string seen = want.substr(0, want.find('\0'));
    if (rc != (want == "\x1b" ? 1 : 0) || got != seen) {
      std::fprintf(stderr, "console_input: answer %zu: rc %d, got [%s], want [%s]\n", i, rc,
                   got.c_str(), seen.c_str());
      std::abort();
    }
  }
  return 0;
}

// The trap's argument text and its quoting: whatever the destination and the
// port name hold, the command interpreter splits the text into exactly the
// sender's arguments, each configured value one literal word after "--".
// The words are split here the way the interpreter splits the only forms
// the quoting makes (single quotes, a backslash outside them). A destination
// the library accepts is a host or an address: never an option, a blank, a
// quote or a control character.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "notify/notify_internal.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "trap_text: %s\n  [%.*s]\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

// Words of a shell text made of blanks, bare characters other than the
// shell's special ones, '...' and \x; anything else is a quoting fault.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ') {
      if (in_word) out.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'') {
      size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) fail("unterminated quote", text);
      word.append(text.substr(i + 1, close - i - 1));
      i = close;
      in_word = true;
    } else if (c == '\\') {
      if (i + 1 == text.size()) fail("backslash at the end", text);
      word.push_back(text[++i]);
      in_word = true;
    } else if (std::string_view("\"$`;&|<>()*?[]~#\t\n{}=%!").find(c) != std::string_view::npos) {
      fail("a special character outside quotes", text);
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) out.push_back(word);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool connect = in.ConsumeBool();
  const int port = in.ConsumeIntegralInRange(0, 64);
  const std::string destination = in.ConsumeRandomLengthString(300);
  const std::string name = in.ConsumeRemainingBytesAsString();
  // A zero byte ends a C text: the values never hold one.
  if (destination.find('\0') != std::string::npos || name.find('\0') != std::string::npos) return 0;

  const std::string text = quorlan::notify::trap_arguments(connect, destination, port, name);
  const std::string arc = ".1.3.6.1.4.1." QUORLAN_ENTERPRISE_NUMBER_TEXT;
  const std::vector<std::string> want = {"-v2c",
                                         "-m:",
                                         "-c",
                                         QUORLAN_TRAP_COMMUNITY,
                                         "--",
                                         destination,
                                         "",
                                         arc + (connect ? ".1.1.5.20.1" : ".1.1.5.20.2"),
                                         arc + ".1.1.5.21.1",
                                         "i",
                                         std::to_string(port),
                                         arc + ".1.1.5.21.2",
                                         "s",
                                         name};
  if (text.empty() || text[0] != ' ') fail("no leading blank", text);
  if (words(text) != want) fail("the words differ from the arguments", text);

  if (quorlan::notify::valid_trap_destination(destination)) {
    if (destination[0] == '-') fail("an option accepted as destination", destination);
    for (unsigned char c : destination)
      if (c <= ' ' || c >= 0x7f || c == '\'' || c == '"' || c == '\\' || c == '/')
        fail("a character no host or address holds", destination);
  }
  return 0;
}

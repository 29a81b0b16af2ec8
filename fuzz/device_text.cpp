// A port's device text, as anyone who writes the shared segment may set it:
// the path serial_open would open for it. Checked against the rule itself,
// written out here component by component: a path of at most 63 characters
// below /dev/, without "..", and not the console's names; the path opened
// is the text's own, without empty and "." components.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_internal.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text, std::string_view got = {}) {
  std::fprintf(stderr, "device_text: %s\n  text [%.*s]\n  got  [%.*s]\n", what,
               static_cast<int>(text.size()), text.data(), static_cast<int>(got.size()),
               got.data());
  __builtin_trap();
}

bool console_name(std::string_view rest) {
  if (rest == "console" || rest == "tty") return true;
  if (rest.size() <= 3 || rest.substr(0, 3) != "tty") return false;
  for (char c : rest.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

// What the rule says of `text`: the path to open, or "" when refused.
std::string expected(std::string_view text, bool& too_long) {
  too_long = false;
  if (text.find('\0') != std::string_view::npos) return "";
  std::string built = text.front() == '/' ? std::string(text) : "/dev/" + std::string(text);
  if (built.size() > QUORLAN_DEVICE_PATH_MAX) {
    too_long = true;
    return "";
  }
  std::vector<std::string> parts;
  std::string part;
  for (char c : built + "/") {
    if (c != '/') {
      part += c;
      continue;
    }
    if (part == "..") return "";
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  if (parts.size() < 2 || parts[0] != "dev") return "";
  std::string rest;
  for (size_t i = 1; i < parts.size(); ++i) rest += (i > 1 ? "/" : "") + parts[i];
  if (console_name(rest)) return "";
  return "/dev/" + rest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // serial_open never checks an empty text
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool too_long = false;
  const std::string want = expected(text, too_long);
  const quorlan::serial::LinePath got = quorlan::serial::line_path(text);
  if (got.too_long != too_long) fail("length rule", text, got.path);
  if (!got.path.empty() && got.refusal) fail("a path and a refusal at once", text, got.path);
  if (got.path != want)
    fail(want.empty() ? "opened what the rule refuses" : "wrong path", text, got.path);
  if (want.empty() && !too_long && !got.refusal) fail("refused without a reason", text);
  return 0;
}

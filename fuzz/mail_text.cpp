// The mail's texts: the client configuration made from hostile SMTP
// settings, the message, and the recipient list split at blanks.
//
// No setting can add a line to the configuration (each directive stands on
// one line, in the fixed order, and the password is quoted whole); the
// subject cannot add a header line; the split recipients are exactly the
// blank-free words of the text, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "notify/notify_internal.h"

namespace {

// Aborting makes the fuzzer keep the input. The text goes out by length because a view need not be
// terminated, though a zero byte in it still cuts the print short.
[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "mail_text: %s\n  [%.*s]\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

// The views point into the caller's text, which must outlive them. Empty text gives no lines;
// "a\n\n" gives "a" and an empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) fail("last line without its line feed", text);
    out.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return out;
}

// substr clamps to the line's length, so a line shorter than the directive compares unequal
// instead of throwing.
bool starts(std::string_view line, std::string_view directive) {
  return line.substr(0, directive.size()) == directive;
}

void check_config(const quorlan::notify::SmtpSettings& s) {
  const std::string text = quorlan::notify::mail_config_text(s);
  // TLS counts only under mode "1", so 6 lines are expected without authentication, 9 with it and
  // 12 with TLS as well.
  const bool auth = s.mode == "1", tls = auth && s.ssltls == "1";
  std::vector<std::string_view> want = {"account ", "host ", "syslog on", "timeout "};
  if (tls) want.insert(want.end(), {"tls on", "tls_certcheck on", "tls_trust_file "});
  if (auth) want.insert(want.end(), {"auth login", "user ", "password \""});
  want.insert(want.end(), {"from ", "port "});
  const auto lines = lines_of(text);
  // This must come before the loop, which indexes want by the position in lines.
  if (lines.size() != want.size()) fail("a setting added or removed a line", text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!starts(lines[i], want[i])) fail("a line out of its place", text);
    if (lines[i].find('\r') != std::string_view::npos) fail("a carriage return", text);
  }
  if (auth) {
    // Only "from" and "port" follow the password, so it is third from the end: index 6 of 9, or 9
    // of 12.
    std::string_view password = lines[want.size() - 3];
    // The directive with its opening quote takes 10 characters; without the minimum of 11, that
    // quote alone would pass as the closing one.
    if (password.size() < 11 || password.back() != '"') fail("password not quoted whole", text);
  }
}

void check_message(std::string_view subject, std::string_view body) {
  const std::string m = quorlan::notify::mail_message(subject, body);
  const std::string_view view(m);
  const size_t header_end = view.find(" \n\n ");
  if (view.substr(0, 8) != "Subject:" || header_end == std::string_view::npos)
    fail("message framing", view);
  std::string_view header = view.substr(0, header_end);
  if (header.find_first_of("\r\n") != std::string_view::npos) fail("a second header line", view);
  // Only the length is compared, so a subject byte may be replaced but not dropped or added. A
  // subject holding the separator itself would end the header early and fail here.
  if (header.size() != 8 + subject.size()) fail("subject changed in length", view);
  std::string tail(body);
  tail.append(" \n\n");
  if (view.substr(header_end + 4) != tail) fail("body changed", view);
}

void check_recipients(std::string_view text) {
  const auto got = quorlan::notify::split_recipients(text);
  std::vector<std::string> want;
  std::string word;
  for (char c : text) {
    // Only space and tab split; a line feed stays inside its word. Runs of blanks make no empty
    // word: "a  b\t" gives "a" and "b".
    if (c == ' ' || c == '\t') {
      if (!word.empty()) want.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) want.push_back(word);
  if (got != want) fail("recipients split otherwise", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  quorlan::notify::SmtpSettings s;
  s.mode = in.PickValueInArray({"0", "1", "2", ""});
  s.ssltls = in.PickValueInArray({"0", "1"});
  s.server = in.ConsumeRandomLengthString(300);
  s.user = in.ConsumeRandomLengthString(300);
  s.password = in.ConsumeRandomLengthString(300);  // as stored: deciphered inside
  s.mail_address = in.ConsumeRandomLengthString(300);
  s.port = in.ConsumeRandomLengthString(16);
  check_config(s);
  // Reordering these draws changes what saved inputs mean. The recipients come last because they
  // take all the bytes left.
  const std::string subject = in.ConsumeRandomLengthString(500);
  const std::string body = in.ConsumeRandomLengthString(500);
  check_message(subject, body);
  check_recipients(in.ConsumeRemainingBytesAsString());
  return 0;
}

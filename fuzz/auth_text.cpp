// PAM service texts from hostile authentication settings (get_pam_cnf), and
// the account-name rule that guards every account-file change.
//
// Setting texts live at 32-bit addresses, as in the shared segment: each in a
// page of its own that ends exactly at its terminator (the writable second
// server buffer: at its 151st byte), with an inaccessible page after it, so
// any byte read or written past a text stops the run.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_internal.h"
#include "quorlan/auth.h"
#include "tests/support/low_memory.h"

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kServer2Size = 151;  // a writable buffer outside the segment
enum Slot { kServer1, kServer2, kSecret, kBase, kRealm1, kRealm2, kSlots };
char* pages = nullptr;  // kSlots pairs of pages below 4 GiB

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "auth_text: %s\n", what);
  __builtin_trap();
}

char* slot_end(int slot) { return pages + (2 * slot + 1) * kPage; }

// Places `text` so that its terminator is the last byte of the slot's page
// (or of the 151-byte buffer ending there).
quorlan_addr_t place(int slot, std::string_view text) {
  char* at = slot_end(slot) - (slot == kServer2 ? kServer2Size : text.size() + 1);
  std::memset(at, 0, slot == kServer2 ? kServer2Size : text.size() + 1);
  std::memcpy(at, text.data(), text.size());
  return quorlan_addr(at);
}

std::string text_at(quorlan_addr_t a) {
  return a ? std::string(static_cast<const char*>(quorlan_ptr(a))) : std::string();
}

// get_pam_cnf into memory: its result and what it wrote.
int render(AuthSettings& auth, int port, std::string& out) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  if (!f) std::abort();
  int rc = get_pam_cnf(f, &auth, port);
  std::fclose(f);
  out.assign(buf, len);
  std::free(buf);
  return rc;
}

size_t lines(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

bool has_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

int template_code(int32_t stored, int port) {
  if (port == QUORLAN_PAM_SERVICE_PORT) return stored >= 0 && stored <= 16 ? stored + 1 : 1;
  return stored >= 0 && stored <= 17 ? stored : 1;
}

std::string consume_text(FuzzedDataProvider& in, size_t max) {
  std::string t = in.ConsumeRandomLengthString(max);
  t.resize(strnlen(t.c_str(), t.size()));
  return t;
}

void check_pam(FuzzedDataProvider& in) {
  AuthSettings auth{};
  auth.auth_type =
      in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 19) : in.ConsumeIntegral<int32_t>();
  const int port = in.ConsumeBool() ? QUORLAN_PAM_SERVICE_PORT : in.ConsumeIntegralInRange(-1, 300);
  auth.timeout = in.ConsumeIntegral<int32_t>();
  auth.retry = in.ConsumeIntegral<int32_t>();
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::string t = consume_text(in, slot == kServer2 ? kServer2Size - 1 : 400);
    const quorlan_addr_t a = in.ConsumeProbability<float>() < 0.1f ? 0 : place(slot, t);
    switch (slot) {
      case kServer1: auth.auth_server1 = a; break;
      case kServer2: auth.auth_server2 = a; break;
      case kSecret: auth.secret = a; break;
      case kBase: auth.ldap_search_base = a; break;
      case kRealm1: auth.auth_realm1 = a; break;
      case kRealm2: auth.auth_realm2 = a; break;
    }
  }
  const std::string s1 = text_at(auth.auth_server1), s2_before = text_at(auth.auth_server2);
  const std::string secret = text_at(auth.secret);
  const bool copy = s2_before.size() <= 1 && s1.size() > 1;
  const std::string s2 = copy ? s1 : s2_before;
  const int code = template_code(auth.auth_type, port);
  const bool radius = code >= 2 && code <= 5;
  const std::string timeout = std::to_string(auth.timeout);
  const std::string arg1 = s1 + "-" + secret + "-" + timeout,
                    arg2 = s2 + "-" + secret + "-" + timeout;

  // A second server of one character stands for none: the first one
  // replaces it, whatever that character is.
  bool refuse = radius && (arg1.size() > 199 || arg2.size() > 199);
  refuse = refuse || has_break(s1) || has_break(s2) || has_break(secret);
  for (quorlan_addr_t a : {auth.ldap_search_base, auth.auth_realm1, auth.auth_realm2})
    refuse = refuse || has_break(text_at(a));
  // The texts the template places into module options hold no blank and
  // no control character.
  const std::string base = text_at(auth.ldap_search_base), realm1 = text_at(auth.auth_realm1),
                    realm2 = text_at(auth.auth_realm2);
  std::vector<std::string> placed;
  if (code >= 2 && code <= 9) placed = {s1, s2, secret};
  if (code >= 10 && code <= 13) placed = {s1, s2, realm1, realm2};
  if (code >= 14 && code <= 17) placed = {s1, s2, base};
  for (const std::string& t : placed)
    for (unsigned char c : t) refuse = refuse || c <= ' ' || c == 0x7f;

  const AuthSettings original = auth;
  std::string text;
  const int rc = render(auth, port, text);
  if (rc != (refuse ? -1 : 0)) {
    std::fprintf(stderr, "code %d port %d rc %d; arguments of %zu and %zu characters\n", code, port,
                 rc, arg1.size(), arg2.size());
    fail("accepted or refused the wrong setting");
  }
  if (rc != 0) {
    if (!text.empty()) fail("a refused setting wrote text");
    if (text_at(auth.auth_server2) != s2_before) fail("a refused setting changed the record");
    return;
  }
  if (std::memcmp(&auth, &original, sizeof auth) != 0) fail("the record's words changed");
  if (text.empty() || text.back() != '\n') fail("the file does not end with a line end");

  // The texts fill their places and add no lines: the file has the lines of
  // the same template filled with nothing.
  AuthSettings bare{};
  bare.auth_type = auth.auth_type;
  std::string plain;
  if (render(bare, port, plain) != 0 || lines(plain) != lines(text))
    fail("texts changed the lines");
  if (code != int64_t{auth.auth_type} + (port == QUORLAN_PAM_SERVICE_PORT)) {
    // A code outside its list is the local template.
    bare.auth_type = port == QUORLAN_PAM_SERVICE_PORT ? 0 : 1;
    std::string local;
    if (render(bare, port, local) != 0 || local != text)
      fail("an unknown code is not the local file");
  }
  if (radius && text.find("server=" + arg1 + " server=" + arg2 + " ") == std::string::npos)
    fail("RADIUS servers not named as given");
  if (code >= 6 && code <= 9 &&
      text.find("server=" + s1 + " server=" + s2 + " secret=" + secret) == std::string::npos)
    fail("TACACS+ servers not named as given");

  // The second server's buffer takes the first server when it asked for it
  // and the text fits its 151 bytes; otherwise it keeps its text.
  const std::string s2_after = text_at(auth.auth_server2);
  const bool stored = copy && auth.auth_server2 && s1.size() + 1 <= kServer2Size;
  if (s2_after != (stored ? s1 : s2_before)) fail("second server buffer wrongly updated");
}

void check_account_name(FuzzedDataProvider& in) {
  const std::string name = consume_text(in, 80);
  auto text = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(text.get(), name.c_str(), name.size() + 1);
  if (!quorlan::auth::valid_account_name(text.get())) return;
  // An accepted name cannot add a line, a field, a list element or a
  // compatibility entry to the account files.
  if (name.empty() || name.size() > quorlan::auth::kMaxNameLength) fail("name length");
  if (name.find_first_of(":,\n\r \t/\\") != std::string::npos) fail("name holds a separator");
  if (name[0] == '+' || name[0] == '-' || name[0] == '.') fail("name starts like an entry mark");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const size_t size = 2 * kSlots * kPage;
  void* want = reinterpret_cast<void*>(uintptr_t{0x20000000});
  void* p = mmap(want, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) p = qtest::map_below_4gib(size);
  if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) + size > UINT32_MAX) std::abort();
  pages = static_cast<char*>(p);
  for (int slot = 0; slot < kSlots; ++slot) mprotect(slot_end(slot), kPage, PROT_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  check_account_name(in);
  check_pam(in);
  return 0;
}

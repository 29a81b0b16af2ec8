// The setting names and values `quorlan conf set` accepts: file words,
// setting names (key paths, numbered list keys, labels) and values of every
// kind, all from arbitrary bytes. What is accepted must be storable as one
// .cnf value of its setting, and accepting it again must give it unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The checks are part of the quorlan program, not of the library: they are
// compiled in here.
#include "tools/conf_schema.cpp"
#include "tools/fail.cpp"
#include "tools/numbers.cpp"
#include "tools/presence.cpp"

namespace {

namespace cs = quorlan::tool::conf_schema;
using quorlan::conf::schema::FileKind;

// Traps so that the fuzzer keeps the input that got here. The views need not be terminated, so
// each is printed with its size as precision. As it never returns, a switch case may end in it
// without a break.
[[noreturn]] void fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "conf_value: %s [%.*s] [%.*s]\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  __builtin_trap();
}

// An empty text is refused too, so std::stoi behind this test always finds a digit. The length is
// left to the callers, who must bound it before converting.
bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ipv4(const std::string& s) {
  in_addr a{};
  return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

// "A:BB" with A one or two digits, both parts at most their maximum.
bool pair_within(std::string_view s, char sep, int first_max, int second_max) {
  size_t at = s.find(sep);
  // For "8:05" the separator is at 1 and the size is 4, which fits; "12:5" has it at 2 and would
  // need size 5, so a one-digit second part fails.
  if (at == std::string_view::npos || at == 0 || at > 2 || s.size() != at + 3) return false;
  std::string a(s.substr(0, at)), b(s.substr(at + 1));
  return digits(a) && digits(b) && std::stoi(a) <= first_max && std::stoi(b) <= second_max;
}

void check_stored_value(const cs::Resolved& r, const std::string& input, const std::string& v) {
  const ParamDef& p = *r.param;
  const uint8_t kind = r.entry ? r.entry->kind : QUORLAN_KIND_TEXT;
  if (v.size() > p.max_len) fail("value longer than its setting holds", r.key, v);
  for (unsigned char c : v)
    if (c < 32 || c == 127) fail("control character stored", r.key, v);
  switch (kind) {
    // Passwords reach the check from standard input (the command refuses
    // them on its command line) and are held to the text rules above.
    case QUORLAN_KIND_PASSWORD: break;
    case QUORLAN_KIND_CHOICE:
      if (p.options && (!digits(v) || v.size() > 5 || std::stoi(v) >= p.options->count))
        fail("choice stored as no code of its list", r.key, v);
      break;
    case QUORLAN_KIND_NUMBER:
      if (!digits(v)) fail("number not decimal", r.key, v);
      break;
    case QUORLAN_KIND_ADDRESS:
      if (!v.empty() && !is_ipv4(v) &&
          std::string_view(p.key).find("->nfs->") == std::string_view::npos)
        fail("address not IPv4", r.key, v);
      break;
    case QUORLAN_KIND_DAY:
      if (!pair_within(v, '/', 12, 31)) fail("day not MM/DD", r.key, v);
      break;
    case QUORLAN_KIND_TIME_OF_DAY:
      if (!pair_within(v, ':', 23, 59)) fail("time of day not HH:MM", r.key, v);
      break;
    case QUORLAN_KIND_UTC_OFFSET: {
      std::string_view o = v;
      if (!o.empty() && (o[0] == '-' || o[0] == '+')) o.remove_prefix(1);
      if (!pair_within(o, ':', 14, 59)) fail("offset not H:MM", r.key, v);
      break;
    }
    default:
      if (kind != QUORLAN_KIND_CHOICE && v != input) fail("text changed on the way", input, v);
      break;
  }
  // Accepted once, accepted again as it stands (a code as "#code").
  std::string error;
  const std::string again_input = kind == QUORLAN_KIND_CHOICE && p.options ? "#" + v : v;
  auto again = cs::check_value(r, again_input, error);
  if (!again || *again != v) fail("stored value not accepted again", v, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The file words.
  std::string w0 = in.ConsumeRandomLengthString(12), w1 = in.ConsumeRandomLengthString(8);
  static const char* const kWords[] = {"system", "network", "port", "sensor"};
  // Random bytes seldom spell a file word, so about half the inputs get a real one.
  if (in.ConsumeBool()) w0 = kWords[in.ConsumeIntegralInRange(0, 3)];
  // These pointers are taken only after w0 has its final text, since assigning to it could move
  // its buffer.
  char* argv[] = {w0.data(), w1.data()};
  // Starts at a value that neither outcome allows, so parse_target has to set it: 0 on refusal, 1
  // or 2 on success.
  int used = -1;
  std::string error;
  auto target = cs::parse_target("/root/", in.ConsumeIntegralInRange(0, 2), argv, used, error);
  if (!target) {
    if (error.empty() || used != 0) fail("refused file words without a reason", w0);
    return 0;
  }
  if (used < 1 || used > 2 || target->kind == FileKind::none || target->number > 99 ||
      target->path.rfind("/root/", 0) != 0 || target->path.find("..") != std::string::npos)
    fail("file words named a wrong file", w0, target->path);

  // The setting: named by its key, its label or arbitrary text.
  static std::vector<const ParamDef*> by_kind[5];
  // The list is kept between runs, one slot for each file kind; kind none was ruled out above.
  std::vector<const ParamDef*>& all = by_kind[static_cast<int>(target->kind)];
  if (all.empty()) all = cs::settings_of(target->kind);
  // With no settings, size() - 1 below would wrap around.
  if (all.empty()) return 0;
  const ParamDef* chosen = all[in.ConsumeIntegralInRange<size_t>(0, all.size() - 1)];
  std::string name;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: name = chosen->key; break;
    case 1: name = cs::label_of(*chosen); break;
    case 2: name = std::string(chosen->key) + in.ConsumeRandomLengthString(6); break;
    default: name = in.ConsumeRandomLengthString(80); break;
  }
  auto r = cs::resolve(*target, name, error);
  if (!r) return 0;
  if (!r->param || r->key.empty() || quorlan::conf::schema::is_list_key(r->key))
    fail("resolved to no storable key", name, r->key);
  // An '=' would end the key early when the line is read back, and a line end would split it.
  if (r->key.find_first_of("\r\n=") != std::string::npos)
    fail("key that breaks a .cnf line", r->key);
  // A label or other spelling must lead to a key that resolves to the same setting and to itself.
  auto back = cs::resolve(*target, r->key, error);
  if (!back || back->param != r->param || back->key != r->key)
    fail("key does not resolve to itself", r->key);

  // Taken last, because it leaves no input for any later choice.
  const std::string input = in.ConsumeRemainingBytesAsString();
  auto value = cs::check_value(*r, input, error);
  if (!value) {
    if (error.empty()) fail("refused without a reason", input);
    return 0;
  }
  if (value->find_first_of("\r\n") != std::string::npos) fail("line end stored", *value);
  check_stored_value(*r, input, *value);
  return 0;
}

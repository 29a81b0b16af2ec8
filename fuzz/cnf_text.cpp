// The .cnf line grammar, the snapshot's look-ups and the field reader on
// arbitrary bytes: the first byte picks the key length and the separator,
// the rest is the file.
#include "conf/cnf_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conf/key_edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t key_len = data[0] % 16;
  char sep = static_cast<char>(data[1]);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string_view key = rest.substr(0, key_len < rest.size() ? key_len : rest.size());
  std::string_view text = rest.substr(key.size());
  using namespace quorlan::conf;

  auto value = find_value(text, key);
  // The fast lookup agrees with a plain walk over the lines.
  std::optional<std::string_view> walked;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line_has_key(line, key)) {
      std::string_view v = line.size() > key.size() ? line.substr(key.size() + 1) : "";
      walked = v.substr(0, v.find('\r'));
      break;
    }
    pos = end + 1;
  }
  if (value != walked) __builtin_trap();
  // A snapshot answers as find_value does, scanning and once indexed.
  const Snapshot snapshot(Snapshot::from_text, text);
  for (int i = 0; i < 6; ++i)
    if (snapshot.value(key) != value) __builtin_trap();
  std::string_view v = "new";
  std::string written = rewrite(text, key, &v);
  // After a write the key reads back as written, and a removal leaves none.
  auto again = find_value(written, key);
  if (key.find('=') == std::string_view::npos && key.find('\n') == std::string_view::npos &&
      (key.empty() || key[0] != '#') && (!again || *again != "new"))
    __builtin_trap();
  std::string removed = rewrite(text, key, nullptr);
  if (find_value(removed, key)) __builtin_trap();
  if (value && value->size() > text.size()) __builtin_trap();
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) (void)find_field(text, sep, col, row);
  return 0;
}

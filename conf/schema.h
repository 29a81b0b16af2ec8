// Lookups over the schema records: by id, by key path, the file a setting
// lives in, its default and its options. The indexes are built at compile
// time from the same catalogue lines as the records and refer only to the
// exported records, so the library and the quorlan program share this
// header without sharing any hidden symbol.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorlan/conf.h"

namespace quorlan::conf::schema {

// One ParamDef with the menu entry of the same id (null for 1129 and 141).
struct Setting {
  std::string_view id;
  const ParamDef* param;
  const MenuItem* entry;
};

// One MenuItem with its id.
struct Menu {
  std::string_view id;
  const MenuItem* item;
};

struct NamedList {
  std::string_view name;
  const OptionList* list;
};

enum class FileKind : uint8_t { none, system, network, port, sensor };

namespace detail {

#define NONE nullptr
#define ROOT_PASSWORD_DEFAULT nullptr

inline constexpr Setting kSettings[] = {
#define UNTITLED(id, kind)
#define SUBMENU(id, title, width, kind)
#define ENTRY(id, ...)
#define PARAM(id, ...) {#id, &paralist##id, nullptr},
#define ITEM(id, ...) {#id, &paralist##id, &menulist##id},
#include "conf/catalogue.def"
#undef UNTITLED
#undef SUBMENU
#undef ENTRY
#undef PARAM
#undef ITEM
};

inline constexpr Menu kMenus[] = {
#define UNTITLED(id, kind) {#id, &menulist##id},
#define SUBMENU(id, ...) {#id, &menulist##id},
#define ENTRY(id, ...) {#id, &menulist##id},
#define PARAM(id, ...)
#define ITEM(id, ...) {#id, &menulist##id},
#include "conf/catalogue.def"
#undef UNTITLED
#undef SUBMENU
#undef ENTRY
#undef PARAM
#undef ITEM
};

inline constexpr NamedList kLists[] = {
#define OPTIONS(name, ...) {#name, &name},
#define SLICE(name, ...) {#name, &name},
#include "conf/option_lists.def"
#undef OPTIONS
#undef SLICE
};

// Key path -> longest value, sorted for binary search. Only what the
// catalogue lines themselves say, so it is a constant of the program.
struct KeyLimit {
  std::string_view key;
  uint16_t max_len;
  bool list;  // the key of a numbered list
};

constexpr KeyLimit key_limit(const char* key, uint16_t len, int kind) {
  return {key ? std::string_view(key) : std::string_view(), len, kind == QUORLAN_KIND_LIST};
}

inline constexpr KeyLimit kRawLimits[] = {
#define UNTITLED(id, kind)
#define SUBMENU(id, ...)
#define ENTRY(id, ...)
#define PARAM(id, file, key, def, opts, len, ...) key_limit(key, len, 0),
#define ITEM(id, file, key, def, opts, len, title, width, kind, ...) key_limit(key, len, kind),
#include "conf/catalogue.def"
#undef UNTITLED
#undef SUBMENU
#undef ENTRY
#undef PARAM
#undef ITEM
};

#undef ROOT_PASSWORD_DEFAULT
#undef NONE

// Actions carry the key "0", accounts none: neither names a stored value.
constexpr bool stored(const KeyLimit& k) { return !k.key.empty() && k.key != "0"; }

// Not constexpr: reaching it stops the build.
void lines_sharing_a_key_disagree_on_its_length();

constexpr size_t distinct_keys() {
  size_t n = 0;
  for (size_t i = 0; i < std::size(kRawLimits); ++i) {
    if (!stored(kRawLimits[i])) continue;
    bool seen = false;
    for (size_t j = 0; j < i; ++j) seen = seen || kRawLimits[j].key == kRawLimits[i].key;
    n += !seen;
  }
  return n;
}

// Merges the lines that share a key (a list and its entries, 1129 and
// 112C); they must agree on the length, or a lookup would depend on order.
constexpr std::array<KeyLimit, distinct_keys()> sorted_limits() {
  std::array<KeyLimit, distinct_keys()> out{};
  size_t n = 0;
  for (const KeyLimit& k : kRawLimits) {
    if (!stored(k)) continue;
    size_t j = 0;
    while (j < n && out[j].key != k.key) ++j;
    if (j == n) {
      out[n++] = k;
    } else {
      if (out[j].max_len != k.max_len) lines_sharing_a_key_disagree_on_its_length();
      out[j].list = out[j].list || k.list;
    }
  }
  std::sort(out.begin(), out.end(),
            [](const KeyLimit& a, const KeyLimit& b) { return a.key < b.key; });
  return out;
}

inline constexpr auto kLimits = sorted_limits();

constexpr const KeyLimit* find_limit(std::string_view key) {
  auto it = std::lower_bound(kLimits.begin(), kLimits.end(), key,
                             [](const KeyLimit& a, std::string_view k) { return a.key < k; });
  return it != kLimits.end() && it->key == key ? &*it : nullptr;
}

}  // namespace detail

inline std::span<const Setting> settings() noexcept { return detail::kSettings; }
inline std::span<const Menu> menus() noexcept { return detail::kMenus; }
inline std::span<const NamedList> option_lists() noexcept { return detail::kLists; }

inline const MenuItem* menu_by_id(std::string_view id) noexcept {
  for (const Menu& m : detail::kMenus)
    if (m.id == id) return m.item;
  return nullptr;
}

inline const Setting* setting_by_id(std::string_view id) noexcept {
  for (const Setting& s : detail::kSettings)
    if (s.id == id) return &s;
  return nullptr;
}

// The first setting with this exact key path, preferring one with a menu
// entry: "port->...->delimiter_opt" gives 112C "Forward Delimiter".
inline const Setting* setting_by_key(std::string_view key) noexcept {
  const Setting* found = nullptr;
  for (const Setting& s : detail::kSettings) {
    if (!s.param->key || key != s.param->key) continue;
    if (s.entry) return &s;
    if (!found) found = &s;
  }
  return found;
}

inline const char* option_list_name(const OptionList* list) noexcept {
  for (const NamedList& l : detail::kLists)
    if (l.list == list) return l.name.data();
  return nullptr;
}

inline FileKind file_kind(const ParamDef& p) noexcept {
  std::string_view f = p.file ? p.file : "";
  if (f == QUORLAN_CNF_SYSTEM_FILE) return FileKind::system;
  if (f == QUORLAN_CNF_NETWORK_FILE) return FileKind::network;
  if (f == QUORLAN_CNF_PORT_PREFIX) return FileKind::port;
  if (f == QUORLAN_CNF_SENSOR_PREFIX) return FileKind::sensor;
  return FileKind::none;
}

// The file of a setting's value below `root`; `number` is the port or
// sensor number of the numbered files and ignored for the others. Empty
// for settings kept in no .cnf file.
inline std::string value_file(std::string_view root, const ParamDef& p, int number) {
  FileKind kind = file_kind(p);
  if (kind == FileKind::none) return {};
  std::string path(root);
  path += p.file;
  if (kind == FileKind::port || kind == FileKind::sensor) {
    path += std::to_string(number < 0 ? 0 : number);
    path += QUORLAN_CNF_EXTENSION;
  }
  return path;
}

// The text of option `code`, or null when the setting has no such option.
inline const char* option_text(const ParamDef& p, long code) noexcept {
  if (!p.options || code < 0 || code >= p.options->count) return nullptr;
  return p.options->items[code];
}

// Whether `key` is the key path of a numbered list (its entries are
// stored under numbered forms of it).
inline bool is_list_key(std::string_view key) noexcept {
  const auto* k = detail::find_limit(key);
  return k && k->list;
}

// The menu entry that edits the value of `p`'s key: the value entry that
// points to a setting with that key (for a list, the entry of one list
// element), else any entry pointing to `p`; null when none does.
inline const MenuItem* value_entry(const ParamDef& p) noexcept {
  const MenuItem* any = nullptr;
  for (const Menu& m : detail::kMenus) {
    const ParamDef* q = m.item->param;
    if (!q) continue;
    bool same = q == &p || (p.key && q->key && std::string_view(p.key) == q->key);
    if (!same) continue;
    if (m.item->kind > QUORLAN_KIND_SENSOR_LIST) return m.item;
    if (!any && q == &p) any = m.item;
  }
  return any;
}

// The buffer read_conf needs for `key`: the key's max_len + 1. Numbered
// list keys ("...->user_name3", "system->group*2->user*0->username") take
// their list's length; keys outside the catalogue (board keys, the sensor
// access lists) the largest value any setting may hold.
inline size_t value_limit(std::string_view key) noexcept {
  if (const auto* k = detail::find_limit(key)) return k->max_len + 1u;
  std::string_view base = key;
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.remove_suffix(1);
  if (base.size() != key.size() && base.find('*') == std::string_view::npos)
    if (const auto* k = detail::find_limit(base); k && k->list) return k->max_len + 1u;
  if (key.find('*') != std::string_view::npos && key.size() < 200) {
    char plain[200];
    size_t n = 0;
    for (size_t i = 0; i < key.size(); ++i) {
      plain[n++] = key[i];
      if (key[i] == '*')
        while (i + 1 < key.size() && key[i + 1] >= '0' && key[i + 1] <= '9') ++i;
    }
    if (const auto* k = detail::find_limit({plain, n}); k && k->list) return k->max_len + 1u;
  }
  return QUORLAN_CONF_VALUE_MAX;
}

}  // namespace quorlan::conf::schema

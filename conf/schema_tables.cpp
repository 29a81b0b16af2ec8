// The exported schema records, made by the compiler from the catalogue
// lines of option_lists.def and catalogue.def. Every record is constant
// data, initialised before any code runs and never written.
#include <array>
#include <cstddef>
#include <cstdint>

#include "build_config.h"
#include "quorlan/conf.h"

// Field order and widths are what the menu and form programs read.
static_assert(sizeof(OptionList) == 2 * sizeof(void*), "OptionList layout");
static_assert(offsetof(ParamDef, size) == 5 * sizeof(void*) &&
                  offsetof(ParamDef, max_len) == 5 * sizeof(void*) + 2 &&
                  offsetof(ParamDef, file) == 6 * sizeof(void*) &&
                  sizeof(ParamDef) == 8 * sizeof(void*),
              "ParamDef layout");
static_assert(offsetof(MenuItem, kind) == sizeof(void*) &&
                  offsetof(MenuItem, scope) == sizeof(void*) + 2 &&
                  offsetof(MenuItem, param) == 2 * sizeof(void*) &&
                  offsetof(MenuItem, level) == 3 * sizeof(void*) &&
                  offsetof(MenuItem, event) == 6 * sizeof(void*) &&
                  sizeof(MenuItem) == 7 * sizeof(void*),
              "MenuItem layout");

namespace {

// A title as a template argument, so that its padded form is made once per
// (title, width) at compile time.
template <size_t N>
struct Title {
  char text[N]{};
  consteval Title(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <Title T, size_t Width>
consteval std::array<char, Width + 1> pad() {
  static_assert(sizeof(T.text) - 1 <= Width, "a title is wider than its column");
  std::array<char, Width + 1> out{};
  size_t i = 0;
  for (; T.text[i]; ++i) out[i] = T.text[i];
  for (; i < Width; ++i) out[i] = ' ';
  out[Width] = '\0';
  return out;
}

template <Title T, size_t Width>
constexpr std::array<char, Width + 1> padded = pad<T, Width>();

enum class File { port, sensor, sys, net, nofile };

constexpr const char* file_part(File f) {
  switch (f) {
    case File::port: return QUORLAN_CNF_PORT_PREFIX;
    case File::sensor: return QUORLAN_CNF_SENSOR_PREFIX;
    case File::sys: return QUORLAN_CNF_SYSTEM_FILE;
    case File::net: return QUORLAN_CNF_NETWORK_FILE;
    case File::nofile: return nullptr;
  }
  return nullptr;
}

// What a catalogue line's trailing modifiers change.
struct Extras {
  int size_ = -1;   // -1: same as max_len
  int scope_ = -1;  // -1: by the rule of the file and the kind
  uint8_t level_ = 0;
  uint8_t item_ = 0;
  const char* handler_ = nullptr;

  // A copy with one field changed: the setters chain on a constant.
  template <auto Field, typename Value>
  constexpr Extras with(Value v) const {
    Extras e = *this;
    e.*Field = v;
    return e;
  }

  constexpr Extras size(int n) const { return with<&Extras::size_>(n); }
  constexpr Extras scope(int n) const { return with<&Extras::scope_>(n); }
  constexpr Extras level(uint8_t n) const { return with<&Extras::level_>(n); }
  constexpr Extras item(uint8_t n) const { return with<&Extras::item_>(n); }
  constexpr Extras handler(const char* f) const { return with<&Extras::handler_>(f); }
};

constexpr const OptionList* options_of(const OptionList& list) { return &list; }
constexpr const OptionList* options_of(std::nullptr_t) { return nullptr; }

// Submenus, lists and actions (kinds 1 to 10) hold no value of their own.
constexpr bool holds_value(uint8_t kind) { return kind > QUORLAN_KIND_SENSOR_LIST; }

constexpr ParamDef make_param(File file, const char* key, const char* def,
                              const OptionList* options, uint16_t len, Extras x) {
  return ParamDef{def,     nullptr,         options,
                  nullptr, nullptr,         static_cast<uint16_t>(x.size_ < 0 ? len : x.size_),
                  len,     file_part(file), key};
}

// The value entries of the port file hold one value per port; everything
// else is one value for the unit unless the line says otherwise.
constexpr MenuItem make_menu(const char* title, uint8_t kind, const ParamDef* param, File file,
                             const char* field, Extras x) {
  int scope = x.scope_ >= 0                               ? x.scope_
              : (file == File::port && holds_value(kind)) ? QUORLAN_SCOPE_PORT
                                                          : QUORLAN_SCOPE_UNIT;
  return MenuItem{title,    kind,  x.item_,    static_cast<uint8_t>(scope),      param,
                  x.level_, field, x.handler_, x.handler_ ? "onchange" : nullptr};
}

template <size_t N>
constexpr uint8_t count_of(const char* const (&)[N]) {
  static_assert(N <= 255, "an option list holds at most 255 texts");
  return static_cast<uint8_t>(N);
}

}  // namespace

#define NONE nullptr
// An empty build setting means the root password has no factory default.
#define ROOT_PASSWORD_DEFAULT \
  (sizeof(QUORLAN_ROOT_PASSWORD_DEFAULT) > 1 ? QUORLAN_ROOT_PASSWORD_DEFAULT : nullptr)

// ---- Option lists -----------------------------------------------------------
#define OPTIONS(name, ...)                                    \
  namespace {                                                 \
  constexpr const char* const name##_texts[] = {__VA_ARGS__}; \
  }                                                           \
  constinit const OptionList name = {name##_texts, count_of(name##_texts)};
#define SLICE(name, of, first, count)                                            \
  static_assert((first) + (count) <= sizeof(of##_texts) / sizeof(of##_texts[0]), \
                "an option list reaches past its texts");                        \
  constinit const OptionList name = {of##_texts + (first), (count)};
#include "conf/option_lists.def"
#undef OPTIONS
#undef SLICE

// ---- Settings and menu entries ------------------------------------------------
#define UNTITLED(id, kind)                \
  constinit const MenuItem menulist##id = \
      make_menu(nullptr, kind, nullptr, File::nofile, nullptr, Extras{});
#define SUBMENU(id, title, width, kind)   \
  constinit const MenuItem menulist##id = \
      make_menu(padded<title, width>.data(), kind, nullptr, File::nofile, nullptr, Extras{});
#define PARAM(id, file, key, def, opts, len, ...)     \
  constinit const ParamDef paralist##id = make_param( \
      File::file, key, def, options_of(opts), len, Extras {} __VA_ARGS__);
#define ITEM(id, file, key, def, opts, len, title, width, kind, field, ...) \
  PARAM(id, file, key, def, opts, len, __VA_ARGS__)                         \
  constinit const MenuItem menulist##id = make_menu(                        \
      padded<title, width>.data(), kind, &paralist##id, File::file, field, Extras {} __VA_ARGS__);
#define ENTRY(id, param, title, width, kind, field, ...)                        \
  constinit const MenuItem menulist##id = make_menu(                            \
      padded<title, width>.data(), kind, &paralist##param, File::nofile, field, \
      Extras {} __VA_ARGS__);
#include "conf/catalogue.def"
#undef UNTITLED
#undef SUBMENU
#undef PARAM
#undef ITEM
#undef ENTRY
#undef ROOT_PASSWORD_DEFAULT
#undef NONE

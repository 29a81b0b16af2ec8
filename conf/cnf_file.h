// Sized and C++ forms of the .cnf file access, for the library's own callers.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conf/numbered_names.h"

namespace quorlan::conf {

// Port numbers that name a port file: 0 (the template) to 64, the most
// ports a board has.
inline constexpr int kMaxPortNumber = 64;
constexpr bool port_number(int port) noexcept { return port >= 0 && port <= kMaxPortNumber; }

// A key or value that can be stored: one that holds no line end (it would
// end its line and start another, and could never be read back).
constexpr bool storable(std::string_view text) noexcept {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

// read_conf into a buffer of `size` bytes: 0 and the value, or -1 and ""
// (also when the value does not fit).
int read_conf_sized(const char* file, const char* key, char* value, size_t size) noexcept;

// get_file_element into a buffer of `size` bytes, with the same rule.
int get_file_element_sized(const char* file, char* field, size_t size, char sep, int column,
                           int row) noexcept;

// write_conf of several keys in turn, as one locked replacement of the file;
// -1 (nothing written) when a key or value is not storable.
struct KeyValue {
  std::string_view key, value;
};
int write_conf_values(const char* file, std::span<const KeyValue> values) noexcept;

// The value of `key`, or nullopt when the file or the key is missing.
std::optional<std::string> read_value(const std::string& file, std::string_view key);

}  // namespace quorlan::conf

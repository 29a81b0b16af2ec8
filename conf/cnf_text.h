// The .cnf line grammar, on text already in memory. Pure functions: the
// file operations and the fuzz target share them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan::conf {

// Does this line (without its LF) carry `key`? Comment lines never do; the
// key is the text before the first "=", or the whole line without one.
bool line_has_key(std::string_view line, std::string_view key) noexcept;

// The value of the first line carrying `key`: everything after the line's
// first "=" up to its first CR. nullopt when no line carries the key.
std::optional<std::string_view> find_value(std::string_view text, std::string_view key) noexcept;

// Start of the first line at or after `from` (a line start) that carries
// `key`, or npos.
size_t next_key_line(std::string_view text, std::string_view key, size_t from) noexcept;

// The text with every line of `key` replaced by key=value (or appended when
// there is none); with `value` null, every such line dropped. Every line of
// the result ends with LF; untouched lines keep their bytes, CR included.
// As pieces to be written in order: the untouched runs of `text` and the
// key's new line, so a writer copies nothing but those. The pieces point
// into `text`, `key` and `value`.
void plan_rewrite(std::string_view text, std::string_view key, const std::string_view* value,
                  std::vector<std::string_view>& pieces);
// The same as one text.
std::string rewrite(std::string_view text, std::string_view key, const std::string_view* value);

// Field `column` of counted line `row` of delimited text (see
// get_file_element): lines end at LF or CR, a second line-end byte right
// after the first belongs to the same end, "#" lines are not counted.
std::optional<std::string_view> find_field(std::string_view text, char sep, int column,
                                           int row) noexcept;

}  // namespace quorlan::conf

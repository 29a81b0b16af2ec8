// Splitting the records the test peers write.
#pragma once

#include <string>
#include <vector>

namespace quorlan::testbed {

// `text` cut at every `sep`: n separators give n + 1 parts.
inline std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t end = text.find(sep, pos);
    out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) return out;
    pos = end + 1;
  }
}

}  // namespace quorlan::testbed

// A file system with no room left: what a full disk looks like to a writer.
#pragma once

#include <cstdio>
#include <string>

namespace qtest {

// Fills the file system that holds `dir` with a file of its own ("filler"),
// so that no new file there can be written whole; false when the filler
// cannot be made.
inline bool fill_file_system(const std::string& dir) {
  FILE* filler = std::fopen((dir + "/filler").c_str(), "w");
  if (!filler) return false;
  const std::string chunk(4096, 'f');
  while (std::fwrite(chunk.data(), 1, chunk.size(), filler) == chunk.size() &&
         std::fflush(filler) == 0) {
  }
  std::fclose(filler);
  return true;
}

}  // namespace qtest

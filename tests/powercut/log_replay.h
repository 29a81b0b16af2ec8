// Reading a log of the kernel's log-writes target: a superblock in the first
// sector, then per entry one sector holding the entry header (and a mark's
// text after it) followed by the entry's data sectors. Sectors are the
// superblock's sector size; numbers are little-endian.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace powercut {

inline constexpr uint64_t kLogMagic = 0x6a736677736872ULL;
inline constexpr uint64_t kLogVersion = 1;

enum LogFlag : uint64_t {
  kFlush = 1 << 0,
  kFua = 1 << 1,
  kDiscard = 1 << 2,
  kMark = 1 << 3,
  kMetadata = 1 << 4,
};

struct LogEntry {
  uint64_t index = 0;
  uint64_t sector = 0;      // where the data goes on the recorded disk
  uint64_t nr_sectors = 0;  // how many sectors it covers
  uint64_t flags = 0;
  std::string mark;  // the text of a mark entry
};

// Walks the log of `log_fd`, whose superblock lies at byte `base`: calls
// `on_entry` for each entry in order, after writing its data (or zeros for
// a discard) into `image_fd`. When `image_fd` is -1 nothing is written.
// Returns "" or what is wrong with the log.
std::string replay_log(int log_fd, off_t base, int image_fd,
                       const std::function<void(const LogEntry&)>& on_entry);

}  // namespace powercut

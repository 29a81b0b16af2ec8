/*
 * Replays logged block writes onto an image in one forward pass. The superblock is checked first
 * because its sector size scales the later offsets. A sector cursor then steps from header to
 * header, with the flags and length deciding what is written and how far it moves. The first
 * failure ends the pass and leaves earlier writes in the image.
 */
#include "tests/powercut/log_replay.h"

#include <endian.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/io.h"

namespace powercut {
namespace {

struct Super {
  uint64_t magic, version, nr_entries;
  uint32_t sector_size;
};
struct Header {
  uint64_t sector, nr_sectors, flags, data_len;
};

bool read_at(int fd, void* buf, size_t len, off_t at) {
  return quorlan::base::pread_exact(fd, buf, len, at);
}
bool write_at(int fd, const void* buf, size_t len, off_t at) {
  return quorlan::base::pwrite_all(fd, buf, len, at);
}

}  // namespace

std::string replay_log(int log_fd, off_t base, int image_fd,
                       const std::function<void(const LogEntry&)>& on_entry) {
  Super super{};
  // The fields fill 28 bytes on disk, but alignment pads the struct to 32, so they are copied one
  // by one.
  unsigned char raw[28];
  if (!read_at(log_fd, raw, sizeof raw, base)) return "cannot read the superblock";
  std::memcpy(&super.magic, raw, 8);
  std::memcpy(&super.version, raw + 8, 8);
  std::memcpy(&super.nr_entries, raw + 16, 8);
  std::memcpy(&super.sector_size, raw + 24, 4);
  if (le64toh(super.magic) != kLogMagic) return "no log-writes superblock";
  if (le64toh(super.version) != kLogVersion) return "unknown log version";
  const uint64_t entries = le64toh(super.nr_entries);
  const uint32_t size = le32toh(super.sector_size);
  // A minimum of 512 also guarantees that the 32-byte header fits, so the subtraction bounding the
  // mark text cannot wrap.
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return "bad sector size";

  std::vector<char> sector(size), data;
  uint64_t at = 1;  // entries start in the sector after the superblock
  for (uint64_t i = 0; i < entries; ++i) {
    if (!read_at(log_fd, sector.data(), size, base + static_cast<off_t>(at * size)))
      return "log ends inside entry " + std::to_string(i);
    Header h;
    std::memcpy(&h, sector.data(), sizeof h);
    LogEntry e;
    e.index = i;
    e.sector = le64toh(h.sector);
    e.nr_sectors = le64toh(h.nr_sectors);
    e.flags = le64toh(h.flags);
    const uint64_t data_len = le64toh(h.data_len);
    ++at;
    if (e.flags & kMark) {
      if (data_len > size - sizeof h) return "mark text longer than its sector";
      e.mark.assign(sector.data() + sizeof h, data_len);
    } else if (e.nr_sectors > (uint64_t{1} << 30) / size) {
      return "entry " + std::to_string(i) + " is too large";
    } else if (e.flags & kDiscard) {
      if (image_fd >= 0) {
        data.assign(e.nr_sectors * size, 0);
        if (!write_at(image_fd, data.data(), data.size(), static_cast<off_t>(e.sector * size)))
          return "cannot write the image";
      }
    } else if (e.nr_sectors > 0) {
      if (image_fd >= 0) {
        data.resize(e.nr_sectors * size);
        if (!read_at(log_fd, data.data(), data.size(), base + static_cast<off_t>(at * size)))
          return "log ends inside the data of entry " + std::to_string(i);
        if (!write_at(image_fd, data.data(), data.size(), static_cast<off_t>(e.sector * size)))
          return "cannot write the image";
      }
      // Skips the data even when no image is written: with 8 sectors after a header in sector 1,
      // the next header is in sector 10.
      at += e.nr_sectors;
    }
    on_entry(e);
  }
  return "";
}

}  // namespace powercut

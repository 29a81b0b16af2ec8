// What the sensor table, formatting, alert and data log files share: the
// process's registered sensor table and the fixed path of the alert pipe.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "quorlan/sensor.h"

namespace quorlan::sensor {

// The alert daemon creates and reads this named pipe.
inline constexpr const char* kAlertPipePath = "/tmp/alerter";

// The sensor table registered in this process with SetSensorList.
struct SensorTableState {
  SensorEntry* list = nullptr;
  int32_t size = 0;
};

SensorTableState& table_state() noexcept;

// Place `index` of the registered table, or null when it is not in
// 0 .. size - 1 (or no table is registered).
SensorEntry* entry_at(int index) noexcept;

// One 4-byte message in one write; a reader gone away (EPIPE) raises no
// SIGPIPE in the caller. True when the message was written.
bool write_alert(int fd, const unsigned char msg[4]) noexcept;

// SendAlert's work: true when the four bytes reached a reader's pipe.
bool send_alert(const unsigned char msg[4]) noexcept;

// Which of `count` log records (at most 1000) a list of positions removes
// when the positions are taken one after another, each counted among the
// records still left at its moment and skipped when it is not below that
// number. Finding a position is logarithmic, so a whole list costs one pass
// over it and one compaction of the records.
class RemovalSet {
 public:
  explicit RemovalSet(int count) noexcept;
  void remove_position(int position) noexcept;
  bool gone(int index) const noexcept { return gone_[static_cast<size_t>(index)]; }
  int removed() const noexcept { return count_ - left_; }

  // Moves the records that stay down over the removed ones, in order;
  // answers how many stay.
  template <class Record>
  int compact(Record* records) const noexcept {
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
      if (gone(i)) continue;
      if (kept != i) records[kept] = records[i];
      ++kept;
    }
    return kept;
  }

 private:
  static constexpr int kMax = QUORLAN_LOG_SLOTS;
  int count_;
  int left_;
  std::array<int16_t, kMax + 1> tree_{};  // counts of records left, Fenwick order
  std::bitset<kMax> gone_;
};

}  // namespace quorlan::sensor

// The log area as this process sees it, through the pointers that
// attaching the segments sets.
#include "quorlan/shm.h"
#include "sensor/log_internal.h"

namespace quorlan::logs {

// The exported pointers are declared by the shared database, whose type for
// them is not ours to choose: go through void* to reach our records.
LogArea* log_area() noexcept { return static_cast<LogArea*>(static_cast<void*>(mylog)); }
uint8_t* eventlog_block() noexcept {
  return static_cast<uint8_t*>(static_cast<void*>(eventlog_config));
}
uint8_t* datalog_block() noexcept {
  return static_cast<uint8_t*>(static_cast<void*>(datalog_config));
}

void lock_logs() noexcept { db_lock(QUORLAN_SEM_LOG); }
void unlock_logs() noexcept { db_unlock(QUORLAN_SEM_LOG); }

}  // namespace quorlan::logs

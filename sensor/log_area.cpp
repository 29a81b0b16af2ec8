// The log lock that both logs take.
#include "quorlan/shm.h"
#include "sensor/log_internal.h"

namespace quorlan::logs {

void lock_logs() noexcept { db_lock(QUORLAN_SEM_LOG); }
void unlock_logs() noexcept { db_unlock(QUORLAN_SEM_LOG); }

}  // namespace quorlan::logs

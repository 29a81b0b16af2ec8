// The hostile neighbour's cases for the conf subsystem (see cases.h).
#include <gtest/gtest.h>

#include "tests/support/attacker.h"
#include "tests/threat/cases.h"

namespace threat {

void writer_lock_held_by_a_reader() { GTEST_SKIP() << "not built yet"; }

void created_files_under_umask_000() { GTEST_SKIP() << "not built yet"; }

void board_copy_raced_in_tmp() { GTEST_SKIP() << "not built yet"; }

void line_break_in_a_value() { GTEST_SKIP() << "not built yet"; }

void port_numbers_out_of_range() { GTEST_SKIP() << "not built yet"; }

void tcp_port_increment_overflow() { GTEST_SKIP() << "not built yet"; }

void account_writers_stalled_by_a_reader() { GTEST_SKIP() << "not built yet"; }

}  // namespace threat

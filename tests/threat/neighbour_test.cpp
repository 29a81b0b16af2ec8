// One table of the hostile neighbour's holes: a local user (another uid in
// the sandbox) who plants files, holds locks, races and writes the shared
// segment must not turn a root caller of the library.
#include <gtest/gtest.h>

#include "tests/threat/cases.h"

namespace {

struct Hole {
  const char* name;
  void (*run)();
};

const Hole kHoles[] = {
    {"trap_destination_as_option", threat::trap_destination_as_option},
    {"children_start_clean", threat::children_start_clean},
    {"heap_sizes_flipped_while_allocating", threat::heap_sizes_flipped_while_allocating},
    {"planted_semaphore_set", threat::planted_semaphore_set},
    {"alert_pipe_of_another_user", threat::alert_pipe_of_another_user},
    {"writer_lock_held_by_a_reader", threat::writer_lock_held_by_a_reader},
    {"created_files_under_umask_000", threat::created_files_under_umask_000},
    {"board_copy_raced_in_tmp", threat::board_copy_raced_in_tmp},
    {"line_break_in_a_value", threat::line_break_in_a_value},
    {"port_numbers_out_of_range", threat::port_numbers_out_of_range},
    {"tcp_port_increment_overflow", threat::tcp_port_increment_overflow},
    {"account_writers_stalled_by_a_reader", threat::account_writers_stalled_by_a_reader},
    {"account_files_planted_first", threat::account_files_planted_first},
    {"pam_files_under_umask_000", threat::pam_files_under_umask_000},
    {"pam_secret_readable_by_others", threat::pam_secret_readable_by_others},
    {"radius_accept_for_a_system_account", threat::radius_accept_for_a_system_account},
    {"blanks_in_pam_options", threat::blanks_in_pam_options},
    {"device_text_names_another_terminal", threat::device_text_names_another_terminal},
};

class Neighbour : public ::testing::TestWithParam<Hole> {};

TEST_P(Neighbour, CannotTurnARootCaller) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Holes, Neighbour, ::testing::ValuesIn(kHoles),
                         [](const ::testing::TestParamInfo<Hole>& info) {
                           return info.param.name;
                         });

}  // namespace

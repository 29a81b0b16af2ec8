// The hostile neighbour's cases, one per hole, each run as a root caller of
// the library with an attacker of the tests' own (tests/support/attacker.h)
// beside it. Each function asserts the root caller's outcome; the table in
// neighbour_test.cpp runs them. The cases of one subsystem live in the file
// named for it.
#pragma once

namespace threat {

// notify_cases.cpp
void trap_destination_as_option();
void children_start_clean();

// shm_cases.cpp
void heap_sizes_flipped_while_allocating();
void planted_semaphore_set();
void alert_pipe_of_another_user();

// conf_cases.cpp
void writer_lock_held_by_a_reader();
void created_files_under_umask_000();
void board_copy_raced_in_tmp();
void line_break_in_a_value();
void port_numbers_out_of_range();
void tcp_port_increment_overflow();
void account_writers_stalled_by_a_reader();

// auth_cases.cpp
void account_files_planted_first();
void pam_files_under_umask_000();
void pam_secret_readable_by_others();
void radius_accept_for_a_system_account();
void blanks_in_pam_options();

// serial_cases.cpp
void device_text_names_another_terminal();

}  // namespace threat

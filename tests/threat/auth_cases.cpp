// The hostile neighbour's cases for the auth subsystem (see cases.h).
#include <gtest/gtest.h>

#include "tests/support/attacker.h"
#include "tests/threat/cases.h"

namespace threat {

void account_files_planted_first() { GTEST_SKIP() << "not built yet"; }

void pam_files_under_umask_000() { GTEST_SKIP() << "not built yet"; }

void pam_secret_readable_by_others() { GTEST_SKIP() << "not built yet"; }

void radius_accept_for_a_system_account() { GTEST_SKIP() << "not built yet"; }

void blanks_in_pam_options() { GTEST_SKIP() << "not built yet"; }

}  // namespace threat

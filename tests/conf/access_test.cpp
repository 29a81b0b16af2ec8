// Port and sensor access lists against real configuration files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quorlan/conf.h"
#include "quorlan/shm.h"
#include "testbed/util.h"

namespace {

// Checks the decisions of check_users and check_sensor_users by writing configuration files and
// asking for a user by name, where 0 admits and -1 refuses. Each parameterised case writes the
// shared system file, which holds the group members, and a port file of its own; port_check then
// packs the user and port number into a PortConnection. The plain tests cover absent files, the
// number that selects a file, and the sensor's own key layout. RootWithoutAnyFile needs a tree
// that nothing has filled yet.
const std::string kRoot = "/tmp/cnf/.cnf";
const std::string kPort = kRoot + "/ports/port3.cnf";
const std::string kSensor = kRoot + "/ports/sensor1.cnf";
const std::string kSystem = kRoot + "/system/sys.cnf";
// One case keeps only kLong.c_str() as its user, so this string has to outlive the parameter list.
const std::string kLong(120, 'L');

// Group G's members stand under "system->group*<G-1>->user*<J>->username".
const char* const kSystemFile =
    "system->group*2->user*0->username=carol\n"
    "system->group*2->user*1->username=dave\n"
    "system->group*2->user*3->username=erin\n"  // after the gap: not a member
    "system->group*0->user*0->username=frank\n"
    "system->group*9->user*0->username=gina\n";

int port_check(const std::string& user, int port = 3) {
  static PortConnection connection;
  // The object is static and still holds the last caller's login, so it is cleared first. The
  // zeros also end the name: strncpy stops at size - 1 and adds no terminator to a longer one.
  std::memset(&connection, 0, sizeof connection);
  std::strncpy(connection.login, user.c_str(), sizeof connection.login - 1);
  connection.port_number = port;
  return check_users(&connection);
}

struct Case {
  const char* name;
  std::string port_file;
  const char* user;
  int rc;
};

class PortAccess : public ::testing::TestWithParam<Case> {};

TEST_P(PortAccess, Decides) {
  const auto& c = GetParam();
  quorlan::testbed::write_file(kSystem, kSystemFile);
  quorlan::testbed::write_file(kPort, c.port_file);
  EXPECT_EQ(port_check(c.user), c.rc);
}

// The entry number is part of the key, counted from 0 without a break.
const std::string kUsers =
    "port->configuration->access_list->user_name0=alice\n"
    "port->configuration->access_list->user_name1=bob\n";
// Entry 1 is empty, so the list ends there: alice at 0 is found, bob at 2 is not.
const std::string kUsersWithGap =
    "port->configuration->access_list->user_name0=alice\n"
    "port->configuration->access_list->user_name1=\n"
    "port->configuration->access_list->user_name2=bob\n";
// Unlike an empty entry, an unusable group number is passed over: 0, 11 and "word" are skipped,
// and 3 leads to "system->group*2", where carol and dave stand.
const std::string kGroups =
    "port->configuration->access_list->group_name0=0\n"
    "port->configuration->access_list->group_name1=11\n"
    "port->configuration->access_list->group_name2=word\n"
    "port->configuration->access_list->group_name3=3\n";

// User and group lists end separately: a gap among the users still lets carol in through group 3.
// Group 10 is the highest used here and reads "group*9", gina's.
INSTANTIATE_TEST_SUITE_P(
    Lists, PortAccess,
    ::testing::Values(
        Case{"first_user", kUsers, "alice", 0}, Case{"second_user", kUsers, "bob", 0},
        Case{"case_matters", kUsers, "Alice", -1}, Case{"not_listed", kUsers, "zed", -1},
        Case{"prefix_no_match", kUsers, "ali", -1}, Case{"gap_ends_list", kUsersWithGap, "bob", -1},
        Case{"gap_before_kept", kUsersWithGap, "alice", 0},
        Case{"bad_groups_skipped", kGroups, "carol", 0}, Case{"second_member", kGroups, "dave", 0},
        Case{"member_after_gap", kGroups, "erin", -1},
        Case{"group_zero_not_group_one", kGroups, "frank", -1},
        Case{"gap_group_via_group",
             kUsersWithGap + "port->configuration->access_list->group_name0=3\n", "carol", 0},
        Case{"group_ten", "port->configuration->access_list->group_name0=10\n", "gina", 0},
        Case{"empty_group_entry_ends",
             "port->configuration->access_list->group_name0=\n"
             "port->configuration->access_list->group_name1=3\n",
             "carol", -1},
        Case{"no_lists", "", "alice", -1},
        // An entry too long to compare neither matches nor ends the list.
        Case{"long_entry_no_match", "port->configuration->access_list->user_name0=" + kLong + "\n",
             kLong.c_str(), -1},
        Case{"long_entry_skipped",
             "port->configuration->access_list->user_name0=" + kLong +
                 "\n"
                 "port->configuration->access_list->user_name1=bob\n",
             "bob", 0},
        Case{"root_always", "", "root", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Access, RootWithoutAnyFile) {
  // The result is worth something only if no configuration exists: root is admitted without a
  // file, alice is not.
  ASSERT_FALSE(quorlan::testbed::exists(kRoot));
  EXPECT_EQ(port_check("root"), 0);
  EXPECT_EQ(check_sensor_users("root", 1), 0);
  EXPECT_EQ(port_check("alice"), -1);
  EXPECT_EQ(check_sensor_users("alice", 1), -1);
}

// Only port3.cnf is written, so the same user is refused on ports 4 and -1, which have no list.
TEST(Access, PortNumberNamesTheFile) {
  quorlan::testbed::write_file(kPort, kUsers);
  EXPECT_EQ(port_check("alice", 3), 0);
  EXPECT_EQ(port_check("alice", 4), -1);
  EXPECT_EQ(port_check("alice", -1), -1);
  EXPECT_EQ(check_users(nullptr), -1);
}

// Here the index stands after the star for users ("user*1->name") but at the end for groups
// ("group*->name1"). The gap at user 2 cuts off hank; group 3 admits carol, while erin stands
// behind a gap in the group itself.
TEST(Access, Sensor) {
  quorlan::testbed::write_file(kSystem, kSystemFile);
  quorlan::testbed::write_file(kSensor,
                               "sensor->configuration->user*0->name=alice\n"
                               "sensor->configuration->user*1->name=bob\n"
                               "sensor->configuration->user*3->name=hank\n"
                               "sensor->configuration->group*->name0=word\n"
                               "sensor->configuration->group*->name1=3\n");
  const struct {
    const char* user;
    int rc;
  } cases[] = {{"alice", 0}, {"bob", 0},  {"hank", -1}, {"carol", 0},
               {"erin", -1}, {"zed", -1}, {"root", 0}};
  for (const auto& c : cases) EXPECT_EQ(check_sensor_users(c.user, 1), c.rc) << c.user;
  EXPECT_EQ(check_sensor_users("alice", 2), -1) << "another sensor's file";
  EXPECT_EQ(check_sensor_users(nullptr, 1), -1);
}

}  // namespace

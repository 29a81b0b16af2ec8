// Who may use a port or a sensor (check_users' lists and
// check_sensor_users)? The answer comes from the place's user list, its group list and
// the access groups of the system file.
#include "conf/access.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/c_edge.h"
#include "conf/cnf_file.h"
#include "conf/cnf_text.h"
#include "conf/key_edit.h"
#include "conf/numbered_names.h"
#include "conf/store_keys.h"
#include "quorlan/conf.h"

namespace quorlan::conf {
namespace {

// The lists' entries are compared in 100-byte buffers: longer entries
// never match, but they do not end their list either.
constexpr size_t kMaxEntry = 99;
constexpr int kPortUsers = 50;
constexpr int kGroupEntries = 10;
constexpr int kSensorUsers = 10;
constexpr int kGroupMembers = 10;
constexpr int kGroups = 10;

enum class Entry { end, other, match };

Entry compare(std::string_view value, std::string_view user) noexcept {
  if (value.empty()) return Entry::end;
  return value.size() <= kMaxEntry && value == user ? Entry::match : Entry::other;
}

// The group number of an entry as atoi reads it; 0 when it is none.
int group_number(std::string_view value) {
  std::string text(value);
  long n = std::strtol(text.c_str(), nullptr, 10);
  return n >= 1 && n <= kGroups ? static_cast<int>(n) : 0;
}

bool member_of(const Snapshot& system, int group, std::string_view user) {
  const std::string group_key = filled(kGroupMemberKey, group - 1, 0);
  for (int j = 0; j < kGroupMembers; ++j) {
    Entry e = compare(system.entry(filled(group_key, j, 1)), user);
    if (e == Entry::match) return true;
    if (e == Entry::end) return false;
  }
  return false;
}

struct Lists {
  int users;              // entries of the user list
  bool fill_user_marker;  // user entry I goes after the "*", not at the end
  const char* user_key;
  const char* group_key;
};

constexpr Lists kPortLists{kPortUsers, false, kPortUserKey, kPortGroupKey};
constexpr Lists kSensorLists{kSensorUsers, true, kSensorUserKey, kSensorGroupKey};

// The decision over the place's file (a port's or a sensor's) and the
// system file, which `system()` reads only when a group entry needs it.
template <class System>
int decide(std::string_view user, const Lists& lists, const Snapshot& place, System&& system) {
  if (user == "root") return 0;
  if (user.size() > kMaxEntry) return -1;
  for (int i = 0; i < lists.users; ++i) {
    std::string key =
        lists.fill_user_marker ? filled(lists.user_key, i, 0) : numbered(lists.user_key, i);
    Entry e = compare(place.entry(key), user);
    if (e == Entry::match) return 0;
    if (e == Entry::end) break;
  }
  for (int i = 0; i < kGroupEntries; ++i) {
    std::string_view value = place.entry(numbered(lists.group_key, i));
    if (value.empty()) return -1;
    int group = group_number(value);
    if (group == 0) continue;
    if (member_of(system(), group, user)) return 0;
  }
  return -1;
}

int check(std::string_view user, const Lists& lists, const std::string& file) {
  if (user == "root") return 0;
  if (user.size() > kMaxEntry) return -1;
  const Snapshot place(file);
  std::optional<Snapshot> system;
  return decide(user, lists, place, [&]() -> const Snapshot& {
    if (!system) system.emplace(std::string(QUORLAN_CNF_ROOT) + QUORLAN_CNF_SYSTEM_FILE);
    return *system;
  });
}

}  // namespace

int check_user_in_texts(std::string_view user, bool sensor, std::string_view place_text,
                        std::string_view system_text) {
  const Snapshot place(Snapshot::from_text, place_text), system(Snapshot::from_text, system_text);
  return decide(user, sensor ? kSensorLists : kPortLists, place,
                [&]() -> const Snapshot& { return system; });
}

int check_port_user(std::string_view user, int port) {
  if (user == "root") return 0;
  // A negative number, or one past the last port, names no port file.
  if (!port_number(port)) return -1;
  return check(user, kPortLists, numbered_file(QUORLAN_CNF_ROOT, QUORLAN_CNF_PORT_PREFIX, port));
}

}  // namespace quorlan::conf

using namespace quorlan;

extern "C" {

int check_sensor_users(const char* user, int sensor) noexcept {
  if (!user) return -1;
  return base::c_edge(-1, [&] {
    std::string_view name(user);
    if (name == "root") return 0;
    if (sensor < 0) return -1;
    return conf::check(name, conf::kSensorLists,
                       conf::numbered_file(QUORLAN_CNF_ROOT, QUORLAN_CNF_SENSOR_PREFIX, sensor));
  });
}

}  // extern "C"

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
#include "base/io.h"
#include "conf/cnf_file.h"
#include "conf/cnf_text.h"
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

// One file's text, read once per check: every entry of its lists is then
// looked up in the same snapshot. A missing file reads as empty.
class Snapshot {
 public:
  explicit Snapshot(const std::string& path) : text_(base::read_file(path.c_str()).value_or("")) {}
  // The value of `key`, or "" when missing: an empty entry ends a list.
  std::string_view entry(std::string_view key) const noexcept {
    return find_value(text_, key).value_or(std::string_view());
  }

 private:
  std::string text_;
};

enum class Entry { end, other, match };

Entry compare(std::string_view value, std::string_view user) noexcept {
  if (value.empty()) return Entry::end;
  return value.size() <= kMaxEntry && value == user ? Entry::match : Entry::other;
}

std::string numbered(const char* key, int number) {
  char digits[12];
  ::itoa(number, digits);
  return std::string(key) + digits;
}

// `key` with `number` filled in after its `marker`-th "*".
std::string filled(std::string key, int number, int marker) {
  key.resize(key.size() + 2);
  if (::append_list_no(key.data(), static_cast<uint8_t>(number), static_cast<uint8_t>(marker)) != 0)
    return std::string();
  key.resize(std::strlen(key.c_str()));
  return key;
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
  std::string file;       // the port or sensor file
  int users;              // entries of the user list
  bool fill_user_marker;  // user entry I goes after the "*", not at the end
  const char* user_key;
  const char* group_key;
};

int check(std::string_view user, const Lists& lists) {
  if (user == "root") return 0;
  if (user.size() > kMaxEntry) return -1;
  const Snapshot place(lists.file);
  for (int i = 0; i < lists.users; ++i) {
    std::string key =
        lists.fill_user_marker ? filled(lists.user_key, i, 0) : numbered(lists.user_key, i);
    Entry e = compare(place.entry(key), user);
    if (e == Entry::match) return 0;
    if (e == Entry::end) break;
  }
  std::optional<Snapshot> system;
  for (int i = 0; i < kGroupEntries; ++i) {
    std::string_view value = place.entry(numbered(lists.group_key, i));
    if (value.empty()) return -1;
    int group = group_number(value);
    if (group == 0) continue;
    if (!system) system.emplace(std::string(QUORLAN_CNF_ROOT) + QUORLAN_CNF_SYSTEM_FILE);
    if (member_of(*system, group, user)) return 0;
  }
  return -1;
}

}  // namespace

int check_port_user(std::string_view user, int port) {
  if (user == "root") return 0;
  // A negative number, or one past the last port, names no port file.
  if (!port_number(port)) return -1;
  return check(user, {numbered_file(QUORLAN_CNF_ROOT, QUORLAN_CNF_PORT_PREFIX, port), kPortUsers,
                      false, kPortUserKey, kPortGroupKey});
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
    return conf::check(name,
                       {conf::numbered_file(QUORLAN_CNF_ROOT, QUORLAN_CNF_SENSOR_PREFIX, sensor),
                        conf::kSensorUsers, true, conf::kSensorUserKey, conf::kSensorGroupKey});
  });
}

}  // extern "C"

// Copying groups of settings between serial ports, the per-port access
// lists of user names and group numbers, and the TCP port numbering of all
// ports. Which keys make up a group comes from the schema records.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/c_edge.h"
#include "base/text.h"
#include "conf/cnf_file.h"
#include "conf/store_keys.h"
#include "quorlan/conf.h"

namespace quorlan::conf {
namespace {

// Ports with access lists, and the entries of one list.
constexpr int kMaxAccessPort = 33;
constexpr int kAccessEntries = 50;
// The highest number set_inc_tcp_port writes: the top of itoa's range.
constexpr long long kMaxTcpNumbering = 99999;
// The value buffer of get_port_gruser's callers.
constexpr size_t kGrUserBuffer = 200;

// The groups, in the order their settings are copied.
const MenuItem* const kPortSetting[] = {&menulist1113, &menulist1117, &menulist1118, &menulist1119,
                                        &menulist111A, &menulist111B, &menulist111C, &menulist111D,
                                        &menulist111E, nullptr};
const MenuItem* const kSerialSetting[] = {&menulist1121, &menulist1122, &menulist1123,
                                          &menulist1124, &menulist1125, &menulist1126,
                                          &menulist1128, &menulist1127, nullptr};
const MenuItem* const kPortLogging[] = {&menulist1131, &menulist1132, &menulist1133, &menulist1134,
                                        &menulist1135, &menulist1136, &menulist1137, nullptr};
const MenuItem* const kPortModem[] = {&menulist1141, &menulist1142, &menulist1143, nullptr};
const MenuItem* const kPortAuth[] = {&menulist1151, &menulist1152, &menulist1153, &menulist1154,
                                     &menulist1155, &menulist1156, &menulist1157, &menulist1158,
                                     &menulist1159, &menulist115A, &menulist115B, nullptr};
const MenuItem* const kPortEvent[] = {&menulist1161, &menulist1162, &menulist1163,
                                      &menulist1164, &menulist1165, &menulist1166,
                                      &menulist1167, &menulist1168, nullptr};
const MenuItem* const kAccessLists[] = {&menulist118111, &menulist118211};

// A missing key (or source file) is copied as the empty value. The copying
// functions have no failure result: one that runs out of memory still
// returns 0, and only errno (ENOMEM) tells it.
int copy_group(const MenuItem* const* group, const char* src, const char* dst) noexcept {
  if (!src || !dst) return 0;
  return base::c_edge(0, [&] {
    for (; *group; ++group) {
      const char* key = (*group)->param->key;
      std::string value = read_value(src, key).value_or("");
      ::write_conf(dst, key, value.c_str());
    }
    return 0;
  });
}

std::string digits(int n) {
  char text[12];
  ::itoa(n, text);
  return text;
}

// The numbered file of a record's setting for `port`.
std::string list_file(const ParamDef& def, const char* root, int port) {
  std::string path(base::view(root));
  path.append(base::view(def.file)).append(digits(port)).append(QUORLAN_CNF_EXTENSION);
  return path;
}

bool usable(const MenuItem* item) noexcept {
  return item && item->param && item->param->key && item->param->file;
}

std::string port_file(const char* root, int port) {
  return numbered_file(base::view(root), QUORLAN_CNF_PORT_PREFIX, port);
}

// Entry `entry` of the list when it is present: not empty and within the
// setting's length.
std::optional<std::string> entry_of(const MenuItem* item, int port, int entry, const char* root) {
  if (!usable(item) || port < 0 || port > kMaxAccessPort || entry < 0) return std::nullopt;
  const ParamDef& def = *item->param;
  auto value = read_value(list_file(def, root, port), std::string(def.key) + digits(entry));
  if (!value || value->empty() || value->size() > def.max_len || value->size() >= kGrUserBuffer)
    return std::nullopt;
  return value;
}

bool destination_holds(const MenuItem* item, int port, const std::string& value, const char* root) {
  for (int i = 0; i < kAccessEntries; ++i) {
    auto held = entry_of(item, port, i, root);
    if (!held) return false;
    if (*held == value) return true;
  }
  return false;
}

}  // namespace
}  // namespace quorlan::conf

using namespace quorlan;

extern "C" {

int copy_port_setting(const char* src, const char* dst) noexcept {
  return conf::copy_group(conf::kPortSetting, src, dst);
}
int copy_serial_setting(const char* src, const char* dst) noexcept {
  return conf::copy_group(conf::kSerialSetting, src, dst);
}
int copy_port_logging(const char* src, const char* dst) noexcept {
  return conf::copy_group(conf::kPortLogging, src, dst);
}
int copy_port_modem(const char* src, const char* dst) noexcept {
  return conf::copy_group(conf::kPortModem, src, dst);
}
int copy_port_auth(const char* src, const char* dst) noexcept {
  return conf::copy_group(conf::kPortAuth, src, dst);
}
int copy_port_event(const char* src, const char* dst) noexcept {
  return conf::copy_group(conf::kPortEvent, src, dst);
}

int copy_port_settings(int category, int src, int dst, const char* root) noexcept {
  // itoa writes a negative number as 0: it would name port 0's file; a
  // number past the last port names a file no board has.
  if (!conf::port_number(src) || !conf::port_number(dst)) return 0;
  return base::c_edge(0, [&] {
    if (category == 6) return copy_port_access(src, dst, root);
    const MenuItem* const* group = nullptr;
    switch (category) {
      case 0: group = conf::kPortSetting; break;
      case 1: group = conf::kSerialSetting; break;
      case 2: group = conf::kPortLogging; break;
      case 3: group = conf::kPortModem; break;
      case 4: group = conf::kPortAuth; break;
      case 5: group = conf::kPortEvent; break;
      default: return 0;
    }
    const std::string from = conf::port_file(root, src), to = conf::port_file(root, dst);
    return conf::copy_group(group, from.c_str(), to.c_str());
  });
}

int get_port_gruser(const MenuItem* item, char* value, int port, int entry,
                    const char* root) noexcept {
  if (value) value[0] = '\0';
  return base::c_edge(-1, [&] {
    auto found = conf::entry_of(item, port, entry, root);
    if (!found) return -1;
    if (value) base::copy_text(value, conf::kGrUserBuffer, *found);
    return 0;
  });
}

int add_port_gruser(const MenuItem* item, const char* value, int port, int,
                    const char* root) noexcept {
  if (!conf::usable(item) || !value || port < 0 || port > conf::kMaxAccessPort) return -1;
  return base::c_edge(-1, [&] {
    for (int i = 0; i < conf::kAccessEntries; ++i) {
      if (conf::entry_of(item, port, i, root)) continue;
      const ParamDef& def = *item->param;
      const std::string key = std::string(def.key) + conf::digits(i);
      // A value that could not be written was not added: write_conf's -1.
      return ::write_conf(conf::list_file(def, root, port).c_str(), key.c_str(), value);
    }
    return -1;
  });
}

int remove_port_gruser(const MenuItem* item, const char*, int port, int entry,
                       const char* root) noexcept {
  if (!conf::usable(item)) return 0;
  return base::c_edge(0, [&] {
    const ParamDef& def = *item->param;
    switch (item->scope) {
      case QUORLAN_SCOPE_UNIT: {
        std::string file(base::view(root));
        file.append(def.file);
        ::remove_conf(file.c_str(), def.key, nullptr);
        break;
      }
      case QUORLAN_SCOPE_PORT:
        if (conf::port_number(port))
          ::remove_conf(conf::list_file(def, root, port).c_str(), def.key, nullptr);
        break;
      case QUORLAN_SCOPE_PORT_LIST:
        if (conf::port_number(port) && entry >= 0) {
          const std::string key = std::string(def.key) + conf::digits(entry);
          ::remove_conf(conf::list_file(def, root, port).c_str(), key.c_str(), nullptr);
        }
        break;
      default: break;
    }
    return 0;
  });
}

int copy_port_access(int src, int dst, const char* root) noexcept {
  // A port copied onto itself keeps its lists (emptying port 0 first would
  // otherwise lose them).
  if (src == dst || !conf::port_number(src) || !conf::port_number(dst)) return 0;
  return base::c_edge(0, [&] {
    for (const MenuItem* list : conf::kAccessLists) {
      if (src == 0)
        for (int i = 0; i < conf::kAccessEntries; ++i)
          remove_port_gruser(list, nullptr, dst, i, root);
      for (int i = 0; i < conf::kAccessEntries; ++i) {
        auto value = conf::entry_of(list, src, i, root);
        if (!value) break;
        if (!conf::destination_holds(list, dst, *value, root))
          add_port_gruser(list, value->c_str(), dst, i, root);
      }
    }
    return 0;
  });
}

int set_inc_tcp_port(int first, const char* root) noexcept {
  return base::c_edge(0, [&] {
    BoardInfo board{};
    get_product_type(&board);
    // Every number must be one itoa writes as it is: a numbering that would
    // leave that range (or int's) is not started at all.
    if (first < 0 || static_cast<long long>(first) + board.port_no > conf::kMaxTcpNumbering)
      return 0;
    for (int port = 0; port <= board.port_no; ++port) {
      const std::string file = conf::port_file(root, port);
      ::write_conf(file.c_str(), menulist1116.param->key, conf::digits(first + port).c_str());
    }
    return 0;
  });
}

}  // extern "C"

// Copying groups of settings between serial ports, the per-port access
// lists of user names and group numbers, and the TCP port numbering of all
// ports. Which keys make up a group comes from the schema records.
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/c_edge.h"
#include "base/text.h"
#include "conf/cnf_file.h"
#include "conf/key_edit.h"
#include "conf/numbered_names.h"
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

// A missing key (or source file) is copied as the empty value. The
// copying functions have no failure result: one that runs out of memory
// still returns 0, and only errno (ENOMEM) tells it. The whole group is one
// edit of the destination: all of it is copied, or (the destination cannot
// be written) none of it.
int copy_group(const MenuItem* const* group, const char* src, const char* dst) noexcept {
  if (!src || !dst) return 0;
  return base::c_edge(0, [&] {
    const Snapshot from(src);
    KeyFileEdit to;
    if (to.open(dst, KeyFileEdit::Missing::create) != KeyFileEdit::Opened::ok) return 0;
    for (; *group; ++group) {
      const char* key = (*group)->param->key;
      to.set(key, from.entry(key));
    }
    to.commit();
    return 0;
  });
}

// The numbered file of a record's setting for `port`.
std::string list_file(const ParamDef& def, const char* root, int port) {
  return numbered_file(base::view(root), base::view(def.file), port);
}

bool usable(const MenuItem* item) noexcept {
  return item && item->param && item->param->key && item->param->file;
}

bool access_port(int port) noexcept { return port >= 0 && port <= kMaxAccessPort; }

std::string port_file(const char* root, int port) {
  return numbered_file(base::view(root), QUORLAN_CNF_PORT_PREFIX, port);
}

// Whether a list entry's value counts as present: not empty and within the
// setting's length.
bool present(const ParamDef& def, std::string_view value) noexcept {
  return !value.empty() && value.size() <= def.max_len && value.size() < kGrUserBuffer;
}

// Entry `entry` of the list in a port file's text, when it is present.
template <class Text>
std::optional<std::string_view> entry_in(Text& text, const ParamDef& def, int entry) {
  auto value = text.value(numbered(def.key, entry));
  if (!value || !present(def, *value)) return std::nullopt;
  return value;
}

// The lowest entry of the list that is not present, or -1 when all are.
int free_entry(KeyFileEdit& edit, const ParamDef& def) {
  for (int i = 0; i < kAccessEntries; ++i)
    if (!entry_in(edit, def, i)) return i;
  return -1;
}

// The list of the source's file merged into the edit of the destination's,
// in memory: emptied first when `replace`; entries added only when
// `may_add` (a destination past port 33 takes none). The destination's
// entries are looked up once; each addition then goes to the lowest entry
// not present, unless an entry up to the first absent one holds the text.
void merge_list(const ParamDef& def, const Snapshot& from, KeyFileEdit& to, bool replace,
                bool may_add) {
  std::optional<std::string> held[kAccessEntries];
  for (int i = 0; i < kAccessEntries; ++i) {
    if (replace) {
      to.remove(numbered(def.key, i));
    } else if (auto value = entry_in(to, def, i)) {
      held[i].emplace(*value);
    }
  }
  if (!may_add) return;
  for (int i = 0; i < kAccessEntries; ++i) {
    auto value = entry_in(from, def, i);
    if (!value) break;
    // The search for the same text stops at the first absent entry, which
    // is where the text then goes.
    int slot = 0;
    while (slot < kAccessEntries && held[slot] && *held[slot] != *value) ++slot;
    if (slot == kAccessEntries || held[slot]) continue;  // held, or all 50 present
    held[slot].emplace(*value);
    to.set(numbered(def.key, slot), *value);
  }
}

// The lists `defs`, which lie in one file, copied from port `src` to port
// `dst` as one edit of the destination's file: all of the copy reaches it,
// or none. Nothing is written when nothing changes.
void copy_lists(std::span<const ParamDef* const> defs, int src, int dst, const char* root) {
  KeyFileEdit to;
  if (to.open(list_file(*defs[0], root, dst).c_str(), KeyFileEdit::Missing::create) !=
      KeyFileEdit::Opened::ok)
    return;
  const Snapshot from(list_file(*defs[0], root, src));
  for (const ParamDef* def : defs)
    merge_list(*def, from, to, src == 0, access_port(src) && access_port(dst));
  if (to.changed()) to.commit();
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
  if (!conf::usable(item) || !conf::access_port(port) || entry < 0) return -1;
  return base::c_edge(-1, [&] {
    const ParamDef& def = *item->param;
    const conf::Snapshot list(conf::list_file(def, root, port));
    auto found = conf::entry_in(list, def, entry);
    if (!found) return -1;
    if (value) base::copy_text(value, conf::kGrUserBuffer, *found);
    return 0;
  });
}

int add_port_gruser(const MenuItem* item, const char* value, int port, int,
                    const char* root) noexcept {
  if (!conf::usable(item) || !value || !conf::access_port(port)) return -1;
  if (!conf::storable(value)) return -1;  // as write_conf refuses it
  return base::c_edge(-1, [&] {
    const ParamDef& def = *item->param;
    // The free entry is found and filled under one lock.
    conf::KeyFileEdit edit;
    if (edit.open(conf::list_file(def, root, port).c_str(), conf::KeyFileEdit::Missing::create) !=
        conf::KeyFileEdit::Opened::ok)
      return -1;
    const int slot = conf::free_entry(edit, def);
    if (slot < 0) return -1;
    edit.set(conf::numbered(def.key, slot), value);
    // A value that could not be written was not added.
    return edit.commit();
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
        if (conf::port_number(port) && entry >= 0)
          ::remove_conf(conf::list_file(def, root, port).c_str(),
                        conf::numbered(def.key, entry).c_str(), nullptr);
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
    const ParamDef* const users = conf::kAccessLists[0]->param;
    const ParamDef* const groups = conf::kAccessLists[1]->param;
    if (conf::list_file(*users, root, dst) == conf::list_file(*groups, root, dst)) {
      const ParamDef* const both[] = {users, groups};
      conf::copy_lists(both, src, dst, root);
    } else {
      conf::copy_lists({&users, 1}, src, dst, root);
      conf::copy_lists({&groups, 1}, src, dst, root);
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
      ::write_conf(file.c_str(), menulist1116.param->key, conf::numbered("", first + port).c_str());
    }
    return 0;
  });
}

}  // extern "C"

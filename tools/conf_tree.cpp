// `quorlan conf show` and `quorlan conf defaults`: a file's settings with
// their labels, values and defaults, and a factory-default tree.
#include "tools/conf_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/io.h"
#include "quorlan/conf.h"
#include "tools/command.h"
#include "tools/presence.h"

namespace quorlan::tool::conf_tree {
namespace {

namespace cs = conf_schema;
using conf::schema::FileKind;

std::optional<std::string> read_value(const std::string& file, const std::string& key) {
  char value[QUORLAN_CONF_VALUE_MAX];
  if (read_conf(file.c_str(), key.c_str(), value) != 0) return std::nullopt;
  return std::string(value);
}

std::string shown(const ParamDef& p, const std::optional<std::string>& value) {
  if (!value) return "-";
  if (cs::is_secret(p)) return value->empty() ? "\"\"" : "(set)";
  if (value->empty()) return "\"\"";
  return cs::describe(p, *value);
}

void print_line(const std::string& label, const std::string& value, const std::string& def,
                const std::string& key) {
  std::printf("%-30s %-26s %-26s %s\n", label.c_str(), value.c_str(), def.c_str(), key.c_str());
}

std::string default_text(const ParamDef& p) {
  if (!p.default_value) return "(none)";
  if (!*p.default_value) return "\"\"";
  return cs::describe(p, p.default_value);
}

// Every entry of a list that is set, gaps and all (an entry set past a gap
// is as real as the others); entry 0 as unset when none is.
void show_list(const std::string& file, const ParamDef& p, const ParamDef* members) {
  const std::string label = cs::label_of(p);
  bool any = false;
  for (int i = 0; i < cs::kMaxListEntries; ++i) {
    const std::string key = cs::list_entry_key(p.key, i);
    auto value = read_value(file, key);
    if (!value || value->empty()) continue;
    any = true;
    print_line(label + " " + std::to_string(i), shown(p, value), default_text(p), key);
    if (!members) continue;
    // A group's members: the group's number after the first "*", the
    // member's after the second.
    const std::string member_label = cs::label_of(*members);
    const std::string group_key = cs::list_entry_key(members->key, i);
    for (int m = 0; m < cs::kMaxListEntries; ++m) {
      const std::string mkey = cs::list_entry_key(group_key, m, 1);
      auto member = read_value(file, mkey);
      if (!member || member->empty()) continue;
      print_line("  " + member_label + " " + std::to_string(m), *member, "(none)", mkey);
    }
  }
  if (!any) print_line(label + " 0", "-", default_text(p), cs::list_entry_key(p.key, 0));
}

// A list whose entries hold lists of their own ("system->group*->..."
// holds "system->group*->user*->...").
const ParamDef* members_of(const ParamDef& list, const std::vector<const ParamDef*>& all) {
  std::string prefix(list.key);
  prefix = prefix.substr(0, prefix.find('*') + 1);
  for (const ParamDef* q : all)
    if (q != &list && std::strchr(q->key, '*') && std::string_view(q->key).starts_with(prefix) &&
        std::string_view(q->key).find('*', prefix.size()) != std::string_view::npos)
      return q;
  return nullptr;
}

bool nested(const ParamDef& p) {
  const char* star = std::strchr(p.key, '*');
  return star && std::strchr(star + 1, '*');
}

}  // namespace

bool make_dirs(const std::string& path) {
  std::string partial;
  size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    partial = path.substr(0, at);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

namespace {

// Writes a new file whole; refuses to replace one that exists.
bool write_new_file(const std::string& path, const std::string& text, std::string& error) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) {
    error = "cannot create the directory of " + path + ": " + std::strerror(errno);
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno == EEXIST ? path + " exists already; defaults are written only to a new tree"
                            : "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        base::retry_eintr([&] { return ::write(fd, text.data() + done, text.size() - done); });
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == text.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

// The factory text of one file: every setting with a default, once per key.
std::string default_file(FileKind kind) {
  std::string text;
  for (const ParamDef* p : cs::settings_of(kind)) {
    if (!p->default_value || conf::schema::is_list_key(p->key)) continue;
    text.append(p->key).append("=").append(p->default_value).append("\n");
  }
  return text;
}

// The board's port count as the board identity gives it, else 4; -1 (and
// the reason in `error`) when the board file is there but cannot be read.
int board_ports(std::string& error) {
  if (auto problem = presence::readable_if_there(QUORLAN_BOARD_FILE)) {
    error = problem->message;
    return -1;
  }
  char value[QUORLAN_CONF_VALUE_MAX];
  int n = 4;
  if (read_conf(QUORLAN_BOARD_FILE, "board->port_no", value) != 0 || !parse_port_count(value, n))
    return 4;
  return n;
}

}  // namespace

int show(const cs::Target& target) {
  auto all = cs::settings_of(target.kind);
  std::printf("# %s: %s\n", target.name.c_str(), target.path.c_str());
  print_line("# setting", "value", "default", "key");
  for (const ParamDef* p : all) {
    if (conf::schema::is_list_key(p->key)) {
      if (!nested(*p)) show_list(target.path, *p, members_of(*p, all));
      continue;
    }
    print_line(cs::label_of(*p), shown(*p, read_value(target.path, p->key)), default_text(*p),
               p->key);
  }
  return kOk;
}

int write_defaults(const std::string& root, int ports) {
  std::string error;
  if (ports < 0) ports = board_ports(error);
  if (ports < 0) return fail(kUsage, error);
  auto write = [&](const std::string& path, FileKind kind) {
    return write_new_file(root + path, default_file(kind), error);
  };
  bool ok = write(QUORLAN_CNF_SYSTEM_FILE, FileKind::system) &&
            write(QUORLAN_CNF_NETWORK_FILE, FileKind::network);
  // Port numbers run from 0 to the board's count, as the propagation
  // operations write them.
  for (int n = 0; ok && n <= ports; ++n)
    ok = write(QUORLAN_CNF_PORT_PREFIX + std::to_string(n) + QUORLAN_CNF_EXTENSION, FileKind::port);
  if (!ok) return fail(kUsage, error);
  std::printf("wrote the factory defaults of the system, network and %d port files to %s\n",
              ports + 1, root.c_str());
  return kOk;
}

}  // namespace quorlan::tool::conf_tree

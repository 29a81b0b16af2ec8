// read_conf, write_conf, remove_conf and get_file_element.
//
// Readers read the whole file once and scan it; they take no lock, and
// since writers replace files by rename they see the old or the new file,
// never a mix. Writers hold the directory lock across the whole
// read-modify-write cycle, so two processes changing different keys both
// keep their change, and write only the key's lines anew: the rest of the
// old text goes to the new file as it was read.
#include "conf/cnf_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "base/atomic_file.h"
#include "base/c_edge.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/whole_file.h"
#include "conf/cnf_text.h"
#include "conf/schema.h"
#include "quorlan/conf.h"

namespace quorlan::conf {

namespace {

void say_error_opening(const char* path) noexcept {
  std::printf("\r\nError opening %s", path);
  std::fflush(stdout);
}

bool copy_out(char* dst, size_t size, std::string_view src) noexcept {
  if (src.size() >= size) {
    if (size) dst[0] = '\0';
    return false;
  }
  base::copy_text(dst, size, src);
  return true;
}

// One locked read-modify-write of `file`: `plan` turns the old text into
// the pieces of the new one. `create`: a missing file is made (write_conf);
// otherwise there is nothing to do (remove_conf).
template <class Plan>
int change(const char* file, bool create, Plan&& plan) noexcept {
  return base::c_edge(-1, [&] {
    const std::string_view path(file);
    const std::string dir = base::dir_of(path);
    base::LockedDir lock;
    if (!lock.lock(dir.c_str())) {
      if (!create) {
        struct stat st {};
        if (::stat(file, &st) != 0) return 0;  // nothing to remove
      }
      if (lock.refused())
        base::say_error_locking(file);
      else
        base::say_error_writing_temporary();
      return -1;
    }
    const std::string name = base::name_of(path);
    base::WholeFile text;
    struct stat old {};
    const base::ReadStatus loaded =
        text.read_at(lock.fd(), name.c_str(), base::WholeFile::End::short_read, &old);
    switch (loaded) {
      case base::ReadStatus::missing:
        if (!create) return 0;
        break;
      case base::ReadStatus::failed: say_error_opening(file); return -1;
      case base::ReadStatus::ok: break;
    }
    std::vector<std::string_view> pieces;
    pieces.reserve(8);
    std::string scratch;
    plan(text.text(), pieces, scratch);
    if (!base::replace_at(lock, name.c_str(), pieces,
                          loaded == base::ReadStatus::ok ? &old : nullptr)) {
      base::say_error_writing_temporary();
      return -1;
    }
    return 0;
  });
}

}  // namespace

std::string numbered_file(std::string_view root, std::string_view prefix, int number) {
  char digits[16];
  ::itoa(number, digits);
  std::string path;
  path.reserve(root.size() + prefix.size() + 12);
  path.append(root).append(prefix).append(digits).append(QUORLAN_CNF_EXTENSION);
  return path;
}

int write_conf_values(const char* file, std::span<const KeyValue> values) noexcept {
  for (const KeyValue& kv : values)
    if (!storable(kv.key) || !storable(kv.value)) return -1;
  return change(
      file, true,
      [&](std::string_view text, std::vector<std::string_view>& pieces, std::string& scratch) {
        // Each key as write_conf would set it, in turn, in memory.
        scratch.assign(text);
        for (const KeyValue& kv : values) scratch = rewrite(scratch, kv.key, &kv.value);
        pieces.assign({scratch});
      });
}

int read_conf_sized(const char* file, const char* key, char* value, size_t size) noexcept {
  if (size) value[0] = '\0';
  base::WholeFile text;
  if (text.read(file) != base::ReadStatus::ok) return -1;
  auto found = find_value(text.text(), base::view(key));
  if (!found) return -1;
  return copy_out(value, size, *found) ? 0 : -1;
}

int get_file_element_sized(const char* file, char* field, size_t size, char sep, int column,
                           int row) noexcept {
  if (size) field[0] = '\0';
  // Any delimited file, a kernel's status file too: read to its end.
  base::WholeFile text;
  if (text.read(file, base::WholeFile::End::empty_read) != base::ReadStatus::ok) return -1;
  auto found = find_field(text.text(), sep, column, row);
  if (!found) return -1;
  return copy_out(field, size, *found) ? 0 : -1;
}

std::optional<std::string> read_value(const std::string& file, std::string_view key) {
  base::WholeFile text;
  if (text.read(file.c_str()) != base::ReadStatus::ok) return std::nullopt;
  auto found = find_value(text.text(), key);
  if (!found) return std::nullopt;
  return std::string(*found);
}

}  // namespace quorlan::conf

using namespace quorlan;

extern "C" {

int read_conf(const char* file, const char* key, char* value) noexcept {
  // The caller's buffer is sized for the key's schema length.
  return conf::read_conf_sized(file, key, value, conf::schema::value_limit(base::view(key)));
}

int write_conf(const char* file, const char* key, const char* value) noexcept {
  const std::string_view k = base::view(key), v = base::view(value);
  if (!conf::storable(k) || !conf::storable(v)) return -1;
  return conf::change(
      file, true, [&](std::string_view text, std::vector<std::string_view>& pieces, std::string&) {
        conf::plan_rewrite(text, k, &v, pieces);
      });
}

int remove_conf(const char* file, const char* key, char*) noexcept {
  const std::string_view k = base::view(key);
  return conf::change(
      file, false, [&](std::string_view text, std::vector<std::string_view>& pieces, std::string&) {
        conf::plan_rewrite(text, k, nullptr, pieces);
      });
}

int get_file_element(const char* file, char* field, char sep, int column, int row) noexcept {
  return conf::get_file_element_sized(file, field, QUORLAN_FIELD_MAX, sep, column, row);
}

}  // extern "C"

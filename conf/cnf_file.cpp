// read_conf, write_conf, remove_conf and get_file_element.
//
// Readers read the whole file once and scan it; they take no lock, and
// since writers replace files by rename they see the old or the new file,
// never a mix. Writers are one edit each (conf/key_edit.h), which holds the
// directory's writers' lock across the whole read-modify-write cycle, so
// two processes changing different keys both keep their change, and write
// only the key's lines anew: the rest of the old text goes to the new file
// as it was read.
#include "conf/cnf_file.h"

#include <span>

#include "base/c_edge.h"
#include "base/text.h"
#include "base/whole_file.h"
#include "conf/cnf_text.h"
#include "conf/key_edit.h"
#include "conf/schema.h"
#include "quorlan/conf.h"

namespace quorlan::conf {

namespace {

bool copy_out(char* dst, size_t size, std::string_view src) noexcept {
  if (src.size() >= size) {
    if (size) dst[0] = '\0';
    return false;
  }
  base::copy_text(dst, size, src);
  return true;
}

}  // namespace

int write_conf_values(const char* file, std::span<const KeyValue> values) noexcept {
  for (const KeyValue& kv : values)
    if (!storable(kv.key) || !storable(kv.value)) return -1;
  return base::c_edge(-1, [&] {
    KeyFileEdit edit;
    if (edit.open(file, KeyFileEdit::Missing::create) != KeyFileEdit::Opened::ok) return -1;
    for (const KeyValue& kv : values) edit.set(kv.key, kv.value);
    return edit.commit();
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
  return base::c_edge(-1, [&] {
    conf::KeyFileEdit edit;
    if (edit.open(file, conf::KeyFileEdit::Missing::create) != conf::KeyFileEdit::Opened::ok)
      return -1;
    edit.set(k, v);
    return edit.commit();
  });
}

int remove_conf(const char* file, const char* key, char*) noexcept {
  const std::string_view k = base::view(key);
  return base::c_edge(-1, [&] {
    conf::KeyFileEdit edit;
    switch (edit.open(file, conf::KeyFileEdit::Missing::skip)) {
      case conf::KeyFileEdit::Opened::missing: return 0;  // nothing to remove
      case conf::KeyFileEdit::Opened::failed: return -1;
      case conf::KeyFileEdit::Opened::ok: break;
    }
    edit.remove(k);
    return edit.commit();
  });
}

int get_file_element(const char* file, char* field, char sep, int column, int row) noexcept {
  return conf::get_file_element_sized(file, field, QUORLAN_FIELD_MAX, sep, column, row);
}

}  // extern "C"

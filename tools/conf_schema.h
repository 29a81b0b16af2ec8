// The schema side of `quorlan conf`: which file a command names, which
// setting a label or key path names, and whether a value may be stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conf/schema.h"

namespace quorlan::tool::conf_schema {

using conf::schema::FileKind;

// A .cnf file named as "system", "network", "port N" or "sensor N".
struct Target {
  FileKind kind = FileKind::none;
  int number = 0;    // port or sensor number
  std::string path;  // root + file part (+ number + ".cnf")
  std::string name;  // "port 3", for messages
  std::string root;  // the tree's directory
};

// Parses the file words at argv[0..]; sets `used` to the words taken.
// nullopt when they name no file (`error` says why).
std::optional<Target> parse_target(std::string_view root, int argc, char** argv, int& used,
                                   std::string& error);

// True when `word` starts a file naming ("system", "network", "port", "sensor").
bool is_target_word(std::string_view word);

// One stored setting: its ParamDef, the key written (a numbered form for
// list entries) and the entry that edits it.
struct Resolved {
  const ParamDef* param = nullptr;
  const MenuItem* entry = nullptr;
  std::string key;
};

// The setting of `target` that `name` names: its key path, a numbered list
// key ("...->user_name0", "system->group*1->groupname"), or its label,
// field name or last key word (case, blanks, "_" and "-" ignored).
std::optional<Resolved> resolve(const Target& target, std::string_view name, std::string& error);

// The text to store for `input`, checked against the setting's kind,
// options and max_len; nullopt with the reason in `error`.
std::optional<std::string> check_value(const Resolved& setting, std::string_view input,
                                       std::string& error);

// The label of a setting: its entry's title without the padding, or the
// last word of its key.
std::string label_of(const ParamDef& param);

// The settings of a file kind, one per key, in catalogue order; actions
// and settings without a key are left out.
std::vector<const ParamDef*> settings_of(FileKind kind);

// Entries of a list are numbered 0 to kMaxListEntries - 1.
inline constexpr int kMaxListEntries = 100;

// The key of entry `number` of the list `key`: "...->user_name" + number,
// or, for a starred key, the number after its `marker`th "*" (0: the first).
std::string list_entry_key(const std::string& key, int number, int marker = 0);

// "13 (9600)" for a list setting's stored code, the value itself otherwise.
std::string describe(const ParamDef& param, std::string_view value);

// The factory value of `key` (the setting's default, as `quorlan conf
// defaults` writes it); nullopt for a key without one.
std::optional<std::string> factory_value(std::string_view key);

// Secrets are never shown: passwords and the login servers' shared secrets.
bool is_secret(const ParamDef& param);
// Whether the key path `key` is one of a secret setting.
bool is_secret_key(std::string_view key);

}  // namespace quorlan::tool::conf_schema

// Targets, setting names and value checks of `quorlan conf`.
#include "tools/conf_schema.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_config.h"
#include "quorlan/conf.h"
#include "quorlan/notify.h"
#include "tools/command.h"
#include "tools/presence.h"

namespace quorlan::tool::conf_schema {
namespace {

namespace schema = conf::schema;

// 'text', for messages. (Built by appending: GCC 12 misreads "'" + string.)
std::string quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q.append(1, '\'').append(s).append(1, '\'');
  return q;
}

// Empty text is not a number, so callers need no separate test for it.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal number of at most five digits, or nullopt.
std::optional<int> small_number(std::string_view s) {
  // Five digits keep atoi well inside int. The limit is on length, not value: "000012" has six
  // digits and is refused.
  if (!all_digits(s) || s.size() > 5) return std::nullopt;
  return std::atoi(std::string(s).c_str());
}

// Null becomes empty text. The result is a view into the caller's characters, so it must not
// outlive them.
std::string_view trimmed(const char* text) {
  std::string_view t = text ? text : "";
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

std::string_view last_word(std::string_view key) {
  // Takes what follows the last arrow: "system->group*0->groupname" gives "groupname". A key
  // without an arrow comes back whole; the 2 is the arrow's length.
  size_t at = key.rfind("->");
  return at == std::string_view::npos ? key : key.substr(at + 2);
}

// What people type for a setting, made comparable: lower case, without
// blanks, "_" and "-".
std::string folded(std::string_view s) {
  // "User Name 0" and "user_name0" both become "username0", which is what lets a label and a field
  // name match the same input.
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '_' && c != '-')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Ignores case only. Unlike folded, it keeps blanks, "_" and "-" significant, so option texts have
// to be typed in full.
bool equal_folded_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Compares the exact key text, case included. A list matches here only by its unnumbered key.
const ParamDef* setting_of_key(FileKind kind, std::string_view key) {
  for (const ParamDef* p : settings_of(kind))
    if (key == p->key) return p;
  return nullptr;
}

// "...->user_name3" or "system->group*2->user*0->username": the list key
// it is an entry of, when that is a list of this file.
const ParamDef* list_of_entry_key(FileKind kind, std::string_view key) {
  // Collects the key without the digits behind each "*": "system->group*2->user*0->username"
  // becomes "system->group*->user*->username".
  std::string plain;
  for (size_t i = 0; i < key.size(); ++i) {
    plain += key[i];
    if (key[i] == '*')
      while (i + 1 < key.size() && std::isdigit(static_cast<unsigned char>(key[i + 1]))) ++i;
  }
  // A shorter result means that digits were dropped behind a star. Otherwise the number may be
  // appended at the end, and the trailing digits are peeled off: "user_name3" becomes "user_name".
  bool starred = plain.size() != key.size();
  if (!starred) {
    while (!plain.empty() && std::isdigit(static_cast<unsigned char>(plain.back())))
      plain.pop_back();
    // Nothing was peeled off either, so the key carries no entry number.
    if (plain.size() == key.size()) return nullptr;
  }
  const ParamDef* p = setting_of_key(kind, plain);
  // The list test stops an ordinary setting's key with digits added from passing as an entry.
  return p && schema::is_list_key(plain) ? p : nullptr;
}

// For a starred key: every "*" carries a number. For an appended one the
// digits are there by construction.
bool fully_numbered(std::string_view key) {
  // Needed because list_of_entry_key already accepts a key with only some stars numbered, such as
  // "system->group*2->user*->username".
  for (size_t i = 0; i < key.size(); ++i)
    if (key[i] == '*' &&
        (i + 1 == key.size() || !std::isdigit(static_cast<unsigned char>(key[i + 1]))))
      return false;
  return true;
}

// Builds an example key for entry 0: a plain list key gets "0" at its end, a starred one a "0"
// behind every star.
std::string list_hint(const ParamDef& p) {
  std::string key = p.key;
  if (key.find('*') == std::string::npos) return key + "0";
  std::string out;
  for (char c : key) {
    out += c;
    if (c == '*') out += '0';
  }
  return out;
}

std::optional<std::string> check_choice(const ParamDef& p, std::string_view input,
                                        std::string& error) {
  const OptionList& list = *p.options;
  // Builds the list of options for the error messages only, so accepted input does not pay for it.
  auto options = [&] {
    std::string all;
    for (int i = 0; i < list.count; ++i)
      all += (i ? ", " : "") + std::to_string(i) + " \"" + list.items[i] + "\"";
    return all;
  };
  // Valid codes are the positions in the list, 0 to count - 1.
  auto code_in_range = [&](std::string_view s) -> std::optional<int> {
    auto n = small_number(s);
    return n && *n < list.count ? n : std::nullopt;
  };
  // "#N" names the code N, whatever the texts are.
  if (!input.empty() && input[0] == '#') {
    if (auto code = code_in_range(input.substr(1))) return std::to_string(*code);
    error = "no option " + std::string(input) + "; the options are " + options();
    return std::nullopt;
  }
  // Reads the input both as a text and as a code before deciding. If "1" is the text of code 2,
  // typing 1 could mean either code and is refused; when both readings give the same code, there
  // is no conflict.
  std::optional<int> by_text;
  for (int i = 0; i < list.count; ++i)
    if (equal_folded_text(input, list.items[i])) {
      by_text = i;
      break;
    }
  std::optional<int> by_code = code_in_range(input);
  if (by_text && by_code && *by_text != *by_code) {
    error = quoted(input) + " is ambiguous: the text of code " + std::to_string(*by_text) +
            " and code " + std::to_string(*by_code) + " (\"" + list.items[*by_code] +
            "\"); give \"#" + std::to_string(*by_code) +
            "\" for the code or the other option's text";
    return std::nullopt;
  }
  if (by_text) return std::to_string(*by_text);
  if (by_code) return std::to_string(*by_code);
  error = quoted(input) + " is not an option; the options are " + options();
  return std::nullopt;
}

bool is_ipv4(std::string_view s) {
  in_addr addr{};
  return s.size() <= 15 && inet_pton(AF_INET, std::string(s).c_str(), &addr) == 1;
}

// Checks only the characters and the first position; the name is not looked up.
bool is_host_name(std::string_view s) {
  if (s.empty() || s.front() == '-' || s.front() == '.') return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  return true;
}

// "MM/DD", "HH:MM" or a signed "H:MM" offset from UTC.
bool two_numbers(std::string_view s, char sep, int max_first, int max_second, bool sign) {
  // Only the caller that allows a sign gets it stripped, so "-5:00" goes on as "5:00" for an
  // offset and fails as a time of day.
  if (sign && !s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t at = s.find(sep);
  if (at == std::string_view::npos) return false;
  auto a = s.substr(0, at), b = s.substr(at + 1);
  // The first number has one or two digits, the second exactly two: "5:00" passes and "5:0" does
  // not.
  if (a.empty() || a.size() > 2 || b.size() != 2 || !all_digits(a) || !all_digits(b)) return false;
  int first = std::atoi(std::string(a).c_str()), second = std::atoi(std::string(b).c_str());
  return first <= max_first && second <= max_second;
}

bool valid_day(std::string_view s) {
  if (!two_numbers(s, '/', 12, 31, false)) return false;
  // two_numbers checks upper bounds only, so zero is ruled out here. The month may be written "0"
  // or "00", but the day has two digits by now, so "00" is its only zero.
  return s.substr(0, s.find('/')) != "0" && s.substr(0, s.find('/')) != "00" &&
         s.substr(s.find('/') + 1) != "00";
}

// TCP ports: the per-port "TCP Port No." and the servers' ports.
bool is_network_port(const ParamDef& p) {
  const std::string_view word = last_word(p.key);
  return word == "port" || word.ends_with("_port") || word.ends_with("_port_no");
}

// The SMTP password is stored enciphered with the build's key, as the
// mail sender reads it.
bool stored_enciphered(const ParamDef& p) {
  return std::string_view(p.key) == "network->server->smtp->passwd";
}

std::optional<std::string> enciphered(const ParamDef& p, const std::string& value,
                                      std::string& error) {
  std::string text = value;
  enc_dec(text.data(), 0, QUORLAN_SMTP_KEY);
  // The cipher may make a line end or a NUL of a character, which the
  // file cannot hold.
  for (char c : text)
    if (c == '\n' || c == '\r' || c == '\0') {
      error = label_of(p) +
              ": this value cannot be stored (enciphered it holds a line end); choose another";
      return std::nullopt;
    }
  return text;
}

// The settings of `kind` whose label, field name or last key word is
// `want` (folded).
std::vector<const ParamDef*> named(FileKind kind, std::string_view want) {
  // want must already be folded, because only the setting's side is folded here. Several settings
  // can match; resolve decides what that means.
  std::vector<const ParamDef*> found;
  for (const ParamDef* p : settings_of(kind)) {
    const MenuItem* entry = schema::value_entry(*p);
    bool hit = folded(label_of(*p)) == want || folded(last_word(p->key)) == want ||
               (entry && entry->field_name && folded(entry->field_name) == want);
    if (hit) found.push_back(p);
  }
  return found;
}

}  // namespace

// A key without a star gets the number appended: "user_name" and 3 give "user_name3". In a starred
// key append_list_no fills the number in, working in place on a buffer. An empty result means that
// it failed.
std::string list_entry_key(const std::string& key, int number, int marker) {
  if (key.find('*') == std::string::npos) return key + std::to_string(number);
  char buf[QUORLAN_CONF_VALUE_MAX + 8];
  std::snprintf(buf, sizeof buf, "%s", key.c_str());
  // The number is narrowed to a byte here, so for starred keys a caller must stay within 255.
  if (append_list_no(buf, static_cast<uint8_t>(number), static_cast<uint8_t>(marker)) != 0)
    return {};
  return buf;
}

// conf's run also uses this to choose between the schema form of set and the plain-file form, so a
// new target word changes how `set` is read.
bool is_target_word(std::string_view word) {
  return word == "system" || word == "network" || word == "port" || word == "sensor";
}

std::optional<Target> parse_target(std::string_view root, int argc, char** argv, int& used,
                                   std::string& error) {
  used = 0;
  if (argc < 1) {
    error = "name a file: system, network, port N or sensor N";
    return std::nullopt;
  }
  std::string_view word = argv[0];
  Target t;
  t.path = root;
  t.root = root;
  if (word == "system" || word == "network") {
    t.kind = word == "system" ? FileKind::system : FileKind::network;
    t.path += word == "system" ? QUORLAN_CNF_SYSTEM_FILE : QUORLAN_CNF_NETWORK_FILE;
    t.name = word;
    used = 1;
    return t;
  }
  if (word == "port" || word == "sensor") {
    std::optional<int> n;
    int port = 0;
    if (word == "port" && argc >= 2 && parse_port_number(argv[1], port)) n = port;
    if (word == "sensor" && argc >= 2) n = small_number(argv[1]);
    if (word == "port" && !n) {
      error = port_limit_message(argc >= 2 ? argv[1] : "");
      return std::nullopt;
    }
    if (!n || *n > 99) {
      error = "sensor needs its number, 0 to 99";
      return std::nullopt;
    }
    t.kind = word == "port" ? FileKind::port : FileKind::sensor;
    t.number = *n;
    t.path += word == "port" ? QUORLAN_CNF_PORT_PREFIX : QUORLAN_CNF_SENSOR_PREFIX;
    t.path += std::to_string(*n) + QUORLAN_CNF_EXTENSION;
    t.name = std::string(word) + " " + std::to_string(*n);
    used = 2;
    return t;
  }
  error = quoted(word) + " is not a file: system, network, port N or sensor N";
  return std::nullopt;
}

std::vector<const ParamDef*> settings_of(FileKind kind) {
  std::vector<const ParamDef*> out;
  for (const auto& s : schema::settings()) {
    const ParamDef& p = *s.param;
    // Settings of other files, and those whose key is null or the text "0", cannot be shown or set
    // by key and are left out.
    if (schema::file_kind(p) != kind || !p.key || !std::strcmp(p.key, "0")) continue;
    // A key shared by a setting without an entry (1129) is listed where
    // its entry stands.
    if (!s.entry && schema::setting_by_key(p.key) != &s) continue;
    // Keeps the first setting of each key text, so that one key path stands for one setting in
    // both the listing and the lookups.
    bool seen = false;
    for (const ParamDef* q : out) seen = seen || !std::strcmp(q->key, p.key);
    if (!seen) out.push_back(&p);
  }
  return out;
}

std::string label_of(const ParamDef& param) {
  const MenuItem* entry = schema::value_entry(param);
  // Titles lose their trailing blanks. Without a title the last word of the key serves, so a
  // setting with a key still has a label for messages.
  if (entry && entry->title) return std::string(trimmed(entry->title));
  return std::string(last_word(param.key ? param.key : ""));
}

std::optional<std::string> factory_value(std::string_view key) {
  const schema::Setting* s = schema::setting_by_key(key);
  if (!s || !s->param->default_value) return std::nullopt;
  return std::string(s->param->default_value);
}

bool is_secret_key(std::string_view key) {
  const schema::Setting* s = schema::setting_by_key(key);
  return s && is_secret(*s->param);
}

// Two signs count: the menu entry is of the password kind, or the key's last word is exactly
// "secret", which also covers settings without an entry.
bool is_secret(const ParamDef& param) {
  const MenuItem* entry = schema::value_entry(param);
  if (entry && entry->kind == QUORLAN_KIND_PASSWORD) return true;
  return param.key && last_word(param.key) == "secret";
}

std::optional<Resolved> resolve(const Target& target, std::string_view name, std::string& error) {
  Resolved r;
  if (const ParamDef* p = setting_of_key(target.kind, name)) {
    r.param = p;
    r.key = name;
  } else if (const ParamDef* list = list_of_entry_key(target.kind, name)) {
    if (!fully_numbered(name)) {
      error = quoted(name) + " needs a number after every \"*\", as in " + quoted(list_hint(*list));
      return std::nullopt;
    }
    r.param = list;
    r.key = name;
  } else {
    std::string want = folded(name);
    auto found = named(target.kind, want);
    // "User Name 0", "user_name0": a list's entry, by the list's name and
    // the entry's number.
    std::string entry_key;
    if (found.empty()) {
      size_t digits = want.size();
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(want[digits - 1]))) --digits;
      auto number = small_number(std::string_view(want).substr(digits));
      if (digits > 0 && number && *number < kMaxListEntries) {
        for (const ParamDef* p : named(target.kind, want.substr(0, digits)))
          if (schema::is_list_key(p->key) && std::strchr(p->key, '*') == std::strrchr(p->key, '*'))
            found.push_back(p);
        if (found.size() == 1) entry_key = list_entry_key(found[0]->key, *number);
      }
    }
    if (found.empty()) {
      error = "no setting " + quoted(name) + " in the " + target.name + " file ('" +
              presence::conf_command(target.root) + " show " + target.name + "' lists them)";
      return std::nullopt;
    }
    if (found.size() > 1) {
      error = quoted(name) + " names several settings of the " + target.name +
              " file; give one key path:";
      for (const ParamDef* p : found) error += "\n  " + label_of(*p) + ": " + quoted(p->key);
      return std::nullopt;
    }
    r.param = found[0];
    r.key = entry_key.empty() ? found[0]->key : entry_key;
  }
  if (schema::is_list_key(r.key)) {
    error = label_of(*r.param) + " is a list: give the key of one entry, as in " +
            quoted(list_hint(*r.param));
    return std::nullopt;
  }
  r.entry = schema::value_entry(*r.param);
  return r;
}

std::optional<std::string> check_value(const Resolved& setting, std::string_view input,
                                       std::string& error) {
  const ParamDef& p = *setting.param;
  uint8_t kind = setting.entry ? setting.entry->kind : QUORLAN_KIND_TEXT;
  if (input.find_first_of("\r\n") != std::string_view::npos) {
    error = "a value cannot hold a line end";
    return std::nullopt;
  }
  std::string value(input);
  if (kind == QUORLAN_KIND_CHOICE && p.options) {
    auto code = check_choice(p, input, error);
    if (!code) return std::nullopt;
    value = *code;
  }
  if (value.size() > p.max_len) {
    error = label_of(p) + " holds at most " + std::to_string(p.max_len) +
            " characters; the value has " + std::to_string(value.size());
    return std::nullopt;
  }
  for (unsigned char c : value)
    if (c < 32 || c == 127) {
      error = "a value cannot hold control characters";
      return std::nullopt;
    }
  bool ok = true;
  std::string want;
  switch (kind) {
    case QUORLAN_KIND_NUMBER:
      ok = all_digits(value);
      want = "a decimal number";
      // A network port: 1 to 65535, or the factory value ("0": none).
      if (ok && is_network_port(p) && !(p.default_value && value == p.default_value)) {
        const long n = value.size() > 5 ? 0 : std::atol(value.c_str());
        ok = n >= 1 && n <= 65535;
        want = "a TCP port number, 1 to 65535";
      }
      break;
    case QUORLAN_KIND_ADDRESS: {
      // The NFS servers may also be given by name.
      bool nfs = std::string_view(p.key).find("->nfs->") != std::string_view::npos;
      ok = value.empty() || is_ipv4(value) || (nfs && is_host_name(value));
      want = nfs ? "an IPv4 address or a host name" : "an IPv4 address such as 192.168.1.99";
      break;
    }
    case QUORLAN_KIND_DAY:
      ok = valid_day(value);
      want = "a day as MM/DD";
      break;
    case QUORLAN_KIND_TIME_OF_DAY:
      ok = two_numbers(value, ':', 23, 59, false);
      want = "a time of day as HH:MM";
      break;
    case QUORLAN_KIND_UTC_OFFSET:
      ok = two_numbers(value, ':', 14, 59, true);
      want = "an offset from UTC such as -5:00";
      break;
    default: break;
  }
  if (!ok) {
    error = label_of(p) + " takes " + want + "; " + quoted(input) + " is not one";
    return std::nullopt;
  }
  if (stored_enciphered(p)) return enciphered(p, value, error);
  return value;
}

// Code "12" with the option text "4800" gives "12 (4800)". A value that is not a number of up to
// three digits, or has no option text, comes back unchanged.
std::string describe(const ParamDef& param, std::string_view value) {
  std::string out(value);
  if (param.options && all_digits(value) && value.size() <= 3) {
    if (const char* text = conf::schema::option_text(param, std::atoi(out.c_str())))
      out += std::string(" (") + text + ")";
  }
  return out;
}

}  // namespace quorlan::tool::conf_schema

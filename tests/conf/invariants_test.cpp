// Rules every record keeps; each catches a kind of typing slip in the
// catalogue lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conf/schema.h"
#include "quorlan/conf.h"

namespace {

namespace schema = quorlan::conf::schema;

// Accepts only a non-empty run of decimal digits whose value is below the option count: with three
// options "0" and "2" pass, while "3", "-1" and "" fail. It reads p.options without a check, so
// the caller must have ruled out null first.
bool is_code(const ParamDef& p, const char* v) {
  if (!*v) return false;
  for (const char* c = v; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return std::atoi(v) < p.options->count;
}

TEST(Invariants, ListSettingsHaveOptionsAndValidDefaults) {
  for (const auto& m : schema::menus()) {
    if (m.item->kind != QUORLAN_KIND_CHOICE) continue;
    SCOPED_TRACE(std::string("menulist") + std::string(m.id));
    // The two assertions end the test at the first null pointer, because the lines below read
    // through both; the softer checks further down let the loop go on and report each bad record.
    ASSERT_NE(m.item->param, nullptr);
    const ParamDef& p = *m.item->param;
    ASSERT_NE(p.options, nullptr);
    // An empty default stands in a few stored files (it reads as code 0);
    // anything else must be a code of the list.
    if (p.default_value && *p.default_value) {
      EXPECT_TRUE(is_code(p, p.default_value)) << p.default_value;
    }
  }
  // Options only where an entry chooses from them (actions ask yes/no).
  for (const auto& s : schema::settings()) {
    if (!s.param->options) continue;
    // The record's own entry is taken when it has one, otherwise the entry is looked up from the
    // setting. A setting with options for which neither gives an entry ends the test here.
    const MenuItem* e = s.entry ? s.entry : schema::value_entry(*s.param);
    ASSERT_NE(e, nullptr) << s.id;
    EXPECT_TRUE(e->kind == QUORLAN_KIND_CHOICE || e->kind == QUORLAN_KIND_ACTION) << s.id;
  }
}

TEST(Invariants, SizeEqualsMaxLenExceptBaudRate) {
  for (const auto& s : schema::settings()) {
    // The one exempt record is pinned to its exact numbers after the loop, so it cannot change
    // unnoticed either.
    if (s.param == &paralist1121) continue;
    EXPECT_EQ(s.param->size, s.param->max_len) << "paralist" << s.id;
    EXPECT_GE(s.param->max_len, 1) << s.id;
    // One byte of a value buffer is left for the terminating NUL.
    EXPECT_LE(s.param->max_len, QUORLAN_CONF_VALUE_MAX - 1) << s.id;
  }
  EXPECT_EQ(paralist1121.size, 1);
  EXPECT_EQ(paralist1121.max_len, 6);
}

TEST(Invariants, KeysAreUniqueExceptTheSharedOnes) {
  std::map<std::string, std::set<std::string>> ids;
  // Null and the placeholder key "0" name no stored value, so they are left out; otherwise the
  // records carrying "0" would all count as sharing one key.
  for (const auto& s : schema::settings())
    if (s.param->key && std::strcmp(s.param->key, "0")) ids[s.param->key].insert(std::string(s.id));
  // Collects the groups of ids, not the keys, so two records sharing several keys count once. The
  // comparison below works in both directions: a third record joining a pair forms a new set and
  // fails, and so does a documented pair that no longer shares a key.
  std::set<std::set<std::string>> shared;
  for (const auto& [key, who] : ids)
    if (who.size() > 1) shared.insert(who);
  const std::set<std::set<std::string>> documented = {
      {"1129", "112C"}, {"11811", "118111"}, {"11821", "118211"}};
  EXPECT_EQ(shared, documented);
}

// The key's domain and the file agree: a key in the wrong file is never
// found by the programs that read it.
TEST(Invariants, KeysLiveInTheirFile) {
  for (const auto& s : schema::settings()) {
    const ParamDef& p = *s.param;
    SCOPED_TRACE(std::string("paralist") + std::string(s.id));
    if (!p.key || !std::strcmp(p.key, "0")) continue;
    std::string key = p.key;
    // Searching backwards from position 0 can match only at the start of the key, which makes this
    // a prefix test.
    auto starts = [&](const char* prefix) { return key.rfind(prefix, 0) == 0; };
    switch (schema::file_kind(p)) {
      case schema::FileKind::port: EXPECT_TRUE(starts("port->configuration->")); break;
      case schema::FileKind::sensor: EXPECT_TRUE(starts("sensor->configuration->")); break;
      case schema::FileKind::network:
        // The command line authorization keys are split between two files. This condition and the
        // one in the system case are complements: "system->cli->authorization->enable_telnet" is
        // refused here and accepted there, and a key with neither of the two words is accepted
        // here and refused there. Change both together.
        EXPECT_TRUE(starts("network->") || (starts("system->cli->authorization->") &&
                                            key.find("auth_type") == std::string::npos &&
                                            key.find("enable_telnet") == std::string::npos));
        break;
      case schema::FileKind::system:
        EXPECT_TRUE(starts("system->"));
        EXPECT_FALSE(starts("system->cli->authorization->") &&
                     key.find("auth_type") == std::string::npos &&
                     key.find("enable_telnet") == std::string::npos);
        break;
      // Date and time have keys but belong to no configuration file, and no other key may be in
      // that position.
      case schema::FileKind::none:
        EXPECT_TRUE(key == "system->datetime->date" || key == "system->datetime->time");
        break;
    }
    for (char c : key)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_->*", c)) << key;
  }
}

TEST(Invariants, TitlesArePaddedToTheirWidth) {
  for (const auto& m : schema::menus()) {
    SCOPED_TRACE(std::string("menulist") + std::string(m.id));
    const char* t = m.item->title;
    // The root entry has no title, so it must leave the loop before the null assertion below.
    if (m.id == "port") {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    // The width counts the trailing padding and the used length does not: "Name    " gives 8 and
    // 4. A title of blanks only would end with a used length of 0.
    size_t width = std::strlen(t), used = width;
    while (used && t[used - 1] == ' ') --used;
    EXPECT_GE(width, 12u);
    EXPECT_LE(width, 33u);
    EXPECT_GT(used, 0u);
    EXPECT_NE(t[0], ' ');
  }
  // Entries drawn in one column share its width.
  const std::map<std::string, size_t> widths = {
      {"1111", 23}, {"1121", 23}, {"1137", 23}, {"1143", 23}, {"115B", 23}, {"3131", 22},
      {"313E", 22}, {"2111", 22}, {"2226", 22}, {"1161", 28}, {"1168", 28}, {"2132", 28},
      {"2234", 28}, {"2511", 28}, {"251G", 28}, {"2521", 23}, {"2557", 23}, {"4114", 23}};
  for (const auto& [id, width] : widths)
    EXPECT_EQ(std::strlen(schema::menu_by_id(id)->title), width) << id;
}

TEST(Invariants, HandlersScopesLevelsAndItemNumbers) {
  // These tables hold only the exceptions. An id absent from them must have no handler, level 0
  // and item number 0, so a new record that differs fails until it is listed here.
  const std::map<std::string, std::string> handlers = {
      {"1151", "AuthChange"},         {"321", "AuthChange"},      {"2513", "AuthChange"},
      {"2121", "Int1IPv6ModeChange"}, {"2124", "Int16To4Change"}, {"2221", "Int2IPv6ModeChange"},
      {"2224", "Int26To4Change"},     {"2523", "SmtpModeChange"}, {"2547", "NFSEnableChange"}};
  const std::map<std::string, int> levels = {{"11811", 1},  {"11821", 1}, {"118111", 1},
                                             {"118211", 1}, {"42111", 1}, {"421111", 2}};
  const std::map<std::string, int> scopes = {{"118111", 4}, {"118211", 4}, {"12l", 6},
                                             {"4112", 1},   {"4113", 2},   {"4114", 3}};
  const std::map<std::string, int> items = {
      {"3132", 1}, {"3133", 2}, {"3134", 3},  {"3135", 4},  {"3136", 5},  {"3137", 6}, {"3138", 7},
      {"3139", 8}, {"313A", 9}, {"313B", 10}, {"313C", 11}, {"313D", 12}, {"313E", 13}};
  for (const auto& m : schema::menus()) {
    std::string id(m.id);
    SCOPED_TRACE("menulist" + id);
    const MenuItem& e = *m.item;
    auto h = handlers.find(id);
    EXPECT_EQ(e.handler ? e.handler : "", h == handlers.end() ? "" : h->second);
    // Handler and event go together: "onchange" with a handler, null or empty without one.
    EXPECT_STREQ(e.event ? e.event : "", e.handler ? "onchange" : "");
    EXPECT_EQ(e.level, levels.count(id) ? levels.at(id) : 0);
    EXPECT_EQ(e.item_no, items.count(id) ? items.at(id) : 0);
    // An entry for a value in a port file has scope 1 unless the table gives another. The
    // comparison relies on the numeric order of the kind constants, so renumbering them changes
    // which entries count as values.
    bool port_value = e.param && schema::file_kind(*e.param) == schema::FileKind::port &&
                      e.kind > QUORLAN_KIND_SENSOR_LIST;
    int scope = scopes.count(id) ? scopes.at(id) : port_value ? 1 : 0;
    EXPECT_EQ(e.scope, scope);
    // Plain submenus have no setting; every other record has one.
    EXPECT_EQ(e.param == nullptr,
              e.kind == QUORLAN_KIND_SUBMENU || e.kind == QUORLAN_KIND_PORT_LIST);
  }
}

TEST(Invariants, ReservedFieldsAreNullAndEveryParamDefIsUsed) {
  // The set holds addresses, so a setting counts as used only if an entry points to that very
  // record, not to an equal copy. Entries without a setting add a null, which matches nothing.
  std::set<const ParamDef*> used;
  for (const auto& m : schema::menus()) used.insert(m.item->param);
  for (const auto& s : schema::settings()) {
    EXPECT_EQ(s.param->reserved1, nullptr) << s.id;
    EXPECT_EQ(s.param->reserved2, nullptr) << s.id;
    EXPECT_EQ(s.param->reserved3, nullptr) << s.id;
    // Record 1129, which shares its key with 112C, must have no entry pointing to it; every other
    // setting must have at least one.
    EXPECT_EQ(used.count(s.param), s.id == "1129" ? 0u : 1u) << "paralist" << s.id;
  }
  // Action entries carry the key "0" and the default "0".
  for (const auto& m : schema::menus())
    if (m.item->kind == QUORLAN_KIND_ACTION) {
      EXPECT_STREQ(m.item->param->key, "0") << m.id;
      EXPECT_STREQ(m.item->param->default_value, "0") << m.id;
    }
}

}  // namespace

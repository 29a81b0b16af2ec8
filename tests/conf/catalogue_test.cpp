// The exported schema records against the catalogue as the appliance's
// menus, forms and stored files know it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "build_config.h"
#include "conf/schema.h"
#include "quorlan/conf.h"

namespace {

namespace schema = quorlan::conf::schema;

// A field for messages: quoted text, or (null). (Appended piece by piece:
// GCC 12 misreads a short literal + std::string.)
std::string text(const char* s) {
  // Null and empty must stay distinct, because records use both as defaults. Null gives (null)
  // without quotes, while an empty text gives a pair of quotes.
  if (!s) return "(null)";
  std::string out(1, '"');
  out.append(s).append(1, '"');
  return out;
}

// Strips trailing blanks only, so blanks inside or in front of a title still count as differences.
// Null becomes an empty text, which is why the caller that must tell the two apart checks for null
// itself.
std::string trimmed(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

TEST(Catalogue, CountsPerKind) {
  std::map<int, int> kinds;
  // Indexing the map creates a zero count on first sight, so a kind that nobody expected appears
  // as an extra key and fails the comparison below.
  for (const auto& m : schema::menus()) ++kinds[m.item->kind];
  // Kinds are small numbers or character codes in one integer field. The number 1 and the
  // character '1' (49) are therefore different keys, with 45 and 2 entries. The counts add up to
  // the 243 menu entries checked below, so moving an entry from one kind to another changes two of
  // them.
  const std::map<int, int> want = {{1, 45},   {3, 1},    {6, 12},   {8, 4},    {10, 1},
                                   {'S', 65}, {'L', 57}, {'N', 28}, {'A', 18}, {'P', 4},
                                   {'D', 1},  {'T', 1},  {'1', 2},  {'2', 2},  {'3', 2}};
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(schema::menus().size(), 243u);
  EXPECT_EQ(schema::settings().size(), 196u);
  EXPECT_EQ(schema::option_lists().size(), 33u);
}

TEST(Catalogue, CountsPerFile) {
  std::map<schema::FileKind, int> files;
  // The kind is derived from the ParamDef itself, so this counts settings and not menu entries.
  // Two entries that share a ParamDef add one here.
  for (const auto& s : schema::settings()) ++files[schema::file_kind(*s.param)];
  using F = schema::FileKind;
  // The five counts add up to 196, the number of settings, so each setting falls under exactly one
  // kind. The 16 under none have to be counted as well, or a setting that lost its file would go
  // unnoticed.
  const std::map<F, int> want = {
      {F::port, 59}, {F::system, 28}, {F::network, 92}, {F::sensor, 1}, {F::none, 16}};
  EXPECT_EQ(files, want);
}

// A record's every field. param names the ParamDef's id; nullptr fields
// are null pointers in the record.
struct Sample {
  // The part of the exported name behind "menulist"; the lookup by id takes it in this form.
  const char* id;
  const char* title;  // without the padding
  // Length of the stored title with its trailing blanks, or 0 for a null title. "Device
  // Management" has 17 characters and a width of 27, so the record carries 10 blanks.
  int width;
  // Either a small number or a character such as 'S' or 'L', compared as an integer.
  int kind;
  int scope;
  int level;
  int item_no;
  const char* field;
  // Also settles the expected event, which has no column of its own: "onchange" with a handler,
  // null without one.
  const char* handler;
  // Often equal to id, but not by rule: entry 4211 points to ParamDef 421 and entry 12l to 141.
  // When it is null, the columns after it are not compared at all.
  const char* param;
  const char* key;
  // A null pointer and an empty text are different defaults here. kBuild in this column switches
  // the comparison off.
  const char* def;
  // Name of the option list, not its address. The test turns the record's pointer back into a name
  // before comparing.
  const char* options;
  int size;
  int max_len;
  // The path as the record stores it. For ports and sensors it is only a stem, to which the port
  // number and the .cnf ending are added later.
  const char* file;
};

constexpr const char* kPort = "/ports/port";
constexpr const char* kSys = "/system/sys.cnf";
constexpr const char* kNet = "/network/ipconf.cnf";
// A marker and not a value: the test compares its address, so rows must use this constant and not
// a literal with the same text.
constexpr const char* kBuild = "<build setting>";

// One record a line, as the catalogue writes them.
// clang-format off
const Sample kSamples[] = {
    {"port", nullptr, 0, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {"1", "Device Management", 27, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {"11l", "Serial Port List", 24, 3, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {"118", "Port Access List", 26, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {"1138", "View Port Log", 23, 6, 0, 0, 0, nullptr, nullptr, "1138", "0", "0", nullptr, 1, 1, nullptr},
    {"119", "Port Disconnect", 25, 6, 0, 0, 0, "PortDisconnect", nullptr, "119", "0", "0", "yesnol", 1, 1, nullptr},
    {"11a", "Apply Common Settings", 26, 6, 0, 0, 0, "ApplyCommSettings", nullptr, "11a", "0", "0", "yesnol", 1, 1, nullptr},
    {"11811", "Port User List", 23, 8, 0, 1, 0, nullptr, nullptr, "11811", "port->configuration->access_list->user_name", nullptr, nullptr, 150, 150, kPort},
    {"118111", "User Name", 24, 'S', 4, 1, 0, "PortUserName", nullptr, "118111", "port->configuration->access_list->user_name", nullptr, nullptr, 150, 150, kPort},
    {"118211", "Group Name", 24, 'S', 4, 1, 0, "PortGroupName", nullptr, "118211", "port->configuration->access_list->group_name", nullptr, nullptr, 150, 150, kPort},
    {"12l", "Sensor List", 12, 10, 6, 0, 0, nullptr, nullptr, "141", "sensor->configuration->port", nullptr, nullptr, 150, 150, "/ports/sensor"},
    {"1111", "Port Name", 23, 'S', 1, 0, 0, "PortName", nullptr, "1111", "port->configuration->port-setting->port_name", "port", nullptr, 150, 150, kPort},
    {"1115", "Assign IP Address", 23, 'A', 1, 0, 0, "AssignIPAddr", nullptr, "1115", "port->configuration->port-setting->port_ip_addres", "0.0.0.0", nullptr, 16, 16, kPort},
    {"111A", "Port Escape Seq.  Ctrl-", 23, 'S', 1, 0, 0, "EscSeq", nullptr, "111A", "port->configuration->port-setting->discon_seq", "x", nullptr, 1, 1, kPort},
    {"111E", "Multiple Connection", 23, 'L', 1, 0, 0, "PortMultiConn", nullptr, "111E", "port->configuration->port-setting->multiple_conn", "0", "enldbll", 1, 1, kPort},
    {"1121", "Baud Rate", 23, 'L', 1, 0, 0, "BaudRate", nullptr, "1121", "port->configuration->serial-parameter->baudrate", "12", "consspeedl", 1, 6, kPort},
    {"112C", "Forward Delimiter", 23, 'L', 1, 0, 0, nullptr, nullptr, "112C", "port->configuration->serial-parameter->delimiter_opt", "0", "enldbll", 1, 1, kPort},
    {"1135", "Log buffer size", 23, 'N', 1, 0, 0, "LogBufferSize", nullptr, "1135", "port->configuration->port-logging->lognuf_size", "50", nullptr, 3, 3, kPort},
    {"1151", "Authentication Type", 23, 'L', 1, 0, 0, "AuthenticationType", "AuthChange", "1151", "port->configuration->authorization->auth_type", "1", "authtypel", 2, 2, kPort},
    {"115B", "Secret", 23, 'S', 1, 0, 0, "AuthSecret", nullptr, "115B", "port->configuration->authorization->secret", "", nullptr, 150, 150, kPort},
    {"1166", "Disconnect Notification Addr", 28, 'S', 1, 0, 0, "LoginTrapAddr", nullptr, "1166", "port->configuration->snmp-trap->disconnect-recp", "0", nullptr, 150, 150, kPort},
    {"1167", "Connect SNMP Notification", 28, 'L', 1, 0, 0, "ConnectTrap", nullptr, "1167", "port->configuration->snmp-trap->connect", "", "enldbll", 1, 1, kPort},
    {"311", "Unit Name", 23, 'S', 0, 0, 0, "UnitName", nullptr, "311", "system->unit->name", "Quorlan Secure", nullptr, 50, 50, kSys},
    {"321", "CLI Authentication Type", 23, 'L', 0, 0, 0, "AuthenticationType", "AuthChange", "321", "system->cli->authorization->auth_type", "0", "cliauthtypel", 2, 2, kSys},
    {"32D", "Enable Telnet", 23, 'L', 0, 0, 0, "EnableTelnet", nullptr, "32D", "system->cli->authorization->enable_telnet", "0", "enldbll", 1, 1, kSys},
    {"342", "Update Firmware", 25, 6, 0, 0, 0, "UpdateFware", nullptr, "342", "0", "0", nullptr, 1, 1, kSys},
    {"421", "Group User List", 24, 8, 0, 0, 0, nullptr, nullptr, "421", "system->group*->groupname", nullptr, nullptr, 150, 150, kSys},
    {"4211", "Group Name", 24, 'S', 0, 0, 0, nullptr, nullptr, "421", "system->group*->groupname", nullptr, nullptr, 150, 150, kSys},
    {"42111", "Group User", 24, 8, 0, 1, 0, nullptr, nullptr, "42111", "system->group*->user*->username", nullptr, nullptr, 150, 150, kSys},
    {"421111", "User Name", 24, 'S', 0, 2, 0, nullptr, nullptr, "42111", "system->group*->user*->username", nullptr, nullptr, 150, 150, kSys},
    {"3131", "Enable NTP", 22, 'L', 0, 0, 0, "EnableNTP", nullptr, "3131", "system->datetime->ntp_enable", "0", "enldbll", 1, 1, kSys},
    {"3134", "NTP Server", 22, 'S', 0, 0, 3, "NtpServer", nullptr, "3134", "system->datetime->ntp_server", nullptr, nullptr, 150, 150, kSys},
    {"3137", "UTC Offset", 22, '3', 0, 0, 6, "UTCOffset", nullptr, "3137", "system->datetime->utc_offset", "-5:00", nullptr, 6, 6, kSys},
    {"313A", "Start Date", 22, '1', 0, 0, 9, "DayLightStartDate", nullptr, "313A", "system->datetime->day_light_start_date", "10/01", nullptr, 16, 16, kSys},
    {"313D", "End Time", 22, '2', 0, 0, 12, "DayLightEndTime", nullptr, "313D", "system->datetime->day_light_end_time", "02:00", nullptr, 16, 16, kSys},
    {"313E", "Daylight UTC Offset", 22, '3', 0, 0, 13, "DayLoghtUTCOffset", nullptr, "313E", "system->datetime->day_light_utc", "-4:00", nullptr, 6, 6, kSys},
    {"3144", "View Log", 23, 6, 0, 0, 0, "SysLogView", nullptr, "3144", "0", "0", nullptr, 1, 1, kSys},
    {"3152", "Path(Dir/IP Address )", 23, 'S', 0, 0, 0, "SysLogPath", nullptr, "3152", "system->syslog-ng->path", "", nullptr, 150, 150, kSys},
    {"323", "Authentication Server1", 23, 'S', 0, 0, 0, "AuthServer1", nullptr, "323", "system->cli->authorization->auth_server1", "", nullptr, 150, 150, kNet},
    {"2118", "Default Gateway Selection", 26, 'L', 0, 0, 0, "Int1IPv4DefGwaySel", nullptr, "2118", "network->interface1->ipv4->gtw_mode", "0", "gtwsel", 1, 1, kNet},
    {"2124", "Enable 6to4 Tunnel", 22, 'L', 0, 0, 0, "Int16to4Tunnel", "Int16To4Change", "2124", "network->interface1->ipv6->6to4_enable", "0", "enldbll", 1, 1, kNet},
    {"2131", "Ethernet Mode", 22, 'L', 0, 0, 0, "Int1Ethermode", nullptr, "2131", "network->interface1->ether_mode", "0", "ethmodel", 1, 1, kNet},
    {"2212", "IP Address", 22, 'A', 0, 0, 0, "Int2IPv4IpAddr", nullptr, "2212", "network->interface2->ipv4->ipaddr", "192.168.1.99", nullptr, 15, 15, kNet},
    {"2222", "IP Address", 22, 'S', 0, 0, 0, "Int2IPv6Address", nullptr, "2222", "network->interface2->ipv6->ipaddr", "", nullptr, 42, 42, kNet},
    {"2231", "Ethernet Mode", 28, 'L', 0, 0, 0, "Int2Ethermode", nullptr, "2231", "network->interface2->ether_mode", "0", "ethmodel", 1, 1, kNet},
    {"2232", "TCP Keepalive Time(sec)", 28, 'N', 0, 0, 0, nullptr, nullptr, "2232", "network->interface2->tcp_keepalive_time", "120", nullptr, 4, 4, kNet},
    {"251A", "Authentication Service", 28, 'S', 0, 0, 0, "AuthService", nullptr, "251A", "network->server->web->authorization->auth_service", "", nullptr, 150, 150, kNet},
    {"251G", "HTTP Enable", 28, 'L', 0, 0, 0, "WebHTTPEnable", nullptr, "251G", "network->server->web->http_enable", "1", "enldbll", 1, 1, kNet},
    {"2513", "Authentication Type", 28, 'L', 0, 0, 0, "AuthenticationType", "AuthChange", "2513", "network->server->web->authorization->auth_type", "0", "webauthtypel", 2, 2, kNet},
    {"2523", "SMTP Server Mode", 23, 'L', 0, 0, 0, "SmtpMode", "SmtpModeChange", "2523", "network->server->smtp->mode", "0", "smtpmodel", 1, 1, kNet},
    {"2526", "Password", 23, 'P', 0, 0, 0, "SmtpPasswd", nullptr, "2526", "network->server->smtp->passwd", nullptr, nullptr, 150, 150, kNet},
    {"2531", "SNMP Enable", 23, 'L', 0, 0, 0, "SnmpEable", nullptr, "2531", "network->server->snmp->enable", "0", "enldbll", 1, 1, kNet},
    {"2539", "Service Number", 23, 'S', 0, 0, 0, "SnmpService", nullptr, "2539", "network->server->snmp->service", "0", nullptr, 3, 3, kNet},
    {"2541", "NFS Server name/IP", 23, 'A', 0, 0, 0, "NFSServerName", nullptr, "2541", "network->server->nfs->primary_server", "", nullptr, 15, 15, kNet},
    {"2552", "Samba Server NAme", 23, 'A', 0, 0, 0, nullptr, nullptr, "2552", "network->server->samba->server", nullptr, nullptr, 150, 150, kNet},
    {"2555", "Password", 23, 'P', 0, 0, 0, nullptr, nullptr, "2555", "network->server->samba_pwd", nullptr, nullptr, 150, 150, kNet},
    {"2557", "SSH Port", 23, 'N', 0, 0, 0, "SshPort", nullptr, "2557", "network->server->sshd->port", "22", nullptr, 5, 5, kNet},
    {"61", "User Logged List", 33, 6, 0, 0, 0, nullptr, nullptr, "61", "0", "0", nullptr, 1, 1, nullptr},
    {"63", "System Information", 30, 6, 0, 0, 0, nullptr, nullptr, "63", "0", "0", nullptr, 1, 1, nullptr},
    {"312", "Root Password", 22, 'P', 0, 0, 0, "AdminPassword", nullptr, "312", nullptr, kBuild, nullptr, 50, 50, nullptr},
    {"3132", "Date", 22, 'D', 0, 0, 1, "UnitDate", nullptr, "3132", "system->datetime->date", "01/01/00", nullptr, 16, 16, nullptr},
    {"3133", "Time", 22, 'T', 0, 0, 2, "UnitTime", nullptr, "3133", "system->datetime->time", "10:10:0", nullptr, 16, 16, nullptr},
    {"4111", "User Name", 23, 'S', 0, 0, 0, "SysUserName", nullptr, "4111", nullptr, nullptr, nullptr, 150, 150, nullptr},
    {"4112", "Group", 23, 'L', 1, 0, 0, "SysGroup", nullptr, "4112", nullptr, nullptr, "sysgroupl", 1, 1, nullptr},
    {"4113", "Shell", 23, 'L', 2, 0, 0, "SysShell", nullptr, "4113", nullptr, nullptr, "sysshelll", 1, 1, nullptr},
    {"4114", "Password", 23, 'P', 3, 0, 0, "SysUserPassword", nullptr, "4114", nullptr, nullptr, nullptr, 150, 150, nullptr},
};
// clang-format on

TEST(Catalogue, Samples) {
  for (const Sample& s : kSamples) {
    // The rows share the same checks, so the trace is what names the failing record in the
    // message.
    SCOPED_TRACE(std::string("menulist") + s.id);
    const MenuItem* m = schema::menu_by_id(s.id);
    // Stops the whole test, not just this row, because the lines below read through the pointer.
    ASSERT_NE(m, nullptr);
    // A null title is passed on as null, since trimmed would turn it into an empty text. The
    // temporary string behind c_str() lives until the full expression ends, and text() has copied
    // it by then.
    EXPECT_EQ(text(m->title ? trimmed(m->title).c_str() : nullptr), text(s.title));
    // Checks the padding that the trimmed comparison above cannot see. A title that is one blank
    // short passes there and fails here.
    EXPECT_EQ(m->title ? std::strlen(m->title) : 0u, static_cast<size_t>(s.width));
    EXPECT_EQ(m->kind, s.kind);
    EXPECT_EQ(m->scope, s.scope);
    EXPECT_EQ(m->level, s.level);
    EXPECT_EQ(m->item_no, s.item_no);
    EXPECT_EQ(text(m->field_name), text(s.field));
    EXPECT_EQ(text(m->handler), text(s.handler));
    // An entry with a handler must name its event, and an entry without one must name none. A
    // record with only half of the pair fails.
    EXPECT_EQ(text(m->event), text(s.handler ? "onchange" : nullptr));
    // Plain menu nodes have no setting behind them. Going on would dereference null, so the row
    // ends once the missing ParamDef is confirmed.
    if (!s.param) {
      EXPECT_EQ(m->param, nullptr);
      continue;
    }
    // Looked up by the param column and not by the entry's own id, because some entries borrow the
    // setting of another.
    const schema::Setting* setting = schema::setting_by_id(s.param);
    ASSERT_NE(setting, nullptr) << "paralist" << s.param;
    // Compares addresses: a separate ParamDef with equal contents would fail. It has to be an
    // ASSERT, since the lines below dereference the pointer.
    ASSERT_EQ(m->param, setting->param) << "points to paralist" << s.param;
    const ParamDef& p = *m->param;
    EXPECT_EQ(text(p.key), text(s.key));
    // Pointer comparison on purpose. Only the row marked with kBuild skips this check, and the
    // next test covers its default.
    if (s.def != kBuild) {
      EXPECT_EQ(text(p.default_value), text(s.def));
    }
    // Both sides pass through text(), so a setting without a list matches a null column as (null).
    EXPECT_EQ(text(schema::option_list_name(p.options)), text(s.options));
    EXPECT_EQ(p.size, s.size);
    EXPECT_EQ(p.max_len, s.max_len);
    EXPECT_EQ(text(p.file), text(s.file));
  }
}

TEST(Catalogue, RootPasswordDefaultIsTheBuildSetting) {
  const char* def = schema::setting_by_id("312")->param->default_value;
  // An empty build setting must leave a null pointer in the record and not an empty text. Any
  // other setting must arrive unchanged.
  if (std::strlen(QUORLAN_ROOT_PASSWORD_DEFAULT) == 0)
    EXPECT_EQ(def, nullptr);
  else
    EXPECT_STREQ(def, QUORLAN_ROOT_PASSWORD_DEFAULT);
}

TEST(Catalogue, SharedAndMissingRecords) {
  // Two ParamDefs serve two entries each, 141 serves the sensor list.
  EXPECT_EQ(menulist4211.param, &paralist421);
  // Checks identity by address. The list entry 421 and the field entry 4211 inside it describe one
  // stored value, so a change to the ParamDef reaches both.
  EXPECT_EQ(menulist421.param, &paralist421);
  EXPECT_EQ(menulist421111.param, &paralist42111);
  EXPECT_EQ(menulist42111.param, &paralist42111);
  EXPECT_EQ(menulist12l.param, &paralist141);
  // 1129 has no entry and shares its key with 112C.
  EXPECT_EQ(schema::menu_by_id("1129"), nullptr);
  // Two settings with one key name the same stored line. Lookup by key has to choose between them,
  // which ValuePlaces checks.
  EXPECT_STREQ(paralist1129.key, paralist112C.key);
  // Some of these entries have no setting and others use one with a different id. A lookup by the
  // entry's id must therefore find nothing, and code that wants the setting has to follow the
  // entry's param pointer.
  for (const char* id : {"4211", "421111", "12l", "port", "1"})
    EXPECT_EQ(schema::setting_by_id(id), nullptr) << "no paralist" << id;
  // The reverse case: setting 141 exists, but it is reached through entry 12l and has no entry
  // under its own id.
  EXPECT_EQ(schema::menu_by_id("141"), nullptr);
  // Propagation and notification reach the records by these names.
  EXPECT_STREQ(menulist1116.param->key, "port->configuration->port-setting->tcp_port_no");
  EXPECT_STREQ(menulist2521.param->key, "network->server->smtp->primary_server");
  EXPECT_STREQ(menulist2528.param->key, "network->server->smtp->ssltls");
  // Ties the named constant to the number 4 that the sample row for 118111 spells out.
  EXPECT_EQ(menulist118111.scope, QUORLAN_SCOPE_PORT_LIST);
}

// Every exported name of the export list the build makes from the
// catalogue, and nothing else, is a record.
TEST(Catalogue, ExportListNamesEveryRecord) {
  std::ifstream in(QUORLAN_BINARY_DIR "/generated/exports-schema.txt");
  ASSERT_TRUE(in) << "generated/exports-schema.txt";
  std::set<std::string> listed, records;
  // Blank lines and lines starting with # are not names. Everything else goes in as it stands, so
  // a stray blank at a line's end would make the name differ.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listed.insert(line);
  // Option lists are exported under their bare names, while settings and menu entries get a
  // prefix. The prefix keeps setting 1121 and menu entry 1121 apart in the one set.
  for (const auto& l : schema::option_lists()) records.insert(std::string(l.name));
  for (const auto& s : schema::settings()) records.insert("paralist" + std::string(s.id));
  for (const auto& m : schema::menus()) records.insert("menulist" + std::string(m.id));
  // A set drops duplicates, so two records with the same name would leave fewer than 243 + 196 +
  // 33 = 472 names.
  EXPECT_EQ(records.size(), 243u + 196u + 33u) << "ids are unique";
  // Equality works both ways: it fails for a record missing from the export list and for a listed
  // name that has no record.
  EXPECT_EQ(listed, records);
}

// The order of the texts is part of what is checked, because a stored code is the position in the
// list, counted from 0.
struct ListTexts {
  const char* name;
  const char* texts;  // joined by "|"
};

// Position and text need not agree: in onezerol code 0 shows "1", and in stopbitl code 1 shows
// "2". The three long authentication lists differ in their start: authtypel begins with "none", so
// "LDAP Down Local" is 17 there and 16 in the other two. Inserting a text anywhere but at the end
// changes the meaning of codes already stored in files.
const ListTexts kLists[] = {
    {"authtypel",
     "none|local|Radius|Radius or local|local or Radius|Radius Down Local|TacacsPlus|"
     "TacacsPlus or local|local or TacacsPlus|TacacsPlus Down Local|Kerberos|"
     "Kerberos or local|local or Kerberos|Kerberos Down Local|LDAP|LDAP or local|"
     "local or LDAP|LDAP Down Local"},
    {"cliauthtypel",
     "local|Radius|Radius or local|local or Radius|Radius Down Local|TacacsPlus|"
     "TacacsPlus or local|local or TacacsPlus|TacacsPlus Down Local|Kerberos|"
     "Kerberos or local|local or Kerberos|Kerberos Down Local|LDAP|"
     "LDAP or local|local or LDAP|LDAP Down Local"},
    {"webauthtypel",
     "local|Radius|Radius or local|local or Radius|Radius Down Local|TacacsPlus|"
     "TacacsPlus or local|local or TacacsPlus|TacacsPlus Down Local|Kerberos|"
     "Kerberos or local|local or Kerberos|Kerberos Down Local|LDAP|"
     "LDAP or local|local or LDAP|LDAP Down Local"},
    {"sensorauthtypel", "none|local"},
    {"protocoll", "telnet|ssh|raw tcp"},
    {"consspeedl",
     "0|50|75|110|134|150|200|300|600|1200|1800|2400|4800|9600|19200|38400|57600|"
     "115200"},
    {"datasizel", "5|6|7|8"},
    {"stopbitl", "1|2"},
    {"parityl", "None|Odd|Even"},
    {"flowl", "None|Hard|Soft"},
    {"onezerol", "1|0"},
    {"snifmodel", "in|out|i/o"},
    {"facilityl", "0|1|2|3|4|5|6|7"},
    {"mulsesl", "no|yes|RW_session|sniff_session"},
    {"dbmodel", "cir|lin"},
    {"ifmodel", "Obtain IP Address Automatically|Static IP Address|Disable"},
    {"gtwsel", "eth0|eth1"},
    {"enldbll", "Disable|Enable"},
    {"rwl", "Read Only|Read Write"},
    {"yesnol", "no|yes"},
    {"porttypel", "Host|User|Dial In User"},
    {"dnsmodel", "Manual"},
    {"ip6model", "Automatic Config|DHCPv6|Manual|Disable"},
    {"ethmodel",
     "Auto Negotiation|100 BaseT Full Duplex|100 BaseT Half Duplex|"
     "10 BaseT Full Duplex|10 BaseT Half Duplex"},
    {"smtpmodel", "SMTP Without Authentication|SMTP With Authentication"},
    {"syslogfacl", "Local0"},
    {"portsyslogfacl", "Local1|Local2|Local3|Local4|Local5|Local6"},
    {"dtroptionl", "High|Low"},
    {"portloglocl", "System Memory"},
    {"sysloglocl", "System Memory"},
    {"sysgroupl", "Admin|User"},
    {"sysshelll", "Command Line|Config Menu|Zazi Zazuvir Menu"},
    {"syslogdestl", "File|TCP|UDP"},
};

TEST(Catalogue, OptionListTexts) {
  // Collects the names that were checked, for the comparison of totals after the loop.
  std::set<std::string> seen;
  for (const ListTexts& want : kLists) {
    SCOPED_TRACE(want.name);
    // Stays null if no exported list has the wanted name. The ASSERT after the search then ends
    // the test before the pointer is used.
    const OptionList* list = nullptr;
    for (const auto& l : schema::option_lists())
      if (l.name == want.name) list = l.list;
    ASSERT_NE(list, nullptr);
    std::string joined;
    // Joins exactly count items, so a count that is too small drops the last text and shows as a
    // difference. A list with a single item gets no bar.
    for (int i = 0; i < list->count; ++i) {
      if (i) joined += '|';
      joined += list->items[i];
    }
    EXPECT_EQ(joined, want.texts);
    seen.insert(want.name);
  }
  // The loop proves that each list in the table is exported. The equal totals add the other
  // direction, so a newly exported list needs a row in the table.
  EXPECT_EQ(seen.size(), schema::option_lists().size());
}

// A stored code used as an index into the list gives the option text.
TEST(Catalogue, CodesShowTheirTexts) {
  // The reference keeps each case on the exported record itself and avoids a copy of it.
  struct Case {
    const ParamDef& param;
    long code;
    const char* text;
  } cases[] = {
      {paralist1121, 12, "4800"},  // the baud-rate default
      {paralist1121, 13, "9600"},
      {paralist1151, 0, "none"},  // the port list has "none" ...
      {paralist321, 0, "local"},  // ... the command-line and web lists do not
      {paralist2513, 0, "local"},
      {paralist2513, 16, "LDAP Down Local"},
      {paralist1151, 17, "LDAP Down Local"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(schema::option_text(c.param, c.code), c.text) << c.param.key << " " << c.code;
  // The baud-rate list has 18 texts, codes 0 to 17, so 18 is the first code past the end. Codes
  // outside the list give null and not a neighbouring text.
  EXPECT_EQ(schema::option_text(paralist1121, 18), nullptr);
  EXPECT_EQ(schema::option_text(paralist1121, -1), nullptr);
  // Without an option list there is no text for any code, not even for 0.
  EXPECT_EQ(schema::option_text(paralist1111, 0), nullptr) << "not a list setting";
}

// The factory port, network and unit settings, as the stored files get them.
TEST(Catalogue, FactoryDefaults) {
  // Renders a default as its stored code followed by the text that code stands for: "12" for the
  // baud rate becomes "12 4800". Settings without a list show the bare value.
  auto shown = [](const ParamDef& p) {
    std::string v = p.default_value ? p.default_value : "(none)";
    // The default is stored as text and must be turned into a number before it can serve as an
    // index. If the code lies outside the list, option_text gives null and only the code is shown.
    if (const char* t = p.options ? schema::option_text(p, std::atol(v.c_str())) : nullptr)
      v += std::string(" ") + t;
    return v;
  };
  // Read a pair such as "1 6" as code 1 showing the text 6, and "0 1" as code 0 showing the text
  // 1. The number in front is what a stored file holds; the second part is there only for display.
  const std::pair<const ParamDef*, const char*> want[] = {
      {&paralist1111, "port"},
      {&paralist1112, "1 Enable"},
      {&paralist1113, "0 Host"},
      {&paralist1117, "0 telnet"},
      {&paralist1118, "15"},
      {&paralist1119, "1 Enable"},
      {&paralist111A, "x"},
      {&paralist1121, "12 4800"},
      {&paralist1122, "1 6"},
      {&paralist1123, "0 1"},
      {&paralist1124, "0 None"},
      {&paralist1125, "0 None"},
      {&paralist1151, "1 local"},
      {&paralist2112, "192.168.1.99"},
      {&paralist2212, "192.168.1.99"},
      {&paralist2113, "255.255.255.0"},
      {&paralist2213, "255.255.255.0"},
      {&paralist2114, "192.168.1.1"},
      {&paralist2214, "192.168.1.1"},
      {&paralist2514, "80"},
      {&paralist2515, "82"},
      {&paralist2556, "1 Enable"},
      {&paralist2557, "22"},
      {&paralist2527, "25"},
      {&paralist311, "Quorlan Secure"},
  };
  // The binding named text hides the helper function text() inside this loop.
  for (const auto& [param, text] : want) EXPECT_EQ(shown(*param), text) << param->key;
}

TEST(Catalogue, ValuePlaces) {
  // The root is a build setting, so expected paths are built from it and stay right in any build
  // tree.
  const std::string root = QUORLAN_CNF_ROOT;
  // The last argument is the port number, which goes between the stem and the ending: /ports/port
  // with 3 gives /ports/port3.cnf.
  EXPECT_EQ(schema::value_file(root, paralist1121, 3), root + "/ports/port3.cnf");
  EXPECT_EQ(schema::value_file(root, paralist141, 1), root + "/ports/sensor1.cnf");
  // Settings for the whole unit live in one file, so the number 3 leaves no trace in the path.
  EXPECT_EQ(schema::value_file(root, paralist311, 3), root + "/system/sys.cnf");
  EXPECT_EQ(schema::value_file(root, paralist323, 0), root + "/network/ipconf.cnf");
  EXPECT_EQ(schema::value_file(root, paralist3132, 0), "") << "the date lives in no .cnf file";
  // Lookups by key path: a shared key gives the setting with an entry.
  EXPECT_EQ(schema::setting_by_key(paralist1129.key)->param, &paralist112C);
  EXPECT_EQ(schema::setting_by_key("system->unit->name")->param, &paralist311);
  // Only a full key path matches. A leading part of one, even if it ends at an arrow, finds
  // nothing.
  EXPECT_EQ(schema::setting_by_key("system->unit"), nullptr);
}

}  // namespace

// Copying settings between port files, the per-port access lists and the
// TCP port numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conf/cnf_file.h"
#include "quorlan/conf.h"
#include "testbed/util.h"

namespace {

// Moves settings between port files under one root and checks what the files then hold: copies by
// category, merged or replaced access lists, single additions and removals, and TCP port
// numbering. A test typically writes its starting files, makes the call and compares single
// values, whole lists or the full text. The helpers name a port's file, fill it from the keys of
// the menu items and read entries back. All state sits on disk at fixed paths, so a test depends
// on what those files hold when it starts.
const std::string kRoot = "/tmp/cnf/.cnf";
const char* const kRootC = "/tmp/cnf/.cnf";

std::string port_file(int n) { return kRoot + "/ports/port" + std::to_string(n) + ".cnf"; }

// The stored text, whatever its length: the tags below are longer than
// many settings may hold, which read_conf would refuse.
std::string value(int port, const std::string& key) {
  // A key without a value and a key with an empty value both come back as "". Where the difference
  // matters, compare the file's whole text instead.
  return quorlan::conf::read_value(port_file(port), key).value_or("");
}

// Every setting of a port file, by group as the menus arrange them.
struct Group {
  // The number given to copy_port_settings as its first argument. 99 lies outside the range the
  // test tries, so that group is expected to stay "dst" in every round.
  int category;
  std::vector<const MenuItem*> items;
};
const std::vector<Group>& groups() {
  static const std::vector<Group> g = {
      {99,  // never copied
       {&menulist1111, &menulist1112, &menulist1114, &menulist1115, &menulist1116, &menulist112A,
        &menulist112B, &menulist112C}},
      {0,
       {&menulist1113, &menulist1117, &menulist1118, &menulist1119, &menulist111A, &menulist111B,
        &menulist111C, &menulist111D, &menulist111E}},
      {1,
       {&menulist1121, &menulist1122, &menulist1123, &menulist1124, &menulist1125, &menulist1126,
        &menulist1128, &menulist1127}},
      {2,
       {&menulist1131, &menulist1132, &menulist1133, &menulist1134, &menulist1135, &menulist1136,
        &menulist1137}},
      {3, {&menulist1141, &menulist1142, &menulist1143}},
      {4,
       {&menulist1151, &menulist1152, &menulist1153, &menulist1154, &menulist1155, &menulist1156,
        &menulist1157, &menulist1158, &menulist1159, &menulist115A, &menulist115B}},
      {5,
       {&menulist1161, &menulist1162, &menulist1163, &menulist1164, &menulist1165, &menulist1166,
        &menulist1167, &menulist1168}},
  };
  return g;
}

// A port file holding every setting as `tag` + its key.
void fill_port(int port, const std::string& tag) {
  // Every key gets the same tag, so a value read back tells which file it came from.
  std::string text;
  for (const auto& g : groups())
    for (const MenuItem* item : g.items) text += std::string(item->param->key) + "=" + tag + "\n";
  quorlan::testbed::write_file(port_file(port), text);
}

TEST(Propagate, EachCategoryCopiesItsGroupOnly) {
  // 0 to 5 each match one group. -1, 6 and 7 match none, so after those calls every key must still
  // read "dst".
  for (int category = -1; category <= 7; ++category) {
    // Both files are refilled in each round; otherwise the "src" values copied for one category
    // would still be in port 2 when the next is checked.
    fill_port(1, "src");
    fill_port(2, "dst");
    EXPECT_EQ(copy_port_settings(category, 1, 2, kRootC), 0);
    for (const auto& g : groups())
      for (const MenuItem* item : g.items)
        EXPECT_EQ(value(2, item->param->key), g.category == category ? "src" : "dst")
            << "category " << category << ": " << item->param->key;
  }
}

TEST(Propagate, MissingKeysAndFilesBecomeEmpty) {
  // Serial settings into an empty destination: visited in their order
  // (DTR before line feed suppression), interchar missing in the source.
  quorlan::testbed::write_file(port_file(1),
                               "port->configuration->serial-parameter->baudrate=9\n"
                               "port->configuration->serial-parameter->flow=2\n");
  // The whole text is compared, so port 2 must start without content. Six keys absent from the
  // source are written with an empty value, not skipped: two lines in, eight lines out.
  EXPECT_EQ(copy_port_settings(1, 1, 2, kRootC), 0);
  EXPECT_EQ(quorlan::testbed::read_file(port_file(2)),
            "port->configuration->serial-parameter->baudrate=9\n"
            "port->configuration->serial-parameter->databit=\n"
            "port->configuration->serial-parameter->stopbit=\n"
            "port->configuration->serial-parameter->parity=\n"
            "port->configuration->serial-parameter->flow=2\n"
            "port->configuration->serial-parameter->interchar=\n"
            "port->configuration->serial-parameter->dtr=\n"
            "port->configuration->serial-parameter->lf_suppress=\n");

  fill_port(2, "dst");
  // Port 9 has no file here. Its modem settings count as empty and overwrite "dst", while
  // port_name, which is no modem setting, keeps its value.
  EXPECT_EQ(copy_port_modem(port_file(9).c_str(), port_file(2).c_str()), 0);
  EXPECT_EQ(value(2, "port->configuration->modem->init"), "");
  EXPECT_EQ(value(2, "port->configuration->port-setting->port_name"), "dst");

  // A negative port number names no port: port 0's file stays as it was.
  fill_port(0, "zero");
  // The call answers 0 although nothing is copied, so only the file shows the outcome. Port 1
  // holds just two serial settings; a copy that landed in port 0 would have emptied the keys of
  // category 0.
  EXPECT_EQ(copy_port_settings(0, 1, -1, kRootC), 0);
  EXPECT_EQ(value(0, "port->configuration->port-setting->port_type"), "zero");
}

// Prefixes of numbered keys: the entry's index follows directly, as in user_name0.
const std::string kUser = "port->configuration->access_list->user_name";
const std::string kGroup = "port->configuration->access_list->group_name";

// Reads from index 0 until the first entry that is absent, so entries behind a gap do not show up
// in the result. An entry of more than 150 characters counts as absent, which keeps buf large
// enough.
std::vector<std::string> list(const MenuItem* item, int port) {
  std::vector<std::string> out;
  char buf[200];
  for (int i = 0; get_port_gruser(item, buf, port, i, kRootC) == 0; ++i) out.push_back(buf);
  return out;
}

using List = std::vector<std::string>;

TEST(AccessLists, CopyMergesOrReplaces) {
  quorlan::testbed::write_file(port_file(3),
                               kUser + "0=u1\n" + kUser + "1=u2\n" + kGroup + "0=4\n");
  quorlan::testbed::write_file(port_file(5), kUser + "0=u2\n" + kGroup + "0=7\n");
  // Category 6 merges the access lists. The destination's entries keep their places and the
  // source's new ones follow: u2 merged with u1, u2 gives u2, u1.
  EXPECT_EQ(copy_port_settings(6, 3, 5, kRootC), 0);
  EXPECT_EQ(list(&menulist118111, 5), (List{"u2", "u1"}));
  EXPECT_EQ(list(&menulist118211, 5), (List{"7", "4"}));
  EXPECT_EQ(copy_port_access(3, 5, kRootC), 0);
  EXPECT_EQ(list(&menulist118111, 5), (List{"u2", "u1"})) << "never added twice";

  // From port 0 the lists are replaced.
  quorlan::testbed::write_file(port_file(0), kUser + "0=u1\n");
  // Port 0 has no group entry, so port 5 must lose both of its groups; a merge would have left 7
  // and 4.
  EXPECT_EQ(copy_port_access(0, 5, kRootC), 0);
  EXPECT_EQ(list(&menulist118111, 5), (List{"u1"}));
  EXPECT_EQ(list(&menulist118211, 5), List{});

  // Port 0 onto itself keeps its lists.
  EXPECT_EQ(copy_port_access(0, 0, kRootC), 0);
  // Clearing the destination before the source has been read would lose u1 here, as both are the
  // same file.
  EXPECT_EQ(list(&menulist118111, 0), (List{"u1"}));
}

TEST(AccessLists, PresenceGapsAndLimits) {
  const std::string long_name(151, 'n');
  // Index 0 and 2 are usable, 1 is one character too long and 3 is empty: two different kinds of
  // gap.
  quorlan::testbed::write_file(port_file(4), kUser + "0=a\n" + kUser + "1=" + long_name + "\n" +
                                                 kUser + "2=c\n" + kUser + "3=\n");
  char buf[200];
  EXPECT_EQ(get_port_gruser(&menulist118111, buf, 4, 0, kRootC), 0);
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(get_port_gruser(&menulist118111, buf, 4, 1, kRootC), -1) << "over 150: absent";
  // A failed look-up empties the buffer; "a" from the call before must not remain in it.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(get_port_gruser(&menulist118111, buf, 4, 3, kRootC), -1) << "empty: absent";
  EXPECT_EQ(get_port_gruser(&menulist118111, buf, 34, 0, kRootC), -1);
  EXPECT_EQ(get_port_gruser(&menulist118111, buf, -1, 0, kRootC), -1);
  EXPECT_EQ(list(&menulist118111, 4), (List{"a"})) << "readers stop at the gap";

  // Additions fill the gaps, lowest first; the overlong entry is replaced.
  EXPECT_EQ(add_port_gruser(&menulist118111, "b", 4, 7, kRootC), 0);
  EXPECT_EQ(add_port_gruser(&menulist118111, "d", 4, 7, kRootC), 0);
  EXPECT_EQ(list(&menulist118111, 4), (List{"a", "b", "c", "d"}));

  std::string full;
  // Indexes 0 to 49 fill the list. "x" equals none of the entries, so the refusal below comes from
  // the lack of room and not from a duplicate.
  for (int i = 0; i < 50; ++i) full += kGroup + std::to_string(i) + "=" + std::to_string(i) + "\n";
  quorlan::testbed::write_file(port_file(6), full);
  EXPECT_EQ(add_port_gruser(&menulist118211, "x", 6, 0, kRootC), -1);
  EXPECT_EQ(quorlan::testbed::read_file(port_file(6)), full);
  // The ports directory exists by now, yet port 34 is refused and gets no file.
  EXPECT_EQ(add_port_gruser(&menulist118211, "x", 34, 0, kRootC), -1);
  EXPECT_FALSE(quorlan::testbed::exists(port_file(34)));
}

TEST(AccessLists, AdditionThatCannotBeWrittenFails) {
  // No ports directory below this root: the port file cannot be written.
  const char* const missing_root = "/tmp/cnf/no-such-root";
  EXPECT_EQ(add_port_gruser(&menulist118111, "a", 4, 0, missing_root), -1);
  EXPECT_FALSE(quorlan::testbed::exists(std::string(missing_root) + "/ports/port4.cnf"));
}

TEST(AccessLists, RemoveByScope) {
  quorlan::testbed::write_file(
      port_file(2),
      kUser + "0=a\n" + kUser + "1=b\n" + "port->configuration->port-setting->port_name=p2\n");
  quorlan::testbed::write_file(kRoot + "/system/sys.cnf", "system->unit->name=unit\nother=1\n");
  // Removing entry 0 does not renumber the rest: user b stays at index 1, as the text compared
  // below shows.
  EXPECT_EQ(remove_port_gruser(&menulist118111, nullptr, 2, 0, kRootC), 0);  // list entry
  EXPECT_EQ(remove_port_gruser(&menulist1111, nullptr, 2, 0, kRootC), 0);    // port setting
  // The item decides which file is edited: this one is removed from sys.cnf although port 2 is
  // passed.
  EXPECT_EQ(remove_port_gruser(&menulist311, nullptr, 2, 0, kRootC), 0);     // unit setting
  EXPECT_EQ(remove_port_gruser(&menulist12l, nullptr, 2, 0, kRootC), 0);     // other scope
  EXPECT_EQ(quorlan::testbed::read_file(port_file(2)), kUser + "1=b\n");
  EXPECT_EQ(quorlan::testbed::read_file(kRoot + "/system/sys.cnf"), "other=1\n");
}

TEST(TcpPorts, NumbersEveryPortOfTheBoard) {
  // The board's port count is the last number used, not the number of files: 4 gives ports 0 to 4,
  // numbered 7000 to 7004.
  quorlan::testbed::write_file("/etc/board.cnf", "board->port_no=4\n");
  quorlan::testbed::write_file(port_file(2), "port->configuration->port-setting->port_name=keep\n");
  EXPECT_EQ(set_inc_tcp_port(7000, kRootC), 0);
  for (int p = 0; p <= 4; ++p)
    EXPECT_EQ(value(p, "port->configuration->port-setting->tcp_port_no"), std::to_string(7000 + p));
  EXPECT_EQ(value(2, "port->configuration->port-setting->port_name"), "keep");
  // Needs a ports directory without files of other tests, such as port5.cnf or port6.cnf. A sixth
  // file would mean that numbering ran past the board's last port.
  EXPECT_EQ(quorlan::testbed::list_dir(kRoot + "/ports").size(), 5u);
}

}  // namespace

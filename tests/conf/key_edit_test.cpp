// One edit of a key file against the same changes made one rewrite at a
// time: any mix of sets, removals, appends of new keys and look-ups (which
// index the text after a few) gives the same bytes in one replacement.
#include "conf/key_edit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "conf/cnf_text.h"
#include "testbed/util.h"

namespace {

const std::string kDir = "/tmp/cnf/edit";
const std::string kFile = kDir + "/port1.cnf";

TEST(KeyFileEdit, ManyChangesAsOneReplacementMatchRewritesInTurn) {
  const std::string starts[] = {"", "a=1\nb=2\n", "#c\nk3=x\r\nk3=y\nno-end", "=e\n\nk1\n"};
  std::mt19937 random(7);
  for (const std::string& start : starts) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(start + " / round " + std::to_string(round));
      quorlan::testbed::make_dirs(kDir);
      quorlan::testbed::write_file(kFile, start);
      quorlan::conf::KeyFileEdit edit;
      ASSERT_EQ(edit.open(kFile.c_str(), quorlan::conf::KeyFileEdit::Missing::create),
                quorlan::conf::KeyFileEdit::Opened::ok);
      std::string expected = start;
      for (int step = 0; step < 30; ++step) {
        if (step % 10 == 9)  // enough look-ups in a row for the index
          for (int k = 0; k < 12; ++k) {
            const std::string key = "k" + std::to_string(k % 6);
            EXPECT_EQ(edit.value(key), quorlan::conf::find_value(expected, key)) << key;
          }
        const std::string key = "k" + std::to_string(random() % 6);
        const std::string value = "v" + std::to_string(random() % 100);
        switch (random() % 4) {
          case 0: {
            const std::string_view v(value);
            edit.set(key, v);
            expected = quorlan::conf::rewrite(expected, key, &v);
            break;
          }
          case 1:
            edit.remove(key);
            expected = quorlan::conf::rewrite(expected, key, nullptr);
            break;
          case 2:
            // Only for a key that no line carries.
            if (!edit.value(key)) {
              const std::string_view v(value);
              edit.append(key, v);
              expected = quorlan::conf::rewrite(expected, key, &v);
            }
            break;
          default: EXPECT_EQ(edit.value(key), quorlan::conf::find_value(expected, key)) << key;
        }
      }
      ASSERT_EQ(edit.commit(), 0);
      EXPECT_EQ(quorlan::testbed::read_file(kFile), expected);
    }
  }
}

}  // namespace

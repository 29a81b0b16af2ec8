// Debug output through the sandbox's own /dev/console (a regular file laid
// over the device in the overlaid /dev) and its own /root.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "quorlan/notify.h"
#include "testbed/util.h"

namespace {

const std::string kConsole = "/dev/console";
const std::string kTrace = "/root/serhdebug.log";

std::string console() { return quorlan::testbed::read_file(kConsole).value_or("<missing>"); }
std::string trace() { return quorlan::testbed::read_file(kTrace).value_or("<missing>"); }

// Descriptors of this process open on `path`.
int open_count(const std::string& path) {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) {
    char target[256];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<size_t>(len)) == path) ++n;
  }
  ::closedir(d);
  return n;
}

// Never opens the machine's console: replaces the device in the overlay
// with a fresh regular file.
void fresh_console() {
  ::unlink(kConsole.c_str());
  quorlan::testbed::write_file(kConsole, "", 0600);
}

class Debug : public ::testing::Test {
 protected:
  void SetUp() override { fresh_console(); }
};

TEST_F(Debug, ClassMask) {
  xprintf(-1, "always %d;", 1);
  xprintf(1, "off;");
  EXPECT_EQ(console(), "always 1;");
  EXPECT_EQ(open_count(kConsole), 0);
  fresh_console();

  EXPECT_EQ(set_xprintf(6), 0);
  xprintf(2, "two;");
  xprintf(4, "four;");
  EXPECT_EQ(open_count(kConsole), 1);
  xprintf(1, "one;");
  EXPECT_EQ(console(), "two;four;") << "no newline is added either";
  EXPECT_EQ(open_count(kConsole), 0) << "a disabled class releases the console";
  EXPECT_EQ(set_xprintf(0), 6);
}

TEST_F(Debug, ConsoleThatCannotBeOpenedIsRetried) {
  ASSERT_EQ(::unlink(kConsole.c_str()), 0);
  xprintf(-1, "lost");
  EXPECT_FALSE(quorlan::testbed::exists(kConsole)) << "the console is opened, never created";
  quorlan::testbed::write_file(kConsole, "", 0600);
  xprintf(-1, "kept");
  EXPECT_EQ(console(), "kept");
}

TEST_F(Debug, LongMessagesAreCutAt1023) {
  const std::string big(3000, 'z');
  xprintf(-1, "%s", big.c_str());
  serhxprintf("%s", big.c_str());
  EXPECT_EQ(console(), big.substr(0, 1023));
  EXPECT_EQ(trace(), big.substr(0, 1023));
  // Exactly 1023 passes whole; the next message follows it directly.
  xprintf(-1, "%s", big.substr(0, 1023).c_str());
  EXPECT_EQ(console().size(), 2046u);
}

TEST_F(Debug, TraceFileEmptiedOncePerProcess) {
  quorlan::testbed::write_file(kTrace, "left over from before", 0644);
  // A process that has not written yet, waiting for its turn.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    ::close(go[1]);
    if (::read(go[0], &c, 1) == 1) serhxprintf("child %d", 2);
    ::_exit(0);
  }
  ::close(go[0]);

  serhxprintf("first;");
  serhxprintf("second;");
  EXPECT_EQ(trace(), "first;second;");

  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(go[1]);
  EXPECT_EQ(trace(), "child 2") << "the other process's first message empties the file";
}

TEST_F(Debug, TraceFileCreatedWithoutPermissions) {
  ASSERT_FALSE(quorlan::testbed::exists(kTrace));
  serhxprintf("x");
  struct stat st {};
  ASSERT_EQ(::stat(kTrace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
  EXPECT_EQ(trace(), "x");
}

}  // namespace

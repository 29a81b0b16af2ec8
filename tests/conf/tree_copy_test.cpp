// Copying and removing trees of files on the sandbox's /tmp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "quorlan/conf.h"
#include "testbed/util.h"

namespace {

// Runs the file copy, directory creation, tree copy and tree removal on real files, links and
// mounts below one base directory. Tests build a source, make the call and inspect the result,
// mostly through lstat so that a link is not taken for its target. A tree too deep for any path is
// built and checked by two helpers that walk it through directory descriptors. The paths are
// shared between tests, so each one needs a base free of earlier leftovers.
const std::string kBase = "/tmp/tree";
const std::string kSrc = kBase + "/src";
const std::string kDst = kBase + "/dst";

// lstat does not follow links, so a link to a directory gives false. That is how the tests tell a
// copied directory from a copied link.
bool is_dir(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The target is stored as given; a relative one is resolved from the link's own directory. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

TEST(CopyFile, Cases) {
  // The length of 9 takes in the zero byte in the middle and the literal's closing one, so a copy
  // that treats the data as a C string would come out short.
  quorlan::testbed::write_file(kSrc + "/a.cnf", std::string("k=v\n\0bin", 9));
  quorlan::testbed::make_dirs(kDst);
  ::umask(022);
  EXPECT_EQ(copy_file(kSrc.c_str(), kDst.c_str(), "a.cnf"), 0);
  EXPECT_EQ(quorlan::testbed::read_file(kDst + "/a.cnf"), std::string("k=v\n\0bin", 9));
  struct stat st {};
  ASSERT_EQ(::stat((kDst + "/a.cnf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A missing source counts as success, but no empty destination file may appear.
  EXPECT_EQ(copy_file(kSrc.c_str(), kDst.c_str(), "missing"), 0);
  EXPECT_FALSE(quorlan::testbed::exists(kDst + "/missing"));
  EXPECT_EQ(quorlan::testbed::list_dir(kDst), std::vector<std::string>{"a.cnf"})
      << "nothing left behind";

  testing::internal::CaptureStdout();
  // The message goes to standard output, so capturing has to start before the call.
  EXPECT_EQ(copy_file(kSrc.c_str(), (kBase + "/nowhere").c_str(), "a.cnf"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nError writing to temporary file.");
}

TEST(CreateDir, Paths) {
  quorlan::testbed::make_dirs(kBase);
  EXPECT_EQ(createdir((kBase + "/a/b/c").c_str(), 0755), 0);
  EXPECT_TRUE(is_dir(kBase + "/a/b/c"));
  // Empty components from doubled or trailing slashes are skipped: "//d///e/" creates d and e.
  EXPECT_EQ(createdir((kBase + "//d///e/").c_str(), 0755), 0);
  EXPECT_TRUE(is_dir(kBase + "/d/e"));

  // The working directory belongs to the whole process and stays changed after this test; the
  // tests that follow use absolute paths.
  ASSERT_EQ(::chdir(kBase.c_str()), 0);
  EXPECT_EQ(createdir("rel/x", 0755), 0);
  EXPECT_TRUE(is_dir(kBase + "/rel/x"));

  quorlan::testbed::write_file(kBase + "/file", "x");
  // A regular file in the way still gives 0, so the result alone does not prove that the directory
  // exists.
  EXPECT_EQ(createdir((kBase + "/file/y/z").c_str(), 0755), 0);
  EXPECT_TRUE(is_file(kBase + "/file"));

  ::umask(0);
  EXPECT_EQ(createdir((kBase + "/m").c_str(), 0700), 0);
  struct stat st {};
  ASSERT_EQ(::stat((kBase + "/m").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CopyFilesDir, NestingAndLinks) {
  quorlan::testbed::write_file(kSrc + "/top.cnf", "t=1\n");
  quorlan::testbed::write_file(kSrc + "/sub/inner/deep.cnf", "d=1\n");
  quorlan::testbed::write_file(kBase + "/outside/o.cnf", "o=1\n");
  link(kBase + "/outside", kSrc + "/dirlink");
  link("top.cnf", kSrc + "/filelink");
  link("nowhere", kSrc + "/dangling");
  // Resolved from sub, ".." is src itself. The link made next leads there by an absolute path, so
  // both forms of cycle are covered.
  link("..", kSrc + "/sub/up");  // back to src: a cycle
  link(kSrc, kSrc + "/sub/inner/again");
  // The source's lock file is its writers' own: copied, it would replace the
  // destination's while that one is held.
  quorlan::testbed::write_file(kSrc + "/sub/.lock", "held", 0600);

  EXPECT_EQ(copy_files_dir(kSrc.c_str(), kDst.c_str()), 0);
  // Holds both when the destination has no lock file and when the copy made one of its own; only
  // the source's content is ruled out.
  EXPECT_NE(quorlan::testbed::read_file(kDst + "/sub/.lock"), "held");
  EXPECT_EQ(quorlan::testbed::read_file(kDst + "/top.cnf"), "t=1\n");
  EXPECT_EQ(quorlan::testbed::read_file(kDst + "/sub/inner/deep.cnf"), "d=1\n");
  // Links are followed when copying: the result is a real directory or file with the target's
  // content, and a dangling link is left out without an error.
  EXPECT_TRUE(is_dir(kDst + "/dirlink"));
  EXPECT_EQ(quorlan::testbed::read_file(kDst + "/dirlink/o.cnf"), "o=1\n");
  EXPECT_TRUE(is_file(kDst + "/filelink"));
  EXPECT_EQ(quorlan::testbed::read_file(kDst + "/filelink"), "t=1\n");
  EXPECT_FALSE(quorlan::testbed::exists(kDst + "/dangling"));
  EXPECT_FALSE(quorlan::testbed::exists(kDst + "/sub/up"))
      << "a directory on the path is not entered again";
  EXPECT_FALSE(quorlan::testbed::exists(kDst + "/sub/inner/again"));
}

TEST(CopyFilesDir, IntoItselfAndLongPaths) {
  // Components of 40 characters: paths far beyond 100 bytes.
  const std::string part(40, 'p');
  const std::string deep = kSrc + "/" + part + "/" + part + "/" + part;
  quorlan::testbed::write_file(deep + "/f.cnf", "f=1\n");
  // The destination lies inside the source, so the walk meets its own output. Entering it would
  // create copy/copy and so on without end.
  EXPECT_EQ(copy_files_dir(kSrc.c_str(), (kSrc + "/copy").c_str()), 0);
  const std::string copied = kSrc + "/copy/" + part + "/" + part + "/" + part + "/f.cnf";
  EXPECT_EQ(quorlan::testbed::read_file(copied), "f=1\n");
  EXPECT_FALSE(quorlan::testbed::exists(kSrc + "/copy/copy"));

  // A missing source is no error and still leaves an empty destination directory.
  EXPECT_EQ(copy_files_dir((kBase + "/missing").c_str(), kDst.c_str()), 0);
  EXPECT_TRUE(is_dir(kDst));
  EXPECT_TRUE(quorlan::testbed::list_dir(kDst).empty());
}

// A tree far deeper than any path can name, built and read back through
// directory descriptors: 120 levels of 40-character names, some 4900
// characters from top to bottom, with a file at every level.
constexpr int kLevels = 120;
const std::string kLevelName(40, 'd');

std::string level_file(int level) { return "f" + std::to_string(level) + ".cnf"; }

// Each level is made relative to its parent's descriptor, as the full path would pass Linux's
// limit of 4096 bytes. The child is opened before the parent is closed, so no more than two
// directories are open at once.
void build_deep_tree(const std::string& top) {
  quorlan::testbed::make_dirs(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 1; level <= kLevels; ++level) {
    ASSERT_EQ(::mkdirat(fd, kLevelName.c_str(), 0755), 0) << level;
    int next = ::openat(fd, kLevelName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
    int file =
        ::openat(fd, level_file(level).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << level;
    // The text names its level, so a file that ends up at the wrong depth is noticed.
    const std::string text = "level=" + std::to_string(level) + "\n";
    ASSERT_EQ(::write(file, text.data(), text.size()), ssize_t(text.size()));
    ::close(file);
  }
  ::close(fd);
}

// The levels below `top` whose file holds what build_deep_tree wrote.
int intact_levels(const std::string& top) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int level = 0;
  // Counts from the top and stops at the first level that is missing or wrong: damage at level 57
  // gives 56, even if deeper levels are intact.
  while (fd >= 0 && level < kLevels) {
    int next = ::openat(fd, kLevelName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    if (fd < 0) break;
    char buf[32] = {};
    int file = ::openat(fd, level_file(level + 1).c_str(), O_RDONLY | O_CLOEXEC);
    // One byte of the zeroed buffer stays unread, so the text is always terminated.
    ssize_t n = file >= 0 ? ::read(file, buf, sizeof buf - 1) : -1;
    if (file >= 0) ::close(file);
    if (n < 0 || std::string(buf) != "level=" + std::to_string(level + 1) + "\n") break;
    ++level;
  }
  if (fd >= 0) ::close(fd);
  return level;
}

TEST(TreeCopy, DeeperThanAnyPath) {
  build_deep_tree(kSrc);
  // Checks the source first. A failed ASSERT in the builder does not end this test, and an
  // incomplete tree would otherwise look like a copying error.
  ASSERT_EQ(intact_levels(kSrc), kLevels);
  EXPECT_EQ(copy_files_dir(kSrc.c_str(), kDst.c_str()), 0);
  EXPECT_EQ(intact_levels(kDst), kLevels) << "every level copied";

  EXPECT_EQ(remove_files_dir(kDst.c_str()), 0);
  EXPECT_FALSE(quorlan::testbed::exists(kDst));
  EXPECT_EQ(remove_files_dir(kSrc.c_str()), 0);
  EXPECT_FALSE(quorlan::testbed::exists(kSrc));
}

TEST(RemoveFilesDir, NeverFollowsLinks) {
  const std::string part(60, 'q');
  quorlan::testbed::write_file(kSrc + "/a.cnf", "a\n");
  quorlan::testbed::write_file(kSrc + "/" + part + "/" + part + "/b.cnf", "b\n");
  quorlan::testbed::write_file(kBase + "/keep/k.cnf", "k\n");
  // One link to a directory and one to a file, at different depths. Removal must delete the links
  // themselves and leave keep/k.cnf alone.
  link(kBase + "/keep", kSrc + "/dirlink");
  link(kBase + "/keep/k.cnf", kSrc + "/" + part + "/filelink");

  EXPECT_EQ(remove_files_dir(kSrc.c_str()), 0);
  EXPECT_FALSE(quorlan::testbed::exists(kSrc));
  EXPECT_EQ(quorlan::testbed::read_file(kBase + "/keep/k.cnf"), "k\n");
  // Unlike copying, removing a missing tree is reported as a failure.
  EXPECT_EQ(remove_files_dir((kBase + "/missing").c_str()), -1);
}

// A mount point cannot be unlinked, not even by root.
void busy(const std::string& path) {
  // The file must exist before it can be bound onto itself. The mount needs administrative rights,
  // and from then on unlinking the path fails with EBUSY.
  quorlan::testbed::write_file(path, "busy\n");
  ASSERT_EQ(::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << path;
}

TEST(RemoveFilesDir, EntryThatCannotBeDeleted) {
  busy(kSrc + "/busy");
  // The entry that cannot be deleted lies directly in the directory given to the call, and only
  // this case is answered with -1.
  EXPECT_EQ(remove_files_dir(kSrc.c_str()), -1);
  EXPECT_TRUE(quorlan::testbed::exists(kSrc + "/busy"));

  // Deeper down the failure stays there: the rest goes, the path to it
  // stays, and the call still answers 0.
  busy(kDst + "/sub/busy");
  quorlan::testbed::write_file(kDst + "/sub/other", "o\n");
  quorlan::testbed::write_file(kDst + "/top", "t\n");
  EXPECT_EQ(remove_files_dir(kDst.c_str()), 0);
  EXPECT_TRUE(quorlan::testbed::exists(kDst + "/sub/busy"));
  EXPECT_FALSE(quorlan::testbed::exists(kDst + "/top"));
}

}  // namespace

// The .cnf file operations on real files in the sandbox.
#include "conf/cnf_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "quorlan/conf.h"
#include "testbed/util.h"

namespace {

// Runs the configuration file calls on real files in one directory and compares return codes,
// complete contents and the messages printed to stdout. The fixture rebuilds the directory before
// each test; three tables drive reads, rewrites and field lookups through one body each. Single
// tests then put obstacles in the way, such as a directory in place of the file or a link in place
// of the lock. The last two vary how much data there is and how it arrives.
const std::string kDir = "/tmp/cnf/.cnf/ports";
const std::string kFile = kDir + "/port1.cnf";

// A missing file turns into a visible text, so a comparison fails readably instead of using an
// empty optional.
std::string content() { return quorlan::testbed::read_file(kFile).value_or("<missing>"); }

std::string read(const std::string& key, int* rc = nullptr) {
  char value[QUORLAN_CONF_VALUE_MAX];
  // read_conf is given no buffer size, so the array has the full QUORLAN_CONF_VALUE_MAX. The 'x'
  // filling makes sure that the terminator, and the empty string on failure, come from the call
  // and not from a zeroed buffer.
  std::memset(value, 'x', sizeof value);
  int r = read_conf(kFile.c_str(), key.c_str(), value);
  if (rc) *rc = r;
  return value;
}

class CnfFile : public ::testing::Test {
 protected:
  // Some tests leave a directory at kFile or a link at .lock. Removing the whole tree clears those
  // as well, which rewriting the file alone would not.
  void SetUp() override {
    quorlan::testbed::remove_tree(kDir);
    quorlan::testbed::make_dirs(kDir);
  }
};

TEST_F(CnfFile, MissingFile) {
  int rc = 0;
  EXPECT_EQ(read("a", &rc), "");
  EXPECT_EQ(rc, -1);
  // Removing a key from a missing file counts as success, while reading one gives -1 and writing
  // one creates the file.
  EXPECT_EQ(remove_conf(kFile.c_str(), "a", nullptr), 0);
  EXPECT_FALSE(quorlan::testbed::exists(kFile));
  EXPECT_EQ(quorlan::testbed::list_dir(kDir).size(), 0u)
      << "remove_conf of a missing file creates nothing";
  EXPECT_EQ(write_conf(kFile.c_str(), "a", "1"), 0);
  EXPECT_EQ(content(), "a=1\n");
}

struct ReadCase {
  const char* name;
  const char* file;
  const char* key;
  int rc;
  const char* value;
};

class CnfRead : public CnfFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CnfRead, Value) {
  const auto& c = GetParam();
  quorlan::testbed::write_file(kFile, c.file);
  int rc = 0;
  EXPECT_EQ(read(c.key, &rc), c.value);
  EXPECT_EQ(rc, c.rc);
}

// 150 characters are the longest value read_conf hands out; one more is refused with -1 and an
// empty string, not cut short.
const std::string kLong(150, 'v');
const std::string kTooLong(151, 'v');
// These are named constants because the cases keep only their c_str() pointers.
const std::string kLongFile = "k=" + kLong + "\n";
const std::string kTooLongFile = "k=" + kTooLong + "\n";

// A key matches only up to the first '=' or the line end, so "p->delimiter" passes over
// "p->delimiter_opt=1" and finds 2. The value is the rest of the line, further '=' included, but
// stops at a carriage return. A key without '=' is found with an empty value and 0, unlike a
// missing key, which gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CnfRead,
    ::testing::Values(ReadCase{"longer_key_first", "p->delimiter_opt=1\np->delimiter=2\n",
                               "p->delimiter", 0, "2"},
                      ReadCase{"prefix_not_match", "p->delimiter_opt=1\n", "p->delimiter", -1, ""},
                      ReadCase{"value_with_eq", "k=a=b=c\n", "k", 0, "a=b=c"},
                      ReadCase{"key_alone", "other=1\nk\n", "k", 0, ""},
                      ReadCase{"crlf", "a=1\r\nk=2\r\n", "k", 0, "2"},
                      ReadCase{"cr_inside", "k=ab\rcd\n", "k", 0, "ab"},
                      ReadCase{"comment_skipped", "#k=1\nk=2\n", "k", 0, "2"},
                      ReadCase{"comment_only", "#k=1\n", "k", -1, ""},
                      ReadCase{"first_of_two", "k=1\nk=2\n", "k", 0, "1"},
                      ReadCase{"no_last_lf", "a=1\nk=2", "k", 0, "2"},
                      ReadCase{"case_matters", "K=1\n", "k", -1, ""},
                      ReadCase{"spaces_belong", "k =1\n", "k", -1, ""},
                      ReadCase{"star_literal", "s->group*0->g=x\n", "s->group*->g", -1, ""},
                      ReadCase{"empty_line_no_match", "\n\nk=1\n", "k", 0, "1"},
                      ReadCase{"empty_value", "k=\n", "k", 0, ""},
                      ReadCase{"longest_value", kLongFile.c_str(), "k", 0, kLong.c_str()},
                      ReadCase{"too_long_refused", kTooLongFile.c_str(), "k", -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  const char* name;
  const char* before;
  const char* key;
  const char* value;  // null: remove_conf
  const char* after;
};

class CnfWrite : public CnfFile, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(CnfWrite, Rewrite) {
  const auto& c = GetParam();
  quorlan::testbed::write_file(kFile, c.before);
  // A null value selects remove_conf; an empty string would still be a write.
  int rc = c.value ? write_conf(kFile.c_str(), c.key, c.value)
                   : remove_conf(kFile.c_str(), c.key, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(content(), c.after);
}

// A write sets every line of the key, so "k=1, x=0, k=2" becomes "k=3, x=0, k=3" and a later read,
// which takes the first, agrees with the rest. The rewritten line ends in a plain line feed while
// untouched lines keep their CRLF. A last line without a line end gets one, even when a removal
// finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CnfWrite,
    ::testing::Values(WriteCase{"replace", "a=1\nk=2\nb=3\n", "k", "9", "a=1\nk=9\nb=3\n"},
                      WriteCase{"append", "a=1\n", "k", "9", "a=1\nk=9\n"},
                      WriteCase{"append_no_lf", "a=1", "k", "9", "a=1\nk=9\n"},
                      WriteCase{"key_alone_becomes_line", "k\n", "k", "9", "k=9\n"},
                      WriteCase{"crlf_kept_elsewhere", "a=1\r\nk=2\r\n", "k", "9", "a=1\r\nk=9\n"},
                      WriteCase{"comment_stays", "#c\nk=1\n", "k", "2", "#c\nk=2\n"},
                      WriteCase{"both_set", "k=1\nx=0\nk=2\n", "k", "3", "k=3\nx=0\nk=3\n"},
                      WriteCase{"empty_lines_kept", "a=1\n\nk=1\n", "k", "2", "a=1\n\nk=2\n"},
                      WriteCase{"remove_both", "k=1\nx=0\nk=2\n", "k", nullptr, "x=0\n"},
                      WriteCase{"remove_none_lf_added", "a=1", "k", nullptr, "a=1\n"},
                      WriteCase{"remove_keeps_comment", "#k=1\nk=2\n", "k", nullptr, "#k=1\n"},
                      WriteCase{"remove_star_literal", "g*->n=1\ng*0->n=2\n", "g*->n", nullptr,
                                "g*0->n=2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CnfFile, RewriteKeepsModeAndLeavesNoTemporary) {
  // The mode is given explicitly so that the rewrite has something to preserve; 07777 below masks
  // off the file type bits.
  quorlan::testbed::write_file(kFile, "a=1\n", 0640);
  ASSERT_EQ(write_conf(kFile.c_str(), "a", "2"), 0);
  struct stat st {};
  ASSERT_EQ(::stat(kFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(quorlan::testbed::list_dir(kDir), std::vector<std::string>{"port1.cnf"});
}

TEST_F(CnfFile, UnreadableFileReportsErrorOpening) {
  // A directory in place of the file cannot be read as one.
  quorlan::testbed::make_dirs(kFile);
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_conf(kFile.c_str(), "a", "1"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nError opening " + kFile);
}

TEST_F(CnfFile, UnwritableDirectoryReportsErrorWriting) {
  // The missing file itself would be no error, since write_conf creates one. Here its directory is
  // missing too, so the failure comes when writing and not when opening.
  const std::string file = "/tmp/cnf/missing-dir/x.cnf";
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_conf(file.c_str(), "a", "1"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nError writing to temporary file.");
}

// Something of another kind standing as the directory's lock file: the lock
// cannot be taken, which is told apart from a file that cannot be written.
TEST_F(CnfFile, LockThatCannotBeTakenHasItsOwnMessage) {
  quorlan::testbed::write_file(kFile, "a=0\n");
  // The link's target does not exist. Checking afterwards that it still does not shows that taking
  // the lock created nothing through the link.
  ASSERT_EQ(::symlink("/tmp/elsewhere", (kDir + "/.lock").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_conf(kFile.c_str(), "a", "1"), -1);
  EXPECT_EQ(remove_conf(kFile.c_str(), "a", nullptr), -1);
  // The message starts with a line break and ends without one, so two failures appear as two
  // messages joined directly.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r\nError locking " + kFile + "\r\nError locking " + kFile);
  EXPECT_EQ(content(), "a=0\n");
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/elsewhere"));

  // copy_file needs the lock of the destination directory as well, and its message carries the
  // bare name it was given, not the path.
  quorlan::testbed::write_file("/tmp/cnf/src/port1.cnf", "b=1\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(copy_file("/tmp/cnf/src", kDir.c_str(), "port1.cnf"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nError locking port1.cnf");
  EXPECT_EQ(content(), "a=0\n");
}

TEST_F(CnfFile, SizedReadNeverOverruns) {
  quorlan::testbed::write_file(kFile, "k=abcdef\n");
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // "abcdef" needs 7 bytes with its terminator. Size 6 is therefore refused with an empty string
  // and the byte behind it untouched, and size 7 just fits.
  EXPECT_EQ(quorlan::conf::read_conf_sized(kFile.c_str(), "k", buf, 6), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(buf[6], 'x');
  EXPECT_EQ(quorlan::conf::read_conf_sized(kFile.c_str(), "k", buf, 7), 0);
  EXPECT_STREQ(buf, "abcdef");
}

struct FieldCase {
  const char* name;
  const char* file;
  char sep;
  // Column and row both count from 0.
  int column, row, rc;
  const char* field;
};

class FileElement : public CnfFile, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FileElement, Field) {
  const auto& c = GetParam();
  quorlan::testbed::write_file(kFile, c.file);
  char field[QUORLAN_FIELD_MAX];
  std::memset(field, 'x', sizeof field);
  EXPECT_EQ(get_file_element(kFile.c_str(), field, c.sep, c.column, c.row), c.rc);
  EXPECT_STREQ(field, c.field);
}

constexpr const char* kStatus = "serinfo:1.0 driver\n0: uart:XR port:1\n1: uart:XR port:2\n";
constexpr const char* kStatusHash = "serinfo:1.0\n#note\n0: uart\n1: uart\n";

// "0: uart:XR port:1" splits into "0", " uart", "XR port" and "1", so column 2 is "XR port". An
// empty field before or between separators is found, with 0, but nothing after a last separator is
// a field. In "a, LF, LF, LF, b" the first two line feeds end row 0 and the third leaves row 1
// empty, hence -1. Lines starting with '#' take no row number.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileElement,
    ::testing::Values(FieldCase{"header", kStatus, ':', 0, 0, 0, "serinfo"},
                      FieldCase{"row1", kStatus, ':', 0, 1, 0, "0"},
                      FieldCase{"row2", kStatus, ':', 0, 2, 0, "1"},
                      FieldCase{"row3_missing", kStatus, ':', 0, 3, -1, ""},
                      FieldCase{"column2", kStatus, ':', 2, 1, 0, "XR port"},
                      FieldCase{"hash_not_counted", kStatusHash, ':', 0, 1, 0, "0"},
                      FieldCase{"crlf_one_end", "a\r\nb\r\n", ':', 0, 1, 0, "b"},
                      FieldCase{"two_lf_one_end", "a\n\nb\n", ':', 0, 1, 0, "b"},
                      FieldCase{"three_lf_empty_line", "a\n\n\nb\n", ':', 0, 1, -1, ""},
                      FieldCase{"leading_sep", ":x", ':', 0, 0, 0, ""},
                      FieldCase{"double_sep", "a::b", ':', 1, 0, 0, ""},
                      FieldCase{"trailing_sep", "a:", ':', 1, 0, -1, ""},
                      FieldCase{"too_few_fields", "a:b", ':', 2, 0, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A .cnf file of about `bytes` bytes whose last line is "last=<bytes>".
std::string file_of_size(size_t bytes) {
  std::string text;
  // Stopping 40 bytes short leaves room for the last line. For 100 this gives three lines of 24
  // bytes and the 9 bytes of "last=100", 81 in all.
  for (int i = 0; text.size() + 40 < bytes; ++i)
    text += "k" + std::to_string(i) + "=" + std::string(20, 'v') + "\n";
  text += "last=" + std::to_string(bytes) + "\n";
  return text;
}

// Sizes around the first read buffer (16 KiB) and past what a thread keeps
// (1 MiB): each file is read whole, and a smaller one after a larger one
// sees only its own bytes.
TEST_F(CnfFile, FilesOfAnySizeReadWhole) {
  for (size_t bytes : {size_t{0}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{70000},
                       size_t{1300000}, size_t{100}, size_t{16400}}) {
    SCOPED_TRACE(bytes);
    // Size 0 is handled apart because file_of_size would still add its last line.
    const std::string text = bytes ? file_of_size(bytes) : "";
    quorlan::testbed::write_file(kFile, text);
    int rc = 0;
    // The key stands in the final line, so it is found only if the file was read to its end.
    EXPECT_EQ(read("last", &rc), bytes ? std::to_string(bytes) : "");
    EXPECT_EQ(rc, bytes ? 0 : -1);
    ASSERT_EQ(write_conf(kFile.c_str(), "k0", "changed"), 0);
    std::string expected = text.empty() ? "k0=changed\n" : text;
    // Only the first line, k0, is swapped in the expected text; the comparison then covers the
    // rest of the file byte by byte.
    if (!text.empty()) expected.replace(0, expected.find('\n'), "k0=changed");
    EXPECT_EQ(content(), expected);
  }
}

// A file with no size of its own (a kernel status file, a pipe) is read
// until it ends, in as many pieces as it comes.
TEST_F(CnfFile, FieldOfAFileThatComesInPieces) {
  const std::string fifo = kDir + "/status";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr int kRows = 3000;  // some 40 KiB
  // Opening a pipe for writing waits for a reader, so the writer has to be a process of its own
  // while the parent reads.
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    FILE* out = std::fopen(fifo.c_str(), "w");
    for (int i = 0; out && i < kRows; ++i) {
      std::fprintf(out, "%d: uart:XR port:%d\n", i, i);
      // The extra flushes break the output into uneven pieces, so single reads can return less
      // than the whole.
      if (i % 100 == 0) std::fflush(out);
    }
    ::_exit(out && std::fclose(out) == 0 ? 0 : 1);
  }
  char field[QUORLAN_FIELD_MAX];
  // There is no header, so row and number agree, and asking for the last row, 2999, forces a read
  // through everything before it.
  EXPECT_EQ(get_file_element(fifo.c_str(), field, ':', 2, kRows - 1), 0);
  EXPECT_STREQ(field, "XR port");
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // Status 0 means the child opened the pipe and closed it without an error.
  EXPECT_EQ(status, 0);
}

}  // namespace

// The key reader and line editor on real pipes in a child process (they own
// standard input and output), and the pager with a scripted key reader.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>

#include "quorlan/sys.h"
#include "tests/serial/line_fixture.h"

namespace {

struct Edited {
  int status = -1;  // the child's exit status
  int rc = -1;
  std::string line;
  std::string echo;
  bool answered_in_time = true;  // with keep_open: done before the input ended
};

// Runs get_input in a child whose standard input holds `keys`; with
// keep_open the input stays open after them (no end of input).
Edited edit(const std::string& keys, int hidden, bool keep_open = false) {
  // Three pipes: the keys go in, the echo comes out, and the result travels apart from both so
  // that it cannot mix with the echo.
  int in[2], out[2], res[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(res), 0);
  // Output still buffered at the fork would be copied into the child and turn up in the echo.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::close(res[0]);
    // One byte more than the editor may use. It holds 'Z' as a guard, and a change there is
    // reported as "overrun".
    char buf[QUORLAN_INPUT_LINE_SIZE + 1];
    std::memset(buf, 'Z', sizeof buf);
    int rc = get_input(buf, hidden);
    // _exit does not flush stdio, so without this the echo would be lost.
    std::fflush(stdout);
    std::string r = std::to_string(rc) + ":" + std::string(buf, strnlen(buf, sizeof buf));
    if (buf[QUORLAN_INPUT_LINE_SIZE] != 'Z') r = "overrun";
    (void)!::write(res[1], r.data(), r.size());
    ::_exit(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(res[1]);
  EXPECT_EQ(::write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  Edited e;
  if (keep_open) {
    // Waits up to 3 seconds for the report. A child that dies also wakes poll(), by closing its
    // end; the missing report then shows in rc.
    pollfd p{res[0], POLLIN, 0};
    e.answered_in_time = ::poll(&p, 1, 3000) == 1;
  }
  ::close(in[1]);
  // The input is closed by now, so a child still waiting for a key sees the end of input and can
  // finish instead of blocking these reads.
  e.echo = qtest::read_all(out[0]);
  std::string r = qtest::read_all(res[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  ::close(res[0]);
  // A child killed by a signal gives 128 plus its number: SIGSEGV, 11, gives 139.
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Splits at the first colon, so "0:a:b" keeps "a:b" as the line. Without a colon, after an
  // overrun or an exit inside get_input, rc stays -1 and the line empty.
  auto colon = r.find(':');
  if (colon != std::string::npos) {
    e.rc = std::stoi(r.substr(0, colon));
    e.line = r.substr(colon + 1);
  }
  return e;
}

struct EditCase {
  const char* name;
  std::string keys;
  int hidden;
  int rc;
  std::string line, echo;
};

class LineEditor : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditor, Keys) {
  const auto& c = GetParam();
  Edited e = edit(c.keys, c.hidden);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.rc, c.rc);
  EXPECT_EQ(e.line, c.line);
  EXPECT_EQ(e.echo, c.echo);
}

const std::string k100(100, 'a');

// Echo and stored line differ on purpose: a backspace echoes "\b \b" to wipe one character, and a
// control key is stored as it is but shown as '?'. After 100 characters the line starts over, so
// the longest case, 403 keys before the return, drops 400 and keeps "ayz". The escape literal is
// split because "\x1bcd" would read as one hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditor,
    ::testing::Values(EditCase{"plain", "abc\r", 0, 0, "abc", "abc"},
                      EditCase{"backspace", "abx\bc\r", 0, 0, "abc", "abx\b \bc"},
                      EditCase{"backspace_on_empty", "\b\bx\r", 0, 0, "x", "x"},
                      EditCase{"hidden", "pw\bd\r", 1, 0, "pd", "**\b \b*"},
                      EditCase{"escape",
                               "ab\x1b"
                               "cd\r",
                               0, 1, "\x1b", "ab"},
                      EditCase{"del_is_a_key", "a\x7f\r", 0, 0, "a\x7f", "a?"},
                      EditCase{"control_echoed_as_mark", "\x01\x1f~\r", 0, 0, "\x01\x1f~", "??~"},
                      EditCase{"end_of_input_ends_line", "abc", 0, 0, "abc", "abc"},
                      EditCase{"empty_input", "", 0, 0, "", ""},
                      EditCase{"starts_over_after_100", k100 + "yz\r", 0, 0, "yz", k100 + "yz"},
                      // More keys than one read of the key reader takes: none is lost
                      // or repeated where one read ends and the next begins.
                      EditCase{"longer_than_one_read", k100 + k100 + k100 + "a" + k100 + "yz\r", 0,
                               0, "ayz", k100 + k100 + k100 + "a" + k100 + "yz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyReader, ControlCEndsTheProcess) {
  Edited e = edit("ab\x03z\r", 0);
  // The exit has to come from inside get_input, since the child's own _exit would give 0. The 'z'
  // after it is not echoed.
  EXPECT_EQ(e.status, 255);
  EXPECT_EQ(e.echo, "ab");
}

// Keys typed ahead land in the input stream's buffer together; they must be
// served from there, not waited for on the descriptor.
TEST(KeyReader, KeysTypedAheadNeedNoMoreInput) {
  Edited e = edit("ok\r", 0, /*keep_open=*/true);
  EXPECT_TRUE(e.answered_in_time);
  EXPECT_EQ(e.rc, 0);
  EXPECT_EQ(e.line, "ok");
}

// ---- pager ----

std::deque<int> keys;
// No test resets the queue, this count or the shown text; they rely on each test running in a
// process of its own.
int keys_asked = 0;
std::string shown;

int next_key(int arg) {
  EXPECT_EQ(arg, 0);
  ++keys_asked;
  // An empty queue answers -1 like a reader at its end, so a pager that asks too often stops, and
  // the count tells.
  if (keys.empty()) return -1;
  int k = keys.front();
  keys.pop_front();
  return k;
}
void show(const char* text) { shown += text; }

const std::string kPrompt = "\r\n[space] for more,[q]uit";
const std::string kWipe = "\r      \r";
// What one prompt leaves in the output once it is answered, whichever key ends it.
const std::string P = kPrompt + kWipe;

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// A pipe holding `text`, closed behind it.
int source(const std::string& text) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  // Nothing reads yet, so the text must fit in the pipe's buffer or this write blocks. The
  // longest, numbered(1, 60), is 471 bytes.
  EXPECT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(p[1]);
  return p[0];
}

struct PageCase {
  const char* name;
  std::string text;
  int page;
  std::string keys;  // '~' stands for the reader's -1
  std::string expected;
  int keys_asked;
};

class Pager : public ::testing::TestWithParam<PageCase> {};

TEST_P(Pager, Shows) {
  const auto& c = GetParam();
  // The cast keeps a byte such as 0xff at 255, apart from the -1 for the end.
  for (char k : c.keys) keys.push_back(k == '~' ? -1 : static_cast<unsigned char>(k));
  int fd = source(c.text);
  more(fd, 0, next_key, show, c.page);
  ::close(fd);
  EXPECT_EQ(shown, c.expected);
  EXPECT_EQ(keys_asked, c.keys_asked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pager,
    ::testing::Values(
        PageCase{"first_page_21_then_22", numbered(1, 60), 24, "  ",
                 numbered(1, 21) + P + numbered(22, 43) + P + numbered(44, 60), 2},
        PageCase{"page_0_means_24", numbered(1, 30), 0, " ", numbered(1, 21) + P + numbered(22, 30),
                 1},
        PageCase{"return_shows_one_more", numbered(1, 30), 24, "xy\r\rq",
                 numbered(1, 21) + P + numbered(22, 22) + P + numbered(23, 23) + P, 5},
        PageCase{"upper_q_stops", numbered(1, 30), 24, "Q", numbered(1, 21) + P, 1},
        PageCase{"end_of_keys_stops", numbered(1, 30), 24, "~", numbered(1, 21) + P, 1},
        PageCase{"short_page", numbered(1, 9), 5, "  ",
                 numbered(1, 2) + P + numbered(3, 5) + P + numbered(6, 8) + P, 3},
        PageCase{"last_line_without_end", "a\nb", 24, "", "a\nb", 0},
        PageCase{"carriage_returns", "a\rb\r\nc\n", 24, "", "a\r\nb\r\nc\n", 0},
        PageCase{"empty", "", 24, "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With a descriptor that cannot be read, not even the prompt may appear.
TEST(Pager, ReadErrorShowsNothing) {
  more(-1, 0, next_key, show, 24);
  EXPECT_EQ(shown, "");
  EXPECT_EQ(keys_asked, 0);
}

TEST(LineReader, NeverPastTheBuffer) {
  int fd = source("abcdef\nab\rX\r");
  struct Step {
    // The size counts the terminator, so 4 takes three characters. A '\r' comes out as "\r\n",
    // which no longer fits after "ab" and waits for the next call; with size 2 only the '\r' has
    // room. Sizes 1 and 0 consume nothing, as the 'X' that follows them shows, and size 0 leaves
    // even the first byte alone.
    int size, rc;
    std::string out;
  } steps[] = {{4, 1, "abc"}, {4, 1, "def"}, {4, 1, "\n"}, {4, 1, "ab"}, {4, 1, "\r\n"},
               {1, 0, ""},    {0, 0, "Q"},   {2, 1, "X"},  {2, 1, "\r"}, {4, 0, ""}};
  for (const auto& s : steps) {
    char out[16];
    std::memset(out, 'Q', sizeof out);
    EXPECT_EQ(get_a_line(fd, out, s.size), s.rc) << s.out;
    // With size 0 no terminator is written and all 16 bytes stay 'Q'; the comparison then takes
    // just the first.
    EXPECT_EQ(std::string(out, strnlen(out, sizeof out) < 16 ? strnlen(out, 16) : 1), s.out);
    // Bytes from the given size on must keep their fill, whatever the call returned.
    for (int i = s.size; i < 16; ++i) ASSERT_EQ(out[i], 'Q') << "byte " << i << " after " << s.out;
  }
  ::close(fd);
}

}  // namespace

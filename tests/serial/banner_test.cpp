// Banner expansion against a connection record, the login cleaning, the
// peer address, the process title and the signal mask.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "quorlan/serial.h"
#include "tests/support/shm_fixture.h"

namespace {

// The result is in network byte order, the order in which the record keeps its addresses.
uint32_t ip(const char* text) { return ::inet_addr(text); }

// A record as a connection carries it (no ConfigSegment needed).
std::unique_ptr<PortConnection> connection() {
  auto c = std::make_unique<PortConnection>();
  std::memset(c.get(), 0, sizeof *c);
  std::strcpy(c->login, "Pguest.ppp");
  std::strcpy(c->info_text, "rack 4");
  c->port_char = 0x100 | 'K';  // only the low byte shows
  c->port_number = 7;
  c->remote_port = 40022;
  c->host_address = ip("10.1.2.3");
  c->remote_address = ip("192.168.1.20");
  c->mask = ip("255.255.255.0");
  c->value_t = -5;
  c->value_r = 12;
  c->value_I = 300;
  c->value_T = 7;
  return c;
}

// The buffer is filled with '#' so that a missing terminator shows up in the result, and strnlen
// keeps the read inside it. A size above 1024 would let expand_format write past the buffer.
std::string expand(const std::string& format, const PortConnection& c, size_t size = 1024) {
  char out[1024];
  std::memset(out, '#', sizeof out);
  expand_format(out, size, format.c_str(), &c);
  return std::string(out, strnlen(out, sizeof out));
}

TEST(Banner, Escapes) {
  auto c = connection();
  // A '%' without a known escape behind it turns into '?', and the character after it is copied as
  // usual: "%z" gives "?z" and "a%\nb" keeps its newline. A '%' at the very end gives '?' alone.
  struct Case {
    const char* format;
    std::string expected;
  } cases[] = {
      {"Port %p", "Port 007"},
      {"%l|%L", "Pguest.ppp|guest.ppp"},  // the prefix goes, the suffix then stays
      {"[%P]", "[K]"},
      {"%H", "10.1.2.3"},
      {"%J %j", "40022 192.168.1.20"},
      {"%1.%2.%3.%4", "192.168.1.20"},
      {"%c", "rack 4"},
      {"%m", "255.255.255.0"},
      {"%t %r %I %T", "-5 12 300 7"},
      {"%g", std::to_string(::getpid())},
      {"100%%", "100%"},
      {"50%", "50?"},
      {"%z", "?z"},
      {"%%%", "%?"},
      {"a%\nb", "a?\nb"},
      {"", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(expand(k.format, *c), k.expected) << k.format;

  // This name has no prefix letter, so the suffix is what %L removes.
  std::strcpy(c->login, "guest.cslip");
  EXPECT_EQ(expand("%L", *c), "guest");
  // Three digits are the full width that zeros pad to, so 123 appears unchanged.
  c->port_number = 123;
  EXPECT_EQ(expand("%p", *c), "123");
  c->port_char = 0;
  EXPECT_EQ(expand("<%P>", *c), "<>");
}

TEST(Banner, Truncation) {
  auto c = connection();
  char out[8];
  std::memset(out, '#', sizeof out);
  expand_format(out, 0, "abc", c.get());
  EXPECT_EQ(out[0], '#') << "size 0 writes nothing";
  expand_format(out, 1, "abc", c.get());
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], '#');

  // The size counts the terminator: 5 leaves room for four characters.
  EXPECT_EQ(expand("abcdefghij", *c, 5), "abcd");
  // "ab" and the terminator leave five of the eight bytes, so the address is cut to "192.1" and
  // "xyz" is dropped.
  EXPECT_EQ(expand("ab%jxyz", *c, 8), "ab192.1") << "a replacement is cut and ends the text";
  EXPECT_EQ(expand("ab%j", *c, 3), "ab");
  EXPECT_EQ(expand("%z", *c, 2), "?");

  // One replacement holds at most 255 characters; the record's login field
  // need not be terminated.
  std::memset(c->login, 'x', sizeof c->login);
  // The dot proves that a replacement shortened by its own 255 limit does not end the text, unlike
  // one cut by the output size.
  EXPECT_EQ(expand("%l.", *c), std::string(255, 'x') + ".");
  std::memset(c->info_text, 'y', sizeof c->info_text);
  EXPECT_EQ(expand("%c", *c), std::string(sizeof c->info_text, 'y'));
}

TEST(Banner, FactsOfTheConfigSegment) {
  // Record 7 gets a speed because connection() uses port number 7, and %b looks the record up by
  // that number.
  qtest::ShmDatabase db({.ports = 8,
                         .host_name = "console-7",
                         .unit_address = ip("10.9.8.7"),
                         .fill = [](ConfigSegment& c) { c.ports[7].speed = 13; }});
  auto c = connection();
  struct Case {
    const char* format;
    std::string expected;
  } cases[] = {
      {"Port %p at %b", "Port 007 at 13"},
      {"%h", "console-7"},
      {"%i", "10.9.8.7"},
      {"%H", "10.1.2.3"},
  };
  for (const auto& k : cases) EXPECT_EQ(expand(k.format, *c), k.expected) << k.format;
  c->host_address = 0;
  EXPECT_EQ(expand("%H", *c), "10.9.8.7") << "no host address: the unit's";
  // With eight records, 99 is out of range: the escape expands to nothing, not to '?', and the
  // text goes on.
  c->port_number = 99;
  EXPECT_EQ(expand("[%b]", *c), "[]") << "no such record";
  db.cfg().host_name = 0;
  EXPECT_EQ(expand("[%h]", *c), "[]");
}

TEST(Banner, NoConfigSegmentAttached) {
  auto c = connection();
  // With a host address set, %H would not need the segment; zero forces the fallback to the unit's
  // address, which is missing too. This relies on no ShmDatabase being alive in the process.
  c->host_address = 0;
  EXPECT_EQ(expand("[%b|%h|%i|%H]", *c), "[|||]");
}

TEST(Banner, StripLogin) {
  // One end is stripped, not both: a leading type letter or '!' goes first, and a suffix is looked
  // at when there was none. So "Sguest.ppp" keeps ".ppp", and the plain name "Lan" loses its L. A
  // suffix counts at the very end, hence "guest.pppx" stays whole.
  struct Case {
    const char* login;
    const char* expected;
  } cases[] = {{"Pguest", "guest"},
               {"guest.ppp", "guest"},
               {"guest.cslip", "guest"},
               {"guest.slip", "guest"},
               {"guest.x.slip", "guest.x"},
               {"Sguest.ppp", "guest.ppp"},
               {"guest.pppx", "guest.pppx"},
               {"Cx", "x"},
               {"!root", "root"},
               {"Lan", "an"},
               {"P", ""},
               {"", ""},
               {".ppp", ""},
               {"guest.", "guest."}};
  for (const auto& k : cases) {
    char out[64];
    strip_login(out, sizeof out, k.login);
    EXPECT_STREQ(out, k.expected) << k.login;
  }
  char small[4];
  // Four bytes hold three characters and the terminator.
  strip_login(small, sizeof small, "administrator");
  EXPECT_STREQ(small, "adm");
}

TEST(Banner, Dotted) {
  EXPECT_STREQ(dotted(ip("192.168.1.20")), "192.168.1.20");
  EXPECT_STREQ(dotted(0), "0.0.0.0");
  EXPECT_STREQ(dotted(0xFFFFFFFFu), "255.255.255.255");
}

TEST(RemoteAddress, PeerOfASocket) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // The socket was bound to port 0, so the kernel chose the port; it has to be read back before
  // the client can connect.
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int server = ::accept(listener, nullptr, nullptr);
  // The server's peer is the client, so the client's own local port is the expected one. The
  // record keeps the port in host order but the address in network order.
  sockaddr_in mine{};
  len = sizeof mine;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &len);

  auto c = connection();
  set_remote_address(server, c.get());
  EXPECT_EQ(c->remote_address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(c->remote_port, ntohs(mine.sin_port));

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // None of these has an IPv4 peer: a Unix socket, a listener, standard input and a bad
  // descriptor. Each round starts from a record with an address and a port, so the zeros prove
  // that the call clears them.
  for (int fd : {pair[0], listener, 0, -1}) {
    c = connection();
    set_remote_address(fd, c.get());
    EXPECT_EQ(c->remote_address, 0u) << fd;
    EXPECT_EQ(c->remote_port, 0) << fd;
  }
  for (int fd : {pair[0], pair[1], listener, client, server}) ::close(fd);
}

// Arguments as the kernel lays them out: one after the other, and a guard
// behind them that must never be written.
struct Args {
  // Holds at most three arguments and their null entry; their texts with terminators must fit in
  // 32 bytes. argv points into this same object, so a copy would still refer to the original.
  char area[32];
  char* argv[4];
  explicit Args(std::initializer_list<const char*> args) {
    std::memset(area, '#', sizeof area);
    char* p = area;
    int i = 0;
    for (const char* a : args) {
      std::strcpy(p, a);
      argv[i++] = p;
      p += std::strlen(a) + 1;
    }
    argv[i] = nullptr;
  }
};

TEST(Title, Modes) {
  // Must run before any other title call in the process, as a vector that is passed in stays
  // remembered.
  title(2, nullptr, "never remembered");  // no vector yet: nothing happens

  Args two({"prog", "-a"});
  title(2, two.argv, "%s-%d", "port", 12345);
  // "prog" and "-a" with their terminators take 8 bytes, so "port-12345" is cut to seven
  // characters and a terminator.
  EXPECT_EQ(std::string(two.area, 8), std::string("port-12\0", 8)) << "at most 7 characters";
  EXPECT_EQ(two.area[8], '#');

  Args again({"prog", "-a"});
  title(2, again.argv, "x");
  EXPECT_STREQ(again.argv[0], "x");
  EXPECT_STREQ(again.argv[1], "") << "the second argument is left empty";

  Args first({"prog", "-a"});
  title(1, first.argv, "longer");
  EXPECT_STREQ(first.argv[0], "long");
  EXPECT_STREQ(first.argv[1], "-a") << "mode 1 blanks nothing";

  Args zero({"prog", "-abc"});
  title(0, zero.argv, "longer");
  EXPECT_STREQ(zero.argv[0], "long");
  // Mode 0 writes the title into the first argument's own four characters and blanks the second: a
  // terminator, then spaces up to its old length.
  EXPECT_EQ(std::string(zero.argv[1], 4), std::string("\0   ", 4));

  // A null vector writes through the last one passed, here zero.argv, so that array and its texts
  // must still be alive.
  title(1, nullptr, "%d", 9);  // the remembered vector
  EXPECT_STREQ(zero.argv[0], "9");
  title(7, nullptr, "other");
  EXPECT_STREQ(zero.argv[0], "9") << "unknown modes write nothing";
}

TEST(Title, OnlyArgumentsSideBySide) {
  // The second argument lives elsewhere: mode 2 must not count it as room.
  Args one({"ab"});
  char elsewhere[] = "zzzz";
  one.argv[1] = elsewhere;
  one.argv[2] = nullptr;
  title(2, one.argv, "a long title");
  // The room is "ab" alone, so two characters fit. The separate second argument is still blanked,
  // but is not used for the title.
  EXPECT_STREQ(one.argv[0], "a ");
  EXPECT_EQ(one.area[3], '#');
  EXPECT_EQ(std::string(elsewhere, 4), std::string("\0   ", 4));
}

TEST(Signals, BlockAndUnblock) {
  auto blocked = [](int sig) {
    sigset_t now;
    // With a null set, sigprocmask changes nothing and just reports the current mask.
    sigprocmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
  };
  block(SIGUSR1);
  EXPECT_TRUE(blocked(SIGUSR1));
  EXPECT_FALSE(blocked(SIGUSR2));
  // Also puts the process mask back for the tests that follow.
  unblock(SIGUSR1);
  EXPECT_FALSE(blocked(SIGUSR1));
  block(0);  // not a signal: ignored
  block(1000);
}

}  // namespace

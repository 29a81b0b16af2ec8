// The board file and the serial port count from the driver's status file.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "quorlan/conf.h"
#include "testbed/util.h"

namespace {

// Exercises get_product_type, get_serial_ports and update_product_type on the paths they really
// use, the board file in /etc and the driver's status file under /proc. status_file supplies the
// driver's side, ports makes text for it, and product reads the board file into a structure filled
// with a marker byte, so untouched bytes show. The update tests join both halves: the port count
// and eth0's address go into the board file. Mounting and adding a network link need the matching
// privileges.
const std::string kBoard = "/etc/board.cnf";
const std::string kStatus = "/proc/tty/driver/xrserial";
const std::string kCopy = "/tmp/prod_info";

// The driver's status file: a tmpfs over the driver directory of this
// process's private /proc view.
void status_file(const std::string& content) {
  // One mount serves the whole process; another would lay an empty tmpfs over the first. When the
  // mount fails, ASSERT_EQ leaves only this helper, with the flag still false, and the calling
  // test goes on.
  static bool mounted = false;
  if (!mounted) {
    ASSERT_EQ(::mount("tmpfs", "/proc/tty/driver", "tmpfs", 0, "mode=0755"), 0)
        << std::strerror(errno);
    mounted = true;
  }
  quorlan::testbed::write_file(kStatus, content);
}

// The header is row 0 and no port, so ports(2) gives three lines and a count of 2.
std::string ports(int n) {
  std::string text = "serinfo:1.0 driver revision:\n";
  for (int i = 0; i < n; ++i)
    text += std::to_string(i) + ": uart:XR16C854 port:" + std::to_string(0x100 + i) + " irq:5\n";
  return text;
}

BoardInfo product() {
  BoardInfo info;
  // 'z' is 0x7a, so an int that is never written reads 0x7a7a7a7a afterwards.
  std::memset(&info, 'z', sizeof info);
  EXPECT_EQ(get_product_type(&info), 0);
  return info;
}

TEST(Board, PortCount) {
  // Values from 1 to 64 are taken; 0, 65, -3, a word, an empty value or a missing key give 4. The
  // carriage return after 16 is not part of the number.
  const struct {
    const char* file;
    int port_no;
  } cases[] = {
      {"board->port_no=0\n", 4}, {"board->port_no=65\n", 4}, {"board->port_no=word\n", 4},
      {"board->port_no=\n", 4},  {"other=1\n", 4},           {"board->port_no=64\n", 64},
      {"board->port_no=1\n", 1}, {"board->port_no=-3\n", 4}, {"board->port_no=16\r\n", 16}};
  for (const auto& c : cases) {
    quorlan::testbed::write_file(kBoard, c.file);
    EXPECT_EQ(product().port_no, c.port_no) << c.file;
  }
  ::unlink(kBoard.c_str());
  // A missing file is no failure either: product() still expects 0, and the default of 4 applies.
  BoardInfo info = product();
  EXPECT_EQ(info.port_no, 4);
  EXPECT_STREQ(info.product_name, "") << "missing file: empty texts";
}

TEST(Board, TextFields) {
  const std::string name40(40, 'N');
  quorlan::testbed::write_file(
      kBoard, "board->product_name=" + name40 +
                  "\nboard->board_ver=V1.0\nboard->mac_address=02:1a:2b:3c:4d:5e\n");
  BoardInfo info = product();
  // The 40 characters are cut to 31 with no zero among them, so the comparison goes by length and
  // not as a C string.
  EXPECT_EQ(std::string(info.product_name, 31), name40.substr(0, 31));
  EXPECT_EQ(info.product_name[31], 'z') << "the 32nd byte is never written";
  // A short text is padded with zeros: 4 characters and 27 zeros make the 31 bytes written.
  EXPECT_EQ(std::string(info.board_ver, 31), std::string("V1.0") + std::string(27, '\0'));
  EXPECT_EQ(info.board_ver[31], 'z');
  EXPECT_STREQ(info.mac_address, "02:1a:2b:3c:4d:5e");
  EXPECT_EQ(std::string(info.firmware_ver, 31), std::string(31, '\0')) << "missing key";
  EXPECT_EQ(info.reserved4, 0x7a7a7a7a) << "the second field is left alone";
}

// Rows are counted from 1 until one has no field 0. Two line feeds in a row count as one line end,
// so a single empty line is bridged, while two empty lines leave an empty row that stops the
// count. 63 is the highest count given; 64 ports give 0.
TEST(Board, SerialPorts) {
  const struct {
    const char* name;
    std::string status;
    int count;
  } cases[] = {
      {"eight", ports(8), 8},
      {"header_alone", ports(0), 0},
      {"one_empty_line_kept", "hdr\n0: a\n\n1: b\n2: c\n", 3},
      {"two_empty_lines_end", ports(4) + "\n\n4: e\n", 4},
      {"crlf", "hdr\r\n0: a\r\n1: b\r\n", 2},
      {"sixty_three", ports(63), 63},
      {"sixty_four_is_none", ports(64), 0},
      {"empty_file", "", 0},
      // As get_file_element's 100-byte buffer reads it: a field 0 that does
      // not fit is no field.
      {"overlong_field_ends_the_count", "hdr\n0: a\n" + std::string(100, 'x') + ": b\n2: c\n", 1},
  };
  for (const auto& c : cases) {
    status_file(c.status);
    EXPECT_EQ(get_serial_ports(), c.count) << c.name;
    EXPECT_FALSE(quorlan::testbed::exists(kCopy)) << c.name << ": no copy in /tmp";
  }
  ::unlink(kStatus.c_str());
  EXPECT_EQ(get_serial_ports(), 0) << "no driver";
  EXPECT_FALSE(quorlan::testbed::exists(kCopy));
}

// Whatever stands at the old copy's path is neither counted nor touched.
TEST(Board, CopyPathNeverUsed) {
  status_file(ports(2));
  quorlan::testbed::write_file("/tmp/victim", "precious\n");
  // The link would carry a write at the old path through to the victim, so its unchanged text
  // shows that none happened.
  ASSERT_EQ(::symlink("/tmp/victim", kCopy.c_str()), 0);
  EXPECT_EQ(get_serial_ports(), 2);
  EXPECT_EQ(quorlan::testbed::read_file("/tmp/victim"), "precious\n");
  ::unlink(kCopy.c_str());

  // The planted file holds four ports and the status file two, so the result tells which one was
  // read.
  quorlan::testbed::write_file(kCopy, "planted\n0: a\n1: b\n2: c\n3: d\n");
  EXPECT_EQ(get_serial_ports(), 2) << "a planted file is not counted";
  EXPECT_EQ(quorlan::testbed::read_file(kCopy), "planted\n0: a\n1: b\n2: c\n3: d\n");
  ::unlink(kCopy.c_str());
}

TEST(Board, UpdateWithoutEth0) {
  // A count of 0 is stored as the default 4, and without an eth0 the address line is written with
  // an empty value.
  status_file(ports(0));
  ::unlink(kBoard.c_str());
  EXPECT_EQ(update_product_type(), 0);
  EXPECT_EQ(quorlan::testbed::read_file(kBoard),
            "board->port_no=4\n"
            "board->mac_address=\n"
            "board->product_name=Quorlan Secure\n"
            "board->board_ver=V1.0\n"
            "board->firmware_ver=2.13\n");
}

TEST(Board, UpdateKeepsOneLinePerKey) {
  auto r = quorlan::testbed::run({"ip", "-batch", "-"},
                                 "link add eth0 type veth peer name peer0\n"
                                 "link set eth0 address 02:1a:2b:3c:4d:5e\n"
                                 "addr add 192.0.2.10/24 dev eth0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  status_file(ports(8));
  // The port_no line is replaced where it stands, the comment and the unknown serial key stay, and
  // the three or more keys not yet present follow at the end in a fixed order.
  quorlan::testbed::write_file(kBoard, "# board\nboard->port_no=2\nboard->serial=A17\n");
  const std::string expected =
      "# board\n"
      "board->port_no=8\n"
      "board->serial=A17\n"
      "board->mac_address=02:1a:2b:3c:4d:5e\n"
      "board->product_name=Quorlan Secure\n"
      "board->board_ver=V1.0\n"
      "board->firmware_ver=2.13\n";
  // Repeating the update must give the same bytes each time; a key appended instead of replaced
  // would show on the second run.
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(update_product_type(), 0);
    ASSERT_EQ(quorlan::testbed::read_file(kBoard), expected) << "run " << i;
  }
  BoardInfo info = product();
  EXPECT_EQ(info.port_no, 8);
  EXPECT_STREQ(info.mac_address, "02:1a:2b:3c:4d:5e");
  EXPECT_STREQ(info.product_name, "Quorlan Secure");
  EXPECT_STREQ(info.firmware_ver, "2.13");
}

}  // namespace

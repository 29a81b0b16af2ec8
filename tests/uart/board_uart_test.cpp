// get_serial_ports on the 8250 driver's own status file. The library reads
// the status file of the appliance's UART driver; here the kernel's real
// /proc/tty/driver/serial is bound at that path (a tmpfs over the driver
// directory holds the mount point), so the count comes from the driver.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "conf/store_keys.h"
#include "quorlan/conf.h"
#include "testbed/util.h"

namespace {

constexpr const char* kDriverFile = "/proc/tty/driver/serial";
constexpr const char* kDriverDir = "/proc/tty/driver";
constexpr const char* kHeld = "/run/uart-status";

// The driver's file at the library's path for one scope.
class DriverFileAtLibraryPath {
 public:
  DriverFileAtLibraryPath() {
    quorlan::testbed::write_file(kHeld, "");
    mounted_ = ::mount(kDriverFile, kHeld, nullptr, MS_BIND, nullptr) == 0 &&
               ::mount("tmpfs", kDriverDir, "tmpfs", 0, "mode=0755") == 0;
    if (mounted_) {
      quorlan::testbed::write_file(quorlan::conf::kSerialStatusFile, "");
      mounted_ = ::mount(kHeld, quorlan::conf::kSerialStatusFile, nullptr, MS_BIND, nullptr) == 0;
    }
    if (!mounted_) ADD_FAILURE() << "binding the driver's file: " << std::strerror(errno);
  }
  ~DriverFileAtLibraryPath() {
    ::umount2(quorlan::conf::kSerialStatusFile, MNT_DETACH);
    ::umount2(kDriverDir, MNT_DETACH);
    ::umount2(kHeld, MNT_DETACH);
  }
  bool ok() const { return mounted_; }

 private:
  bool mounted_ = false;
};

// Port lines of the driver's file ("N: uart:16550A port:... irq:..."), read
// before anything is bound.
int driver_ports(int& uarts_16550) {
  std::ifstream in(kDriverFile);
  std::string line;
  std::getline(in, line);  // "serinfo:1.0 driver revision:"
  int n = 0;
  uarts_16550 = 0;
  static const std::regex port(R"(^\d+: uart:(\S+) port:[0-9A-F]+ irq:\d+.*)");
  std::smatch m;
  while (std::getline(in, line) && std::regex_match(line, m, port)) {
    ++n;
    if (m[1] == "16550A") ++uarts_16550;
  }
  return n;
}

TEST(BoardOnUart, CountsTheDriversPorts) {
  int uarts = 0;
  const int ports = driver_ports(uarts);
  EXPECT_EQ(ports, 4) << "the kernel's 8250 driver keeps 4 ports";
  EXPECT_EQ(uarts, 4) << "the machine has 4 16550A UARTs";
  DriverFileAtLibraryPath bound;
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(get_serial_ports(), ports);
  EXPECT_FALSE(quorlan::testbed::exists("/tmp/prod_info")) << "no copy in /tmp";

  EXPECT_EQ(update_product_type(), 0);
  BoardInfo info{};
  EXPECT_EQ(get_product_type(&info), 0);
  EXPECT_EQ(info.port_no, ports);
}

}  // namespace

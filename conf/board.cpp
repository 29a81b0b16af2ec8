// The board file: what the hardware is. update_product_type counts the
// serial ports from the UART driver's status file and records them with the
// hardware address of eth0; get_product_type reads the record back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/c_edge.h"
#include "base/io.h"
#include "base/net_interface.h"
#include "base/unique_fd.h"
#include "base/whole_file.h"
#include "conf/cnf_file.h"
#include "conf/cnf_text.h"
#include "conf/store_keys.h"
#include "quorlan/conf.h"

namespace quorlan::conf {
namespace {

// The value as atoi reads it; 0 when it is none.
int decimal(std::string_view value) {
  std::string text(value);
  long n = std::strtol(text.c_str(), nullptr, 10);
  return n > 0 && n <= kMaxPortCount ? static_cast<int>(n) : 0;
}

// The first 31 bytes of `value`, NUL-padded to 31; the last byte is left.
void fill(char (&field)[QUORLAN_BOARD_TEXT_SIZE], std::string_view value) noexcept {
  const size_t room = sizeof field - 1;
  const size_t n = value.size() < room ? value.size() : room;
  if (n) std::memcpy(field, value.data(), n);
  std::memset(field + n, 0, room - n);
}

// A private copy of the driver's status file at the fixed path. Whatever
// stands there is removed first and the copy is created exclusively, never
// through a link, so nobody else's file is read or written.
bool copy_status_file() {
  ::unlink(kSerialStatusCopy);
  base::unique_fd out(
      base::open_cloexec(kSerialStatusCopy, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (!out) return false;
  // A /proc file reports size 0: read it to its end.
  auto text = base::read_file(kSerialStatusFile);
  return text && base::write_all(out.get(), *text);
}

int count_ports() {
  int rows = 0;
  char field[QUORLAN_FIELD_MAX];
  // Row 0 is the driver's header line.
  while (rows < kMaxPortCount &&
         get_file_element_sized(kSerialStatusCopy, field, sizeof field, ':', 0, rows + 1) == 0)
    ++rows;
  return rows < kMaxPortCount ? rows : 0;
}

}  // namespace
}  // namespace quorlan::conf

using namespace quorlan;

extern "C" {

int get_product_type(BoardInfo* info) noexcept {
  if (!info) return 0;
  return base::c_edge(
      0,
      [&] {
        // One snapshot of the file, so the record never mixes two versions.
        base::WholeFile file;
        const std::string_view text = file.read(QUORLAN_BOARD_FILE) == base::ReadStatus::ok
                                          ? file.text()
                                          : std::string_view();
        auto value = [&](const char* key) {
          return conf::find_value(text, key).value_or(std::string_view());
        };
        const int ports = conf::decimal(value(conf::kBoardPortNo));
        info->port_no = ports ? ports : conf::kDefaultPortCount;
        conf::fill(info->product_name, value(conf::kBoardProductName));
        conf::fill(info->board_ver, value(conf::kBoardVersion));
        conf::fill(info->mac_address, value(conf::kBoardMac));
        conf::fill(info->firmware_ver, value(conf::kBoardFirmware));
        return 0;
      },
      [&]() noexcept { info->port_no = conf::kDefaultPortCount; });
}

int get_serial_ports(void) noexcept {
  const int ports =
      base::c_edge(0, [] { return conf::copy_status_file() ? conf::count_ports() : 0; });
  // The copy goes whatever happened; errno still tells a failure.
  const int error = errno;
  ::unlink(conf::kSerialStatusCopy);
  errno = error;
  return ports;
}

int update_product_type(void) noexcept {
  int ports = get_serial_ports();
  if (ports <= 0 || ports > conf::kMaxPortCount) ports = conf::kDefaultPortCount;
  char digits[12];
  ::itoa(ports, digits);

  // Without an eth0 the address is stored empty.
  char mac[32] = "";
  if (!base::hardware_address_text("eth0", mac)) mac[0] = '\0';
  mac[std::strcspn(mac, "\r\n")] = '\0';

  // The five keys in the order a new file lists them, in one replacement
  // of the file: a power cut leaves the old record or the new one.
  const conf::KeyValue record[] = {
      {conf::kBoardPortNo, digits},
      {conf::kBoardMac, mac},
      {conf::kBoardProductName, conf::kProductName},
      {conf::kBoardVersion, conf::kBoardVersionText},
      {conf::kBoardFirmware, conf::kFirmwareText},
  };
  conf::write_conf_values(QUORLAN_BOARD_FILE, record);
  return 0;
}

}  // extern "C"

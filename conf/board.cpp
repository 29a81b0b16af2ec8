// The board file: what the hardware is. update_product_type counts the
// serial ports from the UART driver's status file and records them with the
// hardware address of eth0; get_product_type reads the record back.

#include "conf/board.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/c_edge.h"
#include "base/net_interface.h"
#include "base/whole_file.h"
#include "conf/cnf_file.h"
#include "conf/cnf_text.h"
#include "conf/store_keys.h"
#include "quorlan/conf.h"

namespace quorlan::conf {
namespace {

// The value as atoi reads it (leading blanks, a sign, digits), when that is
// a port count; 0 otherwise. Parsed in place: no copy, no overflow.
int decimal(std::string_view value) noexcept {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    if (n <= kMaxPortCount) n = n * 10 + (value[i] - '0');
  return !negative && n > 0 && n <= kMaxPortCount ? n : 0;
}

// The first 31 bytes of `value`, NUL-padded to 31; the last byte is left.
void fill(char (&field)[QUORLAN_BOARD_TEXT_SIZE], std::string_view value) noexcept {
  const size_t room = sizeof field - 1;
  const size_t n = value.size() < room ? value.size() : room;
  if (n) std::memcpy(field, value.data(), n);
  std::memset(field + n, 0, room - n);
}

// The port lines of the driver's status file, counted in one reading of
// it. No copy is made: a copy at a fixed path in /tmp is one that any local
// user could plant, replace or remove while it is counted, and no other
// program could ever see it, since it went at once.
int count_ports() {
  base::WholeFile status;
  // A /proc file reports size 0: read it to its end.
  if (status.read(kSerialStatusFile, base::WholeFile::End::empty_read) != base::ReadStatus::ok)
    return 0;
  return count_port_lines(status.text());
}

}  // namespace

int count_port_lines(std::string_view status) noexcept {
  int rows = 0;
  // Row 0 is the driver's header line; a row counts as get_file_element
  // with a 100-byte buffer would find it: a field 0 that is there and fits.
  for (; rows < kMaxPortCount; ++rows) {
    auto field = find_field(status, ':', 0, rows + 1);
    if (!field || field->size() >= QUORLAN_FIELD_MAX) break;
  }
  return rows < kMaxPortCount ? rows : 0;
}

void read_board(std::string_view text, BoardInfo& info) noexcept {
  auto value = [&](const char* key) { return find_value(text, key).value_or(std::string_view()); };
  const int ports = decimal(value(kBoardPortNo));
  info.port_no = ports ? ports : kDefaultPortCount;
  fill(info.product_name, value(kBoardProductName));
  fill(info.board_ver, value(kBoardVersion));
  fill(info.mac_address, value(kBoardMac));
  fill(info.firmware_ver, value(kBoardFirmware));
}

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
        conf::read_board(file.read(QUORLAN_BOARD_FILE) == base::ReadStatus::ok ? file.text()
                                                                               : std::string_view(),
                         *info);
        return 0;
      },
      [&]() noexcept { info->port_no = conf::kDefaultPortCount; });
}

int get_serial_ports(void) noexcept {
  return base::c_edge(0, [] { return conf::count_ports(); });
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

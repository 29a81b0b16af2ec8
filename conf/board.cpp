// The board file: what the hardware is. update_product_type counts the
// serial ports from the UART driver's status file and records them with the
// hardware address of eth0; get_product_type reads the record back.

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

// The port lines of the driver's status file, counted in one reading of
// it. No copy is made: a copy at a fixed path in /tmp is one that any local
// user could plant, replace or remove while it is counted, and no other
// program could ever see it, since it went at once.
int count_ports() {
  base::WholeFile status;
  // A /proc file reports size 0: read it to its end.
  if (status.read(kSerialStatusFile, base::WholeFile::End::empty_read) != base::ReadStatus::ok)
    return 0;
  int rows = 0;
  // Row 0 is the driver's header line; a row counts as get_file_element
  // with a 100-byte buffer would find it: a field 0 that is there and fits.
  for (; rows < kMaxPortCount; ++rows) {
    auto field = find_field(status.text(), ':', 0, rows + 1);
    if (!field || field->size() >= QUORLAN_FIELD_MAX) break;
  }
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

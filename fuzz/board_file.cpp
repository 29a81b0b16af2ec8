// The board file and the driver's status file on arbitrary texts: the board
// file's text, a NUL byte, the status text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "conf/board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view board = input.substr(0, split);
  const std::string_view status =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  BoardInfo info;
  std::memset(&info, 'z', sizeof info);
  quorlan::conf::read_board(board, info);
  if (info.port_no < 1 || info.port_no > 64) __builtin_trap();
  if (std::memcmp(&info.reserved4, "zzzz", 4) != 0) __builtin_trap();
  for (const char* field :
       {info.product_name, info.board_ver, info.mac_address, info.firmware_ver}) {
    // 31 bytes of text NUL-padded, the 32nd never written.
    if (field[QUORLAN_BOARD_TEXT_SIZE - 1] != 'z') __builtin_trap();
    const size_t len = strnlen(field, QUORLAN_BOARD_TEXT_SIZE - 1);
    for (size_t i = len; i < QUORLAN_BOARD_TEXT_SIZE - 1; ++i)
      if (field[i] != '\0') __builtin_trap();
  }
  const int ports = quorlan::conf::count_port_lines(status);
  if (ports < 0 || ports > 63) __builtin_trap();
  return 0;
}

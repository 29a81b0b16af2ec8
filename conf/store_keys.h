// Fixed keys and paths of the store operations built on the .cnf files:
// access lists and board identity.
#pragma once

#include <cstddef>

namespace quorlan::conf {

// Access lists.
inline constexpr const char* kPortUserKey = "port->configuration->access_list->user_name";
inline constexpr const char* kPortGroupKey = "port->configuration->access_list->group_name";
// The sensor keys carry a '*' after user or group, which the port keys lack, so the pairs differ
// in form too.
inline constexpr const char* kSensorUserKey = "sensor->configuration->user*->name";
inline constexpr const char* kSensorGroupKey = "sensor->configuration->group*->name";
// Two '*' marks here, one at the group and one at the user nested under it.
inline constexpr const char* kGroupMemberKey = "system->group*->user*->username";

// Board identity.
inline constexpr const char* kBoardPortNo = "board->port_no";
inline constexpr const char* kBoardMac = "board->mac_address";
inline constexpr const char* kBoardProductName = "board->product_name";
inline constexpr const char* kBoardVersion = "board->board_ver";
inline constexpr const char* kBoardFirmware = "board->firmware_ver";
inline constexpr const char* kProductName = "Quorlan Secure";
inline constexpr const char* kBoardVersionText = "V1.0";
inline constexpr const char* kFirmwareText = "2.13";
inline constexpr const char* kSerialStatusFile = "/proc/tty/driver/xrserial";
inline constexpr int kDefaultPortCount = 4;
inline constexpr int kMaxPortCount = 64;

}  // namespace quorlan::conf

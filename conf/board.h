// The board file and the driver's status file read from texts in memory,
// for the board functions and the fuzz target.
#pragma once

#include <string_view>

#include "quorlan/conf.h"

namespace quorlan::conf {

// The record get_product_type fills, from the board file's text.
void read_board(std::string_view text, BoardInfo& info) noexcept;

// The port lines of the driver's status text, as get_serial_ports counts
// them: 1..63, or 0.
int count_port_lines(std::string_view status) noexcept;

}  // namespace quorlan::conf

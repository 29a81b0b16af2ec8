// The access lists of the port files, for the subsystem that answers who
// may use a port (auth/, which reads the caller's connection record).
#pragma once

#include <string_view>

namespace quorlan::conf {

// 0 when `user` may use port `port` (root always may), -1 otherwise or for a
// negative port. Throws std::bad_alloc.
int check_port_user(std::string_view user, int port);

// The same decision over texts already in memory: the port's (or, with
// `sensor`, a sensor's) file and the system file. Throws std::bad_alloc.
int check_user_in_texts(std::string_view user, bool sensor, std::string_view place_text,
                        std::string_view system_text);

}  // namespace quorlan::conf

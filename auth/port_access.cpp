// check_users: may the user of a connection record use its port? The
// record belongs to the shared database's family and the lists to the
// configuration files, so the question is put here, above both.
#include <cstring>
#include <string_view>

#include "base/c_edge.h"
#include "conf/access.h"
#include "quorlan/conf.h"
#include "quorlan/shm.h"

extern "C" int check_users(const PortConnection* connection) noexcept {
  if (!connection) return -1;
  return quorlan::base::c_edge(-1, [&] {
    std::string_view user(connection->login,
                          ::strnlen(connection->login, sizeof connection->login));
    return quorlan::conf::check_port_user(user, connection->port_number);
  });
}

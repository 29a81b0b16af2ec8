// Filling a caller's connection record from its port's record.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "quorlan/shm.h"
#include "shm/segment.h"
#include "shm/shm_internal.h"

namespace quorlan::shm {
namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The creator may still be writing the header while the first port program
// attaches; the flag is read under its semaphore until it shows 1.
void wait_for_attach_flag(ConfigSegment* cfg) noexcept {
  __atomic_store_n(&cfg->attach_flag, 1, __ATOMIC_SEQ_CST);
  while (shm_get_set_val(0, &cfg->attach_flag, 0, QUORLAN_SEM_ATTACH) != 1) sleep(1);
}

// Each word of the record is read once: the mask is tested and stored from
// the same copy, so it is never 0 afterwards whatever another process
// writes meanwhile.
void fill(PortConnection& conn, const PortConfig& r, const ConfigSegment& cfg) noexcept {
  std::memset(&conn, 0, sizeof conn);
  conn.login[0] = '\0';
  conn.state = 0;
  conn.port_number = load_once(r.number);
  conn.port_char = load_once(r.port_char);
  conn.remote_address = inet_addr(text_copy(&r, load_once(r.address_text)).c_str());
  conn.host_address = load_once(r.host_address);
  const uint32_t mask = load_once(r.mask);
  conn.mask = mask ? mask : kAllOnes;
  conn.value_t = load_once(r.value_t);
  conn.value_r = load_once(r.value_r);
  conn.aux_value = load_once(r.aux_value);
  conn.unit_address = load_once(cfg.unit_address);
}

}  // namespace
}  // namespace quorlan::shm

using namespace quorlan::shm;

extern "C" int con_init(int port, PortConnection* conn) noexcept {
  if (shm_init(-1) < 0) return -1;
  ConfigSegment* cfg = config();
  wait_for_attach_flag(cfg);
  if (port < 0) return port;
  const PortConfig* r = port_record(port);
  if (!conn || !r) return -1;
  fill(*conn, *r, *cfg);
  return port;
}

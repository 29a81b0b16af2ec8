// The PAM service file writers: one file per serial port, one for the web
// server, two for the command line, each replaced atomically.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "auth/auth_internal.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "quorlan/auth.h"

namespace quorlan::auth {
namespace {

constexpr char kPortFilePrefix[] = "au_port";
constexpr char kWebFile[] = "webs";
constexpr char kLoginFile[] = "login";
constexpr char kSshFile[] = "sshd";
constexpr mode_t kNewFileMode = 0666;  // less the process's umask
// A second-server buffer outside the shared heap holds the longest setting.
constexpr size_t kSettingBufferSize = 151;

// The ConfigSegment as this process has it attached, or nullptr.
const ConfigSegment* attached_segment(size_t& size) {
  void* at = quorlan_ptr(QUORLAN_CFG_ATTACH_ADDR);
  // msync fails with ENOMEM where nothing is mapped: no read can fault.
  if (::msync(at, 4096, MS_ASYNC) != 0) return nullptr;
  int id = ::shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0);
  struct shmid_ds ds {};
  if (id < 0 || ::shmctl(id, IPC_STAT, &ds) != 0) return nullptr;
  auto* seg = static_cast<const ConfigSegment*>(at);
  if (seg->magic != QUORLAN_CFG_MAGIC || ds.shm_segsz < QUORLAN_CFG_HEADER_SIZE) return nullptr;
  size = ds.shm_segsz;
  return seg;
}

// Bytes that may be written at `addr`: up to the end of the allocated heap
// block holding it; 0 for an address in the heap that no block holds;
// kSettingBufferSize for a buffer outside the segment.
size_t writable_room(quorlan_addr_t addr) {
  size_t size = 0;
  const ConfigSegment* seg = attached_segment(size);
  const uint64_t heap = uint64_t{QUORLAN_CFG_ATTACH_ADDR} + QUORLAN_CFG_HEADER_SIZE;
  const uint64_t end = uint64_t{QUORLAN_CFG_ATTACH_ADDR} + size;
  if (!seg || addr < heap || addr >= end) return kSettingBufferSize;
  quorlan_addr_t at = seg->used_list;
  // Every block is at least 16 bytes: a longer walk is a damaged list.
  for (size_t steps = (size - QUORLAN_CFG_HEADER_SIZE) / sizeof(ShmBlock); at && steps;
       --steps) {
    if (at < heap || at + sizeof(ShmBlock) > end) return 0;
    auto* block = static_cast<const ShmBlock*>(quorlan_ptr(at));
    if (block->size < static_cast<int32_t>(sizeof(ShmBlock)) || at + uint64_t(block->size) > end)
      return 0;
    if (addr >= at + sizeof(ShmBlock) && addr < at + uint64_t(block->size))
      return at + static_cast<size_t>(block->size) - addr;
    at = block->next;
  }
  return 0;
}

enum class Written { ok, refused, failed };

// Renders and replaces one file; the record's second server is filled in
// only once the file is in place.
Written write_pam_file(const char* name, AuthSettings& auth, int port) {
  std::string text;
  bool copy = false;
  if (!render_pam(auth, port, text, copy)) return Written::refused;
  base::LockedDir lock;
  struct stat old {};
  base::ReplaceOptions options;
  options.new_mode = kNewFileMode;
  if (!lock.lock(kPamDir) ||
      !base::replace_at(lock, name, text, base::old_file_at(lock, name, old), options))
    return Written::failed;
  if (copy) store_server2_copy(auth);
  return Written::ok;
}

int result(Written w) { return w == Written::ok ? 0 : -1; }

}  // namespace

void store_server2_copy(AuthSettings& auth) noexcept {
  if (!server2_wants_copy(auth) || !auth.auth_server2) return;
  std::string_view first = base::view(static_cast<const char*>(quorlan_ptr(auth.auth_server1)));
  if (first.size() + 1 > writable_room(auth.auth_server2)) return;
  base::copy_text(static_cast<char*>(quorlan_ptr(auth.auth_server2)), first.size() + 1, first);
}

}  // namespace quorlan::auth

using namespace quorlan::auth;

extern "C" int get_pam_cnf(FILE* stream, AuthSettings* auth, int port) noexcept {
  if (!stream || !auth) return -1;
  try {
    std::string text;
    bool copy = false;
    if (!render_pam(*auth, port, text, copy)) return -1;
    if (copy) store_server2_copy(*auth);
    // A stream that takes less than the whole text has not got the file.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

extern "C" int write_port_pam_conf(PortConfig* record, int port) noexcept {
  if (!record) return -1;
  if (record->pam_word_a == 0 || record->pam_word_b == 0) return 0;
  try {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", kPortFilePrefix, port);
    Written w = write_pam_file(name, record->auth, port);
    // A refused setting is no failure to write: no message.
    if (w != Written::failed) return result(w);
  } catch (...) {
  }
  std::fputs("\r\nError writing to temporary file.", stdout);
  std::fflush(stdout);
  return -1;
}

extern "C" int write_web_pam_conf(AuthSettings* auth) noexcept {
  if (!auth) return -1;
  try {
    return result(write_pam_file(kWebFile, *auth, kServicePort));
  } catch (...) {
    return -1;
  }
}

extern "C" int write_cli_pam_conf(AuthSettings* auth) noexcept {
  if (!auth) return -1;
  try {
    if (write_pam_file(kLoginFile, *auth, kServicePort) != Written::ok) return -1;
    return result(write_pam_file(kSshFile, *auth, kServicePort));
  } catch (...) {
    return -1;
  }
}

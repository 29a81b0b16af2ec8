// quorlan shm: create, inspect, check and remove the shared database.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorlan/conf.h"
#include "quorlan/shm.h"
#include "tools/command.h"
#include "tools/creator/creator.h"

namespace quorlan::tool {
namespace {

constexpr const char* kHelp =
    "usage: quorlan shm create [--heap KB] [--ports N] [--config DIR]\n"
    "       quorlan shm show\n"
    "       quorlan shm check\n"
    "       quorlan shm destroy\n"
    "\n"
    "create   makes both segments, the semaphore set and the heap and fills\n"
    "         the header and port records 1..N from the port files below DIR\n"
    "         (default: heap 64 KB, 4 ports, DIR " QUORLAN_CNF_ROOT ")\n"
    "show     prints the header, the port records and the heap blocks\n"
    "check    checks the heap's invariants (exit 1 when one is broken)\n"
    "destroy  removes both segments and the semaphore set\n";

bool parse_number(const char* text, long max, long& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || errno || v < 0 || v > max) return false;
  out = v;
  return true;
}

int create(int argc, char** argv) {
  creator::Options o;
  o.config_root = QUORLAN_CNF_ROOT;
  for (int i = 2; i < argc; i += 2) {
    std::string opt = argv[i];
    if (i + 1 >= argc) return fail(kUsage, opt + " needs a value");
    long v = 0;
    if (opt == "--heap" && parse_number(argv[i + 1], 1024 * 1024, v)) {
      o.heap_kb = static_cast<unsigned>(v);
    } else if (opt == "--ports" && parse_number(argv[i + 1], QUORLAN_MAX_PORTS, v)) {
      o.ports = static_cast<int>(v);
    } else if (opt == "--config") {
      o.config_root = argv[i + 1];
    } else {
      std::fputs(kHelp, stderr);
      return kUsage;
    }
  }
  creator::Created made;
  std::string error;
  if (!creator::create(o, made, error)) return fail(kUsage, error);
  std::printf("created: configuration segment %d (heap %u KB, %d ports), runtime segment %d, "
              "semaphore set %d\n",
              made.config_id, o.heap_kb, o.ports, made.runtime_id, made.semaphore_set);
  return kOk;
}

// Attaches like every program of the unit does.
ConfigSegment* attach() {
  if (shm_init(-1) < 0) return nullptr;
  return db_get_cfg();
}

const char* text(quorlan_addr_t a) {
  return a ? static_cast<const char*>(quorlan_ptr(a)) : "";
}

std::string dotted(uint32_t network_order) {
  in_addr a{};
  a.s_addr = network_order;
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

void show_ports(const ConfigSegment& cfg) {
  std::printf("\nport name                 device           speed data stop par flow type auth\n");
  for (int p = 0; p <= QUORLAN_MAX_PORTS; ++p) {
    const PortConfig& r = cfg.ports[p];
    if (r.number != p || (p == 0 && !r.name)) continue;
    std::printf("%4d %-20.20s %-16.16s %5d %4d %4d %3d %4d %4d %4d\n", p, text(r.name),
                text(r.device), r.speed, r.data_bits, r.stop_bits, r.parity, r.flow, r.port_type,
                r.auth.auth_type);
  }
}

void show_heap(const creator::HeapReport& h) {
  std::printf("\nheap: %u bytes at 0x%08x\n", h.end - h.begin, h.begin);
  std::printf("  used: %zu blocks, %llu bytes\n", h.used_blocks,
              static_cast<unsigned long long>(h.used_bytes));
  std::printf("  free: %zu blocks, %llu bytes, largest %u, fragmentation %.1f%%\n", h.free_blocks,
              static_cast<unsigned long long>(h.free_bytes), h.largest_free,
              100.0 * h.fragmentation);
  std::printf("  address     size  count  tag\n");
  for (const auto& b : h.blocks) {
    if (b.used)
      std::printf("  0x%08x %6u %6d  %u\n", b.address, b.size, b.refcount, b.tag);
    else
      std::printf("  0x%08x %6u   free\n", b.address, b.size);
  }
  for (const auto& p : h.problems) std::printf("  problem: %s\n", p.c_str());
}

int show() {
  ConfigSegment* cfg = attach();
  if (!cfg) return fail(kNotFound, "no shared database (or its header is not complete)");
  std::printf("magic 0x%08x  semaphore set %d  attach flag %d\n", cfg->magic,
              cfg->semaphore_set, cfg->attach_flag);
  std::printf("host name \"%s\"  unit address %s\n", text(cfg->host_name),
              dotted(cfg->unit_address).c_str());
  show_ports(*cfg);
  show_heap(creator::inspect_heap(*cfg, creator::segment_size()));
  return kOk;
}

int check() {
  ConfigSegment* cfg = attach();
  if (!cfg) return fail(kUsage, "no shared database (or its header is not complete)");
  auto h = creator::inspect_heap(*cfg, creator::segment_size());
  for (const auto& p : h.problems) std::printf("%s\n", p.c_str());
  if (!h.problems.empty()) return kNotFound;
  std::printf("heap sound: %zu used blocks (%llu bytes), %zu free blocks (%llu bytes)\n",
              h.used_blocks, static_cast<unsigned long long>(h.used_bytes), h.free_blocks,
              static_cast<unsigned long long>(h.free_bytes));
  return kOk;
}

int destroy() {
  std::string error;
  if (!creator::destroy(error)) return fail(kUsage, error);
  return kOk;
}

int run(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::fputs(kHelp, argc < 2 ? stderr : stdout);
    return argc < 2 ? kUsage : kOk;
  }
  std::string verb = argv[1];
  if (verb == "create") return create(argc, argv);
  if (verb == "show" && argc == 2) return show();
  if (verb == "check" && argc == 2) return check();
  if (verb == "destroy" && argc == 2) return destroy();
  std::fputs(kHelp, stderr);
  return kUsage;
}

const Register reg({"shm", "create, show, check and remove the shared database", run});

}  // namespace
}  // namespace quorlan::tool

// The heap's walkers and its checker over a hostile segment image: block
// headers and list heads as the input gives them (or a fresh heap), then
// allocations, frees, references, merges and room look-ups driven by the
// input. Nothing may crash or be written past the segment's end. From a
// fresh heap, with frees only of what was allocated or of addresses that
// are no block, the checker must find every invariant intact afterwards.
#include <fuzzer/FuzzedDataProvider.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quorlan/shm.h"
#include "shm/segment.h"
#include "tools/creator/creator.h"

namespace {

constexpr unsigned kHeapKb = 4;
constexpr uint32_t kHeapBytes = kHeapKb * 1024;
constexpr uint32_t kSegment = QUORLAN_CFG_HEADER_SIZE + kHeapBytes;
constexpr uintptr_t kPage = 4096;
constexpr uint8_t kGuard = 0xA5;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "heap_walk: %s\n", what);
  __builtin_trap();
}

uintptr_t segment_end() { return QUORLAN_CFG_ATTACH_ADDR + kSegment; }
uintptr_t guard_page() { return (segment_end() + kPage - 1) / kPage * kPage; }

// A private IPC namespace (when the fuzzer runs as root), the segments made
// and marked for removal at once, and a page right after the segment whose
// pattern shows a stray write.
ConfigSegment* setup() {
  unshare(CLONE_NEWIPC);
  const int id = shm_init(static_cast<int>(kHeapKb));
  if (id < 0) fail("no segment (another one with the key exists?)");
  shmctl(id, IPC_RMID, nullptr);
  const int rt = get_rt_shm_id();
  if (rt >= 0) shmctl(rt, IPC_RMID, nullptr);
  void* at = reinterpret_cast<void*>(guard_page());
  if (mmap(at, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1,
           0) != at)
    fail("no guard page");
  std::memset(at, kGuard, kPage);
  return db_get_cfg();
}

void check_guard() {
  for (uintptr_t a = segment_end(); a < guard_page(); ++a)
    if (*reinterpret_cast<const uint8_t*>(a) != 0) fail("write past the segment (last page)");
  for (uintptr_t a = guard_page(); a < guard_page() + kPage; ++a)
    if (*reinterpret_cast<const uint8_t*>(a) != kGuard) fail("write past the segment (guard)");
}

uint8_t* heap_bytes(ConfigSegment* cfg) { return reinterpret_cast<uint8_t*>(cfg + 1); }

void fresh(ConfigSegment* cfg) {
  std::memset(heap_bytes(cfg), 0, kHeapBytes);
  auto* first = reinterpret_cast<ShmBlock*>(heap_bytes(cfg));
  *first = {0, 0, static_cast<int32_t>(kHeapBytes), 0};
  cfg->used_list = 0;
  cfg->free_list = quorlan_addr(first);
}

// An address near the heap: on its grid, off it, in the header, or past it.
uint32_t some_address(FuzzedDataProvider& in) {
  const uint32_t heap = quorlan_addr(nullptr) + QUORLAN_CFG_ATTACH_ADDR + QUORLAN_CFG_HEADER_SIZE;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return heap + in.ConsumeIntegralInRange<uint32_t>(0, kHeapBytes / 16) * 16;
    case 1: return heap + in.ConsumeIntegralInRange<uint32_t>(0, kHeapBytes + 64);
    case 2: return QUORLAN_CFG_ATTACH_ADDR + in.ConsumeIntegralInRange<uint32_t>(0, kSegment);
    default: return in.ConsumeIntegral<uint32_t>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ConfigSegment* cfg = setup();
  FuzzedDataProvider in(data, size);
  const bool from_fresh = in.ConsumeBool();
  if (from_fresh) {
    fresh(cfg);
  } else {
    cfg->used_list = in.ConsumeIntegral<uint32_t>();
    cfg->free_list = in.ConsumeIntegral<uint32_t>();
    std::vector<uint8_t> image =
        in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, kHeapBytes));
    std::memset(heap_bytes(cfg), 0, kHeapBytes);
    if (!image.empty()) std::memcpy(heap_bytes(cfg), image.data(), image.size());
    (void)quorlan::creator::inspect_heap(*cfg, kSegment);
  }

  std::vector<void*> mine;  // payloads this input allocated and still holds
  bool sound_ops = from_fresh;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0:
        if (void* p = shm_malloc(in.ConsumeIntegralInRange<unsigned>(0, kHeapBytes + 32), 7)) {
          mine.push_back(p);
          if (reinterpret_cast<uintptr_t>(p) < QUORLAN_CFG_ATTACH_ADDR + QUORLAN_CFG_HEADER_SIZE ||
              reinterpret_cast<uintptr_t>(p) >= segment_end())
            fail("an allocation outside the heap");
        }
        break;
      case 1:
        if (!mine.empty()) {
          const size_t i = in.ConsumeIntegralInRange<size_t>(0, mine.size() - 1);
          shm_free_str(mine[i]);
          mine.erase(mine.begin() + static_cast<long>(i));
        }
        break;
      case 2:
        if (!mine.empty())
          shm_inc_count(mine[in.ConsumeIntegralInRange<size_t>(0, mine.size() - 1)]);
        break;
      case 3: {
        // An address that may or may not be a block: a sound heap ignores
        // what it does not hold, so only a payload of ours changes it.
        void* p = quorlan_ptr(some_address(in));
        bool ours = false;
        for (void* m : mine) ours = ours || m == p;
        if (!ours && !quorlan::shm::heap_room(quorlan_addr(p)).value_or(0)) shm_free_str(p);
        break;
      }
      case 4: (void)quorlan::shm::heap_room(some_address(in)); break;
      case 5:
        // A merge asked for a header the input names: not a sound operation.
        shm_group_str(static_cast<ShmBlock*>(quorlan_ptr(some_address(in))));
        sound_ops = false;
        break;
      default: {
        char text[64] = {};
        const std::string t = in.ConsumeRandomLengthString(sizeof text - 1);
        std::memcpy(text, t.data(), t.size());
        if (char* copy = shm_strdup(text)) mine.push_back(copy);
      }
    }
    check_guard();
  }
  const auto report = quorlan::creator::inspect_heap(*cfg, kSegment);
  if (sound_ops && !report.problems.empty()) {
    std::fprintf(stderr, "heap_walk: %s\n", report.problems.front().c_str());
    fail("a sound heap lost an invariant");
  }
  check_guard();
  return 0;
}

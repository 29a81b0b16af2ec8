// The 1 KiB byte ring. Positions are masked on every use, so a record with
// stray positions (the caller owns the memory) can never make a copy leave
// `data`; counts beyond what is stored or free are cut to it.
#include <cstring>

#include "quorlan/serial.h"

namespace {

constexpr uint32_t kSize = QUORLAN_RING_SIZE;
constexpr uint32_t kMask = kSize - 1;
static_assert((kSize & kMask) == 0, "the ring size is a power of two");

// The piece sizes are known to be at most 1024, and the compiler then copies
// them inline with a string instruction that is several times slower than
// the C library's memcpy for the small blocks a ring carries; the empty asm
// hides that bound.
inline void copy(void* dst, const void* src, size_t n) {
  asm("" : "+r"(n));
  std::memcpy(dst, src, n);
}

uint32_t rpos(const RingBuffer* b) { return b->read_pos & kMask; }
uint32_t wpos(const RingBuffer* b) { return b->write_pos & kMask; }

uint32_t stored(const RingBuffer* b) { return (wpos(b) - rpos(b)) & kMask; }
uint32_t free_space(const RingBuffer* b) { return kMask - stored(b); }

// Copies n bytes in at write_pos, in at most two pieces. The position is
// moved first, so that the usual single piece ends in a tail call of memcpy
// (the caller serialises all use of a ring).
void put(RingBuffer* b, const unsigned char* src, uint32_t n) {
  if (n == 0) return;  // src may be null then
  uint32_t w = wpos(b);
  uint32_t first = n < kSize - w ? n : kSize - w;
  b->write_pos = (w + n) & kMask;
  if (first == n) return copy(b->data + w, src, n);
  copy(b->data + w, src, first);
  copy(b->data, src + first, n - first);
}

// Copies n bytes out from position r, in at most two pieces.
void peek(const RingBuffer* b, uint32_t r, unsigned char* dst, uint32_t n) {
  if (n == 0) return;  // dst may be null then
  uint32_t first = n < kSize - r ? n : kSize - r;
  if (first == n) return copy(dst, b->data + r, n);
  copy(dst, b->data + r, first);
  copy(dst + first, b->data, n - first);
}

}  // namespace

extern "C" {

void InitBuffer(RingBuffer* b) noexcept { b->read_pos = b->write_pos = 0; }

int IsBufferEmpty(const RingBuffer* b) noexcept { return stored(b) == 0 ? 1 : 0; }

int CharsInBuffer(const RingBuffer* b) noexcept { return static_cast<int>(stored(b)); }

int IsBufferFull(const RingBuffer* b, int n) noexcept {
  return static_cast<int>(free_space(b)) < n ? 1 : 0;
}

int SpaceInBuffer(const RingBuffer* b, int n) noexcept {
  return static_cast<int>(free_space(b)) - n;
}

int GetFreeBufferCushion(const RingBuffer* b, int n) noexcept {
  int f = static_cast<int>(free_space(b));
  return f > n ? f - n : 0;
}

int GetFreeSpace(const RingBuffer* b) noexcept { return GetFreeBufferCushion(b, 0); }

int bytesAvailable(const RingBuffer* b) noexcept {
  return static_cast<int>(kMask) - GetFreeSpace(b);
}

int MaxContiguosFree(RingBuffer* b) noexcept {
  uint32_t r = rpos(b), w = wpos(b);
  if (r == w) {
    // An empty ring starts over at 0 and offers half its size.
    b->read_pos = b->write_pos = 0;
    return static_cast<int>(kSize / 2);
  }
  if (r > w) return static_cast<int>(r - w - 1);
  // The slot before a reader at 0 must stay empty.
  return static_cast<int>(r != 0 ? kSize - w : kMask - w);
}

int GetFromBuffer(RingBuffer* b) noexcept {
  if (stored(b) == 0) return 0;
  uint32_t r = rpos(b);
  b->read_pos = (r + 1) & kMask;
  return b->data[r];
}

void GetBlockFromBuffer(void* dst, RingBuffer* b, uint32_t n) noexcept {
  uint32_t have = stored(b);
  if (n > have) n = have;
  uint32_t r = rpos(b);
  b->read_pos = (r + n) & kMask;
  peek(b, r, static_cast<unsigned char*>(dst), n);
}

int CopyBytesFromBuffer(void* dst, const RingBuffer* b) noexcept {
  uint32_t n = stored(b);
  peek(b, rpos(b), static_cast<unsigned char*>(dst), n);
  return static_cast<int>(n);
}

void CopyToBuffer(RingBuffer* b, const void* src, int n) noexcept {
  if (n <= 0) return;
  uint32_t count = static_cast<uint32_t>(n);
  uint32_t room = free_space(b);
  put(b, static_cast<const unsigned char*>(src), count < room ? count : room);
}

void PutBlockInBuffer(RingBuffer* b, const void* src, uint32_t n) noexcept {
  uint32_t room = free_space(b);
  put(b, static_cast<const unsigned char*>(src), n < room ? n : room);
}

}  // extern "C"

// The 1 KiB ring: the documented corner cases, a randomized run against a
// byte-by-byte model of the ring, and calls that break the preconditions.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "quorlan/serial.h"

namespace {

// Checks the ring functions in three ways: fixed positions with answers worked out by hand, random
// operations run side by side with a simple model, and counts or positions outside the legal
// range. A test sets its start state through at() or InitBuffer, then compares return values,
// stored bytes and the two positions left in the record. One of the 1024 slots stays unused, so
// equal positions mean empty and 1023 bytes mean full. MaxContiguosFree moves the positions of an
// empty ring, so the place of that call in a sequence matters.
RingBuffer at(uint32_t r, uint32_t w) {
  RingBuffer b;
  for (int i = 0; i < QUORLAN_RING_SIZE; ++i) b.data[i] = static_cast<unsigned char>(i * 7);
  b.read_pos = r;
  b.write_pos = w;
  return b;
}

// The step of 13 is odd, so 256 neighbouring bytes all differ and a block stored a few places off
// is noticed.
std::vector<unsigned char> bytes(size_t n, int seed = 1) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed + i * 13);
  return v;
}

TEST(RingBuffer, EmptyAfterInit) {
  RingBuffer b = at(700, 300);
  InitBuffer(&b);
  EXPECT_EQ(IsBufferEmpty(&b), 1);
  EXPECT_EQ(CharsInBuffer(&b), 0);
  EXPECT_EQ(bytesAvailable(&b), 0);
  EXPECT_EQ(GetFreeSpace(&b), 1023);
  // Full here means that the given count does not fit: 1023 still fits into 1023 free bytes, 1024
  // does not.
  EXPECT_EQ(IsBufferFull(&b, 1023), 0);
  EXPECT_EQ(IsBufferFull(&b, 1024), 1);
  EXPECT_EQ(MaxContiguosFree(&b), 512);
}

TEST(RingBuffer, Full) {
  RingBuffer b;
  InitBuffer(&b);
  auto in = bytes(1023);
  PutBlockInBuffer(&b, in.data(), 1023);
  EXPECT_EQ(GetFreeSpace(&b), 0);
  // SpaceInBuffer returns the free space minus the count and may go negative (0 - 1 = -1), while
  // GetFreeBufferCushion stops at 0.
  EXPECT_EQ(SpaceInBuffer(&b, 1), -1);
  EXPECT_EQ(GetFreeBufferCushion(&b, 5), 0);
  EXPECT_EQ(bytesAvailable(&b), 1023);
  EXPECT_EQ(IsBufferEmpty(&b), 0);
  EXPECT_EQ(MaxContiguosFree(&b), 0);
  std::vector<unsigned char> out(1023);
  EXPECT_EQ(CopyBytesFromBuffer(out.data(), &b), 1023);
  EXPECT_EQ(out, in);
}

TEST(RingBuffer, WrappedContent) {
  RingBuffer b = at(1000, 10);
  // 24 bytes lie at 1000..1023 and 10 at 0..9, which makes 34 stored and 1023 - 34 = 989 free.
  EXPECT_EQ(CharsInBuffer(&b), 34);
  EXPECT_EQ(GetFreeSpace(&b), 989);
  EXPECT_EQ(GetFreeBufferCushion(&b, 989), 0);
  EXPECT_EQ(GetFreeBufferCushion(&b, 900), 89);
  EXPECT_EQ(MaxContiguosFree(&b), 989);
  unsigned char out[1023];
  EXPECT_EQ(CopyBytesFromBuffer(out, &b), 34);
  EXPECT_EQ(std::memcmp(out, b.data + 1000, 24), 0);
  EXPECT_EQ(std::memcmp(out + 24, b.data, 10), 0);
  EXPECT_EQ(b.read_pos, 1000u) << "a copy takes nothing out";

  // 1000 + 30 passes the end, so reading resumes at 1030 - 1024 = 6 with four bytes left, one of
  // which the next call takes.
  GetBlockFromBuffer(out, &b, 30);
  EXPECT_EQ(b.read_pos, 6u);
  EXPECT_EQ(GetFromBuffer(&b), b.data[6]);
  EXPECT_EQ(CharsInBuffer(&b), 3);
}

TEST(RingBuffer, MaxContiguosFree) {
  // With the reader at 0 the last slot must stay free (1023 - 1000 = 23); with the reader at 5 it
  // can be used (1024 - 1000 = 24).
  struct Case {
    uint32_t r, w;
    int expected;
  } cases[] = {{0, 1000, 23}, {5, 1000, 24}, {1000, 10, 989}, {11, 10, 0},
               {0, 1023, 0},  {1, 1023, 1},  {700, 700, 512}};
  for (const auto& c : cases) {
    RingBuffer b = at(c.r, c.w);
    EXPECT_EQ(MaxContiguosFree(&b), c.expected) << c.r << "/" << c.w;
  }
  RingBuffer b = at(700, 700);
  MaxContiguosFree(&b);
  // Asking for the room of an empty ring also moves both positions to 0, which is why the answer
  // is 512 wherever they stood.
  EXPECT_EQ(b.read_pos, 0u);
  EXPECT_EQ(b.write_pos, 0u);
}

TEST(RingBuffer, PutBlockWraps) {
  RingBuffer b = at(1000, 1000);
  auto in = bytes(100);
  PutBlockInBuffer(&b, in.data(), 100);
  // 24 bytes fill the end of the ring and the other 76 go to its start.
  EXPECT_EQ(b.write_pos, 76u);
  EXPECT_EQ(std::memcmp(b.data + 1000, in.data(), 24), 0);
  EXPECT_EQ(std::memcmp(b.data, in.data() + 24, 76), 0);
  std::vector<unsigned char> out(100);
  GetBlockFromBuffer(out.data(), &b, 100);
  EXPECT_EQ(out, in);
  EXPECT_EQ(IsBufferEmpty(&b), 1);
}

// The ring as the plain description has it: one byte at a time, positions
// taken modulo 1024.
struct Model {
  unsigned char data[1024] = {};
  uint32_t r = 0, w = 0;
  int stored() const { return w >= r ? int(w - r) : int(1024 - (r - w)); }
  int free() const { return 1023 - stored(); }
  int contiguous() {
    // This query changes the model, just as MaxContiguosFree changes the ring; without the reset
    // the positions would drift apart.
    if (r == w) {
      r = w = 0;
      return 512;
    }
    if (r > w) return int(r - w - 1);
    return r != 0 ? int(1024 - w) : int(1023 - w);
  }
  // Nothing is checked here: n must not exceed free(), or unread bytes are overwritten and the
  // stored count becomes wrong.
  void put(const unsigned char* p, int n) {
    for (int i = 0; i < n; ++i) data[w] = p[i], w = (w + 1) % 1024;
  }
  void get(unsigned char* p, int n) {
    for (int i = 0; i < n; ++i) p[i] = data[r], r = (r + 1) % 1024;
  }
};

TEST(RingBuffer, RandomizedAgainstModel) {
  // The fixed seed makes a failing step number repeatable.
  std::mt19937 rng(20240607);
  RingBuffer b;
  InitBuffer(&b);
  Model m;
  std::vector<unsigned char> src(1024), got(1024), want(1024);
  for (int step = 0; step < 200000; ++step) {
    for (auto& c : src) c = static_cast<unsigned char>(rng());
    int op = static_cast<int>(rng() % 6);
    switch (op) {
      case 0: {  // block put within the free space
        // The remainder by free() + 1 gives 0 up to free(), so empty puts and exact fills both
        // occur.
        int n = m.free() ? static_cast<int>(rng() % (m.free() + 1)) : 0;
        PutBlockInBuffer(&b, src.data(), static_cast<uint32_t>(n));
        m.put(src.data(), n);
        break;
      }
      case 1: {  // one-piece put within the contiguous room
        // The model and the ring must both be asked before the put, since either may reset its
        // positions and the bytes then start at 0.
        int room = m.contiguous();
        ASSERT_EQ(MaxContiguosFree(&b), room) << "step " << step;
        int n = room ? static_cast<int>(rng() % (room + 1)) : 0;
        CopyToBuffer(&b, src.data(), n);
        m.put(src.data(), n);
        break;
      }
      case 2: {  // block get within what is stored
        int n = m.stored() ? static_cast<int>(rng() % (m.stored() + 1)) : 0;
        GetBlockFromBuffer(got.data(), &b, static_cast<uint32_t>(n));
        m.get(want.data(), n);
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), n)) << "step " << step;
        break;
      }
      case 3:
        if (m.stored()) {
          unsigned char c;
          m.get(&c, 1);
          ASSERT_EQ(GetFromBuffer(&b), c) << "step " << step;
        }
        break;
      case 4: {
        int n = CopyBytesFromBuffer(got.data(), &b);
        ASSERT_EQ(n, m.stored());
        // The expected bytes are taken from a duplicate, because CopyBytesFromBuffer leaves the
        // ring's content in place.
        Model copy = m;
        copy.get(want.data(), n);
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), n)) << "step " << step;
        break;
      }
      case 5: {
        // Counts up to 1099 exceed the capacity, so negative space is covered too.
        int n = static_cast<int>(rng() % 1100);
        ASSERT_EQ(IsBufferFull(&b, n), m.free() < n ? 1 : 0);
        ASSERT_EQ(SpaceInBuffer(&b, n), m.free() - n);
        ASSERT_EQ(GetFreeBufferCushion(&b, n), m.free() > n ? m.free() - n : 0);
        break;
      }
    }
    // Comparing positions as well as counts catches a ring that holds the right bytes at the wrong
    // place.
    ASSERT_EQ(b.read_pos, m.r) << "step " << step;
    ASSERT_EQ(b.write_pos, m.w) << "step " << step;
    ASSERT_EQ(CharsInBuffer(&b), m.stored());
    ASSERT_EQ(bytesAvailable(&b), m.stored());
    ASSERT_EQ(GetFreeSpace(&b), m.free());
    ASSERT_EQ(IsBufferEmpty(&b), m.stored() == 0 ? 1 : 0);
  }
}

// Counts beyond the ring's content are cut, stray positions are masked:
// nothing outside the record is touched (the sanitizer build checks that).
TEST(RingBuffer, BrokenPreconditionsStayInside) {
  struct Guarded {
    unsigned char before[64];
    RingBuffer b;
    unsigned char after[64];
  } g;
  std::memset(&g, 0x5A, sizeof g);
  auto big = bytes(4096);

  InitBuffer(&g.b);
  // An empty ring near its end: the oversized copy puts 4 bytes at 1020..1023 and 1019 at the
  // start, 1023 in all.
  g.b.read_pos = g.b.write_pos = 1020;
  CopyToBuffer(&g.b, big.data(), 2000);  // far beyond the contiguous room
  EXPECT_EQ(CharsInBuffer(&g.b), 1023) << "cut to the free space";
  EXPECT_EQ(0, std::memcmp(g.b.data + 1020, big.data(), 4));
  EXPECT_EQ(0, std::memcmp(g.b.data, big.data() + 4, 1019));
  PutBlockInBuffer(&g.b, big.data(), 10);
  EXPECT_EQ(CharsInBuffer(&g.b), 1023) << "a full ring takes nothing more";

  std::vector<unsigned char> out(4096, 0xEE);
  GetBlockFromBuffer(out.data(), &g.b, 3000);
  EXPECT_EQ(IsBufferEmpty(&g.b), 1);
  EXPECT_EQ(0, std::memcmp(out.data(), big.data(), 1023));
  EXPECT_EQ(out[1023], 0xEE) << "no more than was stored is handed out";
  EXPECT_EQ(GetFromBuffer(&g.b), 0);
  EXPECT_EQ(IsBufferEmpty(&g.b), 1) << "an empty ring stays empty";
  CopyToBuffer(&g.b, big.data(), -5);
  EXPECT_EQ(IsBufferEmpty(&g.b), 1);

  // Their low ten bits are 1008 and 632, so the ring counts as holding 1024 - 376 = 648 bytes with
  // 375 free, and both requests for 1023 have to be cut.
  g.b.read_pos = 0xFFFFFFF0u;  // garbage from the caller's memory
  g.b.write_pos = 0x12345678u;
  PutBlockInBuffer(&g.b, big.data(), 1023);
  GetBlockFromBuffer(out.data(), &g.b, 1023);
  CopyBytesFromBuffer(out.data(), &g.b);
  MaxContiguosFree(&g.b);
  EXPECT_LT(g.b.read_pos, 1024u);
  EXPECT_LT(g.b.write_pos, 1024u);

  for (unsigned char c : g.before) ASSERT_EQ(c, 0x5A);
  for (unsigned char c : g.after) ASSERT_EQ(c, 0x5A);
}

}  // namespace

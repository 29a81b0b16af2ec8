// Login banners: expand_format with hostile formats and connection records,
// with and without an attached ConfigSegment, and strip_login.
//
// Every buffer handed to the library is a heap block of exactly the size it
// is told, so a byte written or read past it stops the run. The expansion is
// checked against what each escape stands for, and a format is checked to
// expand to the concatenation of its pieces, cut at the output size.
#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorlan/serial.h"
#include "quorlan/shm.h"

namespace {

constexpr std::string_view kEscapes = "%lLpPbHiJj1234cmtrITgh";
constexpr size_t kMaxReplacement = 255;
constexpr int kHeapKb = 4;
ConfigSegment* const kDetached = reinterpret_cast<ConfigSegment*>(~uintptr_t{0});

// Our own ConfigSegment, or null when this process cannot make one.
ConfigSegment* segment = nullptr;

[[noreturn]] void fail(const char* what, std::string_view format = {}, std::string_view got = {},
                       std::string_view want = {}) {
  std::fprintf(stderr, "banner: %s\n  format [%.*s]\n  got    [%.*s]\n  want   [%.*s]\n", what,
               static_cast<int>(format.size()), format.data(), static_cast<int>(got.size()),
               got.data(), static_cast<int>(want.size()), want.data());
  __builtin_trap();
}

// A NUL-terminated heap copy that ends exactly at its terminator.
std::unique_ptr<char[]> c_text(std::string_view s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// expand_format into a heap buffer of exactly `size` bytes.
std::string expand(const char* format, const PortConnection& conn, size_t size) {
  auto out = std::make_unique<char[]>(size);
  expand_format(out.get(), size, format, &conn);
  const char* end = static_cast<const char*>(std::memchr(out.get(), '\0', size));
  if (!end) fail("output not terminated inside its buffer", format);
  return std::string(out.get(), static_cast<size_t>(end - out.get()));
}

std::string field(const char* p, size_t size) { return std::string(p, strnlen(p, size)); }

std::string capped(std::string s) {
  if (s.size() > kMaxReplacement) s.resize(kMaxReplacement);
  return s;
}

std::string dotted_text(uint32_t a) {
  char t[INET_ADDRSTRLEN];
  in_addr in{};
  in.s_addr = a;
  return inet_ntop(AF_INET, &in, t, sizeof t) ? t : "";
}

// The login without its decorations, as strip_login documents it.
std::string stripped(std::string l) {
  if (!l.empty() && std::string_view("PCS!L").find(l[0]) != std::string_view::npos)
    return l.substr(1);
  size_t dot = l.rfind('.');
  if (dot != std::string::npos) {
    std::string_view suffix = std::string_view(l).substr(dot);
    if (suffix == ".slip" || suffix == ".cslip" || suffix == ".ppp") return l.substr(0, dot);
  }
  return l;
}

// What escape `c` stands for with this record and segment.
std::string meaning(char c, const PortConnection& conn, const ConfigSegment* seg) {
  const uint32_t remote = conn.remote_address;
  const auto* quad = reinterpret_cast<const unsigned char*>(&remote);
  const std::string unit = seg ? dotted_text(seg->unit_address) : "";
  char num[32];
  auto number = [&num](const char* f, long v) {
    std::snprintf(num, sizeof num, f, v);
    return std::string(num);
  };
  switch (c) {
    case '%': return "%";
    case 'l': return capped(field(conn.login, sizeof conn.login));
    case 'L': return capped(stripped(field(conn.login, sizeof conn.login)));
    case 'p': return number("%03ld", conn.port_number);
    case 'P':
      return (conn.port_char & 0xFF) ? std::string(1, static_cast<char>(conn.port_char)) : "";
    case 'b':
      return seg && conn.port_number >= 0 && conn.port_number <= QUORLAN_MAX_PORTS
                 ? number("%ld", seg->ports[conn.port_number].speed)
                 : "";
    case 'H': return conn.host_address ? dotted_text(conn.host_address) : unit;
    case 'i': return unit;
    case 'J': return number("%ld", conn.remote_port);
    case 'j': return dotted_text(remote);
    case '1':
    case '2':
    case '3':
    case '4': return number("%ld", quad[c - '1']);
    case 'c': return capped(field(conn.info_text, sizeof conn.info_text));
    case 'm': return dotted_text(conn.mask);
    case 't': return number("%ld", conn.value_t);
    case 'r': return number("%ld", conn.value_r);
    case 'I': return number("%ld", conn.value_I);
    case 'T': return number("%ld", conn.value_T);
    case 'g': return number("%ld", static_cast<long>(::getpid()));
    case 'h':
      return seg && seg->host_name ? capped(static_cast<const char*>(quorlan_ptr(seg->host_name)))
                                   : "";
    default: return {};
  }
}

// The format cut into the pieces the expansion reads: an escape "%c", a '%'
// that starts none, or one ordinary character.
std::vector<std::string_view> pieces(std::string_view f) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < f.size();) {
    size_t n = f[i] == '%' && i + 1 < f.size() && kEscapes.find(f[i + 1]) != std::string_view::npos
                   ? 2
                   : 1;
    out.push_back(f.substr(i, n));
    i += n;
  }
  return out;
}

void fill_text(char* dst, size_t size, FuzzedDataProvider& in) {
  if (in.ConsumeBool()) {
    // The whole field used, no terminator inside it.
    std::memset(dst, in.ConsumeIntegralInRange<char>(1, 127), size);
  } else {
    std::string t = in.ConsumeRandomLengthString(400);
    std::memcpy(dst, t.data(), std::min(t.size(), size));
  }
}

void fill_segment(FuzzedDataProvider& in) {
  segment->unit_address = in.ConsumeIntegral<uint32_t>();
  const int p = in.ConsumeIntegralInRange(0, QUORLAN_MAX_PORTS);
  segment->ports[p].speed = in.ConsumeIntegral<int32_t>();
  // The host name is a heap text ending at the last byte of the segment.
  std::string host = in.ConsumeRandomLengthString(600);
  host.resize(strnlen(host.c_str(), host.size()));
  char* heap_end = reinterpret_cast<char*>(segment) + QUORLAN_CFG_SHM_SIZE(kHeapKb);
  char* text = heap_end - host.size() - 1;
  std::memcpy(text, host.data(), host.size() + 1);
  segment->host_name = in.ConsumeBool() ? 0 : quorlan_addr(text);
}

void check_strip_login(FuzzedDataProvider& in) {
  const std::string login = in.ConsumeRandomLengthString(300);
  auto text = c_text(login);
  const std::string want = stripped(text.get());
  const size_t size = in.ConsumeIntegralInRange<size_t>(0, 300);
  if (size == 0) {
    char sentinel = 'x';
    strip_login(&sentinel, 0, text.get());
    if (sentinel != 'x') fail("strip_login wrote into a buffer of size 0");
    return;
  }
  auto out = std::make_unique<char[]>(size);
  strip_login(out.get(), size, text.get());
  if (!std::memchr(out.get(), '\0', size)) fail("strip_login left no terminator");
  if (out.get() != want.substr(0, size - 1)) fail("strip_login", login, out.get(), want);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The segments have fixed keys: they are made in an IPC namespace of this
  // process's own, which vanishes with it.
  if (::unshare(CLONE_NEWIPC) == 0 && shm_init(kHeapKb) >= 0) {
    segment = ser_shmem;
  } else {
    std::fprintf(stderr, "banner: no private IPC namespace; fuzzing without a ConfigSegment\n");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  check_strip_login(in);

  const bool attached = segment && in.ConsumeBool();
  ser_shmem = attached ? segment : kDetached;
  if (attached) fill_segment(in);
  const ConfigSegment* seg = attached ? segment : nullptr;

  auto conn = std::make_unique<PortConnection>();
  fill_text(conn->login, sizeof conn->login, in);
  fill_text(conn->info_text, sizeof conn->info_text, in);
  conn->port_char = in.ConsumeIntegral<int32_t>();
  conn->port_number = in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, QUORLAN_MAX_PORTS + 2)
                                       : in.ConsumeIntegral<int32_t>();
  conn->remote_port = in.ConsumeIntegral<int32_t>();
  conn->host_address = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint32_t>();
  conn->remote_address = in.ConsumeIntegral<uint32_t>();
  conn->mask = in.ConsumeIntegral<uint32_t>();
  conn->value_t = in.ConsumeIntegral<int32_t>();
  conn->value_r = in.ConsumeIntegral<int32_t>();
  conn->value_I = in.ConsumeIntegral<int32_t>();
  conn->value_T = in.ConsumeIntegral<int32_t>();
  const size_t out_size = in.ConsumeIntegralInRange<size_t>(0, 1100);
  const std::string raw = in.ConsumeRemainingBytesAsString();
  const std::string_view format(raw.c_str());  // up to the first NUL, as C reads it
  auto fmt = c_text(format);

  // Room for everything: no piece expands beyond 255 characters.
  const std::string whole = expand(fmt.get(), *conn, format.size() * kMaxReplacement + 1);
  std::string joined;
  for (std::string_view piece : pieces(format)) {
    auto p = c_text(piece);
    const std::string got = expand(p.get(), *conn, kMaxReplacement + 1);
    std::string want;
    if (piece.size() == 1)
      want = piece == "%" ? "?" : std::string(piece);
    else
      want = meaning(piece[1], *conn, seg);
    if (got != want) fail("escape expands wrongly", piece, got, want);
    joined += got;
  }
  if (whole != joined) fail("format is not the sum of its pieces", format, whole, joined);

  if (out_size == 0) {
    char sentinel = 'x';
    expand_format(&sentinel, 0, fmt.get(), conn.get());
    if (sentinel != 'x') fail("expand_format wrote into a buffer of size 0", format);
  } else {
    const std::string cut = expand(fmt.get(), *conn, out_size);
    if (cut != whole.substr(0, out_size - 1))
      fail("cut output is not a prefix", format, cut, whole);
  }
  // Without a connection record or a format the output is empty.
  auto empty = std::make_unique<char[]>(1);
  empty[0] = 'x';
  expand_format(empty.get(), 1, nullptr, conn.get());
  if (empty[0] != '\0') fail("no format: output not empty");
  if (expand(fmt.get(), *conn, 1) != "") fail("size 1: output not empty");
  return 0;
}

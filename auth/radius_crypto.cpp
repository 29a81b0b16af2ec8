// The digests of the RADIUS exchange, the comparison of authenticators and
// the random bytes of a request. The contexts hold secret-derived state and
// are wiped before they go.
#include <nettle/hmac.h>
#include <nettle/md5.h>
#include <nettle/memops.h>
#include <string.h>
#include <sys/random.h>

#include <cerrno>

#include "auth/radius_internal.h"
#include "base/io.h"

namespace quorlan::auth::radius {

Digest md5(std::initializer_list<Bytes> pieces) noexcept {
  md5_ctx ctx;
  md5_init(&ctx);
  for (Bytes piece : pieces) md5_update(&ctx, piece.size(), piece.data());
  Digest out;
  md5_digest(&ctx, out.size(), out.data());
  explicit_bzero(&ctx, sizeof ctx);
  return out;
}

Digest hmac_md5(Bytes key, Bytes data) noexcept {
  hmac_md5_ctx ctx;
  hmac_md5_set_key(&ctx, key.size(), key.data());
  hmac_md5_update(&ctx, data.size(), data.data());
  Digest out;
  hmac_md5_digest(&ctx, out.size(), out.data());
  explicit_bzero(&ctx, sizeof ctx);
  return out;
}

bool same_digest(const uint8_t* a, const uint8_t* b) noexcept {
  return memeql_sec(a, b, sizeof(Digest)) != 0;
}

bool random_bytes(uint8_t* out, size_t size) noexcept {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = base::retry_eintr([&] { return ::getrandom(out + got, size - got, 0); });
    if (n < 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace quorlan::auth::radius

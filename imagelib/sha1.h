// SHA-1 of bytes given in pieces, through nettle: the fingerprints of library states and of
// exported files.
#pragma once

#include <nettle/sha1.h>
#include <nettle/version.h>

#include <array>
#include <cstdint>
#include <span>

namespace orvo {

class Sha1 {
 public:
  using Digest = std::array<uint8_t, SHA1_DIGEST_SIZE>;

  Sha1() { sha1_init(&m_context); }
  void Add(std::span<const uint8_t> bytes) { sha1_update(&m_context, bytes.size(), bytes.data()); }
  // The digest of what was added; the hash starts anew after it.
  Digest Finish() {
    Digest digest;
#if NETTLE_VERSION_MAJOR > 3 || (NETTLE_VERSION_MAJOR == 3 && NETTLE_VERSION_MINOR >= 10)
    sha1_digest(&m_context, digest.data());
#else
    sha1_digest(&m_context, SHA1_DIGEST_SIZE, digest.data());
#endif
    return digest;
  }

 private:
  sha1_ctx m_context;
};

}  // namespace orvo

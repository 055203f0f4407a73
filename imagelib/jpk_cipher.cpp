/*
 * Implements the JPK buffer cipher on Nettle. Each call hashes the password with SHA-1, keys a
 * fresh RC4 state with the 20-byte digest and transforms the source into a new buffer. It then
 * overwrites the hash context, the digest and the cipher state. Encrypting and decrypting share
 * one routine.
 */
#include "imagelib/jpk_cipher.h"

#include <nettle/arcfour.h>
#include <nettle/sha1.h>
#include <nettle/version.h>

namespace orvo {
namespace {

// Overwrites key material with 0xFF bytes in a way the compiler cannot drop as a dead store.
void Wipe(void* data, size_t size) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0xFF;
}

void Sha1(std::string_view text, uint8_t (&digest)[SHA1_DIGEST_SIZE]) {
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
#if NETTLE_VERSION_MAJOR > 3 || (NETTLE_VERSION_MAJOR == 3 && NETTLE_VERSION_MINOR >= 10)
  sha1_digest(&context, digest);
#else
  sha1_digest(&context, SHA1_DIGEST_SIZE, digest);
#endif
  Wipe(&context, sizeof context);
}

std::optional<std::vector<uint8_t>> Rc4Transform(std::string_view password, const uint8_t* source, int32_t size) {
  // Nothing is returned for an empty password, a size below 1 or a null source.
  if (password.empty() || size < 1 || source == nullptr) return std::nullopt;
  std::vector<uint8_t> result(static_cast<size_t>(size));
  uint8_t digest[SHA1_DIGEST_SIZE];
  Sha1(password, digest);
  arcfour_ctx cipher;
  arcfour_set_key(&cipher, sizeof digest, digest);
  // This reads size bytes from source, so the caller must provide at least that many.
  arcfour_crypt(&cipher, result.size(), result.data(), source);
  Wipe(&cipher, sizeof cipher);
  Wipe(digest, sizeof digest);
  return result;
}

}  // namespace

std::optional<std::vector<uint8_t>> Rc4EncryptBuffer(std::string_view password, const uint8_t* source, int32_t size) {
  return Rc4Transform(password, source, size);
}

std::optional<std::vector<uint8_t>> Rc4DecryptBuffer(std::string_view password, const uint8_t* source, int32_t size) {
  return Rc4Transform(password, source, size);
}

}  // namespace orvo

// JPK fixtures written byte by byte from the layout tables, enciphered with a key stream
// the tests compute from nettle's SHA-1 and RC4 themselves, not with the cipher under test.
#pragma once

#include <nettle/arcfour.h>
#include <nettle/sha1.h>
#include <nettle/version.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvo::test {

inline constexpr const char* kShippedPassword = "418K7.QXV";

// The first size bytes of RC4 keyed with the given key.
inline std::vector<uint8_t> Rc4KeyStream(const std::vector<uint8_t>& key, size_t size) {
  arcfour_ctx cipher;
  arcfour_set_key(&cipher, key.size(), key.data());
  std::vector<uint8_t> zeros(size, 0);
  std::vector<uint8_t> stream(size);
  arcfour_crypt(&cipher, size, stream.data(), zeros.data());
  return stream;
}

inline std::vector<uint8_t> Sha1Of(const std::string& text) {
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  std::vector<uint8_t> digest(SHA1_DIGEST_SIZE);
#if NETTLE_VERSION_MAJOR > 3 || (NETTLE_VERSION_MAJOR == 3 && NETTLE_VERSION_MINOR >= 10)
  sha1_digest(&context, digest.data());
#else
  sha1_digest(&context, digest.size(), digest.data());
#endif
  return digest;
}

// Each piece a JPK file enciphers starts at the first key-stream byte of its password.
inline std::vector<uint8_t> Encipher(const std::string& password, const std::vector<uint8_t>& plain) {
  const std::vector<uint8_t> stream = Rc4KeyStream(Sha1Of(password), plain.size());
  std::vector<uint8_t> out(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) out[i] = static_cast<uint8_t>(plain[i] ^ stream[i]);
  return out;
}

// The 80 plain header bytes. titleLength is the length byte; -1 takes the title's length.
inline std::vector<uint8_t> JpkHeaderBytes(int32_t imageCount, int32_t indexOffset,
                                           const std::string& title = "GameLib", int titleLength = -1,
                                           double createTime = 45123.75) {
  const uint64_t time = std::bit_cast<uint64_t>(createTime);
  return Bytes()
      .u8(static_cast<uint8_t>(titleLength < 0 ? static_cast<int>(title.size()) : titleLength))
      .text(title)
      .pad_to(44)  // title field (41) and reserved (3)
      .i32(80)     // HeaderSize
      .i32(imageCount)
      .i32(indexOffset)
      .u32(static_cast<uint32_t>(time))
      .u32(static_cast<uint32_t>(time >> 32))
      .zeros(16)
      .data();
}

struct JpkEntryFields {
  uint8_t bitCount = 32;
  uint8_t compressed = 0;
  int16_t width = 2;
  int16_t height = 2;
  int16_t px = 0;
  int16_t py = 0;
  uint32_t dataSize = 0;
  uint8_t hasAlpha = 0;
};

inline std::vector<uint8_t> JpkEntryHeaderBytes(const JpkEntryFields& f) {
  return Bytes()
      .u8(f.bitCount)
      .u8(f.compressed)
      .i16(f.width)
      .i16(f.height)
      .i16(f.px)
      .i16(f.py)
      .zeros(2)
      .u32(f.dataSize)
      .u8(f.hasAlpha)
      .zeros(3)
      .data();
}

// Assembles a JPK file: enciphered header, entries one after another, plain index.
class JpkFileBuilder {
 public:
  explicit JpkFileBuilder(std::string password = kShippedPassword) : m_password(std::move(password)) {}

  // Appends an entry whose stored bytes are plain (deflated or not) before enciphering.
  // dataSize 0 in the fields takes the size of the stored bytes. Gives its position.
  int32_t Entry(JpkEntryFields fields, const std::vector<uint8_t>& plainStored) {
    if (fields.dataSize == 0) fields.dataSize = static_cast<uint32_t>(plainStored.size());
    const int32_t position = static_cast<int32_t>(80 + m_entries.size());
    m_entries.raw(JpkEntryHeaderBytes(fields)).raw(Encipher(m_password, plainStored));
    return position;
  }
  int32_t EntriesEnd() const { return static_cast<int32_t>(80 + m_entries.size()); }

  // The file with the given index slots behind the entries; the header names them.
  std::vector<uint8_t> Build(const std::vector<int32_t>& slots) const {
    return Build(slots, static_cast<int32_t>(slots.size()), EntriesEnd());
  }
  std::vector<uint8_t> Build(const std::vector<int32_t>& slots, int32_t imageCount, int32_t indexOffset,
                             const std::string& title = "GameLib", int titleLength = -1) const {
    Bytes file;
    file.raw(Encipher(m_password, JpkHeaderBytes(imageCount, indexOffset, title, titleLength)));
    file.raw(m_entries.data());
    for (int32_t slot : slots) file.i32(slot);
    return file.data();
  }

 private:
  std::string m_password;
  Bytes m_entries;
};

}  // namespace orvo::test

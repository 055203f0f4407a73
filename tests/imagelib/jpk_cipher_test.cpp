/*
 * Tests Rc4EncryptBuffer and Rc4DecryptBuffer against a reference built from nettle's SHA-1 and
 * RC4 in jpk_fixture.h. The reference is checked first on a fixed key. The tests then establish
 * that the RC4 key is the SHA-1 digest of the password bytes, that both directions are the same
 * XOR and give back the source, that every call restarts the key stream, and that an empty
 * password or a size of zero or less gives no buffer.
 */
#include "imagelib/jpk_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/jpk_fixture.h"

namespace orvo {
namespace {

// Reads pairs of hex digits. A trailing odd digit is ignored; every string here has even length.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A password, its expected SHA-1 digest, and the start of the RC4 key stream keyed with that
// digest.
struct KnownKey {
  const char* name;
  std::string password;  // GBK bytes
  const char* sha1;
  const char* keyStream;  // the first key-stream bytes
};

const KnownKey kKnownKeys[] = {
    {"shipped password", "418K7.QXV", "b51f5ff172b2e3d45933f382674150ce09fbc752", "0bb2312787c36fe52431375bcdbdd617"},
    {"double-byte password", "\xc3\xdc\xc2\xeb", "8c1d9fbbc71681e1bc44101b09aa6fae30b59b14", "ab2c4f548571c1cc"},
};

TEST(Rc4Cipher, ReferenceKeyStreamMatchesPublishedVector) {
  // Guards the helper the other tests trust: RC4 under the key 01 02 03 04 05.
  EXPECT_EQ(test::Rc4KeyStream(FromHex("0102030405"), 8), FromHex("b2396305f03dc027"));
}

TEST(Rc4Cipher, KeyIsTheSha1DigestOfThePasswordBytes) {
  for (const KnownKey& row : kKnownKeys) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> expected = FromHex(row.keyStream);
    EXPECT_EQ(test::Sha1Of(row.password), FromHex(row.sha1));
    EXPECT_EQ(test::Rc4KeyStream(FromHex(row.sha1), expected.size()), expected);

    // Enciphering zeros shows the key stream itself, from its first byte on.
    const std::vector<uint8_t> zeros(expected.size(), 0);
    const auto enciphered = Rc4EncryptBuffer(row.password, zeros.data(), static_cast<int32_t>(zeros.size()));
    ASSERT_TRUE(enciphered.has_value());
    EXPECT_EQ(*enciphered, expected);
    // Deciphering is the same XOR with the same key stream, so deciphering zeros also yields the
    // key stream.
    const auto deciphered = Rc4DecryptBuffer(row.password, zeros.data(), static_cast<int32_t>(zeros.size()));
    ASSERT_TRUE(deciphered.has_value());
    EXPECT_EQ(*deciphered, expected);
  }
}

TEST(Rc4Cipher, DecipheringGivesBackWhatWasEnciphered) {
  const struct {
    const char* name;
    std::string password;
    int32_t size;
  } rows[] = {
      {"one byte", "418K7.QXV", 1},
      {"a header", "418K7.QXV", 80},
      {"longer than the key schedule", "\xc3\xdc\xc2\xeb", 4099},
      {"one-letter password", "x", 300},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> source(static_cast<size_t>(row.size));
    // i * 7 + 3 cycles through all 256 byte values, so a key stream started at the wrong offset
    // would show.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> original = source;
    const auto enciphered = Rc4EncryptBuffer(row.password, source.data(), row.size);
    ASSERT_TRUE(enciphered.has_value());
    // The result is a new buffer; the source is only read.
    EXPECT_EQ(source, original) << "the source must not change";
    EXPECT_EQ(enciphered->size(), source.size());
    // The ciphertext is compared with the fixture's own encipherment, so a cipher that only
    // round-trips would still fail.
    EXPECT_EQ(*enciphered, test::Encipher(row.password, original));
    const auto deciphered = Rc4DecryptBuffer(row.password, enciphered->data(), row.size);
    ASSERT_TRUE(deciphered.has_value());
    EXPECT_EQ(*deciphered, original);
  }
}

TEST(Rc4Cipher, EveryCallStartsAtTheFirstKeyStreamByte) {
  const std::vector<uint8_t> piece = {1, 2, 3, 4, 5, 6, 7, 8};
  // Two calls with the same input must match, which holds only if no key-stream state carries over
  // between calls.
  const auto first = Rc4EncryptBuffer("418K7.QXV", piece.data(), 8);
  const auto second = Rc4EncryptBuffer("418K7.QXV", piece.data(), 8);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Only the first size bytes of the source are read.
  const auto prefix = Rc4EncryptBuffer("418K7.QXV", piece.data(), 3);
  ASSERT_TRUE(prefix.has_value());
  EXPECT_EQ(*prefix, std::vector<uint8_t>(first->begin(), first->begin() + 3));
}

TEST(Rc4Cipher, NoBufferForAnEmptyPasswordOrNoBytes) {
  const std::vector<uint8_t> piece = {1, 2, 3};
  const struct {
    const char* name;
    std::string password;
    int32_t size;
  } rows[] = {
      {"empty password", "", 3},
      {"size 0", "418K7.QXV", 0},
      {"negative size", "418K7.QXV", -1},
  };
  // Both directions reject the same inputs by returning no value rather than throwing.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(Rc4EncryptBuffer(row.password, piece.data(), row.size).has_value());
    EXPECT_FALSE(Rc4DecryptBuffer(row.password, piece.data(), row.size).has_value());
  }
}

}  // namespace
}  // namespace orvo

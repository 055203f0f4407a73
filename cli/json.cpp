/*
 * Checks and rewrites byte strings for the JSON output. SequenceLength measures one UTF-8 sequence
 * at a given position, or gives 0 when the bytes there are not one. IsUtf8 walks the text with it.
 * JsonString walks the text with it too, deciding for each position whether to copy a sequence,
 * escape one byte or replace one byte. Base64 stands apart and looks at no encoding.
 */
#include "cli/json.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace orvo::cli {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool InRange(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

// The length of the valid UTF-8 sequence that starts at text[at], or 0 when none does there.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The range of the second byte, narrower than 80..BF where a lead byte alone would allow
  // overlong forms, surrogates or code points beyond U+10FFFF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    // E0 needs A0 or more and F0 needs 90 or more, which rule out overlong forms. ED stops at 9F,
    // keeping out the surrogates: ED A0 80 would be U+D800 and gives 0. F4 stops at 8F, so nothing
    // goes past U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is checked against the text before any byte after the lead is read, so a lead byte
  // at the end gives 0.
  if (at + length > text.size() || !InRange(byte(1), low, high)) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!InRange(byte(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const size_t length = SequenceLength(text, at);
    // Replacement goes one byte at a time. A cut-off "\xE4\xB8" becomes two replacement
    // characters: E4 finds too few bytes, and B8 is no lead byte.
    if (length == 0) {
      out += kReplacementCharacter;
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    ++at;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each group of three bytes that is begun: 4 bytes reserve (6 / 3) * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t count = std::min<size_t>(3, bytes.size() - at);
    uint32_t group = 0;
    for (size_t i = 0; i < 3; ++i) {
      group = (group << 8) | (i < count ? static_cast<uint8_t>(bytes[at + i]) : 0u);
    }
    // count bytes give count + 1 digits, and the rest of the four are '='. The single byte 'M'
    // (0x4D) gives group 0x4D0000, digits 19 and 16, so "TQ==".
    for (size_t i = 0; i < 4; ++i) out += i <= count ? kDigits[(group >> (18 - 6 * i)) & 0x3F] : '=';
  }
  return out;
}

}  // namespace orvo::cli

// Little-endian fields read from and written to byte buffers, one place for the layout.
#pragma once

#include <cstdint>

namespace orvo {

// p[0] is the low byte, so the bytes 0x34, 0x12 read as 0x1234.
inline uint16_t ReadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The signed reads reinterpret the unsigned bits: the bytes 0xFE, 0xFF give 0xFFFE, which is -2.
inline int16_t ReadI16LE(const uint8_t* p) { return static_cast<int16_t>(ReadU16LE(p)); }
// Each byte is widened to 32 bits before shifting, so p[3] << 24 cannot overflow a signed int.
inline uint32_t ReadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadI32LE(const uint8_t* p) { return static_cast<int32_t>(ReadU32LE(p)); }

// The writes put the low byte first, the exact inverse of the reads; p needs room for 2 or 4
// bytes.
inline void WriteU16LE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteI16LE(uint8_t* p, int16_t v) { WriteU16LE(p, static_cast<uint16_t>(v)); }
inline void WriteU32LE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void WriteI32LE(uint8_t* p, int32_t v) { WriteU32LE(p, static_cast<uint32_t>(v)); }

}  // namespace orvo

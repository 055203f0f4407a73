// The buffer cipher of JPK libraries: RC4 keyed with the 20-byte SHA-1 digest of a
// password. Every call keys a cipher of its own, so each piece enciphered separately
// starts again at the first key-stream byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvo {

// A new buffer holding the first size bytes of source enciphered under password, given
// as the bytes it has in the system's code page (GBK). Nothing for an empty password or a
// size below 1. The source is not changed.
std::optional<std::vector<uint8_t>> Rc4EncryptBuffer(std::string_view password, const uint8_t* source, int32_t size);

// The same for deciphering: RC4 adds the key stream by exclusive or, so both directions
// compute one transformation. Writers call the first and readers this one.
std::optional<std::vector<uint8_t>> Rc4DecryptBuffer(std::string_view password, const uint8_t* source, int32_t size);

}  // namespace orvo

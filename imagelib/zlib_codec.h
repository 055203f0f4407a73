// Whole zlib streams: deflating at level 9 in one call, inflating into a bounded buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace orvo {

// One zlib stream of data at compression level 9, a 15-bit window, memory level 8 and
// the default strategy, finished in one call. Throws CompressionError.
std::vector<uint8_t> DeflateLevel9(std::span<const uint8_t> data);

// Inflates one zlib stream into out and gives the number of bytes produced. Inflating
// stops when out is full, so a stream never produces more than the caller needs; bytes
// of out behind what the stream produced are left as they are. Throws DecompressionError,
// its text zlib's reason, for bytes that are not a valid zlib stream or end before it does.
size_t InflateInto(std::span<const uint8_t> stream, std::span<uint8_t> out);

// Gives the next piece of a zlib stream each time it is called; an empty piece at its end.
using StreamPieces = std::function<std::span<const uint8_t>()>;

// How many bytes one zlib stream inflates to, counting at most limit: what InflateInto would
// give for an out of limit bytes, with the same errors, but through a small buffer, so that the
// memory used does not grow with limit. The stream comes piece by piece or as one block.
int64_t InflatedSize(const StreamPieces& pieces, int64_t limit);
int64_t InflatedSize(std::span<const uint8_t> stream, int64_t limit);

// Deflate cannot expand more than about 1032 to 1: the most a stream of storedSize bytes
// can inflate to, used to refuse sizes a damaged entry claims before allocating them.
inline int64_t MaxInflatedSize(int64_t storedSize) { return storedSize * 1032 + 1024; }

}  // namespace orvo

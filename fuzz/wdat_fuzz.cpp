// Feeds a header file and an image file of the micro-client tree, both taken from the input,
// through the thin-client reader, for every index the header names.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "imagelib/errors.h"
#include "wdat/wdat_reader.h"

// The first two bytes give the length of the header file; the rest is the image file, which
// stands for every index.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t headerSize = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)));
  const std::span<const uint8_t> header(data + 2, headerSize);
  const std::span<const uint8_t> image(data + 2 + headerSize, size - 2 - headerSize);
  orvo::WdatHeader parsed;
  try {
    parsed = orvo::ParseWdatHeader(header);
  } catch (const orvo::WdatFormatError&) {
    return 0;
  }
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(parsed.Positions.size()), 64);
  for (int32_t index = 0; index < count; ++index) {
    try {
      orvo::DecodeWdatImage(parsed, index, image, "418K7.QXV");
    } catch (const orvo::WdatFormatError&) {
      // A file that contradicts the header is reported, not decoded.
    } catch (const orvo::DecompressionError&) {
      // So are stored bytes that are no zlib stream.
    }
  }
  return 0;
}

#include "imagelib/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "imagelib/errors.h"

namespace orvo {

std::vector<uint8_t> DeflateLevel9(std::span<const uint8_t> data) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw CompressionError();
  if (data.size() > UINT_MAX) {
    deflateEnd(&stream);
    throw CompressionError();
  }
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw CompressionError();
  out.resize(produced);
  return out;
}

size_t InflateInto(std::span<const uint8_t> input, std::span<uint8_t> out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw DecompressionError();
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT_MAX));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size(), UINT_MAX));
  int result = Z_OK;
  while (stream.avail_out > 0) {
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) {
      inflateEnd(&stream);
      throw DecompressionError();
    }
  }
  const size_t produced = stream.total_out;
  inflateEnd(&stream);
  return produced;
}

}  // namespace orvo

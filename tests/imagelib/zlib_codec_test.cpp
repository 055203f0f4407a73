#include "imagelib/zlib_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/errors.h"
#include "test_support.h"

namespace orvo {
namespace {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * seed) >> (i % 5));
  return data;
}

// Streams deflated and inflated on threads that start and end, many at once and one after
// another, give the bytes of a fresh zlib stream: the kept states are reset between streams
// and survive the threads that used them.
TEST(ZlibCodec, ThreadsThatComeAndGoGiveTheBytesOfFreshStreams) {
  const std::vector<uint8_t> data = Pattern(50000, 7);
  const std::vector<uint8_t> expected = test::Zlib(data);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 4; ++i) {
          const std::vector<uint8_t> deflated = DeflateLevel9(data);
          std::vector<uint8_t> inflated(data.size());
          const size_t size = InflateInto(deflated, inflated);
          if (deflated != expected || size != data.size() || inflated != data) ++failures[t];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int failed : failures) EXPECT_EQ(failed, 0);
  }
}

// What InflateInto gives for an out of limit bytes: its size or its error text.
std::string InflateIntoOutcome(const std::vector<uint8_t>& stream, size_t limit) {
  std::vector<uint8_t> out(limit);
  try {
    return std::to_string(InflateInto(stream, out));
  } catch (const DecompressionError& error) {
    return error.what();
  }
}

std::string InflatedSizeOutcome(const std::vector<uint8_t>& stream, size_t limit, size_t piece) {
  size_t at = 0;
  const auto pieces = [&]() -> std::span<const uint8_t> {
    const size_t size = std::min(piece, stream.size() - at);
    const std::span<const uint8_t> next(stream.data() + at, size);
    at += size;
    return next;
  };
  try {
    return std::to_string(piece == 0 ? InflatedSize(stream, static_cast<int64_t>(limit))
                                     : InflatedSize(pieces, static_cast<int64_t>(limit)));
  } catch (const DecompressionError& error) {
    return error.what();
  }
}

// Counting what a stream inflates to through a small buffer, with the stream whole or in
// pieces, gives what inflating it into a buffer of that size gives: the same size or the same
// error, also for a stream counted right after one that failed.
TEST(ZlibCodec, InflatedSizeCountsAsInflatingIntoABufferWould) {
  const std::vector<uint8_t> data = Pattern(300000, 13);
  const std::vector<uint8_t> whole = test::Zlib(data);
  std::vector<uint8_t> spoiled = whole;
  for (size_t i = 20; i < 40; ++i) spoiled[i] ^= 0x5A;
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    size_t limit;
  } rows[] = {
      {"whole stream, room for all of it", whole, data.size()},
      {"whole stream, more room than it needs", whole, data.size() + 1000},
      {"limit reached before the end of the stream", whole, 70000},
      {"stream cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + 5000), data.size()},
      {"bytes that are no zlib stream", std::vector<uint8_t>(100, 0x55), data.size()},
      {"stream spoiled inside", spoiled, data.size()},
      {"empty stream", {}, 10},
      {"no room at all", whole, 0},
  };
  for (const size_t piece : {size_t{0}, size_t{1}, size_t{4093}}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(InflatedSizeOutcome(row.stream, row.limit, piece), InflateIntoOutcome(row.stream, row.limit));
      // A failed stream leaves nothing behind for the next one.
      EXPECT_EQ(InflatedSizeOutcome(whole, data.size(), piece), std::to_string(data.size()));
    }
  }
}

}  // namespace
}  // namespace orvo

#include "imagelib/zlib_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace orvo

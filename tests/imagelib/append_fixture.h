// Images for the tests of appends: noise, so that every image has stored bytes of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "imagelib/dib.h"

namespace orvo::test {

// A 32-bit image of width x height pixels of noise drawn from seed; the fourth byte is 0.
inline std::unique_ptr<TDIB> NoisePicture(int width, int height, int seed) {
  auto image = NewImageDib(32, width, height);
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (size_t i = 0; i < image->Pixels().size(); ++i) {
    state = state * 1103515245u + 12345u;
    image->PixelData()[i] = (i % 4 == 3) ? 0 : static_cast<uint8_t>(state >> 16);
  }
  return image;
}

}  // namespace orvo::test

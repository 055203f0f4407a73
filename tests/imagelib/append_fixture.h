// Images for the tests of appends: noise, so that every image has stored bytes of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "imagelib/dib.h"

namespace orvo::test {

// An image of width x height pixels of noise drawn from seed, at bits per pixel; the fourth
// byte of a 32-bit pixel is 0.
inline std::unique_ptr<TDIB> NoisePicture(int width, int height, int seed, int bits = 32) {
  auto image = NewImageDib(bits, width, height);
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (size_t i = 0; i < image->Pixels().size(); ++i) {
    state = state * 1103515245u + 12345u;
    image->PixelData()[i] = (bits == 32 && i % 4 == 3) ? 0 : static_cast<uint8_t>(state >> 16);
  }
  return image;
}

}  // namespace orvo::test

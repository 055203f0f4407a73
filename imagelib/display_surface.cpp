/*
 * Maps a bit count to a pixel-format code, 0 for any count not listed, and records a drawing
 * offset with a null surface.
 */
#include "imagelib/display_surface.h"

namespace orvo {

int BitCountToPixelFormat(int bitCount) {
  switch (bitCount) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 5;
    case 24: return 6;
    case 32: return 7;
    default: return 0;
  }
}

void MakeSurface(const TDIB&, int px, int py, ImageInfo& info) {
  info.surface = nullptr;
  info.px = static_cast<int16_t>(px);
  info.py = static_cast<int16_t>(py);
}

}  // namespace orvo

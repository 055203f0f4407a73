// What is left of the display path. A library opened for display draws each decoded image on
// an off-screen surface of a display device; no tool of this system opens a library for
// display, so the device never exists and these pieces only keep the interfaces whole.
#pragma once

#include <cstdint>

namespace orvo {

class TDIB;

// The display device on which surfaces are made. This system never has one.
struct TDisplayDevice;
struct TDisplaySurface;

// What DecodeImage fills when it is asked for a display surface.
struct ImageInfo {
  int16_t px = 0;
  int16_t py = 0;
  TDisplaySurface* surface = nullptr;
};

// One record of the surface cache, one per image.
struct SurfaceCacheRecord {
  TDisplaySurface* surface = nullptr;
};

// The pixel-format code of the platform's device-dependent bitmap for a bit count.
int BitCountToPixelFormat(int bitCount);

// The surface step of the display path: without a display device there is nothing to draw
// on, so only the drawing offset is filled in.
void MakeSurface(const TDIB& image, int px, int py, ImageInfo& info);

}  // namespace orvo

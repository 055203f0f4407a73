// An image with 8-bit red, green, blue and alpha per pixel, top row first. A JPK entry
// with an alpha plane decodes into one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imagelib/dib.h"

namespace orvo {

struct TRgba {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;  // 0 fully transparent, 255 opaque
  friend bool operator==(const TRgba&, const TRgba&) = default;
};

class TRgbaImage : public TImage {
 public:
  // A transparent black image; a width or height of 0 or less gives an empty one.
  TRgbaImage(int width, int height);

  int Width() const override { return m_width; }
  int Height() const override { return m_height; }

  // Row y counted from the top; throws std::out_of_range outside 0 .. Height - 1.
  std::span<TRgba> Row(int y);
  std::span<const TRgba> Row(int y) const;
  TRgba& At(int x, int y) { return Row(y)[static_cast<size_t>(x)]; }
  const TRgba& At(int x, int y) const { return Row(y)[static_cast<size_t>(x)]; }
  std::span<const TRgba> Pixels() const { return m_pixels; }

  // Bits per pixel of the colour image the pixels came from (8, 16, 24 or 32).
  int ColourBitCount = 32;

  // The colour image as the library stores it, when the pixels were decoded from an entry with
  // an alpha plane. The pixels hold its colours widened the way a 24-bit conversion widens
  // them, which loses 5-6-5 values; whoever needs the stored values takes them from here.
  std::shared_ptr<const TDIB> StoredColour;

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<TRgba> m_pixels;
};

}  // namespace orvo

// The colour rules between library images and 8-bit RGBA pictures: how extract shows an image
// and how pack stores a picture.
#pragma once

#include <memory>

#include "imagelib/dib.h"
#include "imagelib/rgba_image.h"

namespace orvo {

// An image as the game shows it: 8-bit images through their palette, 16-bit ones with each
// 5-6-5 channel widened by repeating its top bits (so that every value keeps a colour of its
// own), the value 0 (index 0, or all colour bits zero) transparent; images with alpha keep it.
TRgbaImage ImageToRgba(const TImage& image);

enum class PackBits { Automatic, Eight, Sixteen, ThirtyTwo };

struct PackedImage {
  std::unique_ptr<TDIB> colour;
  std::unique_ptr<TDIB> alpha;  // for JPK targets only, when the colours need their alpha
};

// The library form of an RGBA image. Automatic: 8 bits when every opaque colour is a colour of
// the built-in palette (transparency as index 0), otherwise 5-6-5 with transparent pixels as 0
// and no opaque pixel becoming 0. For a JPK target an image whose alpha is more than "opaque or
// the transparent colour" keeps its alpha as a second image beside a 32-bit colour image.
PackedImage RgbaToLibraryImage(const TRgbaImage& image, PackBits bits, bool jpkTarget);

}  // namespace orvo

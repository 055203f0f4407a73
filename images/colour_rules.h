// The colour rules between library images and 8-bit RGBA pictures: how extract shows an image
// and how pack stores a picture. At every bit count the two are exact inverses, so a picture
// that extract wrote packs back into the pixels it came from.
#pragma once

#include <memory>

#include "imagelib/dib.h"
#include "imagelib/rgba_image.h"

namespace orvo {

// An image as the game shows it: 8-bit images through their palette, 16-bit ones with each
// 5-6-5 channel widened by repeating its top bits (so that every value keeps a colour of its
// own), 24- and 32-bit ones with their bytes; the value 0 (index 0, or all colour bits zero)
// transparent. An image with an alpha plane keeps its alpha, and its colours are the stored
// ones widened by the same rules, the colours under full transparency included.
TRgbaImage ImageToRgba(const TImage& image);

// Automatic keeps the bit count an image had (PackRequest) when its colours fit, and widens it
// when they do not; without a known bit count, 8 bits for palette colours (never for a picture
// that needs an alpha plane), else 16, and for a JPK target 32 when 5-6-5 would change a colour. The others store every
// image at that count, the colours rounded to it (WZL targets hold 8 and 16 bits only).
enum class PackBits { Automatic, Eight, Sixteen, TwentyFour, ThirtyTwo };

// What is known of the image a picture came from.
struct PackRequest {
  int bits = 0;        // its bits per pixel (8, 16, 24 or 32); 0 when unknown
  bool alpha = false;  // it had an alpha plane
};

struct PackedImage {
  std::unique_ptr<TDIB> colour;
  std::unique_ptr<TDIB> alpha;  // for JPK targets only, when the picture needs its alpha
  // Set when the colours did not fit the requested bits: the bits they were stored at instead
  // (wider), or for a WZL target the 16 bits they were rounded to.
  bool depthChanged = false;
  // Set when the colours stored are not all the picture's: they did not fit the bits stored
  // (a WZL target's 16 bits, or bits forced on it), and each took the nearest one there.
  bool rounded = false;
};

// The library form of an RGBA picture. For a JPK target a picture keeps an alpha plane beside
// its colour image when its image had one, or when its alpha is more than "opaque or the
// transparent colour" (partial alpha, colours under full transparency, opaque black).
PackedImage RgbaToLibraryImage(const TRgbaImage& image, PackBits bits, bool jpkTarget, const PackRequest& request = {});

}  // namespace orvo

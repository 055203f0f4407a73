#include "images/colour_rules.h"

#include <algorithm>
#include <unordered_map>

#include "imagelib/byte_order.h"

namespace orvo {
namespace {

TRgba Transparent() { return {0, 0, 0, 0}; }

bool IsTransparent(const TRgba& p) { return p.alpha == 0; }

// The first palette entry from 1 on with exactly this colour; 0 when there is none.
class PaletteLookup {
 public:
  PaletteLookup() {
    const TPalette& palette = DefaultPalette();
    for (int i = 255; i >= 1; --i)
      m_index[Key(palette[i].red, palette[i].green, palette[i].blue)] = static_cast<uint8_t>(i);
  }
  uint8_t Exact(const TRgba& p) const {
    auto it = m_index.find(Key(p.red, p.green, p.blue));
    return it == m_index.end() ? 0 : it->second;
  }
  // Index 0 is the transparent colour, so an opaque pixel never takes it.
  uint8_t Nearest(const TRgba& p) const {
    if (uint8_t exact = Exact(p)) return exact;
    return NearestPaletteIndex(DefaultPalette(), p.red, p.green, p.blue, 1);
  }

 private:
  static uint32_t Key(int r, int g, int b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); }
  std::unordered_map<uint32_t, uint8_t> m_index;
};

const PaletteLookup& Palette() {
  static const PaletteLookup lookup;
  return lookup;
}

// Alpha other than "opaque" or "the transparent colour" needs an alpha plane to survive.
bool NeedsAlphaPlane(const TRgbaImage& image) {
  for (const TRgba& p : image.Pixels()) {
    const bool black = p.red == 0 && p.green == 0 && p.blue == 0;
    if (p.alpha != 0 && p.alpha != 255) return true;
    if (p.alpha == 0 && !black) return true;
    if (p.alpha == 255 && black) return true;
  }
  return false;
}

uint16_t Pack565(const TRgba& p) {
  if (IsTransparent(p)) return 0;
  const uint16_t value = static_cast<uint16_t>(((p.red << 8) & 0xF800) | ((p.green << 3) & 0x07E0) | (p.blue >> 3));
  // An opaque pixel too dark for 5-6-5 would read as the transparent colour.
  return value == 0 ? 0x0841 : value;
}

std::unique_ptr<TDIB> EightBit(const TRgbaImage& image, bool nearest) {
  auto dib = NewImageDib(8, image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* row = dib->Row(y);
    const auto pixels = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      const TRgba& p = pixels[static_cast<size_t>(x)];
      row[x] = IsTransparent(p) ? 0 : nearest ? Palette().Nearest(p) : Palette().Exact(p);
    }
  }
  return dib;
}

std::unique_ptr<TDIB> SixteenBit(const TRgbaImage& image) {
  auto dib = NewImageDib(16, image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* row = dib->Row(y);
    const auto pixels = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) WriteU16LE(row + 2 * x, Pack565(pixels[static_cast<size_t>(x)]));
  }
  return dib;
}

std::unique_ptr<TDIB> ThirtyTwoBit(const TRgbaImage& image, bool keepTransparentColours) {
  auto dib = NewImageDib(32, image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* row = dib->Row(y);
    const auto pixels = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      TRgba p = pixels[static_cast<size_t>(x)];
      if (IsTransparent(p) && !keepTransparentColours) p = Transparent();
      WriteU32LE(row + 4 * x, static_cast<uint32_t>((p.red << 16) | (p.green << 8) | p.blue));
    }
  }
  return dib;
}

bool AllPaletteColours(const TRgbaImage& image) {
  return std::all_of(image.Pixels().begin(), image.Pixels().end(),
                     [](const TRgba& p) { return IsTransparent(p) || Palette().Exact(p) != 0; });
}

}  // namespace

TRgbaImage ImageToRgba(const TImage& image) {
  if (const auto* rgba = dynamic_cast<const TRgbaImage*>(&image)) return *rgba;
  const auto& dib = dynamic_cast<const TDIB&>(image);
  TRgbaImage result(dib.Width(), dib.Height());
  const int bits = dib.BitCount();
  for (int y = 0; y < dib.Height(); ++y) {
    const uint8_t* row = dib.Row(y);
    auto out = result.Row(y);
    for (int x = 0; x < dib.Width(); ++x) {
      TRgba& p = out[static_cast<size_t>(x)];
      switch (bits) {
        case 8: {
          const TRGBQuad& entry = dib.Palette[row[x]];
          p = row[x] == 0 ? Transparent() : TRgba{entry.red, entry.green, entry.blue, 255};
          break;
        }
        case 16: {
          // The channel bits repeated into the low bits, so that every 5-6-5 value has a
          // colour of its own and packs back to itself.
          const uint16_t v = ReadU16LE(row + 2 * x);
          const int red = v >> 11;
          const int green = (v >> 5) & 0x3F;
          const int blue = v & 0x1F;
          p = v == 0 ? Transparent()
                     : TRgba{static_cast<uint8_t>((red << 3) | (red >> 2)),
                             static_cast<uint8_t>((green << 2) | (green >> 4)),
                             static_cast<uint8_t>((blue << 3) | (blue >> 2)), 255};
          break;
        }
        default: {
          const uint8_t* c = row + (bits / 8) * x;
          const bool zero = c[0] == 0 && c[1] == 0 && c[2] == 0;  // a fourth byte is no colour
          p = zero ? Transparent() : TRgba{c[2], c[1], c[0], 255};
          break;
        }
      }
    }
  }
  return result;
}

PackedImage RgbaToLibraryImage(const TRgbaImage& image, PackBits bits, bool jpkTarget) {
  PackedImage packed;
  if (jpkTarget && NeedsAlphaPlane(image)) {
    packed.colour = ThirtyTwoBit(image, true);
    packed.alpha = NewImageDib(8, image.Width(), image.Height());
    for (int y = 0; y < image.Height(); ++y) {
      uint8_t* row = packed.alpha->Row(y);
      const auto pixels = image.Row(y);
      for (int x = 0; x < image.Width(); ++x) row[x] = pixels[static_cast<size_t>(x)].alpha;
    }
    return packed;
  }
  switch (bits) {
    case PackBits::Eight: packed.colour = EightBit(image, true); break;
    case PackBits::Sixteen: packed.colour = SixteenBit(image); break;
    case PackBits::ThirtyTwo: packed.colour = jpkTarget ? ThirtyTwoBit(image, false) : SixteenBit(image); break;
    case PackBits::Automatic:
      packed.colour = AllPaletteColours(image) ? EightBit(image, false) : SixteenBit(image);
      break;
  }
  return packed;
}

}  // namespace orvo

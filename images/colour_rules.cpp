#include "images/colour_rules.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "imagelib/byte_order.h"

namespace orvo {
namespace {

bool IsTransparent(const TRgba& p) { return p.alpha == 0; }

// The first palette entry with exactly a colour. Entry 0 is black, the transparent colour.
class PaletteLookup {
 public:
  PaletteLookup() {
    const TPalette& palette = DefaultPalette();
    for (int i = 255; i >= 0; --i)
      m_index[Key(palette[i].red, palette[i].green, palette[i].blue)] = static_cast<uint8_t>(i);
  }
  std::optional<uint8_t> Exact(const TRgba& p) const {
    auto it = m_index.find(Key(p.red, p.green, p.blue));
    if (it == m_index.end()) return std::nullopt;
    return it->second;
  }
  // The exact entry, else the nearest one from first on.
  uint8_t Nearest(const TRgba& p, int first) const {
    if (const auto exact = Exact(p); exact && *exact >= first) return *exact;
    return NearestPaletteIndex(DefaultPalette(), p.red, p.green, p.blue, first);
  }

 private:
  static uint32_t Key(int r, int g, int b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); }
  std::unordered_map<uint32_t, uint8_t> m_index;
};

const PaletteLookup& Palette() {
  static const PaletteLookup lookup;
  return lookup;
}

uint8_t Widen5(int v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Widen6(int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

uint16_t To565(const TRgba& p) {
  return static_cast<uint16_t>(((p.red << 8) & 0xF800) | ((p.green << 3) & 0x07E0) | (p.blue >> 3));
}

bool Is565Colour(const TRgba& p) {
  const uint16_t v = To565(p);
  return Widen5(v >> 11) == p.red && Widen6((v >> 5) & 0x3F) == p.green && Widen5(v & 0x1F) == p.blue;
}

bool IsBlack(const TRgba& p) { return p.red == 0 && p.green == 0 && p.blue == 0; }

// The stored colour of pixel x of a row, widened to 8 bits per channel, opaque; zero tells
// whether the stored value is the transparent one (index 0, or no colour bits).
TRgba StoredColour(const TDIB& dib, const uint8_t* row, int x, bool& zero) {
  switch (dib.BitCount()) {
    case 8: {
      const TRGBQuad& entry = dib.Palette[row[x]];
      zero = row[x] == 0;
      return {entry.red, entry.green, entry.blue, 255};
    }
    case 16: {
      const uint16_t v = ReadU16LE(row + 2 * x);
      zero = v == 0;
      return {Widen5(v >> 11), Widen6((v >> 5) & 0x3F), Widen5(v & 0x1F), 255};
    }
    default: {
      const uint8_t* c = row + (dib.BitCount() / 8) * x;
      zero = c[0] == 0 && c[1] == 0 && c[2] == 0;  // a fourth byte is no colour
      return {c[2], c[1], c[0], 255};
    }
  }
}

// Alpha other than "opaque" or "the transparent colour" needs an alpha plane to survive.
bool NeedsAlphaPlane(const TRgbaImage& image) {
  for (const TRgba& p : image.Pixels()) {
    if (p.alpha != 0 && p.alpha != 255) return true;
    if (p.alpha == 0 && !IsBlack(p)) return true;
    if (p.alpha == 255 && IsBlack(p)) return true;
  }
  return false;
}

// Whether every colour that is stored survives at bits. With an alpha plane every pixel's
// colour is stored; without one only the visible pixels', which must not take the
// transparent value.
bool Fits(const TRgbaImage& image, int bits, bool plane) {
  return std::all_of(image.Pixels().begin(), image.Pixels().end(), [&](const TRgba& p) {
    if (!plane && IsTransparent(p)) return true;
    switch (bits) {
      case 8: {
        const auto index = Palette().Exact(p);
        return index && (plane || *index != 0);
      }
      case 16: return Is565Colour(p) && (plane || To565(p) != 0);
      default: return plane || !IsBlack(p);
    }
  });
}

// Writes each pixel's stored value at the image's bit count.
template <typename Store>
std::unique_ptr<TDIB> Encode(const TRgbaImage& image, int bits, Store store) {
  auto dib = NewImageDib(bits, image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* row = dib->Row(y);
    const auto pixels = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) store(row, x, pixels[static_cast<size_t>(x)]);
  }
  return dib;
}

std::unique_ptr<TDIB> ColourImage(const TRgbaImage& image, int bits, bool plane) {
  // Without a plane a transparent pixel is the value 0 and a visible one never is.
  const auto hidden = [plane](const TRgba& p) { return !plane && IsTransparent(p); };
  switch (bits) {
    case 8:
      return Encode(image, 8, [&](uint8_t* row, int x, const TRgba& p) {
        row[x] = hidden(p) ? 0 : Palette().Nearest(p, plane ? 0 : 1);
      });
    case 16:
      return Encode(image, 16, [&](uint8_t* row, int x, const TRgba& p) {
        uint16_t value = hidden(p) ? 0 : To565(p);
        if (value == 0 && !plane && !IsTransparent(p)) value = kDarkest565;  // too dark for 5-6-5
        WriteU16LE(row + 2 * x, value);
      });
    default:
      return Encode(image, bits, [&](uint8_t* row, int x, const TRgba& p) {
        uint8_t* c = row + (bits / 8) * x;
        if (hidden(p)) return;
        c[0] = p.blue;
        c[1] = p.green;
        c[2] = p.red;
      });
  }
}

std::unique_ptr<TDIB> AlphaPlane(const TRgbaImage& image) {
  return Encode(image, 8, [](uint8_t* row, int x, const TRgba& p) { row[x] = p.alpha; });
}

int ForcedBits(PackBits bits) {
  switch (bits) {
    case PackBits::Eight: return 8;
    case PackBits::Sixteen: return 16;
    case PackBits::TwentyFour: return 24;
    case PackBits::ThirtyTwo: return 32;
    case PackBits::Automatic: break;
  }
  return 0;
}

bool KnownBits(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

TRgbaImage ImageToRgba(const TImage& image) {
  if (const auto* rgba = dynamic_cast<const TRgbaImage*>(&image)) {
    if (!rgba->StoredColour) return *rgba;
    const TDIB& stored = *rgba->StoredColour;
    TRgbaImage result = *rgba;
    for (int y = 0; y < result.Height(); ++y) {
      const uint8_t* row = stored.Row(y);
      auto out = result.Row(y);
      for (int x = 0; x < result.Width(); ++x) {
        bool zero = false;
        const TRgba colour = StoredColour(stored, row, x, zero);
        TRgba& p = out[static_cast<size_t>(x)];
        p = {colour.red, colour.green, colour.blue, p.alpha};
      }
    }
    return result;
  }
  const auto& dib = dynamic_cast<const TDIB&>(image);
  TRgbaImage result(dib.Width(), dib.Height());
  for (int y = 0; y < dib.Height(); ++y) {
    const uint8_t* row = dib.Row(y);
    auto out = result.Row(y);
    for (int x = 0; x < dib.Width(); ++x) {
      bool zero = false;
      const TRgba colour = StoredColour(dib, row, x, zero);
      out[static_cast<size_t>(x)] = zero ? TRgba{0, 0, 0, 0} : colour;
    }
  }
  return result;
}

PackedImage RgbaToLibraryImage(const TRgbaImage& image, PackBits bits, bool jpkTarget, const PackRequest& request) {
  PackedImage packed;
  const bool plane = jpkTarget && (request.alpha || NeedsAlphaPlane(image));
  const int widest = jpkTarget ? 32 : 16;
  int depth = ForcedBits(bits);
  if (depth == 0) {
    if (KnownBits(request.bits)) {
      depth = request.bits;
    } else {
      // A new picture with an alpha plane starts at 16 bits: its colours are the point of it.
      depth = !plane && Fits(image, 8, plane) ? 8 : 16;
    }
    depth = std::min(depth, widest);
    while (depth < widest && !Fits(image, depth, plane)) depth = depth == 8 ? 16 : 32;
    packed.depthChanged = KnownBits(request.bits) && (depth != request.bits || !Fits(image, depth, plane));
  }
  depth = std::min(depth, widest);
  packed.rounded = !Fits(image, depth, plane);
  packed.colour = ColourImage(image, depth, plane);
  if (plane) packed.alpha = AlphaPlane(image);
  return packed;
}

}  // namespace orvo

/*
 * Holds bitmaps bottom row first, with rows padded to 4 bytes, and converts them between 8-bit
 * palette pixels and 16-, 24- and 32-bit pixels. Most conversions go through Draw: PixelUnpacker
 * reads each source pixel as 8-bit red, green and blue, and either PixelPacker writes it or, for
 * an 8-bit target, NearestColour maps it to a palette index through its cache. A bitmap records
 * the layout its pixels are stored in apart from ChannelLayout, so a changed ChannelLayout applies
 * only once the pixels are reallocated or converted. At 16 bits the value 0 stays reserved: a
 * nonzero source pixel never becomes 0.
 */
#include "imagelib/dib.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace orvo {
namespace {

// The built-in palette as red-green-blue values.
constexpr uint32_t kDefaultColours[256] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0x558097, 0x9DB9C8, 0x7B7373,
    0x2D2929, 0x5A5252, 0x635A5A, 0x423939, 0x1D1818, 0x181010, 0x291818, 0x100808, 0xF27971, 0xE1675F, 0xFF5A5A,
    0xFF3131, 0xD65A52, 0x941000, 0x942918, 0x390800, 0x731000, 0xB51800, 0xBD6352, 0x421810, 0xFFAA99, 0x5A1000,
    0x733929, 0xA54A31, 0x947B73, 0xBD5231, 0x522110, 0x7B3118, 0x2D1810, 0x8C4A31, 0x942900, 0xBD3100, 0xC67352,
    0x6B3118, 0xC66B42, 0xCE4A00, 0xA56339, 0x5A3118, 0x2A1000, 0x150800, 0x3A1800, 0x080000, 0x290000, 0x4A0000,
    0x9D0000, 0xDC0000, 0xDE0000, 0xFB0000, 0x9C7352, 0x946B4A, 0x734A29, 0x523118, 0x8C4A18, 0x884411, 0x4A2100,
    0x211810, 0xD6945A, 0xC66B21, 0xEF6B00, 0xFF7700, 0xA59484, 0x423121, 0x181008, 0x291808, 0x211000, 0x392918,
    0x8C6339, 0x422910, 0x6B4218, 0x7B4A18, 0x944A00, 0x8C847B, 0x6B635A, 0x4A4239, 0x292118, 0x463929, 0xB5A594,
    0x7B6B5A, 0xCEB194, 0xA58C73, 0x8C735A, 0xB59473, 0xD6A573, 0xEFA54A, 0xEFC68C, 0x7B6342, 0x6B5639, 0xBD945A,
    0x633900, 0xD6C6AD, 0x524229, 0x946318, 0xEFD6AD, 0xA58C63, 0x635A4A, 0xBDA57B, 0x5A4218, 0xBD8C31, 0x353129,
    0x948463, 0x7B6B4A, 0xA58C5A, 0x5A4A29, 0x9C7B39, 0x423110, 0xEFAD21, 0x181000, 0x292100, 0x9C6B00, 0x94845A,
    0x524218, 0x6B5A29, 0x7B6321, 0x9C7B21, 0xDEA500, 0x5A5239, 0x312910, 0xCEBD7B, 0x635A39, 0x94844A, 0xC6A529,
    0x109C18, 0x428C4A, 0x318C42, 0x109429, 0x081810, 0x081818, 0x082910, 0x184229, 0xA5B5AD, 0x6B7373, 0x182929,
    0x18424A, 0x31424A, 0x63C6DE, 0x44DDFF, 0x8CD6EF, 0x736B39, 0xF7DE39, 0xF7EF8C, 0xF7E700, 0x6B6B5A, 0x5A8CA5,
    0x39B5EF, 0x4A9CCE, 0x3184B5, 0x31526B, 0xDEDED6, 0xBDBDB5, 0x8C8C84, 0xF7F7DE, 0x000818, 0x081839, 0x081029,
    0x081800, 0x082900, 0x0052A5, 0x007BDE, 0x10294A, 0x10396B, 0x10528C, 0x215AA5, 0x10315A, 0x104284, 0x315284,
    0x182131, 0x4A5A7B, 0x526BA5, 0x293963, 0x104ADE, 0x292921, 0x4A4A39, 0x292918, 0x4A4A29, 0x7B7B42, 0x9C9C4A,
    0x5A5A29, 0x424214, 0x393900, 0x595900, 0xCA352C, 0x6B7321, 0x293100, 0x313910, 0x313918, 0x424A00, 0x526318,
    0x5A7329, 0x314A18, 0x182100, 0x183100, 0x183910, 0x63844A, 0x6BBD4A, 0x63B54A, 0x63BD4A, 0x5A9C4A, 0x4A8C39,
    0x63C64A, 0x63D64A, 0x52844A, 0x317329, 0x63C65A, 0x52BD4A, 0x10FF00, 0x182918, 0x4A884A, 0x4AE74A, 0x005A00,
    0x008800, 0x009400, 0x00DE00, 0x00EE00, 0x00FB00, 0x4A5A94, 0x6373B5, 0x7B8CD6, 0x6B7BD6, 0x7788FF, 0xC6C6CE,
    0x94949C, 0x9C94C6, 0x313139, 0x291884, 0x180084, 0x4A4252, 0x52427B, 0x635A73, 0xCEB5F7, 0x8C7B9C, 0x7722CC,
    0xDDAAFF, 0xF0B42A, 0xDF009F, 0xE317B3, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF,
    0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The low byte of each table value is blue, the middle byte green and the top byte red; the fourth
// byte is always 0.
TPalette MakeDefaultPalette() {
  TPalette palette;
  for (int i = 0; i < 256; ++i) {
    const uint32_t rgb = kDefaultColours[i];
    palette[i] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), 0};
  }
  return palette;
}

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// A negative shift moves right: ShiftBy(0xF800, -8) is 0xF8.
uint32_t ShiftBy(uint32_t value, int leftShift) { return leftShift >= 0 ? value << leftShift : value >> -leftShift; }

// Reads pixels of one bitmap as 8-bit red, green and blue.
class PixelUnpacker {
 public:
  // Only a reference to palette is kept, so the palette must outlive the unpacker; the layout is
  // copied.
  PixelUnpacker(int bitCount, const TChannelLayout& layout, const TPalette& palette)
      : m_bitCount(bitCount), m_layout(layout), m_palette(palette) {}

  // x counts pixels, not bytes. 24-bit pixels are stored blue, green, red; 16- and 32-bit pixels
  // are little-endian words split by the layout. Any bit count other than 8, 16 or 24 is read as
  // 32.
  Rgb At(const uint8_t* row, int x) const {
    switch (m_bitCount) {
      case 8: {
        const TRGBQuad& entry = m_palette[row[x]];
        return {entry.red, entry.green, entry.blue};
      }
      case 24: {
        const uint8_t* p = row + 3 * x;
        return {p[2], p[1], p[0]};
      }
      case 16: {
        const uint8_t* p = row + 2 * x;
        return Split(static_cast<uint32_t>(p[0] | (p[1] << 8)));
      }
      default: {
        const uint8_t* p = row + 4 * x;
        return Split(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
      }
    }
  }

  // Whether pixel x holds the value 0, the transparent one: index 0, or no colour bits (the
  // fourth byte of a 32-bit pixel is no colour).
  bool IsZero(const uint8_t* row, int x) const {
    switch (m_bitCount) {
      case 8: return row[x] == 0;
      case 16: return row[2 * x] == 0 && row[2 * x + 1] == 0;
      case 24: return row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 0;
      default: return row[4 * x] == 0 && row[4 * x + 1] == 0 && row[4 * x + 2] == 0;
    }
  }

 private:
  // v is the channel moved to the top of a byte, then its own bits repeated below it.
  static uint8_t Channel(uint32_t pixel, uint32_t mask, int leftShift, int width) {
    // For 5-6-5 red 0xF800: masked and shifted right by 8 it is 0xF8, then 0xF8 | 0x1F gives 0xFF,
    // so full intensity maps to 255 and 0 stays 0.
    uint32_t v = ShiftBy(pixel & mask, leftShift) & 0xFF;
    v |= v >> (8 - width);
    return static_cast<uint8_t>(v);
  }

  // Each shift brings the channel's top bit to bit 7. For 5-6-5, red shifts right 8, green right 3
  // and blue left 3; for 8-8-8, red shifts right 16, green right 8 and blue not at all.
  Rgb Split(uint32_t pixel) const {
    const TChannelLayout& l = m_layout;
    return {Channel(pixel, l.RedMask(), -(l.red + l.green + l.blue - 8), l.red),
            Channel(pixel, l.GreenMask(), -(l.green + l.blue - 8), l.green),
            Channel(pixel, l.BlueMask(), 8 - l.blue, l.blue)};
  }

  int m_bitCount;
  TChannelLayout m_layout;
  const TPalette& m_palette;
};

// Finds the palette entry of a colour: the first entry with that colour, otherwise the
// first of the closest by squared distance of red, green and blue.
class NearestColour {
 public:
  // The palette is held by reference and the cache lives as long as this object, so one instance
  // serves one target palette.
  explicit NearestColour(const TPalette& palette) : m_palette(palette) {}

  uint8_t Find(Rgb colour) {
    // The key packs the colour into 24 bits, so the palette is searched at most once for each
    // distinct colour.
    const uint32_t key = (colour.red << 16) | (colour.green << 8) | colour.blue;
    if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    const uint8_t best = NearestPaletteIndex(m_palette, colour.red, colour.green, colour.blue);
    m_cache.emplace(key, best);
    return best;
  }

 private:
  const TPalette& m_palette;
  std::unordered_map<uint32_t, uint8_t> m_cache;
};

// Writes pixels of one bitmap from 8-bit red, green and blue.
class PixelPacker {
 public:
  PixelPacker(int bitCount, const TChannelLayout& layout, const TPalette& palette)
      : m_bitCount(bitCount), m_layout(layout), m_nearest(palette) {}

  // The inverse of PixelUnpacker::At. 8 bits gets the nearest palette index and 24 bits blue,
  // green, red. 16 and 32 bits get the layout-packed value little-endian, and every other bit
  // count gets four bytes.
  void Put(uint8_t* row, int x, Rgb colour) {
    switch (m_bitCount) {
      case 8: row[x] = m_nearest.Find(colour); return;
      case 24: {
        uint8_t* p = row + 3 * x;
        p[0] = colour.blue;
        p[1] = colour.green;
        p[2] = colour.red;
        return;
      }
      case 16: {
        const uint32_t v = Join(colour);
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        return;
      }
      default: {
        const uint32_t v = Join(colour);
        uint8_t* p = row + 4 * x;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
        return;
      }
    }
  }

 private:
  // Keeps the top bits of each channel: for 5-6-5, white gives 0xF800 | 0x07E0 | 0x001F = 0xFFFF,
  // while red or blue below 8, or green below 4, contributes 0.
  uint32_t Join(Rgb c) const {
    const TChannelLayout& l = m_layout;
    return (ShiftBy(c.red, l.red + l.green + l.blue - 8) & l.RedMask()) |
           (ShiftBy(c.green, l.green + l.blue - 8) & l.GreenMask()) | (ShiftBy(c.blue, -(8 - l.blue)) & l.BlueMask());
  }

  int m_bitCount;
  TChannelLayout m_layout;
  NearestColour m_nearest;
};

// ChangeBitCount ignores every bit count but these four.
bool IsKnownBitCount(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

// bestDistance starts above the largest possible distance, 3 * 255 * 255 = 195075, so the first
// entry examined always becomes the best. The strict comparison keeps the earliest of equal
// entries, and an exact match ends the scan.
uint8_t NearestPaletteIndex(const TPalette& palette, uint8_t red, uint8_t green, uint8_t blue, int first) {
  int best = first;
  int bestDistance = 1 << 30;
  for (int i = first; i < 256; ++i) {
    const int dr = palette[i].red - red;
    const int dg = palette[i].green - green;
    const int db = palette[i].blue - blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

// Built once, on the first call, and then shared; every TDIB copies it into its own Palette.
const TPalette& DefaultPalette() {
  static const TPalette palette = MakeDefaultPalette();
  return palette;
}

// Computed in 64 bits so that width * bitCount cannot overflow: width 3 at 24 bits gives (72 + 31)
// / 32 = 3 words, 12 bytes.
int RowStrideFor(int width, int bitCount) {
  return static_cast<int>(((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4);
}

// This is the stride of an 8-bit row: width 5 gives (40 + 31) / 32 = 2 words, 8 bytes.
int PaddedWidth(int width) { return ((width * 8 + 31) / 32) * 4; }

// A new bitmap is empty, 8 bits per pixel, in the 5-6-5 layout and with the default palette.
TDIB::TDIB() : Palette(DefaultPalette()) {}

// The shortcut requires a positive size, so that emptying a bitmap still records the new bit count
// and layout below.
void TDIB::Allocate(int width, int height, int bitCount) {
  if (width == m_width && height == m_height && bitCount == m_bitCount && ChannelLayout == m_pixelLayout &&
      (width > 0 && height > 0)) {
    return;
  }
  m_bitCount = bitCount;
  m_pixelLayout = ChannelLayout;
  if (width <= 0 || height <= 0) {
    m_width = m_height = m_rowStride = 0;
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    return;
  }
  m_width = width;
  m_height = height;
  m_rowStride = RowStrideFor(width, bitCount);
  // The bitmap holds height rows of the padded stride, all zero, and the old content is dropped.
  // Multiplying in size_t keeps the product from overflowing int.
  m_pixels.assign(static_cast<size_t>(m_rowStride) * static_cast<size_t>(height), 0);
}

// Resizing keeps the bit count but zeroes every pixel unless the size is unchanged.
void TDIB::Resize(int width, int height) { Allocate(width, height, m_bitCount); }

void TDIB::SetWidth(int width) {
  if (Empty()) {
    Allocate(width, 1, 8);
  } else {
    Allocate(width, m_height, m_bitCount);
  }
}

void TDIB::SetHeight(int height) {
  if (Empty()) {
    Allocate(1, height, 8);
  } else {
    Allocate(m_width, height, m_bitCount);
  }
}

// Rows are stored bottom first: with height 4, y = 0 is stored row 3, at offset 3 * stride.
uint8_t* TDIB::Row(int y) {
  if (y < 0 || y >= m_height) throw std::out_of_range("TDIB row " + std::to_string(y) + " out of range");
  return m_pixels.data() + static_cast<size_t>(m_height - 1 - y) * static_cast<size_t>(m_rowStride);
}

// Delegates to the non-const Row, which only computes an address, so both share the bounds check.
const uint8_t* TDIB::Row(int y) const { return const_cast<TDIB*>(this)->Row(y); }

// Copies size, pixels, palette, the stored layout and ChannelLayout; copying onto itself returns
// at once.
void TDIB::CopyFrom(const TDIB& image) {
  if (&image == this) return;
  m_width = image.m_width;
  m_height = image.m_height;
  m_bitCount = image.m_bitCount;
  m_rowStride = image.m_rowStride;
  m_pixelLayout = image.m_pixelLayout;
  m_pixels = image.m_pixels;
  Palette = image.Palette;
  ChannelLayout = image.ChannelLayout;
}

// An empty bitmap is only given at least one zeroed pixel on each side at the new bit count.
// Otherwise conversion is skipped only when nothing would change: the bit count is the same, and
// either the pixels ignore the layout (8 and 24 bits) or the stored layout already equals
// ChannelLayout.
void TDIB::ChangeBitCount(int bits) {
  if (!IsKnownBitCount(bits)) return;
  if (Empty()) {
    Allocate(std::max(m_width, 1), std::max(m_height, 1), bits);
    return;
  }
  if (bits == m_bitCount && (bits == 8 || bits == 24 || m_pixelLayout == ChannelLayout)) return;

  // The old pixels are drawn into a new bitmap allocated in ChannelLayout, whose pixels then
  // replace these.
  TDIB converted;
  converted.Palette = Palette;
  converted.ChannelLayout = ChannelLayout;
  converted.Allocate(m_width, m_height, bits);
  converted.Draw(*this);
  converted.Palette = Palette;
  const TChannelLayout wanted = ChannelLayout;
  CopyFrom(converted);
  ChannelLayout = wanted;
}

// At 8 bits, black is the palette entry nearest to 0, 0, 0, and only the width bytes of each row
// are set, so the padding is left as it was. Other bit counts are zeroed whole, since 0 is black
// in every layout.
void TDIB::FillBlack() {
  if (Empty()) return;
  if (m_bitCount == 8) {
    const uint8_t black = NearestColour(Palette).Find({0, 0, 0});
    for (int y = 0; y < m_height; ++y) std::memset(Row(y), black, static_cast<size_t>(m_width));
  } else {
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
  }
}

// Only the overlapping top-left area is drawn and the rest of this bitmap is left as it was.
// Pixels are read in the source's stored layout and written in this bitmap's stored layout, not in
// either ChannelLayout.
void TDIB::Draw(const TDIB& image) {
  const int width = std::min(m_width, image.m_width);
  const int height = std::min(m_height, image.m_height);
  if (width <= 0 || height <= 0) return;
  PixelUnpacker source(image.m_bitCount, image.m_pixelLayout, image.Palette);
  if (m_bitCount == 8) {
    // Each source colour is looked up once.
    NearestColour nearest(Palette);
    for (int y = 0; y < height; ++y) {
      const uint8_t* from = image.Row(y);
      uint8_t* to = Row(y);
      for (int x = 0; x < width; ++x) to[x] = nearest.Find(source.At(from, x));
    }
    return;
  }
  PixelPacker target(m_bitCount, m_pixelLayout, Palette);
  const bool sixteen = m_bitCount == 16;
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = image.Row(y);
    uint8_t* to = Row(y);
    for (int x = 0; x < width; ++x) {
      // For example, a 24-bit pixel with blue 7 and no red or green packs to 0 in 5-6-5, so the
      // check below turns it into kDarkest565; a stored 0 stays 0.
      target.Put(to, x, source.At(from, x));
      // A drawn pixel too dark for 5-6-5 would become the transparent value.
      if (sixteen && to[2 * x] == 0 && to[2 * x + 1] == 0 && !source.IsZero(from, x)) {
        to[2 * x] = static_cast<uint8_t>(kDarkest565);
        to[2 * x + 1] = static_cast<uint8_t>(kDarkest565 >> 8);
      }
    }
  }
}

// Bit count 0 is treated as 8, and 24 and 32 both use 8-8-8; pixels start zeroed. A width or
// height of 0 or less gives an empty bitmap.
std::unique_ptr<TDIB> NewImageDib(int bitCount, int width, int height) {
  auto image = std::make_unique<TDIB>();
  switch (bitCount) {
    case 0:
    case 8:
      image->Palette = DefaultPalette();
      image->Allocate(width, height, 8);
      break;
    case 16:
      image->ChannelLayout = kLayout565;
      image->Allocate(width, height, 16);
      break;
    case 24:
    case 32:
      image->ChannelLayout = kLayout888;
      image->Allocate(width, height, bitCount);
      break;
    default: return nullptr;
  }
  return image;
}

// Its one pixel is index 0.
std::unique_ptr<TDIB> PlaceholderImage() { return NewImageDib(8, 1, 1); }

// Each channel is cut to 5-6-5 precision, but a channel below its threshold (16 for red and blue,
// 12 for green) is raised to 8. All three dark therefore give 0x0800 | 0x0040 | 0x0001 =
// kDarkest565, and white gives 0xFFFF. Only an entry whose four bytes, reserved included, are all
// 0 gives 0.
uint16_t PaletteEntryTo565(const TRGBQuad& entry) {
  if (entry.red == 0 && entry.green == 0 && entry.blue == 0 && entry.reserved == 0) return 0;
  const int red = entry.red < 16 ? 8 : (entry.red & ~7);
  const int green = entry.green < 12 ? 8 : (entry.green & ~3);
  const int blue = entry.blue < 16 ? 8 : (entry.blue & ~7);
  return static_cast<uint16_t>((red * 256) | (green * 8) | (blue / 8));
}

namespace {

// Every colour but the all-zero entry keeps a nonzero 16-bit value, so that only the
// transparent colour becomes 0. An index other than 0 is drawn whatever its colour: an all-zero
// entry there becomes the darkest grey.
void ConvertPaletteTo16(TDIB& image) {
  // One lookup per palette index replaces a colour search per pixel.
  uint16_t lookup[256];
  for (int i = 0; i < 256; ++i) lookup[i] = PaletteEntryTo565(image.Palette[i]);
  // Index 0 keeps whatever its entry gives, so it becomes 0 only when entry 0 is all zero.
  for (int i = 1; i < 256; ++i) {
    if (lookup[i] == 0) lookup[i] = kDarkest565;
  }
  // The palette is carried into the 16-bit result unchanged.
  TDIB converted;
  converted.Palette = image.Palette;
  converted.ChannelLayout = kLayout565;
  converted.Allocate(image.Width(), image.Height(), 16);
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* from = image.Row(y);
    uint8_t* to = converted.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      const uint16_t v = lookup[from[x]];
      to[2 * x] = static_cast<uint8_t>(v);
      to[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  image.CopyFrom(converted);
}

}  // namespace

// 8 to 16 bits takes the palette table above instead of Draw, so each index maps through its own
// palette entry.
void ConvertDibBitCount(TDIB& image, int bits) {
  if (image.BitCount() == 8 && bits == 16) {
    ConvertPaletteTo16(image);
    return;
  }
  switch (bits) {
    case 0:
    case 8: {
      // Nothing is done only when the image is already 8-bit and its width is a multiple of 4;
      // bits 0 always redraws.
      if (bits == 8 && image.BitCount() == 8 && PaddedWidth(image.Width()) == image.Width()) return;
      TDIB converted;
      converted.Palette = DefaultPalette();
      // The result is widened to a multiple of 4 and filled black first, so width 5 becomes 8 with
      // columns 5 to 7 black. Colours are matched against the default palette, not the image's.
      converted.Allocate(PaddedWidth(image.Width()), image.Height(), 8);
      converted.FillBlack();
      converted.Draw(image);
      image.CopyFrom(converted);
      return;
    }
    // ChannelLayout is set first so that ChangeBitCount converts into 5-6-5 even when the image is
    // already 16-bit in another layout.
    case 16:
      image.ChannelLayout = kLayout565;
      image.ChangeBitCount(16);
      return;
    case 24:
    case 32:
      image.ChannelLayout = kLayout888;
      image.ChangeBitCount(bits);
      return;
    default: return;
  }
}

}  // namespace orvo

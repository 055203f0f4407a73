// The in-memory bitmap every library decodes into: a device-independent bitmap in the
// Windows memory layout (rows bottom row first, each padded to a multiple of 4 bytes).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvo {

// One palette entry as stored: blue, green, red, then a byte that is 0.
struct TRGBQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

using TPalette = std::array<TRGBQuad, 256>;

// The built-in 256-colour palette; every decoded 8-bit image carries it.
const TPalette& DefaultPalette();

// Where red, green and blue sit in a pixel of 16, 24 or 32 bits, as channel widths.
struct TChannelLayout {
  int red = 5;
  int green = 6;
  int blue = 5;

  uint32_t RedMask() const { return ((1u << red) - 1) << (green + blue); }
  uint32_t GreenMask() const { return ((1u << green) - 1) << blue; }
  uint32_t BlueMask() const { return (1u << blue) - 1; }
  friend bool operator==(const TChannelLayout&, const TChannelLayout&) = default;
};

inline constexpr TChannelLayout kLayout565{5, 6, 5};
inline constexpr TChannelLayout kLayout888{8, 8, 8};

// The darkest grey of 5-6-5. The value 0 is transparent, so a pixel the game draws whose colour
// is too dark for 5-6-5 takes this value instead of 0 whenever an image is brought to 16 bits.
inline constexpr uint16_t kDarkest565 = 0x0841;

// Anything a library can decode into: a TDIB or, for JPK entries with alpha, a TRgbaImage.
class TImage {
 public:
  virtual ~TImage() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

class TDIB : public TImage {
 public:
  TDIB();

  int Width() const override { return m_width; }
  int Height() const override { return m_height; }
  int BitCount() const { return m_bitCount; }
  int RowStride() const { return m_rowStride; }
  int64_t PixelDataSize() const { return static_cast<int64_t>(m_rowStride) * m_height; }
  uint8_t* PixelData() { return m_pixels.data(); }
  const uint8_t* PixelData() const { return m_pixels.data(); }
  std::span<uint8_t> Pixels() { return m_pixels; }
  std::span<const uint8_t> Pixels() const { return m_pixels; }
  bool Empty() const { return m_width == 0 || m_height == 0; }

  // The colours of an 8-bit image, and the layout used when pixels of 16, 24 or 32 bits
  // are allocated or converted.
  TPalette Palette;
  TChannelLayout ChannelLayout = kLayout565;

  // Replaces the pixel block by a zeroed one; a width or height of 0 or less empties the
  // bitmap. Nothing changes when size, bit count and layout are already those asked for.
  void Allocate(int width, int height, int bitCount);
  void Resize(int width, int height);
  // Setting one side of an empty bitmap gives it 8 bits per pixel and 1 for the other side.
  void SetWidth(int width);
  void SetHeight(int height);
  // Converts the pixels in place to bits per pixel and the current ChannelLayout.
  void ChangeBitCount(int bits);
  void CopyFrom(const TDIB& image);
  // Row y counted from the top; throws std::out_of_range outside 0 .. Height - 1.
  uint8_t* Row(int y);
  const uint8_t* Row(int y) const;
  void FillBlack();
  // Draws image with both top-left corners together, clipped, converting every pixel. Into a
  // 16-bit bitmap a pixel of image that is not 0 never becomes 0 (kDarkest565 instead).
  void Draw(const TDIB& image);

  // The layout the current pixels are stored in (ChannelLayout may have been changed since).
  const TChannelLayout& PixelLayout() const { return m_pixelLayout; }

 private:
  int m_width = 0;
  int m_height = 0;
  int m_bitCount = 8;
  int m_rowStride = 0;
  TChannelLayout m_pixelLayout = kLayout565;
  std::vector<uint8_t> m_pixels;
};

// Bytes per stored row of width pixels at bitCount bits per pixel.
int RowStrideFor(int width, int bitCount);

// The width rounded up to the next multiple of 4.
int PaddedWidth(int width);

// Converts image in place to 8 (bits 0 or 8), 16, 24 or 32 bits per pixel; any other value
// leaves it unchanged. A pixel stored as 0 stays 0 at 16 bits, and any other pixel never becomes
// 0 there (kDarkest565 when its colour is too dark).
void ConvertDibBitCount(TDIB& image, int bits);

// The entry of palette, from first on, whose colour lies closest to red, green and blue by
// squared distance; of equally close entries the first, so an exact colour gives its first entry.
uint8_t NearestPaletteIndex(const TPalette& palette, uint8_t red, uint8_t green, uint8_t blue, int first = 0);

// A new bitmap of 8 (also for 0), 16, 24 or 32 bits per pixel; nullptr for any other.
std::unique_ptr<TDIB> NewImageDib(int bitCount, int width, int height);

// The 1 x 1 8-bit image given for entries that hold no picture.
std::unique_ptr<TDIB> PlaceholderImage();

// The 16-bit 5-6-5 value an 8-bit palette entry becomes: 0 only for the all-zero entry.
uint16_t PaletteEntryTo565(const TRGBQuad& entry);

}  // namespace orvo

// Feeds the bytes of a PNG file through the reader, and a picture it reads through the colour
// rules that pack and edit apply to it.
#include <cstdint>
#include <span>
#include <stdexcept>

#include "images/colour_rules.h"
#include "images/png_file.h"

namespace {

// The colour rules run only for pictures this small, so each input stays quick.
constexpr int64_t kMaxRuledPixels = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvo::TRgbaImage image(0, 0);
  try {
    image = orvo::ReadPngBytes(std::span<const uint8_t>(data, size), "fuzz.png");
  } catch (const std::runtime_error&) {
    return 0;  // not a PNG, damaged, or claiming more than it can hold: reported
  }
  // Whatever reads is a picture a library entry can hold.
  if (image.Width() < 1 || image.Height() < 1 || image.Width() > 32767 || image.Height() > 32767) __builtin_trap();
  if (static_cast<int64_t>(image.Width()) * image.Height() > kMaxRuledPixels) return 0;
  for (const bool jpk : {false, true}) {
    const orvo::PackedImage packed = orvo::RgbaToLibraryImage(image, orvo::PackBits::Automatic, jpk);
    if (!packed.colour || packed.colour->Width() != image.Width() || packed.colour->Height() != image.Height()) {
      __builtin_trap();
    }
    if (!jpk && (packed.alpha || packed.colour->BitCount() > 16)) __builtin_trap();
  }
  return 0;
}

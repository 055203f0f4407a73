/*
 * Stores an RGBA image's pixels in one vector, each row of width pixels following the one above,
 * and hands rows out as spans into it.
 */
#include "imagelib/rgba_image.h"

#include <stdexcept>
#include <string>

namespace orvo {

TRgbaImage::TRgbaImage(int width, int height) {
  if (width <= 0 || height <= 0) return;
  m_width = width;
  m_height = height;
  m_pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

std::span<TRgba> TRgbaImage::Row(int y) {
  if (y < 0 || y >= m_height) throw std::out_of_range("TRgbaImage row " + std::to_string(y) + " out of range");
  return std::span<TRgba>(m_pixels).subspan(static_cast<size_t>(y) * static_cast<size_t>(m_width),
                                            static_cast<size_t>(m_width));
}

// Delegates to the non-const Row, so both share one bounds check.
std::span<const TRgba> TRgbaImage::Row(int y) const { return const_cast<TRgbaImage*>(this)->Row(y); }

}  // namespace orvo

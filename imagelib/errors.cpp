#include "imagelib/errors.h"

#include <cstdio>

namespace orvo {
namespace {

std::string Hex(int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

DamagedEntryError::DamagedEntryError(int64_t position, const std::string& cause)
    : LibraryError("entry at " + Hex(position) + ": " + cause), m_position(position), m_cause(cause) {}

DamagedEntryError::DamagedEntryError(const std::string& file, int32_t index, int64_t position, const std::string& cause)
    : LibraryError(file + ": image " + std::to_string(index) + " at " + Hex(position) + ": " + cause),
      m_index(index),
      m_position(position),
      m_cause(cause) {}

OutOfMemoryError::OutOfMemoryError(const std::string& file, int32_t index)
    : LibraryError("out of memory: " + file + ": image " + std::to_string(index)) {}

}  // namespace orvo

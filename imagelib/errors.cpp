/*
 * Builds the messages of the library exceptions. An entry error names its position in hexadecimal,
 * with the file and the image index in front when they are known. A described error keeps its kind
 * and arguments beside the English sentence.
 */
#include "imagelib/errors.h"

#include <cstdio>
#include <utility>

namespace orvo {
namespace {

// Formats as upper-case hex with a 0x prefix. The cast means a negative value prints as its 64-bit
// two's complement, so -1 gives 0xFFFFFFFFFFFFFFFF.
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
      m_file(file),
      m_index(index),
      m_position(position),
      m_cause(cause) {}

OutOfMemoryError::OutOfMemoryError(const std::string& file, int32_t index)
    : LibraryError("out of memory: " + file + ": image " + std::to_string(index)) {}

DescribedError::DescribedError(ErrorKind kind, std::vector<std::string> arguments, const std::string& text)
    : std::runtime_error(text), m_kind(kind), m_arguments(std::move(arguments)) {}

FolderBusyError::FolderBusyError(const std::string& folder)
    : DescribedError(ErrorKind::FolderBusy, {folder}, folder + " is being written by another run") {}

NotPngError::NotPngError(const std::string& name)
    : DescribedError(ErrorKind::NotPng, {name}, name + ": not a PNG file") {}

}  // namespace orvo

// The exceptions of the image libraries; each carries the system's own text.
#pragma once

#include <stdexcept>
#include <string>

namespace orvo {

class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deflating failed; the text is "Error".
class CompressionError : public LibraryError {
 public:
  CompressionError() : LibraryError("Error") {}
};

// Stored bytes that are not a valid zlib stream; the text is "Error".
class DecompressionError : public LibraryError {
 public:
  DecompressionError() : LibraryError("Error") {}
};

// An operation that a library format does not implement (a WIS library is never written).
class AbstractError : public LibraryError {
 public:
  AbstractError() : LibraryError("Abstract Error") {}
};

}  // namespace orvo

// The exceptions of the image libraries; each carries the system's own text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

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

// Stored bytes that are not a valid zlib stream; the text says what zlib found wrong.
class DecompressionError : public LibraryError {
 public:
  explicit DecompressionError(const std::string& cause = "Error") : LibraryError(cause) {}
};

// An entry that a library names but cannot give: it lies beyond the end of the data file, or
// its stored bytes do not inflate, or its header holds what no entry may (an unknown WIS
// entry code). Decoders throw it with the cause alone; GetImage adds the file and the image
// index, so the text reads "hum.wzl: image 12 at 0x1F400: <cause>".
class DamagedEntryError : public LibraryError {
 public:
  DamagedEntryError(int64_t position, const std::string& cause);
  DamagedEntryError(const std::string& file, int32_t index, int64_t position, const std::string& cause);

  // The file named in the text; empty for an error thrown with the cause alone.
  const std::string& File() const { return m_file; }
  int32_t Index() const { return m_index; }
  int64_t Position() const { return m_position; }
  const std::string& Cause() const { return m_cause; }

 private:
  std::string m_file;
  int32_t m_index = -1;
  int64_t m_position = 0;
  std::string m_cause;
};

// Memory ran out while an image was decoded: the text names the file and the image,
// "out of memory: hum.wzl: image 3".
class OutOfMemoryError : public LibraryError {
 public:
  OutOfMemoryError(const std::string& file, int32_t index);
};

// An operation that a library format does not implement (a WIS library is never written).
class AbstractError : public LibraryError {
 public:
  AbstractError() : LibraryError("Abstract Error") {}
};

// What an error is about, for an interface that says it in its own language: its kind and the
// names its sentence holds. what() stays the English sentence the command line prints.
enum class ErrorKind {
  FolderBusy,  // Arguments: the folder another run writes into.
  NotPng,      // Arguments: the file that is no PNG file.
};

class DescribedError : public std::runtime_error {
 public:
  DescribedError(ErrorKind kind, std::vector<std::string> arguments, const std::string& text);

  ErrorKind Kind() const { return m_kind; }
  const std::vector<std::string>& Arguments() const { return m_arguments; }

 private:
  ErrorKind m_kind;
  std::vector<std::string> m_arguments;
};

// Another run holds the folder's lock: "<folder> is being written by another run".
class FolderBusyError : public DescribedError {
 public:
  explicit FolderBusyError(const std::string& folder);
};

// A file read as a PNG picture that does not start as one: "<name>: not a PNG file".
class NotPngError : public DescribedError {
 public:
  explicit NotPngError(const std::string& name);
};

}  // namespace orvo

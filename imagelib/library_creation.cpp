/*
 * Writes the files of an empty library. A JPK library is one file holding a header enciphered
 * under the password. A WZL library is a zeroed data header and a zeroed WZX index header, each
 * starting with a title field. CreateEmptyLibrary resolves the paths to write and leaves the
 * writing to CreateEmptyLibraryFiles.
 */
#include "imagelib/library_creation.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "imagelib/image_library.h"
#include "imagelib/jpk_cipher.h"
#include "imagelib/jpk_library.h"
#include "imagelib/wzl_library.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/local_time.h"

namespace orvo {
namespace {

constexpr size_t kTitleFieldSize = 41;
// The first byte of the field holds the length, so 40 characters fill the remaining 40 of the 41
// bytes.
constexpr size_t kMaxTitleLength = 40;

void CreateEmptyJpk(const std::filesystem::path& path, const std::string& password, std::optional<double> createTime) {
  const auto header = MakeJpkHeader(0, kJpkHeaderSize, createTime.value_or(platform::LocalNowAsDays()));
  platform::FileStream file(path, platform::FileMode::Create);
  // Without a password nothing can be enciphered: the file is then 80 zero bytes.
  if (auto enciphered = Rc4EncryptBuffer(password, header.data(), kJpkHeaderSize)) {
    file.Write(*enciphered);
  }
  // When nothing was enciphered, this brings the empty file up to the full header size; after a
  // write it keeps the file at exactly one header.
  file.SetSize(kJpkHeaderSize);
}

}  // namespace

void WriteTitleField(uint8_t* field, const std::string& title) {
  std::memset(field, 0, kTitleFieldSize);
  // A 25-character title gives the length byte 25 and 25 bytes of text; a 50-character one is cut
  // to 40.
  const size_t length = std::min(title.size(), kMaxTitleLength);
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, title.data(), length);
}

void CreateEmptyLibrary(const std::string& path, int kind, const std::string& password,
                        std::optional<double> createTime) {
  // Kinds other than WZL and JPK create no file, here and in CreateEmptyLibraryFiles.
  if (kind != kLibraryWzl && kind != kLibraryJpk) return;
  // An existing library is replaced by new files under its names, never written through.
  CreateEmptyLibraryFiles(
      platform::ResolveForWriting(path),
      kind == kLibraryWzl ? platform::ResolveForWriting(TTavoWzl::IndexFileNameFor(path)) : std::filesystem::path(),
      kind, password, createTime);
}

void CreateEmptyLibraryFiles(const std::filesystem::path& dataPath, const std::filesystem::path& indexPath, int kind,
                             const std::string& password, std::optional<double> createTime) {
  if (kind == kLibraryJpk) {
    CreateEmptyJpk(dataPath, password, createTime);
    return;
  }
  if (kind != kLibraryWzl) return;
  std::vector<uint8_t> header(kWzlHeaderSize, 0);
  WriteTitleField(header.data(), WzlLibraryTitle);
  {
    platform::FileStream data(dataPath, platform::FileMode::Create);
    data.Write(header);
  }
  std::vector<uint8_t> indexHeader(kWzxHeaderSize, 0);
  WriteTitleField(indexHeader.data(), WzlLibraryTitle);
  platform::FileStream index(indexPath, platform::FileMode::Create);
  index.Write(indexHeader);
}

}  // namespace orvo

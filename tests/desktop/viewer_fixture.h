// Small libraries and viewers for the tests of the library viewer.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QItemSelectionModel>
#include <QListView>
#include <QTest>

#include "desktop/library_viewer_form.h"
#include "imagelib/byte_order.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"

namespace orvo::test {

struct Sprite {
  std::unique_ptr<TDIB> image;  // nullptr or 1 x 1: an index without an image
  std::unique_ptr<TDIB> alpha;
  int16_t px = 0;
  int16_t py = 0;
};

// A 16-bit image from rows of 5-6-5 values, top row first.
inline std::unique_ptr<TDIB> Image16(const std::vector<std::vector<uint16_t>>& rows) {
  auto image = NewImageDib(16, static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) WriteU16LE(image->Row(static_cast<int>(y)) + 2 * x, rows[y][x]);
  }
  return image;
}

inline std::unique_ptr<TDIB> Filled(int bitCount, int width, int height, uint8_t value) {
  auto image = NewImageDib(bitCount, width, height);
  std::fill(image->Pixels().begin(), image->Pixels().end(), value);
  return image;
}

// Writes a WZL library, or a JPK one under password, holding sprites in index order.
inline void WriteLibrary(const std::string& path, std::vector<Sprite> sprites, const std::string& password = "") {
  const bool jpk = LibraryKindOfPath(path) == kLibraryJpk;
  CreateEmptyLibrary(path, jpk ? kLibraryJpk : kLibraryWzl, password);
  auto library = OpenImageLibrary(path, password, true, FileAccess::ReadWrite);
  for (const Sprite& sprite : sprites) {
    library->AddImage(sprite.image.get(), sprite.alpha.get(), sprite.px, sprite.py, true);
  }
}

constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kGreen565 = 0x07E0;
constexpr uint16_t kBlue565 = 0x001F;
constexpr uint8_t kPaletteEntry = 250;

// Index 0: 2 x 2 at 16 bits with a transparent corner; 1: no image; 2: 5 x 3 at 8 bits with a
// transparent corner; 3: 20 x 10 at 16 bits.
inline std::string MakeMixedLibrary(const std::string& path) {
  std::vector<Sprite> sprites;
  sprites.push_back({Image16({{0, kRed565}, {kGreen565, kBlue565}}), nullptr, 3, -5});
  sprites.push_back({NewImageDib(16, 1, 1), nullptr, 0, 0});
  auto eight = Filled(8, 5, 3, kPaletteEntry);
  eight->Row(0)[0] = 0;
  sprites.push_back({std::move(eight), nullptr, -7, 2});
  sprites.push_back({Filled(16, 20, 10, 0xFF), nullptr, 0, 0});
  WriteLibrary(path, std::move(sprites));
  return path;
}

inline desktop::PasswordPrompt NeverAsked() {
  return [](QWidget*, const QString&, const QString&, const QString&) -> std::optional<QString> {
    QTest::qFail("the password prompt was not expected", __FILE__, __LINE__);
    return std::nullopt;
  };
}

// A viewer over a library without a password.
inline std::unique_ptr<TFormLibraryViewer> ShownViewer(const std::string& path) {
  auto viewer = MakeLibraryViewer(path, JpkPasswords{}, NeverAsked());
  viewer->show();
  if (!QTest::qWaitForWindowExposed(viewer.get())) QTest::qFail("the viewer was not shown", __FILE__, __LINE__);
  return viewer;
}

inline void SelectRows(TFormLibraryViewer& viewer, const QList<int>& rows) {
  QItemSelection selection;
  for (int row : rows) selection.select(viewer.Model().index(row), viewer.Model().index(row));
  viewer.ThumbnailGrid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

inline void MakeCurrent(TFormLibraryViewer& viewer, int row) {
  viewer.ThumbnailGrid->selectionModel()->setCurrentIndex(viewer.Model().index(row),
                                                          QItemSelectionModel::ClearAndSelect);
}

}  // namespace orvo::test

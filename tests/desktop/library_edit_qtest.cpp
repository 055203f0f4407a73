// Editing libraries in the viewer: drawing offsets through the spin boxes and by a drag, images
// replaced, inserted, deleted and appended through the grid, undo and redo, saving through the
// safe path for edits in place, the question when closing with unsaved edits, and libraries of
// read-only kinds.
#include <climits>
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "desktop/viewer_fixture.h"
#include "images/png_file.h"
#include "platform/folder_lock.h"
#include "sample/sample_client.h"
#include "wdat/export_format.h"
#include "wdat/window/makewdat_form.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using Answer = TFormLibraryViewer::UnsavedAnswer;
using test::DesktopScratch;
using test::Filled;
using test::Image16;
using test::MakeCurrent;
using test::MakeMixedLibrary;
using test::NeverAsked;
using test::ShownViewer;
using test::Sprite;
using test::WriteLibrary;

// OpenEditFixture writes the JPK fixture with this password, adds it under the name "edit" to the
// viewer's password list and gives it to ReadStored when the library is read back.
constexpr const char* kJpkPassword = "edit-secret";

// Colours that 5-6-5 holds exactly and the palette does not.
constexpr TRgba kPlum{132, 16, 66, 255};  // 5-6-5 0x8088
// Every channel full, so 5-6-5 holds it as 0xFFFF.
constexpr TRgba kWhite{255, 255, 255, 255};
// Traced into 5-6-5: red 8 >> 3 = 1 gives 0x0800, green 4 >> 2 = 1 gives 0x0020, blue 8 >> 3 = 1
// gives 0x0001, together 0x0821; each shifts back to the same byte, which is why the colour
// survives exactly.
constexpr TRgba kDark{8, 4, 8, 255};  // 5-6-5 0x0821
// Fully transparent: a new 16-bit picture, which has no alpha plane, stores it as 0x0000, while a
// replaced image with an alpha plane keeps it as alpha 0.
constexpr TRgba kClear{0, 0, 0, 0};

// pixels are in reading order and the height is pixels.size() / width, so six pixels at width 3
// make a 3 x 2 picture.
void WritePicture(const std::string& path, int width, const std::vector<TRgba>& pixels) {
  TRgbaImage image(width, static_cast<int>(pixels.size()) / width);
  for (size_t i = 0; i < pixels.size(); ++i)
    image.At(static_cast<int>(i) % width, static_cast<int>(i) / width) = pixels[i];
  WritePng(path, image);
}

// The pictures the tests put into libraries: "a.png" 2 x 2 with a transparent pixel, "b.png"
// 3 x 2, "tiny.png" 1 x 1 (too small for an entry, refused).
void WritePictures() {
  WritePicture("a.png", 2, {kPlum, kWhite, kClear, kDark});
  WritePicture("b.png", 3, std::vector<TRgba>(6, kDark));
  WritePicture("tiny.png", 1, {kPlum});
}

// One image of a library as its readers give it.
struct StoredImage {
  int width = 0;
  int height = 0;
  // The colour bit count; for an image read with an alpha plane it is the colour plane's count,
  // not 32.
  int bits = 0;
  int px = 0;
  int py = 0;
  std::vector<uint8_t> pixels;  // the colour image's pixel block as stored
  std::vector<uint8_t> alpha;   // each pixel's alpha, top row first, for an image with an alpha plane
  std::vector<uint8_t> stored;  // the entry's stored bytes; not compared when expected empty
};
using Stored = std::vector<std::optional<StoredImage>>;

std::vector<uint8_t> BytesOf(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Opens read-only and decodes every index in turn; an index without an image becomes nullopt, a
// plain DIB gives its bits and pixel block, and any other image is taken as TRgbaImage and split
// into its stored colour plane and each pixel's alpha.
Stored ReadStored(const std::string& path, const std::string& password = "") {
  Stored images;
  auto library = OpenImageLibrary(path, password, true, FileAccess::ReadOnly);
  if (!library) {
    // QVERIFY cannot be used here because it returns without a value, so the failure is recorded
    // by hand and an empty list returned.
    QTest::qFail("the library does not open", __FILE__, __LINE__);
    return images;
  }
  for (int32_t index = 0; index < library->ImageCount; ++index) {
    int px = 0;
    int py = 0;
    // px and py are filled by the decoder with the image's drawing offset.
    const std::unique_ptr<TImage> image = desktop::DecodeLibraryImage(*library, index, px, py);
    if (!image) {
      images.emplace_back();
      continue;
    }
    StoredImage stored{image->Width(), image->Height(), 0, px, py, {}, {}, {}};
    if (const auto* dib = dynamic_cast<const TDIB*>(image.get())) {
      stored.bits = dib->BitCount();
      stored.pixels = BytesOf(dib->Pixels());
    } else {
      // A reference dynamic_cast throws std::bad_cast if the image is neither a TDIB nor a
      // TRgbaImage.
      const auto& rgba = dynamic_cast<const TRgbaImage&>(*image);
      stored.bits = rgba.ColourBitCount;
      stored.pixels = BytesOf(rgba.StoredColour->Pixels());
      for (const TRgba& pixel : rgba.Pixels()) stored.alpha.push_back(pixel.alpha);
    }
    // Each entry's bytes as stored are kept, so an image copied from this reading is later checked
    // byte for byte, while one built by Expected, whose stored is empty, is not.
    stored.stored = ReadRawEntry(*library, index)->data;
    images.push_back(std::move(stored));
  }
  return images;
}

void CompareStored(const Stored& actual, const Stored& expected) {
  // Sizes are compared first; QCOMPARE returns from this function on a mismatch, so the loop never
  // indexes past either list.
  QCOMPARE(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    const QByteArray where = "image " + QByteArray::number(static_cast<int>(i));
    QVERIFY2(actual[i].has_value() == expected[i].has_value(), where.constData());
    // Both slots empty: nothing more to compare for this index.
    if (!actual[i]) continue;
    const StoredImage& a = *actual[i];
    const StoredImage& e = *expected[i];
    QVERIFY2(a.width == e.width && a.height == e.height, where.constData());
    QVERIFY2(a.bits == e.bits, (where + " bits " + QByteArray::number(a.bits)).constData());
    QVERIFY2(a.px == e.px && a.py == e.py, (where + " drawing offset").constData());
    QVERIFY2(a.pixels == e.pixels, (where + " pixels").constData());
    QVERIFY2(a.alpha == e.alpha, (where + " alpha").constData());
    // Only images that came from ReadStored carry stored bytes; an untouched image copied from the
    // original must therefore be written back unchanged, while a replaced or new one is judged by
    // its decoded pixels alone.
    QVERIFY2(e.stored.empty() || a.stored == e.stored, (where + " stored bytes").constData());
  }
}

// A picture as its entry must hold it: the pixel block written out by hand.
StoredImage Expected(const TDIB& pixels, int px, int py, std::vector<uint8_t> alpha = {}) {
  // stored stays empty, so CompareStored checks the decoded image only, not the entry's bytes.
  return {pixels.Width(), pixels.Height(), pixels.BitCount(), px, py, BytesOf(pixels.Pixels()), std::move(alpha), {}};
}

// "a.png" as a new picture: 16 bits (its colours are no palette colours), no alpha plane.
StoredImage NewA() { return Expected(*Image16({{0x8088, 0xFFFF}, {0x0000, 0x0821}}), 0, 0); }
// Six kDark pixels, each 0x0821 at 16 bits, with offset 0, 0 as a new picture gets.
StoredImage NewB() { return Expected(*Image16({{0x0821, 0x0821, 0x0821}, {0x0821, 0x0821, 0x0821}}), 0, 0); }

// "a.png" in the place of image 0, with its drawing offset, bits and alpha plane.
StoredImage ReplacedA(LibraryTypeCode kind, const StoredImage& old) {
  // A WZL image keeps only the old drawing offset; the picture is stored at 16 bits without an
  // alpha plane.
  if (kind == kLibraryWzl) return Expected(*Image16({{0x8088, 0xFFFF}, {0x0000, 0x0821}}), old.px, old.py);
  // Any other kind (here JPK) keeps a 32-bit colour plane and an alpha plane.
  auto colour = NewImageDib(32, 2, 2);
  // Each pixel is written blue, green, red, then a zero byte: kPlum (red 132, green 16, blue 66)
  // becomes 66, 16, 132, 0.
  const std::vector<uint8_t> top{66, 16, 132, 0, 255, 255, 255, 0};
  const std::vector<uint8_t> bottom{0, 0, 0, 0, 8, 4, 8, 0};
  std::copy(top.begin(), top.end(), colour->Row(0));
  std::copy(bottom.begin(), bottom.end(), colour->Row(1));
  // Alpha in reading order: plum, white and dark are opaque, the transparent third pixel is 0.
  return Expected(*colour, old.px, old.py, {255, 255, 0, 255});
}

// Index 0: 4 x 4 at 32 bits with an alpha plane; 1: no image; 2: 3 x 3 and 3: 6 x 2 at 16 bits.
std::string MakeJpkLibrary(const std::string& path) {
  std::vector<Sprite> sprites;
  sprites.push_back({Filled(32, 4, 4, 0x80), Filled(8, 4, 4, 0x90), 1, 2});
  sprites.push_back({NewImageDib(16, 1, 1), nullptr, 0, 0});
  sprites.push_back({Filled(16, 3, 3, 0x41), nullptr, -4, 6});
  sprites.push_back({Filled(16, 6, 2, 0x13), nullptr, 0, 0});
  WriteLibrary(path, std::move(sprites), kJpkPassword);
  return path;
}

// A library of four images of kind, the second one empty, and a viewer over it.
struct EditFixture {
  // The library's file path in the scratch folder.
  std::string path;
  // Empty for WZL; the JPK password otherwise, given to ReadStored when reading back.
  std::string password;
  std::unique_ptr<TFormLibraryViewer> viewer;
};

// A JPK fixture is written with kJpkPassword, which is added to a copy of the scratch's password
// list so the settings stay as they were; every other kind gets the mixed WZL library. With shown
// set, the call waits until the window is exposed and fails the test otherwise.
EditFixture OpenEditFixture(DesktopScratch& scratch, LibraryTypeCode kind, bool shown = false) {
  EditFixture fixture;
  JpkPasswords passwords = scratch.settings.Export.Passwords;
  if (kind == kLibraryJpk) {
    fixture.path = MakeJpkLibrary(scratch.Path("edit.jpk"));
    fixture.password = kJpkPassword;
    passwords.List.push_back({"edit", kJpkPassword});
  } else {
    fixture.path = MakeMixedLibrary(scratch.Path("edit.wzl"));
  }
  fixture.viewer = MakeLibraryViewer(fixture.path, passwords, NeverAsked());
  if (shown) {
    fixture.viewer->show();
    if (!QTest::qWaitForWindowExposed(fixture.viewer.get())) QTest::qFail("not shown", __FILE__, __LINE__);
  }
  return fixture;
}

// An absolute path in the current folder, which the scratch has made its own working folder.
QString File(const char* name) { return QDir::current().absoluteFilePath(QString::fromLatin1(name)); }

// The size of the image each row shows; an empty size for a row without one.
QList<QSize> ShownSizes(TFormLibraryViewer& viewer) {
  QList<QSize> sizes;
  for (int row = 0; row < viewer.Model().rowCount(); ++row) {
    const auto image = viewer.Model().Image(row);
    // A default QSize is invalid, so a row without an image compares unequal to any real size.
    sizes << (image ? QSize(image->width, image->height) : QSize());
  }
  return sizes;
}

// The grid's display text of each row; the tests expect a row an edit touched to read as its index
// followed by " *".
QStringList CellTexts(TFormLibraryViewer& viewer) {
  QStringList texts;
  for (int row = 0; row < viewer.Model().rowCount(); ++row) {
    texts << viewer.Model().data(viewer.Model().index(row), Qt::DisplayRole).toString();
  }
  return texts;
}

QPoint OffsetOf(TFormLibraryViewer& viewer, int row) {
  const auto image = viewer.Model().Image(row);
  // INT_MIN for both marks an index without an image, a value the offsets, limited to the 16-bit
  // range, never take.
  return image ? QPoint(image->px, image->py) : QPoint(INT_MIN, INT_MIN);
}

// The global position is derived from the widget so handlers that read either coordinate see one
// point; the event goes straight to the widget, not through the window system.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// Presses the left button at from, moves the pointer by each step in turn and lets go.
void Drag(QWidget& widget, QPoint from, const QList<QPoint>& steps) {
  // Each step is measured from the press, not from the previous move: steps (5, 0) then (10, -6)
  // end at from + (10, -6). steps must not be empty, since back() is taken for the release.
  SendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (const QPoint& step : steps) SendMouse(widget, QEvent::MouseMove, from + step, Qt::NoButton, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseButtonRelease, from + steps.back(), Qt::LeftButton, Qt::NoButton);
}

// Drags files from the desktop over a point of widget and drops them; whether the drop was taken.
bool DropAt(QWidget& widget, QPoint at, const QStringList& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& file : files) urls << QUrl::fromLocalFile(file);
  data.setUrls(urls);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &enter);
  if (!enter.isAccepted()) return false;
  // Unlike DropFilesOn, a drag move is sent between the enter and the drop, carrying the point
  // over the grid, and refusing it ends the drop.
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &move);
  if (!move.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &drop);
  return drop.isAccepted();
}

// Answers the question on closing with unsaved edits, and records it.
struct RecordingQuestion {
  // Cancel by default, so a test that forgets to set an answer leaves the window open.
  Answer answer = Answer::Cancel;
  QStringList asked;
  // The prompt captures this, so the RecordingQuestion must outlive the viewer's use of it.
  TFormLibraryViewer::UnsavedPrompt Hook() {
    return [this](QWidget*, const QString& text) {
      asked << text;
      return answer;
    };
  }
};

// A named edit made in the viewer, and what it does to the library's images.
struct EditScript {
  const char* name;
  std::function<void(TFormLibraryViewer&)> edit;
  // Changes a copy of the library as first read into what ReadStored must give after the edit is
  // saved; the kind decides how a replaced image is kept.
  std::function<void(Stored&, LibraryTypeCode)> expect;
};

// A function-local static so savingWritesTheLibrary_data and savingWritesTheLibrary index the same
// list, the data row carrying only the position in it.
const std::vector<EditScript>& EditScripts() {
  static const std::vector<EditScript> scripts = {
      {"a drawing offset alone",
       [](TFormLibraryViewer& v) {
         // Index 2 holds an image in both fixtures; index 1 has none and would refuse an offset.
         v.SetOffset(2, {10, -20});
       },
       [](Stored& s, LibraryTypeCode) {
         s[2]->px = 10;
         s[2]->py = -20;
       }},
      {"an image replaced keeps its offset, bits and alpha plane",
       [](TFormLibraryViewer& v) { v.ReplaceImage(0, File("a.png")); },
       [](Stored& s, LibraryTypeCode kind) { s[0] = ReplacedA(kind, *s[0]); }},
      {"an image inserted moves the later ones up", [](TFormLibraryViewer& v) { v.InsertImages(1, {File("a.png")}); },
       [](Stored& s, LibraryTypeCode) { s.insert(s.begin() + 1, NewA()); }},
      {"images deleted leave empty slots",
       [](TFormLibraryViewer& v) {
         // The expectation empties indices 0 and 2 in place, with no later image moving down.
         v.DeleteImages({0, 2});
       },
       [](Stored& s, LibraryTypeCode) {
         s[0].reset();
         s[2].reset();
       }},
      {"images appended",
       [](TFormLibraryViewer& v) {
         // Inserting at 4, the image count, appends after the last image.
         v.InsertImages(4, {File("a.png"), File("b.png")});
       },
       [](Stored& s, LibraryTypeCode) {
         s.push_back(NewA());
         s.push_back(NewB());
       }},
      {"everything at once, partly undone",
       [](TFormLibraryViewer& v) {
         v.ReplaceImage(0, File("a.png"));
         // b.png at 1 moves every later image up by one: old 1 becomes 2, old 2 becomes 3 and old
         // 3 becomes 4.
         v.InsertImages(1, {File("b.png")});
         v.SetOffset(3, {5, 6});  // the image that was 2
         v.DeleteImages({4});     // the image that was 3
         // Inserting at 5, the count after the first insert, appends; the undo that follows
         // removes that append alone.
         v.InsertImages(5, {File("a.png")});
         v.UndoStack->undo();  // the append
         v.InsertImages(0, {File("a.png")});
         // Deleting the picture just inserted at 0 leaves an empty slot in front rather than
         // removing it, which is why the expectation begins with nullopt.
         v.DeleteImages({0});  // the picture just inserted
       },
       [](Stored& s, LibraryTypeCode kind) {
         // The expectation edits the original indices first and inserts last, since inserting
         // first would shift the indices the later changes use.
         s[0] = ReplacedA(kind, *s[0]);
         s[2]->px = 5;
         s[2]->py = 6;
         s[3].reset();
         s.insert(s.begin() + 1, NewB());
         s.insert(s.begin(), std::nullopt);
       }},
  };
  return scripts;
}

}  // namespace

class LibraryEditTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

 private slots:
  // A fresh scratch folder per test function and data row; settings are cleared only after the
  // scratch has pointed QSettings at its own file, and the pictures are written after it has made
  // its folder the working folder.
  void init() {
    scratch = std::make_unique<DesktopScratch>();
    QSettings().clear();
    WritePictures();
  }
  // Resetting the scratch restores the previous error and notice boxes through its destructor.
  void cleanup() { scratch.reset(); }

  void offsetsThroughTheSpinBoxes_data() {
    QTest::addColumn<QString>("spin");
    // INT_MIN asks for one stepUp instead of a typed value; image 0 of the mixed library starts at
    // (3, -5), so one step gives (4, -5).
    QTest::addColumn<int>("value");  // INT_MIN: one step up
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("px typed") << "PxSpin" << 40 << QPoint(40, -5);
    QTest::newRow("py typed") << "PySpin" << -60 << QPoint(3, -60);
    QTest::newRow("an arrow step") << "PxSpin" << INT_MIN << QPoint(4, -5);
    // 32767, the largest 16-bit value, must still be accepted by the spin box.
    QTest::newRow("the end of the range") << "PySpin" << 32767 << QPoint(3, 32767);
  }
  void offsetsThroughTheSpinBoxes() {
    QFETCH(QString, spin);
    QFETCH(int, value);
    QFETCH(QPoint, offset);
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    const QString title = viewer->windowTitle();
    auto* box = viewer->findChild<QSpinBox*>(spin);
    QVERIFY(box->isEnabled());
    if (value == INT_MIN) {
      box->stepUp();
    } else {
      box->setValue(value);
    }
    QCOMPARE(OffsetOf(*viewer, 0), offset);
    // A single change is one command in the history.
    QCOMPARE(viewer->UndoStack->count(), 1);
    QVERIFY(viewer->Modified() && viewer->SaveAction->isEnabled());
    QCOMPARE(viewer->windowTitle(), title + " *");
    QCOMPARE(CellTexts(*viewer).front(), QStringLiteral("0 *"));
    // Lets the canvas take the new offset before its image rectangle is read.
    QApplication::processEvents();
    const desktop::ImageCanvas& canvas = *viewer->OffsetView;
    // The image is drawn at the canvas origin plus the offset scaled by the zoom: at zoom 2,
    // offset (40, -5) puts its top left at origin + (80, -10).
    QCOMPARE(canvas.ImageRect().topLeft(), canvas.Origin() + offset * canvas.Zoom());

    QCOMPARE(viewer->StatusLabel->text(),
             QStringLiteral("序号 0 的绘制位置改为 %1, %2").arg(offset.x()).arg(offset.y()));
    // Undo returns the history to its clean point, so Modified clears, Save is disabled, the title
    // loses " *" and the spin boxes follow the offset back.
    viewer->UndoAction->trigger();
    QCOMPARE(OffsetOf(*viewer, 0), QPoint(3, -5));
    QCOMPARE(QPoint(viewer->PxSpin->value(), viewer->PySpin->value()), QPoint(3, -5));
    // The status line follows the history, not the edit last made.
    QCOMPARE(viewer->StatusLabel->text(), QStringLiteral("已撤销：移动序号 0 的图片"));
    QVERIFY(!viewer->Modified() && !viewer->SaveAction->isEnabled());
    QCOMPARE(viewer->windowTitle(), title);
    QCOMPARE(CellTexts(*viewer).front(), QStringLiteral("0"));
    viewer->RedoAction->trigger();
    QCOMPARE(OffsetOf(*viewer, 0), offset);
    QCOMPARE(QPoint(viewer->PxSpin->value(), viewer->PySpin->value()), offset);
    QCOMPARE(viewer->StatusLabel->text(), QStringLiteral("已重做：移动序号 0 的图片"));
  }

  // zoomItem picks an entry of ZoomBox; the last step decides the offset.
  void dragMovesTheImage_data() {
    QTest::addColumn<int>("zoomItem");
    QTest::addColumn<QList<QPoint>>("steps");  // canvas pixels from the press
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("1:1") << 0 << QList<QPoint>{{5, 0}, {10, -6}} << QPoint(13, -11);
    // At 4x the last step (10, -6) is 2.5, -1.5 image pixels; the expected (6, -7) from (3, -5)
    // shows both rounded away from zero.
    QTest::newRow("4x rounds to whole image pixels") << 3 << QList<QPoint>{{6, 0}, {10, -6}} << QPoint(6, -7);
    // Ending at (0, 0) from the press leaves the image where it started.
    QTest::newRow("back where it began") << 2 << QList<QPoint>{{9, 9}, {0, 0}} << QPoint(3, -5);
  }
  void dragMovesTheImage() {
    QFETCH(int, zoomItem);
    QFETCH(QList<QPoint>, steps);
    QFETCH(QPoint, offset);
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->ZoomBox->setCurrentIndex(zoomItem);
    QApplication::processEvents();
    desktop::ImageCanvas& canvas = *viewer->OffsetView;
    QVERIFY(canvas.Draggable());
    // The press lands in the middle of the image so the canvas takes it as the start of a drag.
    const QPoint from = canvas.ImageRect().center();
    QList<QPoint> offsets;
    // The signal fires once per mouse move, checked against the number of steps.
    connect(&canvas, &desktop::ImageCanvas::OffsetDragged, this, [&](QPoint moved) { offsets << moved; });
    Drag(canvas, from, steps);
    QCOMPARE(OffsetOf(*viewer, 0), offset);
    QCOMPARE(QPoint(viewer->PxSpin->value(), viewer->PySpin->value()), offset);
    // The moves of one drag are one command; one that comes back to its start is none.
    const bool moved = offset != QPoint(3, -5);
    QCOMPARE(viewer->UndoStack->count(), moved ? 1 : 0);
    QCOMPARE(viewer->Modified(), moved);
    QCOMPARE(offsets.size(), steps.size());
    if (!moved) return;

    // 2 * Zoom canvas pixels down is exactly 2 image pixels at any zoom, so no rounding is
    // involved.
    Drag(canvas, from, {{0, 2 * canvas.Zoom()}});
    QCOMPARE(OffsetOf(*viewer, 0), offset + QPoint(0, 2));
    QCOMPARE(viewer->UndoStack->count(), 2);
    // Each drag is its own command, so two undos are needed to reach (3, -5).
    viewer->UndoAction->trigger();
    QCOMPARE(OffsetOf(*viewer, 0), offset);
    viewer->UndoAction->trigger();
    QCOMPARE(OffsetOf(*viewer, 0), QPoint(3, -5));
    QVERIFY(!viewer->Modified());
  }

  void anIndexWithoutAnImageHasNoOffset() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    // Index 1 of the mixed library has no image, so the offset controls are off and SetOffset
    // throws.
    MakeCurrent(*viewer, 1);
    QVERIFY(!viewer->PxSpin->isEnabled() && !viewer->OffsetView->Draggable());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, viewer->SetOffset(1, {4, 4}));
    // After deleting image 2, index 2 is imageless as well; the count of 1 also shows the refused
    // SetOffset pushed no command.
    viewer->DeleteImages({2});
    MakeCurrent(*viewer, 2);
    QVERIFY(!viewer->PxSpin->isEnabled());
    QCOMPARE(viewer->UndoStack->count(), 1);
  }

  // A 1 x 1 picture is refused both for an insert and for a replace, leaving no command and no
  // modification.
  void aPictureTooSmallForAnEntryIsRefused() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, viewer->InsertImages(1, {File("tiny.png")}));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, viewer->ReplaceImage(0, File("tiny.png")));
    QVERIFY(!viewer->Modified());
    QCOMPARE(viewer->UndoStack->count(), 0);
  }

  void aDamagedEntryIsReplacedOrDeleted_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("replaced by a new picture") << true;
    QTest::newRow("deleted") << false;
  }
  void aDamagedEntryIsReplacedOrDeleted() {
    QFETCH(bool, replace);
    test::MakeWzl("spoiled.wzl", 2);
    Stored expected = ReadStored("spoiled.wzl");
    expected[1].reset();
    // IndexList[1] is where image 1's entry begins in the data file.
    const int32_t position = OpenImageLibrary("spoiled.wzl", "", true)->IndexList[1];
    std::vector<uint8_t> bytes = test::ReadFile("spoiled.wzl");
    // Cutting the file 20 bytes past that start leaves image 0 whole and image 1's entry
    // incomplete.
    bytes.resize(static_cast<size_t>(position) + 20);  // image 1 runs past the end of the file
    test::WriteFile("spoiled.wzl", bytes);
    auto viewer = ShownViewer("spoiled.wzl");
    if (replace) {
      viewer->ReplaceImage(1, File("a.png"));
      expected[1] = NewA();
    } else {
      viewer->DeleteImages({1});
    }
    QCOMPARE(viewer->UndoStack->count(), 1);
    // The save must still succeed with the damaged entry either replaced or emptied.
    viewer->SaveAction->trigger();
    QVERIFY(scratch->errors.isEmpty());
    CompareStored(ReadStored("spoiled.wzl"), expected);
  }

  void theGridShowsEditsBeforeSaving_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("status");
    const QSize none;
    // The mixed library shows image 0 at 2 x 2, none at 1, 5 x 3 at 2 and 20 x 10 at 3; replacing
    // 2 with a.png makes it 2 x 2 and marks only row 2.
    QTest::newRow("replace") << "replace" << QList<QSize>{{2, 2}, none, {2, 2}, {20, 10}}
                             << QStringList{"0", "1", "2 *", "3"}
                             << "序号 2 已替换为 a.png（颜色超出原来的 8 位，存为 16 位）";
    // Two pictures inserted at 1 push the old 1 to 3 onwards, and both new rows are marked.
    QTest::newRow("insert") << "insert" << QList<QSize>{{2, 2}, {2, 2}, {3, 2}, none, {5, 3}, {20, 10}}
                            << QStringList{"0", "1 *", "2 *", "3", "4", "5"}
                            << "已在序号 1 插入 2 张图片，其后的图片序号后移";
    // Index 1 had no image already, so deleting it marks nothing; rows 0 and 2 are marked.
    QTest::newRow("delete") << "delete" << QList<QSize>{none, none, none, {20, 10}}
                            << QStringList{"0 *", "1", "2 *", "3"} << "已删除 2 张图片，序号不变";
    QTest::newRow("append") << "append" << QList<QSize>{{2, 2}, none, {5, 3}, {20, 10}, {2, 2}}
                            << QStringList{"0", "1", "2", "3", "4 *"} << "已追加 1 张图片，从序号 4 起";
  }
  void theGridShowsEditsBeforeSaving() {
    QFETCH(QString, edit);
    QFETCH(QList<QSize>, sizes);
    QFETCH(QStringList, cells);
    QFETCH(QString, status);
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    const QList<QSize> before = ShownSizes(*viewer);
    const std::vector<uint8_t> data = test::ReadFile("mixed.wzl");
    if (edit == "replace") viewer->ReplaceImage(2, File("a.png"));
    if (edit == "insert") viewer->InsertImages(1, {File("a.png"), File("b.png")});
    if (edit == "delete") viewer->DeleteImages({0, 1, 2});
    if (edit == "append") viewer->InsertImages(4, {File("a.png")});
    QCOMPARE(ShownSizes(*viewer), sizes);
    QCOMPARE(CellTexts(*viewer), cells);
    QCOMPARE(viewer->StatusLabel->text(), status);
    QCOMPARE(viewer->UndoStack->count(), 1);
    // An image that an edit brought is its own thumbnail; a deleted one has none.
    for (int row = 0; row < sizes.size(); ++row) {
      const desktop::ImageSlot& slot = viewer->Model().Slot(row);
      // Only rows that gained a picture or were emptied by an edit are checked; their thumbnail is
      // the new picture itself, or missing when emptied.
      if (!slot.picture && !slot.emptied) continue;
      const QVariant thumbnail = viewer->Model().data(viewer->Model().index(row), Qt::DecorationRole);
      QCOMPARE(thumbnail.isValid() ? thumbnail.value<QPixmap>().size() : QSize(), sizes[row]);
    }
    // The grid's current image is the one edited, and the details show it as edited.
    const int current = viewer->ThumbnailGrid->currentIndex().row();
    // The details below the grid follow the edited row, showing its size or, when it has no image,
    // the no-image text.
    QCOMPARE(viewer->ShownIndex(), current);
    QCOMPARE(viewer->SizeLabel->text(),
             sizes[current].isValid()
                 ? QStringLiteral("尺寸 %1 × %2").arg(sizes[current].width()).arg(sizes[current].height())
                 : QStringLiteral("无图片"));

    viewer->UndoAction->trigger();
    QCOMPARE(ShownSizes(*viewer), before);
    QCOMPARE(CellTexts(*viewer), (QStringList{"0", "1", "2", "3"}));
    QVERIFY(!viewer->Modified());
    viewer->RedoAction->trigger();
    QCOMPARE(ShownSizes(*viewer), sizes);
    // Nothing reaches the library before it is saved.
    QVERIFY(test::ReadFile("mixed.wzl") == data);
  }

  void savingWritesTheLibrary_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("script");
    // Every script runs against both an editable WZL and a JPK library; the kind goes into an int
    // column.
    for (const auto& [kind, tag] : {std::pair{kLibraryWzl, "WZL"}, std::pair{kLibraryJpk, "JPK"}}) {
      for (size_t i = 0; i < EditScripts().size(); ++i) {
        QTest::addRow("%s: %s", tag, EditScripts()[i].name) << static_cast<int>(kind) << static_cast<int>(i);
      }
    }
  }
  void savingWritesTheLibrary() {
    QFETCH(int, kind);
    QFETCH(int, script);
    const auto libraryKind = static_cast<LibraryTypeCode>(kind);
    EditFixture fixture = OpenEditFixture(*scratch, libraryKind, true);
    TFormLibraryViewer& viewer = *fixture.viewer;
    const Stored original = ReadStored(fixture.path, fixture.password);
    QCOMPARE(original.size(), size_t{4});
    const QList<QSize> originalSizes = ShownSizes(viewer);
    const QString title = viewer.windowTitle();
    Stored expected = original;
    EditScripts()[static_cast<size_t>(script)].edit(viewer);
    EditScripts()[static_cast<size_t>(script)].expect(expected, libraryKind);
    const QList<QSize> shown = ShownSizes(viewer);

    viewer.SaveAction->trigger();
    QVERIFY(scratch->errors.isEmpty());
    CompareStored(ReadStored(fixture.path, fixture.password), expected);
    // CompareStored returns only from itself on a failure, so the test must stop here rather than
    // check the view of a library that was not written.
    if (QTest::currentTestFailed()) return;
    // The view shows the library as saved: the same images, no edits left.
    QVERIFY(!viewer.Modified());
    QCOMPARE(viewer.windowTitle(), title);
    QCOMPARE(ShownSizes(viewer), shown);
    QVERIFY(!CellTexts(viewer).join(",").contains("*"));
    QVERIFY(viewer.StatusLabel->text().startsWith(QStringLiteral("已保存 ")));
    // No lock stays behind in the library's folder.
    QVERIFY(!fs::exists(scratch->Path(".orvo-lock")));

    // The save is a point in the history: the edits undo one by one across it, and saved
    // again the library holds what it held at the start.
    QVERIFY(viewer.UndoStack->canUndo());
    while (viewer.UndoStack->canUndo()) viewer.UndoAction->trigger();
    // After undoing past the save point, the view differs from the file, which now holds the
    // edits, so it counts as modified again.
    QVERIFY(viewer.Modified());
    QCOMPARE(viewer.windowTitle(), title + " *");
    QCOMPARE(ShownSizes(viewer), originalSizes);
    QVERIFY(viewer.StatusLabel->text().startsWith(QStringLiteral("已撤销：")));
    viewer.SaveAction->trigger();
    QVERIFY(scratch->errors.isEmpty());
    CompareStored(ReadStored(fixture.path, fixture.password), original);
    if (QTest::currentTestFailed()) return;
    // Redone, they come back, and the history's end is the library as first saved.
    while (viewer.UndoStack->canRedo()) viewer.RedoAction->trigger();
    QVERIFY(viewer.Modified());
    QCOMPARE(ShownSizes(viewer), shown);
    viewer.SaveAction->trigger();
    QVERIFY(scratch->errors.isEmpty());
    CompareStored(ReadStored(fixture.path, fixture.password), expected);
    // At the end of the history the view matches what was just written, so the title loses " *".
    QCOMPARE(viewer.windowTitle(), title);
  }

  void aSaveThatCannotBeMadeKeepsTheEdits_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("error");
    QTest::newRow("another program changed the library")
        << "changed"
        << "edit.wzl：资源库在打开之后被其他程序改动过，修改没有保存。请重新打开后再编辑。";
    // Only the sentence's end is compared, since its beginning holds the folder's path as the
    // platform writes it.
    QTest::newRow("another run writes in its folder") << "locked"
                                                      << "，请等它结束后再试";
  }
  void aSaveThatCannotBeMadeKeepsTheEdits() {
    QFETCH(QString, obstacle);
    QFETCH(QString, error);
    EditFixture fixture = OpenEditFixture(*scratch, kLibraryWzl, true);
    TFormLibraryViewer& viewer = *fixture.viewer;
    viewer.ReplaceImage(0, File("a.png"));
    std::optional<platform::FolderLock> lock;
    // Another open of the library appends an image after the viewer read it, so the file no longer
    // matches what the viewer opened.
    if (obstacle == "changed") {
      OpenImageLibrary(fixture.path, "", true, FileAccess::ReadWrite)
          ->AddImage(Filled(8, 4, 4, 7).get(), nullptr, 0, 0, true);
    } else {
      // A lock held on the scratch folder, where the library lies.
      lock.emplace(scratch->Path(""));
    }
    // Both the data file and its index file are taken after the obstacle is in place, so the check
    // below shows the failed save touched neither.
    const std::vector<uint8_t> data = test::ReadFile("edit.wzl");
    const std::vector<uint8_t> index = test::ReadFile("edit.wzx");

    viewer.SaveAction->trigger();
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY2(scratch->errors.front().endsWith(error), qPrintable(scratch->errors.front()));
    QVERIFY(test::ReadFile("edit.wzl") == data && test::ReadFile("edit.wzx") == index);
    QVERIFY(viewer.Modified());
    QCOMPARE(ShownSizes(viewer).front(), QSize(2, 2));
    // The replaced picture stays in the view, ready for another save.
    QCOMPARE(viewer.Model().Slot(0).picture != nullptr, true);
    if (obstacle == "changed") return;

    // Once the folder is free, the same edits are saved.
    lock.reset();
    viewer.SaveAction->trigger();
    // Still the one error from the first attempt: the second save reports nothing.
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY(!viewer.Modified());
    QCOMPARE(ReadStored(fixture.path).front()->pixels, NewA().pixels);
  }

  void closingWithUnsavedEditsAsks_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");
    QTest::newRow("save") << true << static_cast<int>(Answer::Save) << true << true;
    QTest::newRow("discard") << true << static_cast<int>(Answer::Discard) << true << false;
    QTest::newRow("cancel") << true << static_cast<int>(Answer::Cancel) << false << false;
    QTest::newRow("nothing to ask without edits") << false << static_cast<int>(Answer::Cancel) << true << false;
  }
  void closingWithUnsavedEditsAsks() {
    QFETCH(bool, edited);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, saved);
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    RecordingQuestion question{static_cast<Answer>(answer), {}};
    viewer->unsavedPrompt = question.Hook();
    // Image 2 starts at px -7; -1 is what a saved edit leaves in the file.
    if (edited) viewer->SetOffset(2, {-1, -1});

    // close() gives false when the answer keeps the window open.
    QCOMPARE(viewer->close(), closes);
    QCOMPARE(viewer->isVisible(), !closes);
    const QStringList asked{QStringLiteral("%1 有未保存的修改，是否保存？").arg(QStringLiteral("mixed.wzl"))};
    QCOMPARE(question.asked, edited ? asked : QStringList());
    QCOMPARE(ReadStored("mixed.wzl")[2]->px, saved ? -1 : -7);
    QCOMPARE(viewer->Modified(), edited && !saved);
  }

  // Here the default prompt runs as a real modal message box; close() blocks inside it, so a timer
  // polls every 10 ms until the box is up, then reads it and clicks Cancel.
  void theQuestionIsAskedInChinese() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->SetOffset(0, {1, 1});
    QStringList buttons;
    QString text;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      // Stopped at once so the box is read and answered only once.
      answer.stop();
      text = box->text();
      for (QAbstractButton* button : box->buttons()) buttons << button->text();
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("取消")) button->click();
      }
    });
    answer.start(10);
    QVERIFY(!viewer->close());
    // Sorted because the order of a message box's buttons follows the platform's style.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"不保存(&N)", "保存(&S)", "取消"}));
    QCOMPARE(text, QStringLiteral("mixed.wzl 有未保存的修改，是否保存？"));
    QVERIFY(viewer->isVisible() && viewer->Modified());
  }

  // The answer is Save but the folder is locked, so the save fails, the error is reported once,
  // and the window stays open with its edits.
  void aSaveThatFailsOnClosingKeepsTheWindow() {
    EditFixture fixture = OpenEditFixture(*scratch, kLibraryWzl, true);
    RecordingQuestion question{Answer::Save, {}};
    fixture.viewer->unsavedPrompt = question.Hook();
    fixture.viewer->SetOffset(0, {9, 9});
    platform::FolderLock lock(scratch->Path(""));
    QVERIFY(!fixture.viewer->close());
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY(fixture.viewer->isVisible() && fixture.viewer->Modified());
  }

  void closingAToolWindowAsksItsViewersFirst() {
    MakeMixedLibrary("mixed.wzl");
    TFormMakeWdat generator(scratch->settings.Export);
    generator.show();
    // The viewer is opened from the generator, so closing the generator asks the viewer first.
    TFormLibraryViewer* viewer =
        ShowLibraryViewer(&generator, scratch->Path("mixed.wzl"), scratch->settings.Export.Passwords, NeverAsked());
    RecordingQuestion question{Answer::Cancel, {}};
    viewer->unsavedPrompt = question.Hook();
    viewer->SetOffset(0, {1, 2});
    // Cancel in the viewer keeps both windows; a Discard on the next try lets both close.
    QVERIFY(!generator.close());
    QVERIFY(generator.isVisible() && viewer->isVisible());
    QCOMPARE(question.asked.size(), 1);
    question.answer = Answer::Discard;
    QVERIFY(generator.close());
    QVERIFY(!viewer->isVisible());
  }

  void libraryOfAReadOnlyKindOpensReadOnly_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("WIL") << "Objects.wil";
    QTest::newRow("WIS") << "Effect.wis";
  }
  void libraryOfAReadOnlyKindOpensReadOnly() {
    QFETCH(QString, name);
    const std::string path = scratch->Path(name.toStdString());
    if (name.endsWith(".wil")) {
      // A WIL library of 8 bits, filled with four images.
      CreateEmptyWilLibrary(path, 8, false);
      FillSampleLibrary(*OpenImageLibrary(path, "", true, FileAccess::ReadWrite), 4, 1, 8);
    } else {
      WriteSampleWis(path, 4, 1);
    }
    const std::vector<uint8_t> before = test::ReadFile(path);
    auto viewer = ShownViewer(path);
    QVERIFY(!viewer->Editable());
    QVERIFY(viewer->EditHintLabel->isVisible());
    const QString kind = name.endsWith(".wil") ? "WIL" : "WIS";
    QCOMPARE(viewer->EditHintLabel->text(), kind + " 库只能查看，不能编辑：先转换为 WZL 或 JPK 库再编辑。");
    for (QAction* action : {viewer->ReplaceAction, viewer->InsertAction, viewer->DeleteAction, viewer->AppendAction,
                            viewer->UndoAction, viewer->RedoAction, viewer->SaveAction}) {
      QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    }
    QVERIFY(!viewer->PxSpin->isEnabled() && !viewer->PySpin->isEnabled() && !viewer->OffsetView->Draggable());
    const QRect cell = viewer->ThumbnailGrid->visualRect(viewer->Model().index(0));
    QVERIFY(!DropAt(*viewer->ThumbnailGrid->viewport(), cell.center(), {File("a.png")}));
    // Called directly, the edits do nothing on a read-only kind and push no command.
    viewer->ReplaceImage(0, File("a.png"));
    viewer->DeleteImages({0});
    QCOMPARE(viewer->UndoStack->count(), 0);
    QVERIFY(viewer->close());
    // Closing asks nothing and the file's bytes are unchanged.
    QVERIFY(test::ReadFile(path) == before);
  }

  void theHintIsHiddenForEditableKinds() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    QVERIFY(viewer->Editable());
    QVERIFY(!viewer->EditHintLabel->isVisible());
  }

  void aPngDroppedOnACellReplacesIt_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("onCell");
    QTest::addColumn<bool>("taken");
    // One PNG dropped on a cell replaces that image, whatever the case of its extension.
    QTest::newRow("one PNG file") << QStringList{"a.png"} << true << true;
    QTest::newRow("a PNG file named in capitals") << QStringList{"A.PNG"} << true << true;
    // More than one file, a file that is no PNG, or a drop where no cell is, is refused.
    QTest::newRow("two files") << QStringList{"a.png", "b.png"} << true << false;
    QTest::newRow("a file that is no PNG") << QStringList{"notes.txt"} << true << false;
    QTest::newRow("between the cells") << QStringList{"a.png"} << false << false;
  }
  void aPngDroppedOnACellReplacesIt() {
    QFETCH(QStringList, files);
    QFETCH(bool, onCell);
    QFETCH(bool, taken);
    // Where the file system ignores case, A.PNG is a.png itself.
    if (!fs::exists("A.PNG")) fs::copy_file("a.png", "A.PNG");
    test::WriteFile("notes.txt", {1, 2});
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    QWidget& viewport = *viewer->ThumbnailGrid->viewport();
    const QRect cell = viewer->ThumbnailGrid->visualRect(viewer->Model().index(2));
    // Below the last row of cells nothing is.
    const QPoint at = onCell ? cell.center() : QPoint(cell.center().x(), viewport.height() - 2);
    QStringList paths;
    for (const QString& file : files) paths << File(file.toLatin1().constData());
    QCOMPARE(DropAt(viewport, at, paths), taken);
    QCOMPARE(viewer->UndoStack->count(), taken ? 1 : 0);
    // Image 2 is 5 x 3 in the mixed library; a taken drop makes it a.png's 2 x 2.
    QCOMPARE(ShownSizes(*viewer)[2], taken ? QSize(2, 2) : QSize(5, 3));
    if (taken) QCOMPARE(viewer->ShownIndex(), 2);
  }

  void theGridMenuOffersTheEdits() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    QStringList captions;
    for (QAction* action : viewer->GridMenu->actions()) captions << action->text();
    QCOMPARE(captions, (QStringList{"替换图片(&E)…", "插入图片(&I)…", "删除图片(&D)", "追加图片(&P)…", "", "撤销(&U)",
                                    "重做(&R)", "保存(&S)", "另存为(&A)…"}));

    // Opened over a cell, the menu acts on that cell.
    const QRect cell = viewer->ThumbnailGrid->visualRect(viewer->Model().index(3));
    // The signal is emitted directly, as a right click over cell 3 would; the menu shows as a
    // popup and is hidden again by hand.
    emit viewer->ThumbnailGrid->customContextMenuRequested(cell.center());
    QVERIFY(viewer->GridMenu->isVisible());
    viewer->GridMenu->hide();
    QCOMPARE(viewer->ThumbnailGrid->currentIndex().row(), 3);

    QStringList asked;
    QStringList answer;
    // Replaces the file dialog: records each title, with several set for the actions that take
    // more than one picture, and gives the prepared answer; an empty list counts as cancelled.
    viewer->pictureChooser = [&](QWidget*, const QString& title, bool several) {
      asked << title + (several ? " (several)" : "");
      return answer;
    };
    viewer->ReplaceAction->trigger();  // cancelled
    QCOMPARE(viewer->UndoStack->count(), 0);
    answer = QStringList{File("a.png")};
    viewer->ReplaceAction->trigger();
    QCOMPARE(ShownSizes(*viewer)[3], QSize(2, 2));
    answer = QStringList{File("b.png")};
    // With row 3 current, b.png is inserted at 3, pushing the replaced picture to 4.
    viewer->InsertAction->trigger();
    QCOMPARE(ShownSizes(*viewer)[3], QSize(3, 2));
    viewer->AppendAction->trigger();
    QCOMPARE(ShownSizes(*viewer).back(), QSize(3, 2));
    MakeCurrent(*viewer, 0);
    viewer->DeleteAction->trigger();
    QCOMPARE(ShownSizes(*viewer)[0], QSize());
    QCOMPARE(asked, (QStringList{"替换图片", "替换图片", "插入图片 (several)", "追加图片 (several)"}));
    QCOMPARE(viewer->UndoStack->count(), 4);

    // A picture that is no PNG is refused with the error box and changes nothing.
    answer = QStringList{File("b.png"), scratch->Folder() + "/missing.png"};
    viewer->InsertAction->trigger();
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY(scratch->errors.front().contains("missing.png"));
    QCOMPARE(viewer->UndoStack->count(), 4);
  }

  void anExportWritesTheImagesAsEdited() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->ReplaceImage(0, File("a.png"));
    viewer->DeleteImages({2});
    fs::create_directories("out");
    // Replaces the folder dialog with the scratch's out folder.
    viewer->folderBrowser = [&](QWidget*, const QString&) { return scratch->Folder() + "/out"; };
    test::SelectRows(*viewer, {0, 2, 3});
    viewer->ExportButtonClick();
    // Exported files are named by index in five digits; the replaced picture comes out with its
    // transparent pixel intact.
    const TRgbaImage replaced = ReadPng("out/00000.png");
    QCOMPARE(replaced.Width(), 2);
    QVERIFY(std::vector<TRgba>(replaced.Pixels().begin(), replaced.Pixels().end()) ==
            (std::vector<TRgba>{kPlum, kWhite, kClear, kDark}));
    // The deleted image 2 was selected but has no file.
    QVERIFY(!fs::exists("out/00002.png"));
    QCOMPARE(ReadPng("out/00003.png").Width(), 20);
  }

  void shortcutsUndoRedoAndSave() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    // Shortcuts reach the viewer only when it is the active window with focus inside it.
    viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
    viewer->ThumbnailGrid->setFocus();
    viewer->SetOffset(0, {7, 8});
    QTest::keyClick(viewer.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(OffsetOf(*viewer, 0), QPoint(3, -5));
    QTest::keyClick(viewer.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(OffsetOf(*viewer, 0), QPoint(7, 8));
    // Ctrl+S saves, clearing Modified and writing the redone offset of 7 into the file.
    QTest::keyClick(viewer.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!viewer->Modified());
    QCOMPARE(ReadStored("mixed.wzl")[0]->px, 7);
  }
};

ORVO_REGISTER_QTEST(LibraryEditTest)

}  // namespace orvo

#include "library_edit_qtest.moc"

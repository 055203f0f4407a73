/*
 * Qt Test cases for the library viewer window (TFormLibraryViewer) and its thumbnail model
 * (LibraryImageModel), driven through their public widgets and hooks. They cover opening WZL and
 * JPK libraries, the detail labels, the password prompt, opening from the conversion and generator
 * tool windows, pixel colours on the canvases, thumbnail decoding and caching, PNG export,
 * animation and error texts. init and cleanup give every test function, and every data row, a new
 * DesktopScratch and empty QSettings. Files are made with relative paths but also named through
 * scratch->Folder(), so both must name the same folder. Each X_data slot feeds rows to X through
 * QFETCH.
 */
#include "desktop/library_viewer_form.h"

#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/startup.h"
#include "convert/window/changelib_form.h"
#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "desktop/viewer_fixture.h"
#include "imagelib/byte_order.h"
#include "images/png_file.h"
#include "platform/jobs.h"
#include "wdat/window/makewdat_form.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using desktop::LibraryImageModel;
using test::DesktopScratch;
using test::Filled;
using test::Image16;
using test::kBlue565;
using test::kGreen565;
using test::kPaletteEntry;
using test::kRed565;
using test::MakeCurrent;
using test::MakeMixedLibrary;
using test::NeverAsked;
using test::SelectRows;
using test::ShownViewer;
using test::Sprite;
using test::WriteLibrary;

// Error suffix appended to a library path when the file is missing or is not a library; the first
// two rows of anOpenFailureNamesItsReason expect the same text.
const QString kNoLibrary = QStringLiteral("：文件不存在或不是资源库");

// Expected colour of an 8-bit pixel, built from the same DefaultPalette entry the exported PNG
// test reads; the alpha is left at QColor's default.
QColor PaletteColour(uint8_t index) {
  const TRGBQuad& entry = DefaultPalette()[index];
  return {entry.red, entry.green, entry.blue};
}

// A prompt that records what it was asked and gives answer.
struct RecordingPrompt {
  // Returned unchanged on every call; an empty optional stands for a cancelled prompt.
  std::optional<QString> answer;
  // Each call appends three strings (caption, prompt text, preset), so one call is compared as a
  // three-entry list and no call as an empty one.
  QStringList asked;

  // The lambda captures this, so the RecordingPrompt must still exist whenever a window calls the
  // hook.
  desktop::PasswordPrompt Hook() {
    return [this](QWidget*, const QString& caption, const QString& prompt, const QString& preset) {
      asked << caption << prompt << preset;
      return answer;
    };
  }
};

// grab() renders the widget offscreen, so this reads what it paints, in widget coordinates; every
// call makes a fresh grab.
QColor PixelAt(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

// A transparent pixel lets one of the two checkerboard colours through; any other colour means the
// image itself was painted there.
bool IsCheckerboard(const QColor& colour) {
  return colour == QColor(0xff, 0xff, 0xff) || colour == QColor(0xcc, 0xcc, 0xcc);
}

}  // namespace

// Each private slot is one QTest function, run in declaration order with init before it and
// cleanup after it.
class LibraryViewerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

 private slots:
  // Clearing QSettings keeps state that one viewer remembered from reaching the next test.
  void init() {
    scratch = std::make_unique<DesktopScratch>();
    QSettings().clear();
  }
  // Releases the scratch before the next init makes a new one.
  void cleanup() { scratch.reset(); }

  // A five-image WZL opens with image 0 both shown and as the only selection; rows display their
  // index as text.
  void opensWithTheFirstImageCurrent() {
    const std::string path = scratch->Path("Hum.wzl");
    test::MakeWzl(path, 5);
    auto viewer = MakeLibraryViewer(path, scratch->settings.Export.Passwords, NeverAsked());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("资源浏览 - ") + QString::fromStdString(path));
    QCOMPARE(viewer->Model().rowCount(), 5);
    QCOMPARE(viewer->ShownIndex(), 0);
    QCOMPARE(viewer->SelectedIndexes(), std::vector<int>{0});
    QCOMPARE(viewer->StatusLabel->text(), QStringLiteral("共 5 张图片  WZL  16 位"));
    QCOMPARE(viewer->Model().data(viewer->Model().index(3), Qt::DisplayRole).toString(), QStringLiteral("3"));
  }

  // Rows of MakeMixedLibrary: 0 is a 2×2 16-bit image drawn at (3, -5), 1 has no image, 2 is a 5×3
  // 8-bit image at (-7, 2). The labels are index, size, bit depth, x and y offset; with no image
  // the last three read empty.
  void detailsOfTheCurrentImage_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("16 bits with its offset") << 0 << QStringList{"序号 0", "尺寸 2 × 2", "位深 16", "3", "-5"};
    QTest::newRow("an index without an image") << 1 << QStringList{"序号 1", "无图片", "", "", ""};
    QTest::newRow("8 bits with its offset") << 2 << QStringList{"序号 2", "尺寸 5 × 3", "位深 8", "-7", "2"};
  }
  void detailsOfTheCurrentImage() {
    QFETCH(int, row);
    QFETCH(QStringList, labels);
    auto viewer = MakeLibraryViewer(MakeMixedLibrary("mixed.wzl"), scratch->settings.Export.Passwords, NeverAsked());
    MakeCurrent(*viewer, row);
    QCOMPARE(viewer->ShownIndex(), row);
    const QStringList shown{viewer->IndexLabel->text(), viewer->SizeLabel->text(), viewer->BitCountLabel->text(),
                            viewer->PxSpin->text(), viewer->PySpin->text()};
    QCOMPARE(shown, labels);
    // Only an image has a drawing offset to edit.
    QCOMPARE(viewer->PxSpin->isEnabled(), row != 1);
    QCOMPARE(viewer->PySpin->isEnabled(), row != 1);
    // With no image the offset canvas has an empty image rectangle.
    QCOMPARE(viewer->OffsetView->ImageRect().isEmpty(), row == 1);
  }

  // listed puts a "MAGIC" entry in the password list whose case differs from magic.jpk; answer is
  // what the prompt returns; libraryPassword is what the file is written with; images of -1 marks
  // an open that must throw. A cancelled prompt falls back to the default password, so the third
  // row writes the library with it.
  void jpkLibrariesAskAsTheGeneratorDoes_data() {
    QTest::addColumn<bool>("listed");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<std::string>("libraryPassword");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("images");
    QTest::newRow("an entry of the password list, in another case")
        << true << std::optional<QString>() << std::string("listed") << false << 2;
    QTest::newRow("the password typed") << false << std::optional<QString>("typed") << std::string("typed") << true
                                        << 2;
    QTest::newRow("a cancelled prompt takes the default password")
        << false << std::optional<QString>() << DefaultJpkPasswordFromEnvironment() << true << 2;
    QTest::newRow("a wrong password does not open")
        << false << std::optional<QString>("wrong") << std::string("typed") << true << -1;
  }
  void jpkLibrariesAskAsTheGeneratorDoes() {
    QFETCH(bool, listed);
    QFETCH(std::optional<QString>, answer);
    QFETCH(std::string, libraryPassword);
    QFETCH(bool, asked);
    QFETCH(int, images);
    std::vector<Sprite> sprites;
    // Two entries, so every successful case expects two rows; the first is 32-bit, which the
    // bit-depth label check relies on.
    sprites.push_back({Filled(32, 4, 4, 0x80), Filled(8, 4, 4, 0x80), 1, 2});
    sprites.push_back({Filled(16, 3, 3, 0x40), nullptr, 0, 0});
    const std::string path = scratch->Path("data/magic.jpk");
    fs::create_directories("data");
    WriteLibrary(path, std::move(sprites), libraryPassword);
    // The entry is added before opening, so the lookup that spares the prompt can find it.
    if (listed) scratch->settings.Export.Passwords.List.push_back({"MAGIC", "listed"});

    RecordingPrompt prompt{answer, {}};
    std::unique_ptr<TFormLibraryViewer> viewer;
    QString failure;
    try {
      viewer = MakeLibraryViewer(path, scratch->settings.Export.Passwords, prompt.Hook());
    } catch (const std::runtime_error& error) {
      failure = QString::fromUtf8(error.what());
    }
    // The single prompt call passes a caption, the path with a request for the JPK password, and
    // the default password as preset.
    const QStringList expected{"提示", QString::fromStdString(path) + " 输入JPK密码！",
                               QString::fromStdString(scratch->settings.Export.Passwords.DefaultPassword)};
    QCOMPARE(prompt.asked, asked ? expected : QStringList());
    // On failure no viewer exists, so the test returns before touching it.
    if (images < 0) {
      QCOMPARE(failure, QString::fromStdString(path) + "：密码错误");
      return;
    }
    QCOMPARE(viewer->Model().rowCount(), images);
    if (images > 0) QCOMPARE(viewer->BitCountLabel->text(), QStringLiteral("位深 32，带透明通道"));
  }

  // window picks the tool window; listed is a path under the scratch folder dropped into its list;
  // opens and asked are the expected viewer and prompt use. A map opens nothing and reports
  // nothing; Gone.wzl is listed while it exists and removed before the double-click.
  void doubleClickInAToolWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("asked");
    QTest::newRow("conversion window, WZL library") << "conversion"
                                                    << "Data/Hum.WZL" << true << false;
    QTest::newRow("generator, WZL library") << "generator"
                                            << "Data/Hum.WZL" << true << false;
    QTest::newRow("generator, JPK library asks through the window's prompt") << "generator"
                                                                             << "Data/Magic.JPK" << true << true;
    QTest::newRow("generator, a map opens nothing") << "generator"
                                                    << "Map/0.map" << false << false;
    QTest::newRow("generator, a vanished library shows the error") << "generator"
                                                                   << "Gone.wzl" << false << false;
  }
  void doubleClickInAToolWindow() {
    QFETCH(QString, window);
    QFETCH(QString, listed);
    QFETCH(bool, opens);
    QFETCH(bool, asked);
    fs::create_directories("Data");
    fs::create_directories("Map");
    test::MakeWzl("Data/Hum.WZL", 3);
    // An empty JPK written with the default password, so the prompt is asked yet any answer is
    // enough to open.
    WriteLibrary("Data/Magic.JPK", {}, scratch->settings.Export.Passwords.DefaultPassword);
    test::WriteFile("Map/0.map", {1, 2, 3});
    test::WriteFile("Gone.wzl", {});

    std::unique_ptr<desktop::ToolWindow> tool;
    QListWidget* list = nullptr;
    RecordingPrompt prompt;
    const QStringList dropped{scratch->Folder() + "/" + listed};
    if (window == "conversion") {
      auto conversion =
          std::make_unique<TFormChangeLib>(scratch->settings.Conversion, scratch->settings.Export.Passwords);
      conversion->DropFiles(dropped);
      // The hook is set after DropFiles; only the double-click needs it.
      conversion->passwordPrompt = prompt.Hook();
      list = conversion->ListBoxLib;
      tool = std::move(conversion);
    } else {
      auto generator = std::make_unique<TFormMakeWdat>(scratch->settings.Export);
      generator->DropFiles(dropped);
      generator->passwordPrompt = prompt.Hook();
      list = generator->ListBoxLib;
      tool = std::move(generator);
    }
    // Removed after listing, so the list keeps the item but opening finds no file.
    fs::remove("Gone.wzl");
    QCOMPARE(list->count(), 1);
    tool->show();
    QVERIFY(QTest::qWaitForWindowExposed(tool.get()));
    // A single click first, then the double-click on the middle of the only item.
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);

    // The viewer is searched for among the tool window's children, so it must be parented to it;
    // WA_DeleteOnClose makes closing it free it.
    const QList<TFormLibraryViewer*> viewers = tool->findChildren<TFormLibraryViewer*>();
    QCOMPARE(viewers.size(), opens ? 1 : 0);
    QCOMPARE(prompt.asked.isEmpty(), !asked);
    const QString item = list->item(0)->text();
    if (opens) {
      QCOMPARE(viewers[0]->windowTitle(), QStringLiteral("资源浏览 - ") + item);
      QVERIFY(viewers[0]->isVisible());
      QVERIFY(viewers[0]->testAttribute(Qt::WA_DeleteOnClose));
    }
    // Only the vanished library reports one error: the item text followed by kNoLibrary.
    QCOMPARE(scratch->errors, listed == "Gone.wzl" ? QStringList{item + kNoLibrary} : QStringList());
  }

  // The queued lambda runs only once ShowModal's loop processes events. Inside it a viewer is
  // shown over the modal generator and clicked on cell 2; shown starts at -1, so a viewer that
  // never appears fails the check. Closing the generator ends ShowModal.
  void aViewerOverAModalToolWindowTakesInput() {
    fs::create_directories("Data");
    test::MakeWzl("Data/Hum.WZL", 3);
    TFormMakeWdat generator(scratch->settings.Export);
    generator.DropFiles({scratch->Folder() + "/Data/Hum.WZL"});
    int shown = -1;
    QMetaObject::invokeMethod(
        &generator,
        [&] {
          TFormLibraryViewer* viewer = ShowLibraryViewer(&generator, desktop::ListedPaths(*generator.ListBoxLib)[0],
                                                         scratch->settings.Export.Passwords, NeverAsked());
          if (QTest::qWaitForWindowExposed(viewer)) {
            // A click through the window system, where input to blocked windows is dropped.
            const QRect cell = viewer->ThumbnailGrid->visualRect(viewer->Model().index(2));
            // The cell centre is mapped into the viewer's own coordinates, which for a top-level
            // window are the QWindow coordinates mouseClick expects.
            const QPoint at = viewer->ThumbnailGrid->viewport()->mapTo(viewer, cell.center());
            QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            shown = viewer->ShownIndex();
          }
          generator.close();
        },
        Qt::QueuedConnection);
    generator.ShowModal();
    QCOMPARE(shown, 2);
  }

  // Row 0 of the mixed library is 2×2: value 0 is transparent and the other three pixels hold the
  // kRed565, kGreen565 and kBlue565 values, shown as full-strength colours.
  void theGameColoursOnACheckerboard_data() {
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("colour");  // invalid: the checkerboard shows through
    QTest::newRow("value 0 is transparent") << QPoint(0, 0) << QColor();
    QTest::newRow("5-6-5 red") << QPoint(1, 0) << QColor(255, 0, 0);
    QTest::newRow("5-6-5 green") << QPoint(0, 1) << QColor(0, 255, 0);
    QTest::newRow("5-6-5 blue") << QPoint(1, 1) << QColor(0, 0, 255);
  }
  void theGameColoursOnACheckerboard() {
    QFETCH(QPoint, pixel);
    QFETCH(QColor, colour);
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    const QRect image = viewer->ActualSizeView->ImageRect();
    QCOMPARE(image.size(), QSize(2, 2));
    // ActualSizeView paints one screen pixel per image pixel (its rectangle is 2×2), so an image
    // pixel is found by adding its position to the rectangle's corner.
    const QColor shown = PixelAt(*viewer->ActualSizeView, image.topLeft() + pixel);
    if (colour.isValid()) {
      QCOMPARE(shown, colour);
    } else {
      // On failure the colour that was found is printed.
      QVERIFY2(IsCheckerboard(shown), qPrintable(shown.name()));
    }
  }

  // zoomItem is the ZoomBox index and zoom the factor it must give: items 0, 3 and 5 give 1, 4 and
  // 8. Offsets match detailsOfTheCurrentImage; pixel picks an image pixel of a known colour.
  void theDrawingOffsetAgainstTheCrossHair_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("zoomItem");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("colour");
    const QColor red(255, 0, 0);
    QTest::newRow("up and right at 1:1") << 0 << 0 << 1 << QPoint(3, -5) << QPoint(1, 0) << red;
    QTest::newRow("up and right at 4x") << 0 << 3 << 4 << QPoint(3, -5) << QPoint(1, 0) << red;
    const QColor entry = PaletteColour(kPaletteEntry);
    QTest::newRow("down and left at 1:1") << 2 << 0 << 1 << QPoint(-7, 2) << QPoint(2, 1) << entry;
    QTest::newRow("down and left at 8x") << 2 << 5 << 8 << QPoint(-7, 2) << QPoint(2, 1) << entry;
  }
  void theDrawingOffsetAgainstTheCrossHair() {
    QFETCH(int, row);
    QFETCH(int, zoomItem);
    QFETCH(int, zoom);
    QFETCH(QPoint, offset);
    QFETCH(QPoint, pixel);
    QFETCH(QColor, colour);
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    MakeCurrent(*viewer, row);
    viewer->ZoomBox->setCurrentIndex(zoomItem);
    QCOMPARE(viewer->OffsetView->Zoom(), zoom);
    // Lets the canvas repaint at the new zoom before it is grabbed.
    QApplication::processEvents();
    desktop::ImageCanvas& canvas = *viewer->OffsetView;
    const QPoint origin = canvas.Origin();
    const QImage shot = canvas.grab().toImage();
    QVERIFY(shot.rect().contains(origin));
    // The drawing point itself carries the cross-hair colour.
    QCOMPARE(shot.pixelColor(origin), QColor(0xe0, 0x20, 0x20));
    // The middle of one image pixel, (px, py) image pixels from the drawing point.
    const QPoint at = origin + (offset + pixel) * zoom + QPoint(zoom / 2, zoom / 2);
    QCOMPARE(shot.pixelColor(at), colour);
    // The image's corner sits at the offset scaled by the zoom from the drawing point.
    QCOMPARE(canvas.ImageRect().topLeft(), origin + offset * zoom);
  }

  // The square is the first model option, 8: a 2×2 image is not enlarged, a wide image shrinks to
  // width 8 keeping its shape, and an index without an image gets a null pixmap.
  void thumbnailsFitTheirSquare_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QSize>("size");  // empty: no thumbnail
    QTest::newRow("a small image keeps its size") << 0 << QSize(2, 2);
    QTest::newRow("an index without an image") << 1 << QSize();
    QTest::newRow("a wide image is scaled to the square's width") << 3 << QSize(8, 4);
  }
  void thumbnailsFitTheirSquare() {
    QFETCH(int, row);
    QFETCH(QSize, size);
    MakeMixedLibrary("mixed.wzl");
    // The second option is the cache limit, as kKept shows in the cache test.
    LibraryImageModel model(OpenImageLibrary("mixed.wzl", "", true), "", nullptr, {8, 100, 1});
    const QModelIndex index = model.index(row);
    // The first request only starts decoding, so no decoration is there yet; QTRY_VERIFY then
    // spins the event loop until the thumbnail is known or the timeout passes.
    QVERIFY(!model.data(index, Qt::DecorationRole).isValid());
    QTRY_VERIFY(model.ThumbnailKnown(row));
    const QPixmap thumbnail = model.data(index, Qt::DecorationRole).value<QPixmap>();
    // QSize() is invalid (-1 × -1) while a null pixmap reports 0 × 0, hence the conversion.
    QCOMPARE(thumbnail.size(), size.isValid() ? size : QSize(0, 0));
    if (row == 0) QCOMPARE(thumbnail.toImage().pixelColor(1, 0), QColor(255, 0, 0));
  }

  // IndexList[1] is where image 1 starts; cutting the file 20 bytes past it leaves image 0 whole
  // and image 1 short. Once decoding is tried, the damaged row's text gains a suffix and the sound
  // row keeps its bare index.
  void aDamagedEntrySaysSoInItsCell() {
    test::MakeWzl("spoiled.wzl", 3);
    const int32_t position = OpenImageLibrary("spoiled.wzl", "", true)->IndexList[1];
    auto bytes = test::ReadFile("spoiled.wzl");
    bytes.resize(static_cast<size_t>(position) + 20);  // image 1 runs past the end of the file
    test::WriteFile("spoiled.wzl", bytes);
    LibraryImageModel model(OpenImageLibrary("spoiled.wzl", "", true), "", nullptr, {8, 100, 1});
    for (int row : {0, 1}) model.data(model.index(row), Qt::DecorationRole);
    QTRY_VERIFY(model.ThumbnailKnown(0) && model.ThumbnailKnown(1));
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("0"));
    QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(), QStringLiteral("1 损坏"));
  }

  // Thread starts are made to fail while the model is built; the thumbnail of row 2 must still
  // become known, 3×3 and so unscaled against the square of 8.
  void thumbnailsWithoutWorkerThreadsAreMadeOnTheWindowsThread() {
    test::MakeWzl("few.wzl", 3);
    platform::FailThreadStartsAfter(1);
    LibraryImageModel model(OpenImageLibrary("few.wzl", "", true), "", nullptr, {8, 100, 2});
    platform::FailThreadStartsAfter(0);
    model.data(model.index(2), Qt::DecorationRole);
    QTRY_VERIFY(model.ThumbnailKnown(2));
    QCOMPARE(model.data(model.index(2), Qt::DecorationRole).value<QPixmap>().size(), QSize(3, 3));
  }

  // Each turn asks for a new row, waits for it, checks the cache never passes kKept, then asks for
  // row 0 again. After rows 0 to 19 the test expects rows 0 and 16 to 19 kept, so row 1 is gone.
  void theThumbnailCacheKeepsTheMostRecentlyShown() {
    test::MakeWzl("many.wzl", 30);
    constexpr int kKept = 5;
    LibraryImageModel model(OpenImageLibrary("many.wzl", "", true), "", nullptr, {8, kKept, 1});
    for (int row = 0; row < 20; ++row) {
      model.data(model.index(row), Qt::DecorationRole);
      QTRY_VERIFY(model.ThumbnailKnown(row));
      QVERIFY(model.CachedThumbnails() <= kKept);
      // Row 0 is shown again and again, so it stays while others come and go.
      model.data(model.index(0), Qt::DecorationRole);
    }
    QCOMPARE(model.CachedThumbnails(), kKept);
    QVERIFY(model.ThumbnailKnown(0));
    QVERIFY(model.ThumbnailKnown(19));
    QVERIFY(!model.ThumbnailKnown(1));
  }

  // With 3000 images, decoding what the first screen shows must stay under 300 thumbnails; after
  // scrolling to the bottom the last row is known and the cache stays under 600.
  void theGridDecodesOnlyWhatItShows() {
    constexpr int kImages = 3000;
    test::MakeWzl("many.wzl", kImages);
    auto viewer = ShownViewer("many.wzl");
    QTRY_VERIFY(viewer->VisibleThumbnailsDecoded());
    const int firstScreen = viewer->Model().CachedThumbnails();
    QVERIFY(firstScreen > 0);
    QVERIFY2(firstScreen < kImages / 10, qPrintable(QString::number(firstScreen)));

    viewer->ThumbnailGrid->scrollToBottom();
    QTRY_VERIFY(viewer->VisibleThumbnailsDecoded());
    QVERIFY(viewer->Model().ThumbnailKnown(kImages - 1));
    QVERIFY(viewer->Model().CachedThumbnails() < kImages / 5);
  }

  // selected rows are exported; chosen says whether the folder browser returns a folder, asked
  // whether it must be called. Files are named by five-digit index plus placements.csv; an index
  // without an image writes no PNG and is counted in the status. A cancel leaves the status at the
  // library summary; an empty selection never asks for a folder.
  void exportSelected_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("status");
    QTest::newRow("images and an index without one")
        << QList<int>{0, 1, 2} << true << true << QStringList{"00000.png", "00002.png", "placements.csv"}
        << "已导出 2 张图片和 placements.csv 到 %1，1 个序号无图片";
    QTest::newRow("one image") << QList<int>{3} << true << true << QStringList{"00003.png", "placements.csv"}
                               << "已导出 1 张图片和 placements.csv 到 %1";
    QTest::newRow("a cancelled folder chooser writes nothing")
        << QList<int>{0, 2} << false << true << QStringList{} << "共 4 张图片  WZL  16 位";
    QTest::newRow("nothing selected asks for no folder")
        << QList<int>{} << true << false << QStringList{} << "没有选中的图片";
  }
  void exportSelected() {
    QFETCH(QList<int>, selected);
    QFETCH(bool, chosen);
    QFETCH(bool, asked);
    QFETCH(QStringList, files);
    QFETCH(QString, status);
    const std::string library = MakeMixedLibrary("mixed.wzl");
    const std::vector<uint8_t> dataBefore = test::ReadFile("mixed.wzl");
    const std::vector<uint8_t> indexBefore = test::ReadFile("mixed.wzx");
    fs::create_directories("out");
    const QString folder = scratch->Folder() + "/out";

    auto viewer = MakeLibraryViewer(library, scratch->settings.Export.Passwords, NeverAsked());
    QStringList titles;
    // The hook records each title; an empty QString stands for a cancelled chooser.
    viewer->folderBrowser = [&](QWidget*, const QString& title) {
      titles << title;
      return chosen ? folder : QString();
    };
    SelectRows(*viewer, selected);
    viewer->ExportButton->click();

    QCOMPARE(titles, asked ? QStringList{"请选择导出目录"} : QStringList());
    QStringList written;
    for (const auto& entry : fs::directory_iterator("out")) {
      written << QString::fromStdString(entry.path().filename().string());
    }
    written.sort();
    QCOMPARE(written, files);
    // %1 stands for the folder with native separators.
    QCOMPARE(viewer->StatusLabel->text(),
             status.contains("%1") ? status.arg(QDir::toNativeSeparators(folder)) : status);
    QVERIFY(scratch->errors.isEmpty());
    // The viewer only reads.
    QVERIFY(test::ReadFile("mixed.wzl") == dataBefore);
    QVERIFY(test::ReadFile("mixed.wzx") == indexBefore);
  }

  // Row 0's value 0 must export as fully transparent black and its colours opaque; the 8-bit row 2
  // must export its palette pixel at (4, 2) opaque. ExportButtonClick is called directly rather
  // than through the button.
  void exportedPngsHoldTheGameColours() {
    auto viewer = MakeLibraryViewer(MakeMixedLibrary("mixed.wzl"), scratch->settings.Export.Passwords, NeverAsked());
    fs::create_directories("out");
    viewer->folderBrowser = [&](QWidget*, const QString&) { return scratch->Folder() + "/out"; };
    SelectRows(*viewer, {0, 2});
    viewer->ExportButtonClick();
    const TRgbaImage colours = ReadPng("out/00000.png");
    QCOMPARE(colours.Width(), 2);
    QVERIFY(colours.At(0, 0) == (TRgba{0, 0, 0, 0}));
    QVERIFY(colours.At(1, 0) == (TRgba{255, 0, 0, 255}));
    QVERIFY(colours.At(1, 1) == (TRgba{0, 0, 255, 255}));
    const TRgbaImage eight = ReadPng("out/00002.png");
    const TRGBQuad& entry = DefaultPalette()[kPaletteEntry];
    QCOMPARE(eight.Width(), 5);
    QVERIFY(eight.At(0, 0) == (TRgba{0, 0, 0, 0}));
    QVERIFY(eight.At(4, 2) == (TRgba{entry.red, entry.green, entry.blue, 255}));
  }

  void anExportThatFailsShowsTheError() {
    auto viewer = MakeLibraryViewer(MakeMixedLibrary("mixed.wzl"), scratch->settings.Export.Passwords, NeverAsked());
    // The folder is never created, so writing the first PNG fails and exactly one error names it.
    viewer->folderBrowser = [&](QWidget*, const QString&) { return scratch->Folder() + "/missing"; };
    SelectRows(*viewer, {0});
    viewer->ExportButton->click();
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY(scratch->errors.front().contains("00000.png"));
  }

  // interval is 1000 / fps truncated: 20 fps gives 50 ms, 3 fps gives 333 ms. A backwards range is
  // put in order and play starts at its lower end, and after the upper end it wraps back. frames
  // lists the shown index before any step, then one per step.
  void animationSteps_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QList<int>>("frames");
    QTest::newRow("1 to 3 at 20 fps wraps round") << 1 << 3 << 20 << 50 << QList<int>{1, 2, 3, 1, 2};
    QTest::newRow("a range given backwards") << 3 << 1 << 20 << 50 << QList<int>{1, 2, 3, 1};
    QTest::newRow("a single frame at 3 fps") << 2 << 2 << 3 << 333 << QList<int>{2, 2, 2};
  }
  void animationSteps() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, fps);
    QFETCH(int, interval);
    QFETCH(QList<int>, frames);
    test::MakeWzl("walk.wzl", 6);
    auto viewer = MakeLibraryViewer("walk.wzl", scratch->settings.Export.Passwords, NeverAsked());
    viewer->FromSpin->setValue(from);
    viewer->ToSpin->setValue(to);
    viewer->FpsSpin->setValue(fps);
    viewer->PlayButton->click();
    QVERIFY(viewer->AnimationTimer->isActive());
    QCOMPARE(viewer->AnimationTimer->interval(), interval);
    QVERIFY(!viewer->PlayButton->isEnabled() && viewer->StopButton->isEnabled());
    QList<int> shown{viewer->ShownIndex()};
    // Choosing another image does not disturb a running animation.
    MakeCurrent(*viewer, 5);
    // Steps are made by hand, so the sequence does not depend on the timer's timing.
    while (shown.size() < frames.size()) {
      viewer->AnimationStep();
      shown << viewer->ShownIndex();
    }
    QCOMPARE(shown, frames);
    // The spins show the last frame's offset; for MakeWzl images this check expects (index,
    // -index).
    QCOMPARE(QPoint(viewer->PxSpin->value(), viewer->PySpin->value()), QPoint(frames.back(), -frames.back()));
    // The frames are not edited while they play.
    QVERIFY(!viewer->PxSpin->isEnabled() && !viewer->ReplaceAction->isEnabled());

    viewer->StopButton->click();
    QVERIFY(!viewer->AnimationTimer->isActive());
    QVERIFY(viewer->PlayButton->isEnabled() && !viewer->StopButton->isEnabled());
    // The details go back to the grid's current image.
    QCOMPARE(viewer->ShownIndex(), 5);
    QVERIFY(viewer->PxSpin->isEnabled() && viewer->ReplaceAction->isEnabled());
  }

  // Play at the default rate gives 100 ms; setting 25 fps while playing must retime the running
  // timer to 40 ms.
  void frameRateChangesWhilePlaying() {
    test::MakeWzl("walk.wzl", 4);
    auto viewer = MakeLibraryViewer("walk.wzl", scratch->settings.Export.Passwords, NeverAsked());
    viewer->PlayButton->click();
    QCOMPARE(viewer->AnimationTimer->interval(), 100);
    viewer->FpsSpin->setValue(25);
    QCOMPARE(viewer->AnimationTimer->interval(), 40);
  }

  // Several selected rows set the range to their lowest and highest index (4 and 9); selecting a
  // single row leaves the range as it was.
  void selectingSeveralImagesSetsTheRange() {
    test::MakeWzl("walk.wzl", 12);
    auto viewer = MakeLibraryViewer("walk.wzl", scratch->settings.Export.Passwords, NeverAsked());
    SelectRows(*viewer, {9, 4, 6});
    QCOMPARE(viewer->FromSpin->value(), 4);
    QCOMPARE(viewer->ToSpin->value(), 9);
    SelectRows(*viewer, {2});
    QCOMPARE(viewer->FromSpin->value(), 4);
  }

  // Frames 0 to 3 have different offsets and row 1 has no image, yet the drawing point must not
  // move while they play.
  void theAnimationKeepsItsDrawingPoint() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->FromSpin->setValue(0);
    viewer->ToSpin->setValue(3);
    viewer->PlayButton->click();
    QApplication::processEvents();
    const QPoint origin = viewer->OffsetView->Origin();
    for (int step = 0; step < 4; ++step) {
      viewer->AnimationStep();
      QApplication::processEvents();
      QCOMPARE(viewer->OffsetView->Origin(), origin);
    }
  }

  // Each reason follows the full path, with %1 replaced by the scratch folder. The missing index
  // name keeps the data file's case pattern: .wil expects .WIX, .wzl expects .wzx. short.jpk is 40
  // bytes; other.jpk uses a password that is not the default.
  void anOpenFailureNamesItsReason_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no file") << "gone.wzl"
                             << "：文件不存在或不是资源库";
    QTest::newRow("not a library") << "notes.txt"
                                   << "：文件不存在或不是资源库";
    QTest::newRow("WIL without its WIX") << "alone.wil"
                                         << "：缺少索引文件 %1/alone.WIX";
    QTest::newRow("WZL without its WZX") << "alone.wzl"
                                         << "：缺少索引文件 %1/alone.wzx";
    QTest::newRow("WIL pair the reader refuses") << "pair.wil"
                                                 << "：文件头无法识别";
    QTest::newRow("JPK shorter than its header") << "short.jpk"
                                                 << "：文件头无法识别";
    QTest::newRow("JPK under another password") << "other.jpk"
                                                << "：密码错误";
  }
  void anOpenFailureNamesItsReason() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // Every row writes all of these files; only name is opened.
    test::WriteFile("notes.txt", {1});
    test::WriteFile("alone.wil", test::Bytes().pad_to(64));
    test::MakeWzl("alone.wzl", 1);
    // The data file stays without its index.
    fs::remove("alone.wzx");
    // The data file's bytes 24-27 equal the index file's bytes 20-23.
    test::WriteFile("pair.wil", test::Bytes().pad_to(24).u32(7).pad_to(64));
    test::WriteFile("pair.wix", test::Bytes().pad_to(20).u32(7).pad_to(32));
    test::WriteFile("short.jpk", test::Bytes().pad_to(40));
    WriteLibrary("other.jpk", {}, "other");
    const std::string path = scratch->Path(name.toStdString());
    // A JPK library is opened with the default password.
    RecordingPrompt prompt;
    QString failure;
    try {
      MakeLibraryViewer(path, scratch->settings.Export.Passwords, prompt.Hook());
    } catch (const std::runtime_error& error) {
      failure = QString::fromUtf8(error.what());
    }
    // Native separators are applied to the whole expected text, path and folder both.
    QCOMPARE(failure, QDir::toNativeSeparators(QString::fromStdString(path) + reason.replace("%1", scratch->Folder())));
  }

  // Both rows make OpenImageLibrary throw, then check that the tool window and the standalone
  // start pass on its message as it is.
  void anErrorWhileOpeningIsShownAsItIs_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("a data file that cannot be read") << "unreadable";
    QTest::newRow("an edit that was interrupted half way") << "interrupted edit";
  }
  void anErrorWhileOpeningIsShownAsItIs() {
    QFETCH(QString, fault);
    const std::string path = scratch->Path("hum.wzl");
    test::MakeWzl(path, 3);
    if (fault == "unreadable") {
#ifndef __linux__
      // /proc/self/mem exists only on Linux.
      QSKIP("needs a file that fails to be read");
#endif
      // Reading the start of this process's memory fails; the index stays beside it.
      fs::remove(path);
      fs::create_symlink("/proc/self/mem", path);
    } else {
      // The new index names two images and the journal says so; the header still names three.
      fs::resize_file(scratch->Path("hum.wzx"), 48 + 2 * 4);
      const std::string journal = "count 2\n";
      test::WriteFile(path + ".orvo-edit", std::vector<uint8_t>(journal.begin(), journal.end()));
    }
    std::string error;
    try {
      // The library's own message is captured first to serve as the expected text.
      OpenImageLibrary(path, "", true, FileAccess::ReadOnly);
    } catch (const std::exception& thrown) {
      error = thrown.what();
    }
    if (error.empty()) QSKIP("opening this library does not fail here");

    // Double-clicked in a tool window: the error box has the error's text, and no viewer opens.
    TFormMakeWdat generator(scratch->settings.Export);
    generator.DropFiles({QString::fromStdString(path)});
    // Emitting the signal skips showing the window and sending mouse events.
    emit generator.ListBoxLib->itemDoubleClicked(generator.ListBoxLib->item(0));
    // The error box must carry the message wrapped by ErrorBoxText and no viewer may be created.
    QCOMPARE(scratch->errors, QStringList{desktop::ErrorBoxText(QString::fromStdString(error))});
    QVERIFY(generator.findChildren<TFormLibraryViewer*>().isEmpty());

    // Started alone, the start ends with the same text.
    QString failure;
    try {
      desktop::StartLibraryViewer(path);
    } catch (const std::exception& thrown) {
      failure = QString::fromUtf8(thrown.what());
    }
    QCOMPARE(failure, QString::fromStdString(error));
  }

  void viewOptionStartsTheViewerAlone_data() {
    QTest::addColumn<bool>("exists");
    QTest::newRow("a library") << true;
    QTest::newRow("a missing library") << false;
  }
  // A library opens as a parentless top-level viewer; a missing one throws a runtime_error of the
  // path followed by kNoLibrary. Either way the checks at the end run.
  void viewOptionStartsTheViewerAlone() {
    QFETCH(bool, exists);
    const std::string path = scratch->Path("hum.wzl");
    if (exists) test::MakeWzl(path, 2);
    try {
      const auto viewer = desktop::StartLibraryViewer(path);
      QVERIFY(exists);
      QCOMPARE(viewer->Model().rowCount(), 2);
      QVERIFY(viewer->parentWidget() == nullptr);
    } catch (const std::runtime_error& error) {
      QVERIFY(!exists);
      QCOMPARE(QString::fromUtf8(error.what()), QString::fromStdString(path) + kNoLibrary);
    }
    // The viewer alone writes nothing into the working folder: no password list, no output folder.
    QVERIFY(!fs::exists("OrvoJpkList.txt"));
    QVERIFY(!fs::exists("ChangeLib"));
  }
};

// Registers the class in the list that the test main walks through orvo::test::QtTests(), making
// and running each class with QTest::qExec.
ORVO_REGISTER_QTEST(LibraryViewerTest)

}  // namespace orvo

#include "library_viewer_qtest.moc"

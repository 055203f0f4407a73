// The library viewer as a window of a Qt program: it fits small and scaled screens, remembers
// its zoom, frame rate and size, answers the standard keys, shows damage without asking, says
// every text in the interface's language, and exports, saves as and converts as a user expects.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include "app/viewer_conversion.h"
#include "desktop/desktop_fixture.h"
#include "desktop/language.h"
#include "desktop/library_viewer_form.h"
#include "desktop/qtest_registry.h"
#include "desktop/viewer_fixture.h"
#include "imagelib/byte_order.h"
#include "imagelib/wil_library.h"
#include "images/extract_pack.h"
#include "images/png_file.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::DesktopScratch;
using test::MakeCurrent;
using test::MakeMixedLibrary;
using test::NeverAsked;
using test::SelectRows;
using test::ShownViewer;

QString File(const char* name) { return QDir::current().absoluteFilePath(QString::fromLatin1(name)); }

// A WZL library of three 3 x 3 images cut short inside the second one: the second and the
// third run past the end of the file.
std::string MakeDamagedLibrary(const std::string& path) {
  test::MakeWzl(path, 3);
  const int32_t position = OpenImageLibrary(path, "", true)->IndexList[1];
  std::vector<uint8_t> bytes = test::ReadFile(path);
  bytes.resize(static_cast<size_t>(position) + 20);
  test::WriteFile(path, bytes);
  return path;
}

// The texts a window shows: captions, labels, titles, menu items, suffixes, list items and
// what its pictures say.
QStringList ShownTexts(QWidget& window) {
  QStringList texts;
  for (const QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) texts << button->text();
  for (const QGroupBox* group : window.findChildren<QGroupBox*>()) texts << group->title();
  for (const QAction* action : window.findChildren<QAction*>()) texts << action->text();
  for (const QSpinBox* spin : window.findChildren<QSpinBox*>()) texts << spin->prefix() << spin->suffix();
  for (const QComboBox* box : window.findChildren<QComboBox*>()) {
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  }
  for (const desktop::ImageCanvas* canvas : window.findChildren<desktop::ImageCanvas*>()) texts << canvas->Message();
  texts.removeAll(QString());
  return texts;
}

// The mnemonic letter of a caption ("保存(&S)" gives S), or nothing.
QChar Mnemonic(const QString& caption) {
  const qsizetype at = caption.indexOf(QLatin1Char('&'));
  return at >= 0 && at + 1 < caption.size() ? caption[at + 1].toUpper() : QChar();
}

// A picture of two colours: one that 5-6-5 holds and one it does not.
void WriteOffColourPicture(const std::string& path) {
  TRgbaImage image(2, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) image.At(x, y) = {132, 16, 66, 255};
  }
  image.At(1, 1) = {0x81, 0x03, 0x05, 255};
  WritePng(path, image);
}

}  // namespace

class ViewerWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

 private slots:
  void init() {
    scratch = std::make_unique<DesktopScratch>();
    QSettings().clear();
  }
  void cleanup() {
    desktop::InstallLanguage(*QCoreApplication::instance(), desktop::Language::Chinese);
    desktop::SetLibraryConverter({});
    scratch.reset();
  }

  void aWindowSizeFitsTheScreen_data() {
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("fitted");
    const QSize wanted(1120, 720);
    const QSize minimum(560, 360);
    const QSize frame(8, 34);
    QTest::newRow("a large screen keeps the size") << wanted << minimum << QRect(0, 0, 1920, 1040) << wanted;
    QTest::newRow("1024 x 600 with a panel") << wanted << minimum << QRect(0, 0, 1024, 560) << QSize(1016, 526);
    QTest::newRow("2560 x 1440 at 200 %") << wanted << minimum << QRect(0, 0, 1280, 680) << QSize(1120, 646);
    QTest::newRow("never below the minimum") << wanted << minimum << QRect(0, 0, 500, 300) << minimum;
    Q_UNUSED(frame);
  }
  void aWindowSizeFitsTheScreen() {
    QFETCH(QSize, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QRect, available);
    QFETCH(QSize, fitted);
    QCOMPARE(desktop::FittedWindowSize(wanted, minimum, available, QSize(8, 34)), fitted);
  }

  void theViewerFitsSmallScreens_data() {
    QTest::addColumn<QRect>("available");
    QTest::newRow("1024 x 600 with a panel") << QRect(0, 0, 1024, 560);
    QTest::newRow("2560 x 1440 at 200 %, the panel on the left") << QRect(40, 0, 1240, 700);
    QTest::newRow("the test screen") << QRect();
  }
  void theViewerFitsSmallScreens() {
    QFETCH(QRect, available);
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    if (available.isNull()) {
      available = viewer->screen()->availableGeometry();
    } else {
      viewer->FitInto(available);
      QApplication::processEvents();
    }
    // The window takes no more than the free area, frame included, and what it holds is in it:
    // the status line and the commands at the bottom.
    const QRect frame = viewer->frameGeometry();
    QVERIFY2(
        available.contains(frame),
        qPrintable(
            QStringLiteral("%1 x %2 at %3, %4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())));
    QVERIFY(viewer->width() <= TFormLibraryViewer::kWindowWidth &&
            viewer->height() <= TFormLibraryViewer::kWindowHeight);
    for (QWidget* part : std::initializer_list<QWidget*>{viewer->StatusLabel, viewer->SaveButton, viewer->ExportButton,
                                                         viewer->PlayButton, viewer->ThumbnailGrid}) {
      const QRect place(part->mapTo(viewer.get(), QPoint(0, 0)), part->size());
      QVERIFY2(viewer->rect().contains(place) && part->isVisible(), qPrintable(part->objectName()));
    }
  }

  void theZoomFrameRateAndSizeAreRemembered() {
    MakeMixedLibrary("mixed.wzl");
    QList<int> columns;
    {
      auto viewer = ShownViewer("mixed.wzl");
      // Nothing remembered yet: the sizes the viewer opens at where they fit.
      QCOMPARE(viewer->OffsetView->Zoom(), desktop::ImagePanels::kDefaultZoom);
      QCOMPARE(viewer->FpsSpin->value(), desktop::AnimationControls::kDefaultFps);
      viewer->ZoomBox->setCurrentIndex(viewer->ZoomBox->findData(6));
      viewer->FpsSpin->setValue(25);
      viewer->resize(700, 500);
      viewer->ColumnSplitter->setSizes({150, 550});
      columns = viewer->ColumnSplitter->sizes();
      QVERIFY(viewer->close());
    }
    auto reopened = ShownViewer("mixed.wzl");
    QCOMPARE(reopened->OffsetView->Zoom(), 6);
    QCOMPARE(reopened->ZoomBox->currentData().toInt(), 6);
    QCOMPARE(reopened->FpsSpin->value(), 25);
    QCOMPARE(reopened->AnimationTimer->interval(), 40);
    QCOMPARE(reopened->size(), QSize(700, 500));
    QCOMPARE(reopened->ColumnSplitter->sizes(), columns);

    // A size remembered from a larger screen is brought within this one when the viewer opens.
    const QRect available = reopened->screen()->availableGeometry();
    QSettings().setValue("LibraryViewer/size", available.size() + QSize(300, 300));
    auto large = ShownViewer("mixed.wzl");
    QVERIFY(available.contains(large->frameGeometry()));
  }

  void standardKeys() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
    QCOMPARE(viewer->SaveAction->shortcuts(), QKeySequence::keyBindings(QKeySequence::Save));
    const QList<QKeySequence> saveAs = QKeySequence::keyBindings(QKeySequence::SaveAs);
    QCOMPARE(viewer->SaveAsAction->shortcuts(),
             saveAs.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)} : saveAs);
    QCOMPARE(viewer->UndoAction->shortcuts(), QKeySequence::keyBindings(QKeySequence::Undo));
    QVERIFY(viewer->RedoAction->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Redo)) {
      QVERIFY(viewer->RedoAction->shortcuts().contains(key));
    }
    QCOMPARE(viewer->DeleteAction->shortcuts(), QKeySequence::keyBindings(QKeySequence::Delete));

    // Delete in the grid empties the selected images' slots.
    viewer->ThumbnailGrid->setFocus();
    SelectRows(*viewer, {0, 2});
    QTest::keyClick(viewer->ThumbnailGrid, Qt::Key_Delete);
    QCOMPARE(viewer->UndoStack->count(), 1);
    QVERIFY(!viewer->Model().Image(0) && !viewer->Model().Image(2));
    QCOMPARE(viewer->StatusLabel->text(), QStringLiteral("已删除 2 张图片，序号不变"));
    // In a spin box it deletes text, not images.
    MakeCurrent(*viewer, 3);
    viewer->PxSpin->setFocus();
    QTest::keyClick(viewer->PxSpin, Qt::Key_Delete);
    QCOMPARE(viewer->UndoStack->count(), 1);
    QVERIFY(viewer->Model().Image(3).has_value());
  }

  void theKeyboardGoesLeftToRightTopToBottom() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
    // The first focus is on the grid, and its current cell shows it.
    QCOMPARE(QApplication::focusWidget(), viewer->ThumbnailGrid);
    QStringList order;
    for (int i = 0; i < 14; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QStringList expected{"ThumbnailGrid", "PxSpin",       "PySpin",       "ZoomBox",      "FromSpin",
                               "ToSpin",        "FpsSpin",      "PlayButton",   "UndoButton",   "RedoButton",
                               "SaveButton",    "SaveAsButton", "ExportButton", "ThumbnailGrid"};
    // Commands that cannot apply (Stop while nothing plays, Undo with nothing to undo) are passed.
    QStringList reachable;
    for (const QString& name : expected) {
      auto* widget = viewer->findChild<QWidget*>(name);
      if (widget != nullptr && widget->isEnabled()) reachable << name;
    }
    QCOMPARE(order.mid(0, reachable.size()), reachable);
  }

  void menusAndButtonsHaveAcceleratorLetters() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    QList<QChar> menuLetters;
    for (const QAction* action : viewer->GridMenu->actions()) {
      if (action->isSeparator()) continue;
      const QChar letter = Mnemonic(action->text());
      QVERIFY2(!letter.isNull(), qPrintable(action->text()));
      QVERIFY2(!menuLetters.contains(letter), qPrintable(action->text()));
      menuLetters << letter;
    }
    // The window's own letters: each reaches one control.
    QList<QChar> windowLetters;
    QStringList captions;
    for (const QAbstractButton* button : viewer->findChildren<QAbstractButton*>()) captions << button->text();
    for (const QLabel* label : viewer->findChildren<QLabel*>()) {
      if (label->buddy() != nullptr) captions << label->text();
    }
    for (const QString& caption : captions) {
      const QChar letter = Mnemonic(caption);
      if (letter.isNull()) continue;
      QVERIFY2(!windowLetters.contains(letter), qPrintable(caption));
      windowLetters << letter;
    }
    QVERIFY(windowLetters.size() >= 12);
  }

  void aDamagedImageIsShownInItsPanelWithoutAsking() {
    auto viewer = ShownViewer(MakeDamagedLibrary("spoiled.wzl"));
    MakeCurrent(*viewer, 1);
    QCOMPARE(viewer->ShownIndex(), 1);
    QVERIFY(scratch->errors.isEmpty());
    QCOMPARE(viewer->SizeLabel->text(), QStringLiteral("图片已损坏"));
    QVERIFY(viewer->BitCountLabel->text().isEmpty());
    const QString message = viewer->ActualSizeView->Message();
    QVERIFY2(message.startsWith(QStringLiteral("图片已损坏，无法显示。\n位置 0x")), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("：数据超出文件末尾，文件不完整")), qPrintable(message));
    QCOMPARE(viewer->OffsetView->Message(), message);
    QVERIFY(!viewer->PxSpin->isEnabled() && !viewer->OffsetView->Draggable());
    // An animation over it and an export of it go on without a box too.
    viewer->FromSpin->setValue(0);
    viewer->ToSpin->setValue(2);
    viewer->PlayButton->click();
    for (int step = 0; step < 4; ++step) viewer->AnimationStep();
    viewer->StopButton->click();
    fs::create_directories("out");
    viewer->folderBrowser = [&](QWidget*, const QString&) { return scratch->Folder() + "/out"; };
    SelectRows(*viewer, {0, 1, 2});
    viewer->ExportButton->click();
    QVERIFY(scratch->errors.isEmpty());
    QCOMPARE(viewer->StatusLabel->text(),
             QStringLiteral("已导出 1 张图片和 placements.csv 到 %1，2 张损坏的图片没有导出")
                 .arg(QDir::toNativeSeparators(scratch->Folder() + "/out")));
    // The same, damage and all, in English.
    QVERIFY(desktop::InstallLanguage(*QCoreApplication::instance(), desktop::Language::English));
    auto english = ShownViewer("spoiled.wzl");
    MakeCurrent(*english, 1);
    QCOMPARE(english->SizeLabel->text(), QStringLiteral("Damaged image"));
    QTRY_COMPARE(english->Model().data(english->Model().index(1), Qt::DisplayRole).toString(),
                 QStringLiteral("1 damaged"));
  }

  void theViewersTextsAreInTheInterfacesLanguage_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
  }
  void theViewersTextsAreInTheInterfacesLanguage() {
    QFETCH(bool, english);
    QVERIFY(desktop::InstallLanguage(*QCoreApplication::instance(),
                                     english ? desktop::Language::English : desktop::Language::Chinese));
    // Every kind of window the viewer has: an editable library, and one it only reads (with
    // the offer to convert it).
    desktop::SetLibraryConverter(&desktop::ConvertLibraryToWzl);
    const std::string wil = scratch->Path("objects.wil");
    CreateEmptyWilLibrary(wil, 8, false);
    FillSampleLibrary(*OpenImageLibrary(wil, "", true, FileAccess::ReadWrite), 3, 1, 8);
    std::vector<std::unique_ptr<TFormLibraryViewer>> viewers;
    viewers.push_back(ShownViewer(MakeMixedLibrary("mixed.wzl")));
    viewers.push_back(ShownViewer(wil));
    MakeCurrent(*viewers.front(), 1);  // an index without an image
    // Chinese texts hold no Latin words but the names of formats and fields; English ones no
    // Chinese at all.
    const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    const QStringList names{"WZL", "JPK", "WIL", "WIS", "PNG", "px", "py", "csv", "placements"};
    for (const auto& viewer : viewers) {
      QStringList texts = ShownTexts(*viewer);
      texts << viewer->StatusLabel->text();
      QVERIFY(texts.size() > 30);
      for (const QString& text : texts) {
        if (english) {
          QVERIFY2(!chinese.match(text).hasMatch(), qPrintable(text));
          continue;
        }
        QString rest = text;
        for (const QString& name : names) rest.remove(name);
        // Accelerator letters in brackets are Latin by nature.
        rest.remove(QRegularExpression(QStringLiteral("\\(&[A-Z]\\)")));
        QVERIFY2(!latinWord.match(rest).hasMatch(), qPrintable(text));
      }
    }
  }

  void anExportWritesPlacementsAsExtractDoes() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->SetOffset(2, {-9, 4});
    fs::create_directories("out");
    viewer->folderBrowser = [&](QWidget*, const QString&) { return scratch->Folder() + "/out"; };
    SelectRows(*viewer, {1, 2, 3});
    viewer->ExportButton->click();
    // Rows as orvo extract writes them: the offsets as edited, an empty slot for index 1.
    const std::vector<uint8_t> csv = test::ReadFile("out/placements.csv");
    QCOMPARE(QString::fromLatin1(reinterpret_cast<const char*>(csv.data()), static_cast<qsizetype>(csv.size())),
             QStringLiteral("index,width,height,bits,px,py,image,alpha\n"
                            "1,0,0,0,0,0,0,0\n"
                            "2,5,3,8,-9,4,1,0\n"
                            "3,20,10,16,0,0,1,0\n"));
    // A second export into the folder adds its rows to those there.
    SelectRows(*viewer, {0});
    viewer->ExportButton->click();
    std::vector<int> indexes;
    for (const Placement& p : ReadPlacements("out/placements.csv")) indexes.push_back(p.index);
    QCOMPARE(indexes, (std::vector<int>{0, 1, 2, 3}));
    // The folder packs back into a library with those images at their offsets.
    PackLibrary("out", scratch->Path("packed.wzl"), {});
    int px = 0;
    int py = 0;
    QVERIFY(OpenImageLibrary("packed.wzl", "", true)->GetImage(2, px, py) != nullptr);
    QCOMPARE(QPoint(px, py), QPoint(-9, 4));

    // A file of that name that is no placements file is not overwritten, and nothing is written.
    fs::create_directories("other");
    test::WriteFile("other/placements.csv", {'n', 'o', '\n'});
    viewer->folderBrowser = [&](QWidget*, const QString&) { return scratch->Folder() + "/other"; };
    viewer->ExportButton->click();
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY(!fs::exists("other/00000.png"));
    QCOMPARE(test::ReadFile("other/placements.csv"), (std::vector<uint8_t>{'n', 'o', '\n'}));
  }

  void saveAsWritesACopyAndGoesOnWithIt_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("WZL") << "edit.wzl";
    QTest::newRow("JPK") << "edit.jpk";
  }
  void saveAsWritesACopyAndGoesOnWithIt() {
    QFETCH(QString, name);
    const std::string password = "copy-secret";
    const std::string path = scratch->Path(name.toStdString());
    const bool jpk = name.endsWith(".jpk");
    if (jpk) {
      std::vector<test::Sprite> sprites;
      sprites.push_back({test::Filled(16, 4, 4, 0x21), nullptr, 1, 2});
      sprites.push_back({test::Filled(16, 3, 3, 0x41), nullptr, -4, 6});
      test::WriteLibrary(path, std::move(sprites), password);
    } else {
      test::MakeWzl(path, 2);
    }
    JpkPasswords passwords = scratch->settings.Export.Passwords;
    passwords.List.push_back({"edit", password});
    auto viewer = MakeLibraryViewer(path, passwords, NeverAsked());
    viewer->show();
    const std::vector<uint8_t> before = test::ReadFile(path);
    viewer->SetOffset(1, {30, 40});
    viewer->DeleteImages({0});
    fs::create_directories("copies");
    const QString target = scratch->Folder() + "/copies/saved." + (jpk ? "jpk" : "wzl");
    QStringList proposed;
    viewer->libraryFileChooser = [&](QWidget*, const QString& title, const QString& start, LibraryTypeCode kind) {
      proposed << title << start << QString::number(kind);
      return target;
    };
    viewer->SaveAsAction->trigger();
    QVERIFY2(scratch->errors.isEmpty(), qPrintable(scratch->errors.join("\n")));
    QCOMPARE(proposed,
             (QStringList{"另存为", QString::fromStdString(path), QString::number(jpk ? kLibraryJpk : kLibraryWzl)}));
    // The library stays as it was; the copy holds the edits, and the viewer goes on with it.
    QVERIFY(test::ReadFile(path) == before);
    auto copy = OpenImageLibrary(target.toStdString(), password, true);
    int px = 0;
    int py = 0;
    QVERIFY(copy->GetImage(1, px, py) != nullptr);
    QCOMPARE(QPoint(px, py), QPoint(30, 40));
    QCOMPARE(desktop::DecodeLibraryImage(*copy, 0, px, py), nullptr);
    // The window names it as the platform writes paths.
    const QString shown = QDir::toNativeSeparators(target);
    QCOMPARE(viewer->windowTitle(), "资源浏览 - " + shown);
    QVERIFY(!viewer->Modified());
    QCOMPARE(viewer->StatusLabel->text(), QStringLiteral("已另存为 %1，共 2 张图片").arg(shown));
    // Its history goes on too: undone and saved, the copy loses the edits.
    viewer->UndoAction->trigger();
    viewer->UndoAction->trigger();
    QVERIFY(viewer->Modified());
    viewer->SaveAction->trigger();
    QVERIFY(scratch->errors.isEmpty());
    copy = OpenImageLibrary(target.toStdString(), password, true);
    QVERIFY(copy->GetImage(0, px, py) != nullptr);
    QVERIFY(copy->GetImage(1, px, py) != nullptr);
    QCOMPARE(QPoint(px, py), jpk ? QPoint(-4, 6) : QPoint(1, -1));
    QVERIFY(test::ReadFile(path) == before);
  }

  void aSaveTellsWhatItMetBeyondTheEdit() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->SetOffset(0, {7, 7});
    // An edit journal that another program left unfinished, found when the save begins.
    test::WriteFile("mixed.wzl.orvo-edit", {});
    viewer->SaveAction->trigger();
    QVERIFY2(scratch->errors.isEmpty(), qPrintable(scratch->errors.join("\n")));
    QVERIFY(!viewer->Modified());
    QCOMPARE(scratch->notices.size(), 1);
    QCOMPARE(scratch->notices.front(),
             QStringLiteral("修改已保存，但有以下情况：\nmixed.wzl.orvo-edit 不是本程序的修改日志；已改名为 "
                            "mixed.wzl.orvo-edit-set-aside 放在一边，资源库保持原样"));
    int px = 0;
    int py = 0;
    OpenImageLibrary("mixed.wzl", "", true)->GetImage(0, px, py);
    QCOMPARE(QPoint(px, py), QPoint(7, 7));
    // A save that meets nothing says nothing more.
    viewer->SetOffset(0, {8, 8});
    viewer->SaveAction->trigger();
    QCOMPARE(scratch->notices.size(), 1);
  }

  void saveAsOntoTheLibraryItselfSavesInPlace() {
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    viewer->SetOffset(0, {7, 7});
    viewer->libraryFileChooser = [&](QWidget*, const QString&, const QString& start, LibraryTypeCode) { return start; };
    viewer->SaveAsAction->trigger();
    QVERIFY(scratch->errors.isEmpty());
    QVERIFY(!viewer->Modified());
    int px = 0;
    int py = 0;
    OpenImageLibrary("mixed.wzl", "", true)->GetImage(0, px, py);
    QCOMPARE(QPoint(px, py), QPoint(7, 7));
  }

  void roundedColoursAreNoticed_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("noticed");
    QTest::newRow("WZL, inserted") << "mixed.wzl"
                                   << "insert" << true;
    QTest::newRow("WZL, replaced") << "mixed.wzl"
                                   << "replace" << true;
    QTest::newRow("JPK keeps every colour") << "edit.jpk"
                                            << "insert" << false;
  }
  void roundedColoursAreNoticed() {
    QFETCH(QString, library);
    QFETCH(QString, edit);
    QFETCH(bool, noticed);
    WriteOffColourPicture("off.png");
    if (library.endsWith(".jpk")) {
      test::WriteLibrary("edit.jpk", {}, scratch->settings.Export.Passwords.DefaultPassword);
    } else {
      MakeMixedLibrary("mixed.wzl");
    }
    JpkPasswords passwords = scratch->settings.Export.Passwords;
    passwords.List.push_back({"edit", passwords.DefaultPassword});
    auto viewer = MakeLibraryViewer(library.toStdString(), passwords, NeverAsked());
    if (edit == "insert") {
      viewer->InsertImages(0, {File("off.png")});
    } else {
      viewer->ReplaceImage(0, File("off.png"));
    }
    QCOMPARE(viewer->UndoStack->count(), 1);
    const QStringList expected{
        QStringLiteral("off.png：有些颜色超出 16 位（5-6-5）能表示的范围，已换为最接近的颜色。")};
    QCOMPARE(scratch->notices, noticed ? expected : QStringList());
  }

  void aLibraryOnlyReadIsConvertedToWzlWhereItIs() {
    const std::string wil = scratch->Path("Objects.WIL");
    CreateEmptyWilLibrary(wil, 8, false);
    FillSampleLibrary(*OpenImageLibrary(wil, "", true, FileAccess::ReadWrite), 4, 1, 8);
    // Without a converter there is nothing to offer.
    QVERIFY(!ShownViewer(wil)->ConvertButton->isVisible());

    desktop::SetLibraryConverter(&desktop::ConvertLibraryToWzl);
    TFormLibraryViewer* viewer = MakeLibraryViewer(wil, scratch->settings.Export.Passwords, NeverAsked()).release();
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    QVERIFY(viewer->ConvertButton->isVisible() && viewer->ConvertButton->isEnabled());
    QString proposed;
    viewer->libraryFileChooser = [&](QWidget*, const QString&, const QString& start, LibraryTypeCode kind) {
      proposed = start;
      return kind == kLibraryWzl ? start : QString();
    };
    QPointer<TFormLibraryViewer> closing(viewer);
    viewer->ConvertButton->click();
    QVERIFY2(scratch->errors.isEmpty(), qPrintable(scratch->errors.join("\n")));
    // Beside the library, in lower case and with the platform's separators, the same images; the
    // WZL opens ready to edit and the viewer of the WIL closes.
    QCOMPARE(proposed, QDir::toNativeSeparators(scratch->Folder() + "/objects.wzl"));
    QCOMPARE(test::ImageCountOf(scratch->Path("objects.wzl")), 4);
    QTRY_VERIFY(closing.isNull());
    TFormLibraryViewer* converted = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* other = qobject_cast<TFormLibraryViewer*>(window); other && other->isVisible()) converted = other;
    }
    QVERIFY(converted != nullptr);
    QCOMPARE(converted->windowTitle(), "资源浏览 - " + proposed);
    QVERIFY(converted->Editable());
    QCOMPARE(converted->Model().rowCount(), 4);
    converted->close();
  }

  void theErrorBoxIsWideAndHasDetails() {
    // The standard box, as the program shows it.
    const desktop::ErrorBox recording = desktop::SetErrorBox(&desktop::ShowCriticalBox);
    auto viewer = ShownViewer(MakeMixedLibrary("mixed.wzl"));
    QString detailed;
    int width = 0;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      answer.stop();
      detailed = box->detailedText();
      width = box->width();
      box->accept();
    });
    answer.start(10);
    viewer->pictureChooser = [&](QWidget*, const QString&, bool) {
      return QStringList{scratch->Folder() + "/none.png"};
    };
    viewer->InsertAction->trigger();
    desktop::SetErrorBox(recording);
    // The library's absolute path as the system spells it, with the platform's separators.
    QCOMPARE(detailed, QStringLiteral("资源库：%1\n当前图片：序号 0").arg(QDir::toNativeSeparators(File("mixed.wzl"))));
    const QFontMetrics metrics(QApplication::font());
    QVERIFY2(width >= metrics.horizontalAdvance(QStringLiteral("Orvo微端工具")) + 100,
             qPrintable(QString::number(width)));
  }
};

ORVO_REGISTER_QTEST(ViewerWindowTest)

}  // namespace orvo

#include "viewer_window_qtest.moc"

#include "app/screenshots.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSettings>

#include "app/startup.h"
#include "desktop/error_box.h"
#include "desktop/library_viewer_form.h"
#include "images/colour_rules.h"
#include "images/png_file.h"
#include "sample/sample_client.h"

namespace orvo::desktop {
namespace {

namespace fs = std::filesystem;

constexpr int kSampleImages = 24;
constexpr int kTitleBarHeight = 24;
constexpr int kViewerFirstSelected = 10;
constexpr int kViewerLastSelected = 14;
constexpr int kViewerCurrent = 11;
constexpr int kViewerZoomItem = 2;
// The edits shown in the editing viewer: an image replaced by another one mirrored and moved,
// and one inserted.
constexpr int kEditReplaced = 5;
constexpr int kEditSource = 12;
constexpr int kEditInserted = 8;
constexpr int kEditInsertedSource = 20;
const QPoint kEditMove(14, -9);
const QPoint kEditMenuAt(140, 350);

// Xvfb runs without a window manager, so the pictures get a plain title bar of their own:
// the window's title, and the minimise and close buttons the windows ask for.
QPixmap WithTitleBar(const QPixmap& client, const QString& title) {
  QPixmap picture(client.width(), client.height() + kTitleBarHeight);
  picture.fill(QColor(0x3c, 0x5a, 0x82));
  QPainter painter(&picture);
  painter.drawPixmap(0, kTitleBarHeight, client);
  QFont font = WindowFont();
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QRect bar(8, 0, client.width() - 16, kTitleBarHeight);
  painter.drawText(bar, Qt::AlignVCenter | Qt::AlignLeft, title);
  painter.drawText(bar, Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("_    \u00D7"));
  return picture;
}

// The window with its popup menu opened at menuAt over it, and the submenu of
// submenuItem (when given) opened beside it.
QPixmap WindowWithMenu(QWidget& window, QMenu& menu, QPoint menuAt, QAction* submenuItem) {
  QPixmap picture = window.grab();
  QPainter painter(&picture);
  menu.popup(window.mapToGlobal(menuAt));
  QApplication::processEvents();
  painter.drawPixmap(menuAt, menu.grab());
  if (submenuItem != nullptr) {
    QMenu* submenu = submenuItem->menu();
    menu.setActiveAction(submenuItem);
    const QPoint submenuAt(menuAt.x() + menu.width() - 2, menuAt.y() + menu.actionGeometry(submenuItem).top());
    submenu->popup(window.mapToGlobal(submenuAt));
    QApplication::processEvents();
    painter.drawPixmap(submenuAt, submenu->grab());
    submenu->hide();
  }
  menu.hide();
  return WithTitleBar(picture, window.windowTitle());
}

bool Save(const QPixmap& picture, const QString& folder, const char* name) {
  const QString path = QDir(folder).filePath(QString::fromLatin1(name));
  if (picture.save(path, "PNG")) {
    std::cout << "wrote " << QDir::toNativeSeparators(path).toStdString() << '\n';
    return true;
  }
  std::cerr << "cannot write " << QDir::toNativeSeparators(path).toStdString() << '\n';
  return false;
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Handles events until the viewer's thumbnails on screen are decoded (or a few seconds passed).
void SettleThumbnails(const TFormLibraryViewer& viewer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!viewer.VisibleThumbnailsDecoded() && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Settle();
}

// Writes image index of library as a PNG file, mirrored when asked; gives its name.
QString WritePicture(TKovaImages& library, int index, bool mirrored, const fs::path& file) {
  int px = 0;
  int py = 0;
  const std::unique_ptr<TImage> image = DecodeLibraryImage(library, index, px, py);
  if (!image) throw std::runtime_error("the sample has no image " + std::to_string(index));
  TRgbaImage picture = ImageToRgba(*image);
  if (mirrored) {
    for (int y = 0; y < picture.Height(); ++y) std::reverse(picture.Row(y).begin(), picture.Row(y).end());
  }
  WritePng(file, picture);
  return QString::fromStdString(file.string());
}

// Goes back to the working folder of the start and removes the scratch folder.
int Finish(const fs::path& previous, const fs::path& work, bool saved) {
  fs::current_path(previous);
  std::error_code error;
  fs::remove_all(work, error);
  return saved ? 0 : 1;
}

}  // namespace

int WriteScreenshots(const QString& folder, bool english) {
  const QString output = QDir(folder).absolutePath();
  QDir().mkpath(output);
  SetErrorBox([](QWidget*, const QString& text) { std::cerr << text.toStdString() << '\n'; });
  SetNoticeBox([](QWidget*, const QString& text) { std::cerr << text.toStdString() << '\n'; });

  // A fixed scratch folder, so the paths in the pictures are the same on every run.
  const fs::path work = fs::temp_directory_path() / "orvo-demo";
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  // What the windows remember stays in the scratch folder: the pictures show them as they open
  // the first time, whatever the user's settings hold (in files, on Windows too, where the
  // native format is the registry).
  QSettings::setDefaultFormat(QSettings::IniFormat);
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QString::fromStdString((work / "settings").string()));
  }
  const fs::path client = work / "client";
  WriteSampleClient(client, {kSampleImages, 1, DefaultJpkPasswordFromEnvironment()});

  bool saved = true;
  {
    DesktopSession session = StartDesktop();
    TMainForm& mainForm = *session.mainForm;
    mainForm.show();
    Settle();
    if (!english)
      saved = Save(WithTitleBar(mainForm.grab(), mainForm.windowTitle()), output, "main-window.png") && saved;

    Settings& settings = *session.settings;
    TFormChangeLib conversion(settings.Conversion, settings.Export.Passwords, &mainForm);
    QStringList dropped;
    for (const char* name : {"Objects.WIL", "Tiles.WIL", "Effect.wis", "hum.wzl", "magic.jpk"}) {
      dropped << QString::fromStdString((client / "data" / name).string());
    }
    conversion.DropFiles(dropped);
    conversion.WZL1Click();
    conversion.move(0, 0);
    conversion.show();
    conversion.N4Click();
    conversion.ListBoxLib->item(1)->setSelected(true);
    conversion.ListBoxLib->item(3)->setSelected(true);
    Settle();
    saved = Save(WindowWithMenu(conversion, *conversion.PopupMenu1, {260, 70}, conversion.N7), output,
                 english ? "conversion-window-en.png" : "conversion-window.png") &&
            saved;
    conversion.hide();
    if (english) return Finish(previous, work, saved);

    TFormMakeWdat generator(settings.Export, &mainForm);
    generator.folderBrowser = [&](QWidget*, const QString&) { return QString::fromStdString(client.string()); };
    generator.passwordPrompt = [](QWidget*, const QString&, const QString&, const QString&) {
      return std::optional<QString>();
    };
    generator.N7Click();
    generator.move(0, 0);
    generator.show();
    generator.N4Click();
    Settle();
    saved =
        Save(WindowWithMenu(generator, *generator.PopupMenu1, {260, 60}, nullptr), output, "generator-window.png") &&
        saved;
    generator.hide();

    // The viewer over the sample's figures, with a run of frames selected as an animation
    // range and the current one magnified at its drawing point.
    std::unique_ptr<TFormLibraryViewer> viewer =
        MakeLibraryViewer((client / "data" / "hum.wzl").string(), settings.Export.Passwords, &AskMaskedText, &mainForm);
    viewer->move(0, 0);
    viewer->show();
    QListView& grid = *viewer->ThumbnailGrid;
    grid.selectionModel()->select(
        QItemSelection(viewer->Model().index(kViewerFirstSelected), viewer->Model().index(kViewerLastSelected)),
        QItemSelectionModel::ClearAndSelect);
    grid.selectionModel()->setCurrentIndex(viewer->Model().index(kViewerCurrent), QItemSelectionModel::NoUpdate);
    viewer->ZoomBox->setCurrentIndex(kViewerZoomItem);
    SettleThumbnails(*viewer);
    saved = Save(WithTitleBar(viewer->grab(), viewer->windowTitle()), output, "library-viewer.png") && saved;
    viewer->hide();

    // The viewer with unsaved edits and the grid's popup menu.
    std::unique_ptr<TFormLibraryViewer> editing =
        MakeLibraryViewer((client / "data" / "hum.wzl").string(), settings.Export.Passwords, &AskMaskedText, &mainForm);
    editing->move(0, 0);
    editing->show();
    const QString replacement = WritePicture(editing->Model().Library(), kEditSource, true, work / "mirrored.png");
    const QString inserted =
        WritePicture(editing->Model().Library(), kEditInsertedSource, false, work / "inserted.png");
    editing->ReplaceImage(kEditReplaced, replacement);
    editing->InsertImages(kEditInserted, {inserted});
    const std::optional<ViewerImage> replaced = editing->Model().Image(kEditReplaced);
    editing->SetOffset(kEditReplaced, QPoint(replaced->px, replaced->py) + kEditMove);
    SettleThumbnails(*editing);
    saved = Save(WindowWithMenu(*editing, *editing->GridMenu, kEditMenuAt, nullptr), output,
                 "library-viewer-editing.png") &&
            saved;
    // The pictures are taken: the sample is thrown away with its edits.
    editing->unsavedPrompt = [](QWidget*, const QString&) { return TFormLibraryViewer::UnsavedAnswer::Discard; };
    editing->close();
  }

  return Finish(previous, work, saved);
}

}  // namespace orvo::desktop

// What the window tests share: a scratch working folder with the settings at their start
// values, small fixture libraries, drops from the desktop and a recording error box.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include "app/settings.h"
#include "desktop/error_box.h"
#include "desktop/tool_window.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "platform/path_text.h"
#include "test_support.h"

namespace orvo::test {

// A test in a fresh working folder with settings at their start values for its windows and
// nothing remembered from earlier openings; the error box and the notice box record instead of
// showing.
class DesktopScratch {
 public:
  DesktopScratch() : m_working(m_dir.path()) {
    QSettings::setPath(QSettings::defaultFormat(), QSettings::UserScope,
                       QString::fromStdString((m_dir.path() / ".remembered").string()));
    desktop::ToolWindow::TakeNotes();
    m_previousBox = desktop::SetErrorBox([this](QWidget*, const QString& text) { errors << text; });
    m_previousNotice = desktop::SetNoticeBox([this](QWidget*, const QString& text) { notices << text; });
  }
  ~DesktopScratch() {
    desktop::SetErrorBox(m_previousBox);
    desktop::SetNoticeBox(m_previousNotice);
  }
  DesktopScratch(const DesktopScratch&) = delete;
  DesktopScratch& operator=(const DesktopScratch&) = delete;

  // The working folder as the absolute text a drop would give. On Windows it is written as the
  // windows show a listed path, lowered and with "\", which names the same folder there.
  QString Folder() const { return QString::fromStdString(Text(m_dir.path())); }
  std::string Path(const std::string& name) const { return Text(m_dir.path() / name); }

  QStringList errors;
  QStringList notices;
  Settings settings = StartSettings();

 private:
  static std::string Text(const std::filesystem::path& path) {
#ifdef _WIN32
    return platform::PlatformPathText(platform::LowerAscii(platform::NativePathText(path)));
#else
    return path.string();
#endif
  }

  ScratchDir m_dir;
  WorkingDir m_working;
  desktop::ErrorBox m_previousBox;
  desktop::NoticeBox m_previousNotice;
};

// A WZL library of count 3 x 3 images at 16 bits with distinct drawing offsets.
inline std::string MakeWzl(const std::string& path, int count) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                          ? std::filesystem::path(".")
                                          : std::filesystem::path(path).parent_path());
  CreateEmptyLibrary(path, kLibraryWzl);
  auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
  for (int i = 0; i < count; ++i) {
    auto image = NewImageDib(16, 3, 3);
    for (size_t b = 0; b < image->Pixels().size(); ++b) image->PixelData()[b] = static_cast<uint8_t>(b * 5 + i);
    library->AddImage(image.get(), nullptr, static_cast<int16_t>(i), static_cast<int16_t>(-i), true);
  }
  return path;
}

inline int ImageCountOf(const std::string& path, const std::string& password = "") {
  auto library = OpenImageLibrary(path, password, true);
  return library ? library->ImageCount : -1;
}

// The image files an export wrote into a library's folder.
inline int ImageFilesIn(const std::string& folder) {
  int count = 0;
  if (!std::filesystem::is_directory(folder)) return 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename() != "header.dat";
  return count;
}

// Drags files from the desktop onto target and drops them there, as the window system
// delivers it to the widget under the pointer. Gives whether the drop was taken.
inline bool DropFilesOn(QWidget* target, const QStringList& fileNames) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& name : fileNames) urls << QUrl::fromLocalFile(name);
  data.setUrls(urls);
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// Calls step at every message pump from now on (a run pumps before each image) until it gives
// true; steps of a context that is gone are dropped.
inline void AtEveryPump(QObject* context, std::function<bool()> step) {
  QMetaObject::invokeMethod(
      context,
      [context, step] {
        if (!step()) AtEveryPump(context, step);
      },
      Qt::QueuedConnection);
}

inline QStringList ItemTexts(const QListWidget& list) {
  QStringList texts;
  for (int row = 0; row < list.count(); ++row) texts << list.item(row)->text();
  return texts;
}

inline QStringList LogLines(const QPlainTextEdit& memo) {
  const QString text = memo.toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

inline void SelectRows(QListWidget& list, std::initializer_list<int> rows) {
  list.clearSelection();
  for (int row : rows) list.item(row)->setSelected(true);
}

}  // namespace orvo::test

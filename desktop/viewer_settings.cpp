/*
 * Reads and writes the library viewer's remembered zoom, frame rate, window size and column and
 * picture layouts, each under a fixed key. Load reads all of them at once, while the Store
 * functions write single values or the three layout values together.
 */
#include "desktop/viewer_settings.h"

#include <memory>

#include <QSettings>

#include "desktop/remembered.h"

namespace orvo::desktop {
namespace {

// All keys share the LibraryViewer group, so they sit apart from the other windows' settings.
const QString kZoom = QStringLiteral("LibraryViewer/zoom");
const QString kFps = QStringLiteral("LibraryViewer/fps");
const QString kSize = QStringLiteral("LibraryViewer/size");
const QString kColumns = QStringLiteral("LibraryViewer/columns");
const QString kPictures = QStringLiteral("LibraryViewer/pictures");

}  // namespace

ViewerSettings ViewerSettings::Load() {
  const std::unique_ptr<QSettings> settings = RememberedSettings();
  ViewerSettings loaded;
  // A key that was never stored reads as 0 here. Size reads as an invalid QSize, and the byte
  // arrays read as empty.
  loaded.zoom = settings->value(kZoom, 0).toInt();
  loaded.fps = settings->value(kFps, 0).toInt();
  loaded.size = settings->value(kSize).toSize();
  loaded.columns = settings->value(kColumns).toByteArray();
  loaded.pictures = settings->value(kPictures).toByteArray();
  return loaded;
}

void ViewerSettings::StoreZoom(int zoom) { Remember(kZoom, zoom); }

void ViewerSettings::StoreFps(int fps) { Remember(kFps, fps); }

void ViewerSettings::StoreLayout(QSize size, const QByteArray& columns, const QByteArray& pictures) {
  // The QSettings object is destroyed at the end of this scope, which writes the three values it
  // was given.
  const std::unique_ptr<QSettings> settings = RememberedSettings();
  settings->setValue(kSize, size);
  settings->setValue(kColumns, columns);
  settings->setValue(kPictures, pictures);
}

}  // namespace orvo::desktop

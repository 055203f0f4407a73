/*
 * Keeps settings in a QSettings store named by a fixed organization and application, so a value
 * saved by Remember is read back by Remembered from any window. Path lists are kept as lists of
 * byte arrays, and a window's place is kept as one rectangle under its object name.
 */
#include "desktop/remembered.h"

#include <QByteArray>
#include <QRect>
#include <QSettings>
#include <QWidget>

namespace orvo::desktop {
namespace {

QString PlaceKey(const QWidget& window) { return window.objectName() + QStringLiteral("/place"); }

}  // namespace

std::unique_ptr<QSettings> RememberedSettings() {
  // A new store object is made on each call.
  return std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("orvo"),
                                     QStringLiteral("orvo-desktop"));
}

QVariant Remembered(const QString& key, const QVariant& fallback) { return RememberedSettings()->value(key, fallback); }

void Remember(const QString& key, const QVariant& value) { RememberedSettings()->setValue(key, value); }

std::vector<std::string> RememberedPaths(const QString& key) {
  std::vector<std::string> paths;
  for (const QVariant& path : Remembered(key).toList()) paths.push_back(path.toByteArray().toStdString());
  return paths;
}

void RememberPaths(const QString& key, const std::vector<std::string>& paths) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(paths.size()));
  for (const std::string& path : paths) list.push_back(QByteArray::fromStdString(path));
  Remember(key, list);
}

void RememberWindowPlace(const QWidget& window) {
  // Where the frame stands (what move() takes) and how large the client area is (what resize()
  // takes).
  Remember(PlaceKey(window), QRect(window.pos(), window.size()));
}

bool RestoreWindowPlace(QWidget& window) {
  const QRect place = Remembered(PlaceKey(window)).toRect();
  // A missing key gives an invalid rectangle, so the window is left untouched and the caller
  // learns that nothing was remembered.
  if (!place.isValid()) return false;
  // The remembered size is held within the window's current minimum and maximum sizes.
  window.resize(place.size().expandedTo(window.minimumSize()).boundedTo(window.maximumSize()));
  window.move(place.topLeft());
  return true;
}

}  // namespace orvo::desktop

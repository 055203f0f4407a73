// The choices the desktop program remembers between starts (the lists and target kind of the
// tool windows, where each window was, the output folders, the folders the choosers were last
// in), kept by QSettings in the platform's usual place: a file under ~/.config on Linux, the
// registry on Windows (a file in the format QSettings::setDefaultFormat names, where one is
// named).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>

class QSettings;
class QWidget;

namespace orvo::desktop {

// The program's settings store.
std::unique_ptr<QSettings> RememberedSettings();

// A value remembered under key, or fallback when none is.
QVariant Remembered(const QString& key, const QVariant& fallback = {});
void Remember(const QString& key, const QVariant& value);

// Path texts (bytes as the system gave them), in their order.
std::vector<std::string> RememberedPaths(const QString& key);
void RememberPaths(const QString& key, const std::vector<std::string>& paths);

// A window's place and size under its object name. RestoreWindowPlace gives whether one was
// remembered; the caller then keeps the window inside the screen.
void RememberWindowPlace(const QWidget& window);
bool RestoreWindowPlace(QWidget& window);

}  // namespace orvo::desktop

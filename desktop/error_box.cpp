#include "desktop/error_box.h"

#include <exception>
#include <utility>

#include <QMessageBox>

namespace orvo::desktop {
namespace {

ErrorBox& CurrentErrorBox() {
  static ErrorBox box = &ShowCriticalBox;
  return box;
}

}  // namespace

ErrorBox SetErrorBox(ErrorBox box) { return std::exchange(CurrentErrorBox(), std::move(box)); }

void ShowCriticalBox(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QStringLiteral("Orvo微端工具"), text);
}

void RunCommand(QWidget* parent, const std::function<void()>& command) {
  // Qt must not see an exception leave an event handler, so nothing passes this point.
  QString text;
  try {
    command();
    return;
  } catch (const std::exception& error) {
    text = QString::fromUtf8(error.what());
  } catch (...) {
    text = QStringLiteral("Unknown error");
  }
  CurrentErrorBox()(parent, text);
}

}  // namespace orvo::desktop

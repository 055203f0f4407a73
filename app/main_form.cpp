#include "app/main_form.h"

#include <algorithm>

#include <QPushButton>
#include <QScreen>

#include "convert/window/changelib_form.h"
#include "desktop/error_box.h"
#include "desktop/widgets.h"
#include "wdat/window/makewdat_form.h"

namespace orvo {
namespace {

constexpr int kClientWidth = 275;
constexpr int kClientHeight = 64;
constexpr int kToolWindowRise = 10;

}  // namespace

TMainForm::TMainForm(Settings& settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
  setObjectName(QStringLiteral("MainForm"));
  desktop::MakeFixedWindow(*this, kClientWidth, kClientHeight);
  setWindowTitle(tr("Orvo微端工具"));
  move(0, 0);

  // Button4 stands to the right but comes first in the tab order and has the focus first.
  Button4 = new QPushButton(tr("WIL,WIS格式转换"), this);
  Button4->setObjectName(QStringLiteral("Button4"));
  Button4->setGeometry(136, 16, 113, 25);
  Button5 = new QPushButton(tr("微端资源生成"), this);
  Button5->setObjectName(QStringLiteral("Button5"));
  Button5->setGeometry(33, 16, 97, 25);
  setTabOrder(Button4, Button5);
  Button4->setFocus();

  connect(Button4, &QPushButton::clicked, this, [this] { desktop::RunCommand(this, [this] { Button4Click(); }); });
  connect(Button5, &QPushButton::clicked, this, [this] { desktop::RunCommand(this, [this] { Button5Click(); }); });
}

void TMainForm::Button5Click() {
  TFormMakeWdat window(m_settings.Export, this);
  OpenToolWindow(window);
}

void TMainForm::Button4Click() {
  TFormChangeLib window(m_settings.Conversion, m_settings.Export.Passwords, this);
  OpenToolWindow(window);
}

void TMainForm::OpenToolWindow(desktop::ToolWindow& window) {
  PlaceToolWindow(window);
  showToolWindow(window);
}

void TMainForm::PlaceToolWindow(QWidget& window) const {
  // For windows, pos() and move() take the outer frame's top-left corner. A window not shown
  // yet has no frame, so its frame is taken to have the main window's borders.
  const QRect client = geometry();
  const QRect outer = frameGeometry();
  const QMargins borders(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                         outer.bottom() - client.bottom());
  const QRect frame(QPoint(pos().x(), pos().y() - kToolWindowRise), window.size().grownBy(borders));
  const QScreen* shownOn = screen();
  window.move(shownOn != nullptr ? KeepInside(frame, shownOn->availableGeometry()) : frame.topLeft());
}

QPoint KeepInside(const QRect& frame, const QRect& available) {
  const int x = std::max(std::min(frame.left(), available.right() + 1 - frame.width()), available.left());
  const int y = std::max(std::min(frame.top(), available.bottom() + 1 - frame.height()), available.top());
  return {x, y};
}

}  // namespace orvo

#include "app/main_form.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include "convert/window/changelib_form.h"
#include "desktop/error_box.h"
#include "desktop/remembered.h"
#include "desktop/screen_fit.h"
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
  // Where the window was when the program last ended, else the top-left corner of the screen.
  if (!desktop::RestoreWindowPlace(*this)) move(0, 0);
  resize(kClientWidth, kClientHeight);

  // Tab goes left to right: Button5 stands to the left, so it is made first, comes first in the
  // tab order and has the focus.
  Button5 = new QPushButton(tr("微端资源生成"), this);
  Button5->setObjectName(QStringLiteral("Button5"));
  Button5->setGeometry(33, 16, 97, 25);
  Button4 = new QPushButton(tr("WIL,WIS格式转换"), this);
  Button4->setObjectName(QStringLiteral("Button4"));
  Button4->setGeometry(136, 16, 113, 25);
  Button5->setFocus();
  for (QPushButton* button : {Button4, Button5}) {
    // The focused button shows that Enter presses it.
    button->setAutoDefault(true);
  }

  connect(Button4, &QPushButton::clicked, this, [this] { desktop::RunCommand(this, [this] { Button4Click(); }); });
  connect(Button5, &QPushButton::clicked, this, [this] { desktop::RunCommand(this, [this] { Button5Click(); }); });
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_shownBefore) return;
  m_shownBefore = true;
  desktop::KeepOnScreen(*this, desktop::FrameMargins(*this));
  // A focus given as by the Tab key is drawn, so the first press of Enter or Space is no guess.
  Button5->setFocus(Qt::TabFocusReason);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  // Enter presses the focused button, as in a dialog.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->animateClick();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  desktop::RememberWindowPlace(*this);
  QWidget::closeEvent(event);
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
  // A tool window opens where it was last closed, else where it was designed to; on a screen
  // it does not fit it opens smaller.
  if (desktop::RestoreWindowPlace(window)) {
    desktop::KeepOnScreen(window, desktop::FrameMargins(window, this));
  } else {
    PlaceToolWindow(window);
  }
  showToolWindow(window);
}

void TMainForm::PlaceToolWindow(QWidget& window) const {
  // For windows, pos() and move() take the outer frame's top-left corner. A window not shown
  // yet has no frame, so its frame is taken to have the main window's borders.
  const QRect client = geometry();
  const QRect outer = frameGeometry();
  const QMargins borders(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                         outer.bottom() - client.bottom());
  window.move(pos().x(), pos().y() - kToolWindowRise);
  desktop::KeepOnScreen(window, borders);
}

QPoint KeepInside(const QRect& frame, const QRect& available) { return desktop::KeepInside(frame, available); }

}  // namespace orvo

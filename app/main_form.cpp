#include "app/main_form.h"

#include <QPushButton>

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
  setWindowTitle(QStringLiteral("Orvo微端工具"));
  move(0, 0);

  // Button4 stands to the right but comes first in the tab order and has the focus first.
  Button4 = new QPushButton(QStringLiteral("WIL,WIS格式转换"), this);
  Button4->setObjectName(QStringLiteral("Button4"));
  Button4->setGeometry(136, 16, 113, 25);
  Button5 = new QPushButton(QStringLiteral("微端资源生成"), this);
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
  // For windows, pos() and move() take the outer frame's top-left corner.
  window.move(pos().x(), pos().y() - kToolWindowRise);
}

}  // namespace orvo

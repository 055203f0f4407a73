// The main window: one button per tool, each opening its tool window modally.
#pragma once

#include <functional>

#include <QWidget>

#include "app/settings.h"
#include "desktop/tool_window.h"

class QPushButton;

namespace orvo {

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // The main window over the program's live settings, which its tool windows use.
  explicit TMainForm(Settings& settings, QWidget* parent = nullptr);

  QPushButton* Button4;  // "WIL,WIS格式转换"
  QPushButton* Button5;  // "微端资源生成"

  // Shows a freshly created tool window and returns when it has closed; the window is
  // destroyed afterwards. Tests look at the window here instead of showing it.
  std::function<void(desktop::ToolWindow& window)> showToolWindow = [](desktop::ToolWindow& window) {
    window.ShowModal();
  };

  void Button5Click();
  void Button4Click();

  // Puts a tool window with its left edge at this window's left edge and its top edge
  // 10 pixels above this window's top edge, then shrinks it to the available area of its
  // screen where it does not fit and moves it just enough to lie inside.
  void PlaceToolWindow(QWidget& window) const;

 protected:
  // The first showing keeps the window on the screen and gives the first button the focus.
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window's place is remembered for the next start.
  void closeEvent(QCloseEvent* event) override;

 private:
  void OpenToolWindow(desktop::ToolWindow& window);

  Settings& m_settings;
  bool m_shownBefore = false;
};

// Where a window frame goes that would stand at frame: moved just enough to lie inside
// available. A frame larger than the area keeps its top-left corner, and with it the title
// bar, inside.
QPoint KeepInside(const QRect& frame, const QRect& available);

}  // namespace orvo

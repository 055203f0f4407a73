#include "desktop/tool_window.h"

#include <QCloseEvent>
#include <QEventLoop>

#include "desktop/error_box.h"

namespace orvo::desktop {

ToolWindow::ToolWindow(QWidget* owner) : QWidget(owner) {}

void ToolWindow::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  m_modalLoop = &loop;
  loop.exec(QEventLoop::DialogExec);
  m_modalLoop = nullptr;
}

void ToolWindow::StartRun(const std::function<void()>& run) {
  if (m_running) return;
  m_running = true;
  RunCommand(this, run);
  m_running = false;
  if (m_closeWhenIdle) {
    m_closeWhenIdle = false;
    close();
  }
}

void ToolWindow::closeEvent(QCloseEvent* event) {
  CloseQuery();
  if (m_running) {
    m_closeWhenIdle = true;
    event->ignore();
    return;
  }
  event->accept();
  if (m_modalLoop != nullptr) m_modalLoop->quit();
}

}  // namespace orvo::desktop

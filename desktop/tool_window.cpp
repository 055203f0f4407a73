#include "desktop/tool_window.h"

#include <QAction>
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

void ToolWindow::SetCaption(const QString& caption) {
  m_caption = caption;
  setWindowTitle(caption);
}

void ToolWindow::ShowRunShare(int percent) {
  if (m_running) setWindowTitle(tr("%1% - %2").arg(percent).arg(m_caption));
}

void ToolWindow::StartsRuns(std::initializer_list<QAction*> commands) {
  m_runCommands.insert(m_runCommands.end(), commands.begin(), commands.end());
}

void ToolWindow::SetRunCommandsEnabled(bool enabled) {
  for (QAction* command : m_runCommands) command->setEnabled(enabled);
}

void ToolWindow::StartRun(const std::function<void()>& run) {
  if (m_running) return;
  m_running = true;
  SetRunCommandsEnabled(false);
  RunCommand(this, run);
  m_running = false;
  SetRunCommandsEnabled(true);
  setWindowTitle(m_caption);
  if (m_closeWhenIdle) {
    m_closeWhenIdle = false;
    close();
  }
}

void ToolWindow::closeEvent(QCloseEvent* event) {
  // Windows opened from this one (library viewers) go with it, and close first: one with
  // unsaved edits asks, and may keep this window open too.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() && child->isVisible() && !child->close()) {
      event->ignore();
      return;
    }
  }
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

/*
 * Gives the tool windows a shared run lifecycle. StartRun marks the window running and swaps which
 * commands and controls are enabled. It runs the callable through RunCommand, restores the
 * commands, and then either carries out a close that closeEvent put off or shows the notice that
 * NoticeAfterRun queued. closeEvent asks before interrupting a run, closes child windows, calls
 * CloseQuery, and defers the close while the run still holds the window. ShowModal runs a nested
 * loop that closeEvent quits. A static list carries notes between windows.
 */
#include "desktop/tool_window.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>

#include "desktop/error_box.h"
#include "desktop/remembered.h"
#include "desktop/widgets.h"

namespace orvo::desktop {

ToolWindow::ToolWindow(QWidget* owner) : QWidget(owner) {}

// closeEvent quits the nested loop through m_modalLoop. The pointer is cleared afterwards because
// the loop is a local that dies when this returns.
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

// Outside a run the title stays the plain caption.
void ToolWindow::ShowRunShare(int percent) {
  if (m_running) setWindowTitle(tr("%1% - %2").arg(percent).arg(m_caption));
}

void ToolWindow::StartsRuns(std::initializer_list<QAction*> commands) {
  m_runCommands.insert(m_runCommands.end(), commands.begin(), commands.end());
}

// The state is set at registration, so commands added during a run start out right.
void ToolWindow::StopsRuns(std::initializer_list<QAction*> commands) {
  for (QAction* command : commands) command->setEnabled(m_running);
  m_stopCommands.insert(m_stopCommands.end(), commands.begin(), commands.end());
}

void ToolWindow::BusyDuringRuns(std::initializer_list<QWidget*> controls) {
  for (QWidget* control : controls) control->setEnabled(!m_running);
  m_busyControls.insert(m_busyControls.end(), controls.begin(), controls.end());
}

void ToolWindow::AppliesWhen(QAction* command, std::function<bool()> applies) {
  m_conditions.emplace_back(command, std::move(applies));
  UpdateCommands();
}

// The conditions and the menu handler capture list and menu by reference, so both must live as
// long as this window can evaluate them.
void ToolWindow::ListCommands(QListWidget& list, QMenu& menu, QAction* remove, QAction* runSelected, QAction* runAll,
                              QAction* clear, QAction* stop) {
  // With this shortcut context, Delete acts only while the focus is in the list or its children.
  remove->setShortcut(QKeySequence::Delete);
  remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  list.addAction(remove);
  StartsRuns({runSelected, runAll});
  StopsRuns({stop});
  AppliesWhen(remove, [&list] { return HasSelection(list); });
  AppliesWhen(runSelected, [&list] { return HasSelection(list); });
  AppliesWhen(runAll, [&list] { return HasItems(list); });
  AppliesWhen(clear, [&list] { return HasItems(list); });
  OnListChanged(list, this, [this] { UpdateCommands(); });
  connect(&list, &QWidget::customContextMenuRequested, this,
          [&list, &menu](const QPoint& at) { menu.popup(list.viewport()->mapToGlobal(at)); });
}

void ToolWindow::UpdateCommands() { SetRunCommandsEnabled(!m_running); }

// The plain run state is applied first, and the conditions then overwrite it. Take runAll with an
// empty list when not running: live is true, applies() is false, so it is greyed. A command such
// as remove is neither a run nor a stop command, so live is always true and only its condition
// greys it, even during a run.
void ToolWindow::SetRunCommandsEnabled(bool enabled) {
  for (QAction* command : m_runCommands) command->setEnabled(enabled);
  for (QAction* command : m_stopCommands) command->setEnabled(!enabled);
  for (QWidget* control : m_busyControls) control->setEnabled(enabled);
  // A condition greys a command further: one that starts runs stays greyed during a run.
  for (const auto& [command, applies] : m_conditions) {
    const bool startsRuns = std::find(m_runCommands.begin(), m_runCommands.end(), command) != m_runCommands.end();
    const bool stopsRuns = std::find(m_stopCommands.begin(), m_stopCommands.end(), command) != m_stopCommands.end();
    const bool live = startsRuns ? enabled : stopsRuns ? !enabled : true;
    command->setEnabled(live && applies());
  }
}

// This guard stops a second run that starts while the first pumps messages. m_notice is cleared
// first so that only this run's notice is shown.
void ToolWindow::StartRun(const std::function<void()>& run) {
  if (m_running) return;
  m_running = true;
  m_notice.clear();
  SetRunCommandsEnabled(false);
  RunCommand(this, run);
  m_running = false;
  SetRunCommandsEnabled(true);
  setWindowTitle(m_caption);
  // This close() reaches closeEvent with m_running false, so no question is asked again. Any
  // queued notice is dropped.
  if (m_closeWhenIdle) {
    m_closeWhenIdle = false;
    m_notice.clear();
    close();
    return;
  }
  // exchange empties m_notice before the box is shown.
  if (!m_notice.isEmpty()) ShowNotice(this, std::exchange(m_notice, QString()));
}

void ToolWindow::NoticeAfterRun(const QString& text) { m_notice = text; }

QString ToolWindow::CloseDuringRunQuestion() const { return tr("运行尚未结束。要停止它并关闭窗口吗？"); }

bool ToolWindow::AskStopAndClose(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::translate("orvo::desktop::ErrorBox", "Orvo微端工具"), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  // Defaulting to No means a stray Enter keeps the run going.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void ToolWindow::closeEvent(QCloseEvent* event) {
  // A close during a run stops the run only when the user says so. The question holds the run
  // where it pumped messages; another close meanwhile is the same request.
  if (m_running && !m_closeWhenIdle) {
    // The question pumps events, so a second close can arrive while it is open, and it is ignored.
    // Once m_closeWhenIdle is set, the user has already agreed and is not asked again.
    if (m_askingToClose) {
      event->ignore();
      return;
    }
    m_askingToClose = true;
    const bool stop = closeQuestion(this, CloseDuringRunQuestion());
    m_askingToClose = false;
    if (!stop) {
      event->ignore();
      return;
    }
  }
  // Windows opened from this one (library viewers) go with it, and close first: one with
  // unsaved edits asks, and may keep this window open too.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A child that refuses to close, for example over unsaved edits, keeps this window open too.
    if (child->isWindow() && child->isVisible() && !child->close()) {
      event->ignore();
      return;
    }
  }
  CloseQuery();
  // If CloseQuery did not end the run, the close is deferred. StartRun then closes the window
  // after the driver returns.
  if (m_running) {
    m_closeWhenIdle = true;
    event->ignore();
    return;
  }
  RememberWindowPlace(*this);
  RememberChoices();
  event->accept();
  // This ends ShowModal's loop only after the close has been accepted.
  if (m_modalLoop != nullptr) m_modalLoop->quit();
}

void ToolWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Shown();
}

void ToolWindow::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape closes the window, and only when no run is in progress.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !m_running) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

// This function-local static is shared by every ToolWindow and is created on first use.
QStringList& PostedNotes() {
  static QStringList notes;
  return notes;
}

}  // namespace

void ToolWindow::PostNote(const QString& line) { PostedNotes() << line; }

// Taking the notes empties the list, so each note reaches exactly one caller.
QStringList ToolWindow::TakeNotes() { return std::exchange(PostedNotes(), QStringList()); }

ToolWindow::Rows ToolWindow::RowsOf(int height, int designedLogHeight) {
  constexpr int kMinimumListHeight = 80;
  constexpr int kMinimumLogHeight = 40;
  Rows rows;
  // With height 200 and a designed log height of 100, the list would get 200 - 28 - 100 - 34 = 38
  // and is lifted to 80. That gives logTop 108, barsTop 166 and logHeight 58.
  rows.listHeight = std::max(height - kFolderRowHeight - designedLogHeight - 2 * kBarHeight, kMinimumListHeight);
  rows.folderTop = rows.listHeight;
  rows.logTop = rows.listHeight + kFolderRowHeight;
  rows.barsTop = height - 2 * kBarHeight;
  rows.logHeight = std::max(rows.barsTop - rows.logTop, kMinimumLogHeight);
  return rows;
}

}  // namespace orvo::desktop

// What the two tool windows share: modal showing, runs that pump messages while the window
// stays open for input, and a question before a close ends a run.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include <QWidget>

class QAction;
class QEventLoop;
class QListWidget;
class QMenu;

namespace orvo::desktop {

class ToolWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ToolWindow(QWidget* owner);

  // Shows the window modally and returns when it has closed.
  void ShowModal();

  // Whether a run started from this window is in progress.
  bool Running() const { return m_running; }

  // The window's title; during a run the title shows the share of the run done before it.
  QString Caption() const { return m_caption; }

  // Asked when the window is closed during a run: yes stops the run and closes the window
  // once it has ended, no keeps both going. Tests answer it without a dialog.
  using CloseQuestion = std::function<bool(QWidget* parent, const QString& text)>;
  CloseQuestion closeQuestion = &AskStopAndClose;
  static bool AskStopAndClose(QWidget* parent, const QString& text);

 protected:
  // The rows of a tool window from top to bottom: the list, the output folder's row, the log
  // and the two bars. The log and the bars keep their designed heights while the list takes
  // what the window has, down to a minimum.
  struct Rows {
    int listHeight = 0;
    int folderTop = 0;
    int logTop = 0;
    int logHeight = 0;
    int barsTop = 0;
  };
  static constexpr int kFolderRowHeight = 28;
  static constexpr int kBarHeight = 17;
  static Rows RowsOf(int height, int designedLogHeight);

  void SetCaption(const QString& caption);
  // Puts percent, the share of the run in progress done, in the title.
  void ShowRunShare(int percent);

  // The commands that start a run: greyed while a run is in progress.
  void StartsRuns(std::initializer_list<QAction*> commands);
  // The commands that stop a run: greyed while no run is in progress.
  void StopsRuns(std::initializer_list<QAction*> commands);
  // Controls greyed while a run is in progress (the output folder's "更改…").
  void BusyDuringRuns(std::initializer_list<QWidget*> controls);
  // A command that applies only while applies() holds (a selection, a list that is not empty):
  // greyed otherwise. UpdateCommands sets every such command anew; a window calls it when what
  // the conditions look at changes, and it runs before every run and after it.
  void AppliesWhen(QAction* command, std::function<bool()> applies);
  void UpdateCommands();
  // The list's commands that both tool windows have: remove the selected items (also the Delete
  // key while the list has the focus) and run them, run all and clear the list, each applying
  // when the list has what it needs; stop; and the popup menu on the list.
  void ListCommands(QListWidget& list, QMenu& menu, QAction* remove, QAction* runSelected, QAction* runAll,
                    QAction* clear, QAction* stop);

  // Runs a command that starts a run. While a run is in progress such a command does
  // nothing: the run pumps messages, so it could otherwise start a second run inside itself.
  // An error goes to the error box. A close asked for during the run happens once the run
  // has returned, so the window is never destroyed under a running driver.
  void StartRun(const std::function<void()>& run);
  // Called by a run: text goes to the notice box once the run has returned and the window
  // is ready for the next command, unless the window closes then.
  void NoticeAfterRun(const QString& text);

  // What closeQuestion asks when the window is closed during a run.
  virtual QString CloseDuringRunQuestion() const;

  // Asked on every close request, before the window closes or, during a run, before the
  // close is put off until the run has returned. The window ends its run here.
  virtual void CloseQuery() = 0;

  // Called when the window closes: it remembers its choices for the next opening. The window's
  // place and size are remembered besides.
  virtual void RememberChoices() {}
  // Called each time the window is shown.
  virtual void Shown() {}

  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Escape closes the window while no run is in progress.
  void keyPressEvent(QKeyEvent* event) override;

 public:
  // A line for the log of the next tool window shown (where the program writes when its working
  // folder takes no files): said once, by the first window shown after it was posted.
  static void PostNote(const QString& line);
  static QStringList TakeNotes();

 protected:
 private:
  void SetRunCommandsEnabled(bool enabled);

  QString m_caption;
  std::vector<QAction*> m_runCommands;
  std::vector<QAction*> m_stopCommands;
  std::vector<QWidget*> m_busyControls;
  std::vector<std::pair<QAction*, std::function<bool()>>> m_conditions;
  QString m_notice;
  QEventLoop* m_modalLoop = nullptr;
  bool m_running = false;
  bool m_closeWhenIdle = false;
  bool m_askingToClose = false;
};

}  // namespace orvo::desktop

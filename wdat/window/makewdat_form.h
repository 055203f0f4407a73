// The micro-client generator window: a list filled from a client folder or by dropped
// files, a popup menu that starts and stops exports, and the log and bars of the export
// driver.
#pragma once

#include <string>
#include <vector>

#include "desktop/output_folder.h"
#include "desktop/tool_window.h"
#include "desktop/widgets.h"
#include "desktop/window_sink.h"
#include "wdat/export_driver.h"

class QAction;
class QGroupBox;
class QKeyEvent;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QProgressBar;

namespace orvo {

class TFormMakeWdat : public desktop::ToolWindow, public desktop::WindowSink<ExportSink> {
  Q_OBJECT

 public:
  // A window that exports with settings (output folder, password list, built-in password); its
  // output folder row changes the output folder.
  explicit TFormMakeWdat(ExportSettings& settings, QWidget* owner = nullptr);
  ~TFormMakeWdat() override;

  QGroupBox* GroupBox1;
  QListWidget* ListBoxLib;
  QPlainTextEdit* MemoLog;
  QProgressBar* ProgressBar1;
  QProgressBar* ProgressBar2;
  QMenu* PopupMenu1;
  QAction* N7;
  QAction* N6;
  QAction* N1;
  QAction* N2;
  QAction* N3;
  QAction* N4;
  QAction* N5;
  QAction* N8;
  QAction* AddFiles;                       // "添加文件…", above "选择资源目录"
  desktop::OutputFolderRow* OutputFolder;  // between the list and the log

  // The password prompt of JPK libraries without a list entry and the folder browser of
  // "选择资源目录"; tests answer them without a dialog.
  desktop::PasswordPrompt passwordPrompt = &desktop::AskMaskedText;
  desktop::FolderBrowser folderBrowser = &desktop::BrowseForFolder;
  // The chooser of "添加文件…"; tests answer it without a dialog.
  desktop::FilesChooser filesChooser = &desktop::ChooseFiles;

  void FormCreate();
  void FormCloseQuery();
  void ListBoxLibKeyDown(QKeyEvent* event);
  void MemoLogDblClick();
  void N1Click();
  void N2Click();
  void N4Click();
  void N5Click();
  void N7Click();
  void N8Click();
  // Adds the chosen files by the rules of a drop.
  void AddFilesClick();
  // Opens the library viewer on the library that was double-clicked; maps and sounds do nothing.
  void ListBoxLibDblClick(QListWidgetItem* item);
  // The files of one drop from the desktop, in the drop's order. The log names each file that
  // is not taken, with the reason.
  void DropFiles(const QStringList& fileNames);
  // Why a path that the list does not take is not taken, in the interface's language.
  static QString Refusal(const std::string& path);

  // ExportSink
  std::string AskPassword(const std::string& caption, const std::string& prompt, const std::string& preset) override;

 protected:
  void CloseQuery() override;
  QString CloseDuringRunQuestion() const override;
  // The list is remembered for the next opening, and the next start.
  void RememberChoices() override;
  void Shown() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildPopupMenu();
  void LayOut();
  void Export(const std::vector<std::string>& paths, bool keepOthers = false);

  ExportSettings& m_settings;
  // StopRequested: set by "停止" and by closing the window; a run clears it when it starts.
  platform::StopFlag m_stopRequested{false};
};

}  // namespace orvo

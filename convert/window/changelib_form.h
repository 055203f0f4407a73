// The conversion window: a list of dropped libraries, a popup menu that chooses the target
// kind and the JPK password and starts runs, and the log and bars of the conversion driver.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_driver.h"
#include "desktop/output_folder.h"
#include "desktop/tool_window.h"
#include "desktop/widgets.h"
#include "desktop/window_sink.h"
#include "imagelib/jpk_passwords.h"

class QAction;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QProgressBar;

namespace orvo {

class TFormChangeLib : public desktop::ToolWindow, public desktop::WindowSink<ConversionSink> {
  Q_OBJECT

 public:
  // A window that converts with the live settings, which its commands change (target kind,
  // password); passwords preset the password prompt and open the viewer's JPK libraries.
  TFormChangeLib(ConversionSettings& settings, const JpkPasswords& passwords, QWidget* owner = nullptr);
  ~TFormChangeLib() override;

  QListWidget* ListBoxLib;
  QGroupBox* TGroupBox;
  QMenu* PopupMenu1;
  QAction* N7;  // "转换类别选择", the submenu of target kinds
  QAction* N6;
  QAction* N1;
  QAction* N2;
  QAction* N3;
  QAction* N4;
  QAction* N5;
  QGroupBox* GroupBox1;
  QAction* JPK1;
  QAction* WZL1;
  QProgressBar* ProgressBar1;
  QPlainTextEdit* MemoLog;
  QProgressBar* ProgressBar2;
  QAction* JPK2;
  QAction* AddFiles;  // "添加文件…", above the items of the designed menu
  QAction* N8;        // "停止", below them, live only during a run
  QAction* AddFilesSeparator;
  desktop::OutputFolderRow* OutputFolder;  // between the list and the log

  // The prompt of "设置JPK密码"; tests answer it without a dialog.
  desktop::PasswordPrompt passwordPrompt = &desktop::AskMaskedText;
  // The chooser of "添加文件…"; tests answer it without a dialog.
  desktop::FilesChooser filesChooser = &desktop::ChooseFiles;

  void FormCreate();
  void JPK1Click();
  void WZL1Click();
  void N1Click();
  void N2Click();
  void JPK2Click();
  void N4Click();
  // Empties the list; the log stays.
  void N5Click();
  // Ends the run in progress before its next image.
  void N8Click();
  // Adds the chosen files by the rules of a drop.
  void AddFilesClick();
  // Opens the library viewer on the library that was double-clicked.
  void ListBoxLibDblClick(QListWidgetItem* item);
  // The files of one drop from the desktop, in the drop's order. The log names each file that
  // is not taken, with the reason.
  void DropFiles(const QStringList& fileNames);

  // Adds path, lowered in case, when it names a WIL, WIS, WZL or JPK library not listed yet.
  void AddPath(const std::string& path);
  // Why path is not taken into the list, in the interface's language; nothing when it is.
  std::optional<QString> Refusal(const std::string& path) const;

 protected:
  void CloseQuery() override;
  QString CloseDuringRunQuestion() const override;
  // The list and the target kind are remembered for the next opening, and the next start.
  void RememberChoices() override;
  void Shown() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void BuildPopupMenu();
  void LayOut();
  void RestoreChoices();
  // Makes the output folder exist; a failure is not reported (the run that writes there is).
  void EnsureOutputFolder();
  void Convert(const std::vector<std::string>& paths);

  ConversionSettings& m_settings;
  const JpkPasswords& m_passwords;
  // Set by "停止" and by closing the window: a run in progress ends before its next image.
  platform::StopFlag m_stopRequested{false};
};

}  // namespace orvo

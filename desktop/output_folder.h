// The output folder of a tool window, in a row above its log: the full path with the platform's
// separator, "更改…" to choose another (remembered for the next start) and "打开输出目录" to show
// it in the system's file manager.
#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "desktop/widgets.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QUrl;

namespace orvo::desktop {

// A folder text of the settings (".\ChangeLib", relative to the working folder, or a chosen
// folder) as an absolute path text with the platform's separator.
std::string AbsoluteFolderText(const std::string& folder);

class OutputFolderRow : public QWidget {
  Q_OBJECT

 public:
  // Shows and changes folder, a setting the window's driver reads; a change is remembered
  // under rememberKey.
  OutputFolderRow(QWidget* parent, std::string& folder, QString rememberKey);

  QLabel* Label;
  QLineEdit* PathBox;
  QPushButton* ChangeButton;
  QPushButton* OpenButton;

  // The chooser of "更改…" and the file manager of "打开输出目录"; tests answer them.
  FolderBrowser folderBrowser = &BrowseForFolder;
  std::function<bool(const QUrl& folder)> openFolder;

  void ChangeClick();
  // Makes the folder when it is missing, then shows it in the file manager.
  void OpenClick();
  // Shows the folder the setting names now.
  void Refresh();

  // The folder remembered under rememberKey, if one is: a chosen folder outlives the program.
  static std::string RememberedFolder(const QString& rememberKey);

 signals:
  void Changed();

 private:
  std::string& m_folder;
  QString m_rememberKey;
};

}  // namespace orvo::desktop

/*
 * Shows a tool window's output folder in a read-only box, with buttons to choose another folder or
 * open it, and turns folder texts into absolute paths. The row holds a reference to the window's
 * folder string, so a chosen folder is written straight into the setting the driver reads,
 * remembered under the row's key, shown again and announced through Changed. Both button clicks
 * run their handler inside RunCommand, and OpenClick reports a failure by throwing.
 */
#include "desktop/output_folder.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "desktop/error_box.h"
#include "desktop/remembered.h"
#include "platform/path_text.h"

namespace orvo::desktop {

std::string AbsoluteFolderText(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(platform::PathFromText(folder), error);
  // When the absolute path can't be formed, the text comes back only in platform form, possibly
  // still relative.
  if (error) return platform::PlatformPathText(folder);
  // Dropping "." and ".." parts turns "/work/./ChangeLib/" into "/work/ChangeLib/", with an empty
  // file name that the next step trims.
  std::filesystem::path normal = absolute.lexically_normal();
  // "/work/ChangeLib/" and "/work/ChangeLib" are one folder; the log joins names to it.
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return platform::PlatformPathText(platform::NativePathText(normal));
}

OutputFolderRow::OutputFolderRow(QWidget* parent, std::string& folder, QString rememberKey)
    : QWidget(parent), m_folder(folder), m_rememberKey(std::move(rememberKey)) {
  // The default opener is the system's; tests may assign their own before a click.
  openFolder = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  Label = new QLabel(tr("输出目录："), this);
  PathBox = new QLineEdit(this);
  PathBox->setObjectName(QStringLiteral("OutputFolder"));
  PathBox->setReadOnly(true);
  ChangeButton = new QPushButton(tr("更改…"), this);
  ChangeButton->setObjectName(QStringLiteral("ChangeOutputFolder"));
  OpenButton = new QPushButton(tr("打开输出目录"), this);
  OpenButton->setObjectName(QStringLiteral("OpenOutputFolder"));
  // Enter presses the focused button, as Space does.
  ChangeButton->setAutoDefault(true);
  OpenButton->setAutoDefault(true);
  Label->setBuddy(PathBox);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 2, 2);
  row->setSpacing(4);
  row->addWidget(Label);
  row->addWidget(PathBox, 1);
  row->addWidget(ChangeButton);
  row->addWidget(OpenButton);
  connect(ChangeButton, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { ChangeClick(); }); });
  connect(OpenButton, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { OpenClick(); }); });
  Refresh();
}

void OutputFolderRow::Refresh() {
  PathBox->setText(PathText(AbsoluteFolderText(m_folder)));
  // Cursor at 0 keeps the start of a long path in view.
  PathBox->setCursorPosition(0);
  PathBox->setToolTip(PathBox->text());
}

void OutputFolderRow::ChangeClick() {
  const QString chosen = folderBrowser(window(), tr("请选择输出目录"));
  // An empty answer means the chooser was cancelled, so the folder, the remembered value and the
  // display stay as they were.
  if (chosen.isEmpty()) return;
  m_folder = AbsoluteFolderText(PathBytes(chosen));
  Remember(m_rememberKey, QByteArray::fromStdString(m_folder));
  Refresh();
  emit Changed();
}

void OutputFolderRow::OpenClick() {
  const QString folder = PathText(AbsoluteFolderText(m_folder));
  // mkpath also makes missing parent folders and succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) throw std::runtime_error(tr("无法创建输出目录 %1").arg(folder).toStdString());
  if (!openFolder(QUrl::fromLocalFile(folder))) {
    throw std::runtime_error(tr("无法在文件管理器中打开 %1").arg(folder).toStdString());
  }
}

std::string OutputFolderRow::RememberedFolder(const QString& rememberKey) {
  // With nothing remembered this gives an empty string.
  return Remembered(rememberKey).toByteArray().toStdString();
}

}  // namespace orvo::desktop

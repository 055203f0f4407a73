/*
 * The conversion window holds a list of libraries to convert, an output folder row, a log and two
 * progress bars, all driven from a popup menu and file drops. Menu commands write straight into
 * the shared ConversionSettings record held by reference: target kind, JPK password and output
 * folder. Convert hands the listed or selected paths to ConvertLibraries with m_stopRequested as
 * the stop flag, which the stop command and closing the window both set. Every path, whether
 * dropped, chosen or restored, passes Refusal before it enters the list, and is stored in lower
 * ASCII case. The list and the target kind are remembered under FormChangeLib/ keys.
 */
#include "convert/window/changelib_form.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <QDir>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "desktop/error_box.h"
#include "desktop/library_viewer_form.h"
#include "desktop/output_folder.h"
#include "desktop/remembered.h"
#include "imagelib/library_factory.h"
#include "platform/file_lookup.h"

namespace orvo {
namespace {

// The designed client size; kMinimumSize limits how small the window can be made.
constexpr int kClientWidth = 900;
constexpr int kClientHeight = 544;
// The smallest the window gets on a small screen or by hand.
constexpr QSize kMinimumSize(560, 400);
// The designed height of the log group.
constexpr int kLogHeight = 171;
const QString kRemembered = QStringLiteral("FormChangeLib/");

// Any filesystem error, such as a path that does not exist, counts as not a folder.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(platform::PathFromText(path), error);
}

// The conversion takes WIL, WIS, WZL and JPK libraries, by the extension of the file name;
// a folder is never a library, whatever its name.
bool IsConvertibleLibrary(const std::string& path) { return LibraryKindOfExtension(path) && !IsFolder(path); }

// The name is lowered first, so "HUM.WZX" is an index file too.
bool IsIndexFile(const std::string& path) {
  const std::string name = platform::LowerAscii(platform::FileNameOfPath(path));
  return name.ends_with(".wix") || name.ends_with(".wzx");
}

}  // namespace

// Order matters here. The output folder is settled before BuildControls, whose folder row shows
// it. The menu is built before FormCreate, whose JPK1Click checks its items. RestoreChoices comes
// last, so the target stays JPK unless WZL was remembered.
TFormChangeLib::TFormChangeLib(ConversionSettings& settings, const JpkPasswords& passwords, QWidget* owner)
    : ToolWindow(owner), m_settings(settings), m_passwords(passwords) {
  setObjectName(QStringLiteral("FormChangeLib"));
  desktop::MakeToolWindowFrame(*this, kClientWidth, kClientHeight, kMinimumSize);
  SetCaption(tr("资源格式转换"));
  // A folder chosen with "更改…" outlives the program; the default folder is named in full, so
  // the log shows where the targets go.
  const std::string chosen = desktop::OutputFolderRow::RememberedFolder(kRemembered + "outputFolder");
  // Since the settings record is shared, a remembered folder replaces the settings' value for
  // every later run, not just this window.
  m_settings.ChangeLibDir = desktop::AbsoluteFolderText(chosen.empty() ? m_settings.ChangeLibDir : chosen);
  BuildControls();
  BuildPopupMenu();
  FormCreate();
  RestoreChoices();
}

TFormChangeLib::~TFormChangeLib() {
  // The list empties itself as it goes, which must not reach the commands of a window that is
  // going too.
  ListBoxLib->model()->disconnect(this);
  ListBoxLib->disconnect(this);
}

void TFormChangeLib::BuildControls() {
  TGroupBox = new QGroupBox(tr("待转资源列表"), this);
  TGroupBox->setObjectName(QStringLiteral("TGroupBox"));
  ListBoxLib = desktop::NewPathListBox(TGroupBox, tr("拖入资源文件，或右键添加"));
  ListBoxLib->setObjectName(QStringLiteral("ListBoxLib"));
  OutputFolder = new desktop::OutputFolderRow(this, m_settings.ChangeLibDir, kRemembered + "outputFolder");
  OutputFolder->setObjectName(QStringLiteral("OutputFolderRow"));
  // The folder a run writes into stays while it runs.
  BusyDuringRuns({OutputFolder->ChangeButton});
  connect(OutputFolder, &desktop::OutputFolderRow::Changed, this, [this] { EnsureOutputFolder(); });
  connect(ListBoxLib, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { desktop::RunCommand(this, [&] { ListBoxLibDblClick(item); }); });

  GroupBox1 = new QGroupBox(tr("日志"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  MemoLog = new QPlainTextEdit(GroupBox1);
  MemoLog->setObjectName(QStringLiteral("MemoLog"));
  MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  ProgressBar1 = desktop::NewProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar2 = desktop::NewProgressBar(this);
  ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
  // Tab goes left to right and top to bottom.
  setTabOrder(ListBoxLib, OutputFolder->PathBox);
  setTabOrder(OutputFolder->PathBox, OutputFolder->ChangeButton);
  setTabOrder(OutputFolder->ChangeButton, OutputFolder->OpenButton);
  setTabOrder(OutputFolder->OpenButton, MemoLog);
  LayOut();
  // The second bar follows the list, the first the images of the current library.
  ReportIn(MemoLog, ProgressBar2, ProgressBar1, "正在转换资源 ", [this](int percent) { ShowRunShare(percent); });
}

// The list and the log sit inside their group boxes, 2 pixels from each side, 14 from the top and
// 2 from the bottom. The two bars are stacked at the foot, the first above the second.
void TFormChangeLib::LayOut() {
  const int width = this->width();
  const Rows rows = RowsOf(height(), kLogHeight);
  TGroupBox->setGeometry(0, 0, width, rows.listHeight);
  ListBoxLib->setGeometry(2, 14, width - 4, rows.listHeight - 16);
  OutputFolder->setGeometry(0, rows.folderTop, width, kFolderRowHeight);
  GroupBox1->setGeometry(0, rows.logTop, width, rows.logHeight);
  MemoLog->setGeometry(2, 14, width - 4, rows.logHeight - 16);
  ProgressBar1->setGeometry(0, rows.barsTop, width, kBarHeight);
  ProgressBar2->setGeometry(0, rows.barsTop + kBarHeight, width, kBarHeight);
}

// Lays the controls out again on every resize, after the base class has handled the event.
void TFormChangeLib::resizeEvent(QResizeEvent* event) {
  ToolWindow::resizeEvent(event);
  LayOut();
}

// Remembered paths go through AddPath, so any that are now folders, duplicates or not libraries
// are dropped silently. Only a remembered kTargetWzl changes the target; any other value leaves
// the JPK chosen in FormCreate.
void TFormChangeLib::RestoreChoices() {
  for (const std::string& path : desktop::RememberedPaths(kRemembered + "list")) AddPath(path);
  if (desktop::Remembered(kRemembered + "targetKind").toInt() == kTargetWzl) WZL1Click();
}

void TFormChangeLib::RememberChoices() {
  desktop::RememberPaths(kRemembered + "list", desktop::ListedPaths(*ListBoxLib));
  desktop::Remember(kRemembered + "targetKind", m_settings.TargetKind);
}

// Each note taken is appended to the log as a line of its own.
void TFormChangeLib::Shown() {
  for (const QString& note : TakeNotes()) desktop::AppendLogLine(*MemoLog, note.toStdString());
}

void TFormChangeLib::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  AddFiles = desktop::AddMenuItem(*PopupMenu1, "AddFiles", tr("添加文件…"));
  AddFilesSeparator = desktop::AddMenuSeparator(*PopupMenu1, "AddFilesSeparator");
  auto* kinds = new QMenu(tr("转换类别选择"), PopupMenu1);
  N7 = PopupMenu1->addMenu(kinds);
  N7->setObjectName(QStringLiteral("N7"));
  JPK1 = desktop::AddMenuItem(*kinds, "JPK1", QStringLiteral("JPK"));
  WZL1 = desktop::AddMenuItem(*kinds, "WZL1", QStringLiteral("WZL"));
  JPK1->setCheckable(true);
  WZL1->setCheckable(true);
  JPK2 = desktop::AddMenuItem(*PopupMenu1, "JPK2", tr("设置JPK密码"));
  N6 = desktop::AddMenuSeparator(*PopupMenu1, "N6");
  N1 = desktop::AddMenuItem(*PopupMenu1, "N1", tr("删除选中项"));
  N2 = desktop::AddMenuItem(*PopupMenu1, "N2", tr("转换选中项"));
  N3 = desktop::AddMenuSeparator(*PopupMenu1, "N3");
  N4 = desktop::AddMenuItem(*PopupMenu1, "N4", tr("全部转换"));
  N5 = desktop::AddMenuItem(*PopupMenu1, "N5", tr("清空"));
  N8 = desktop::AddMenuItem(*PopupMenu1, "N8", tr("停止"));
  ListCommands(*ListBoxLib, *PopupMenu1, N1, N2, N4, N5, N8);
  desktop::OnTriggered(AddFiles, this, [this] { AddFilesClick(); });
  desktop::OnTriggered(JPK1, this, [this] { JPK1Click(); });
  desktop::OnTriggered(WZL1, this, [this] { WZL1Click(); });
  desktop::OnTriggered(JPK2, this, [this] { JPK2Click(); });
  desktop::OnTriggered(N1, this, [this] { N1Click(); });
  desktop::OnTriggered(N2, this, [this] { N2Click(); });
  desktop::OnTriggered(N4, this, [this] { N4Click(); });
  desktop::OnTriggered(N5, this, [this] { N5Click(); });
  desktop::OnTriggered(N8, this, [this] { N8Click(); });
}

void TFormChangeLib::FormCreate() {
  // Qt widgets always paint double-buffered.
  desktop::AcceptFileDrops(*this, {ListBoxLib, MemoLog},
                           [this](const QStringList& names) { desktop::RunCommand(this, [&] { DropFiles(names); }); });
  // JPK is the starting target, so TargetKind no longer holds kTargetNone once the window exists.
  JPK1Click();
  // create_directories is called with an error_code and so does not throw; a folder that cannot be
  // made goes unreported here.
  EnsureOutputFolder();
}

void TFormChangeLib::EnsureOutputFolder() {
  const std::filesystem::path folder = platform::PathFromText(m_settings.ChangeLibDir);
  if (!platform::FindDirectory(folder)) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
  }
}

// Both items are checkable, so each click checks one and clears the other by hand, keeping the
// checks in step with the caption.
void TFormChangeLib::JPK1Click() {
  m_settings.TargetKind = kTargetJpk;
  SetCaption(tr("资源格式转换 [JPK]"));
  JPK1->setChecked(true);
  WZL1->setChecked(false);
}

void TFormChangeLib::WZL1Click() {
  m_settings.TargetKind = kTargetWzl;
  SetCaption(tr("资源格式转换 [WZL]"));
  WZL1->setChecked(true);
  JPK1->setChecked(false);
}

// The prompt starts filled with the built-in password. A password GBK cannot write, or an empty
// one, throws and leaves CurrentJpkPassword unchanged; otherwise it replaces the password for
// every later run. The log shows one star per Unicode code point of the answer, or of the preset
// when no answer came: "abc" shows as "***".
void TFormChangeLib::JPK2Click() {
  const QString preset = desktop::GbkText(m_passwords.DefaultPassword);
  const std::optional<QString> answer = passwordPrompt(this, tr("提示"), tr("输入JPK密码！"), preset);
  const std::optional<std::string> password =
      TypedJpkPassword(m_passwords, answer ? std::optional<std::string>(answer->toStdString()) : std::nullopt);
  if (!password) throw std::runtime_error(tr("密码中有客户端的代码页（GBK）写不出的字符").toStdString());
  // Nothing can be enciphered under an empty password: a JPK target would be a file of zeros.
  if (password->empty()) throw std::runtime_error(tr("JPK密码不能为空，密码没有改变").toStdString());
  m_settings.CurrentJpkPassword = *password;
  const auto characters = static_cast<size_t>(answer.value_or(preset).toUcs4().size());
  Log("当前设置密码：" + std::string(characters, '*'));
}

void TFormChangeLib::N1Click() { desktop::DeleteSelectedItems(*ListBoxLib); }

void TFormChangeLib::N2Click() { Convert(desktop::SelectedPaths(*ListBoxLib)); }

void TFormChangeLib::N4Click() { Convert(desktop::ListedPaths(*ListBoxLib)); }

void TFormChangeLib::N5Click() { ListBoxLib->clear(); }

// Only sets the flag, which the run tests between images. ConvertLibraries clears it when a run
// starts, so a stop pressed between runs does not affect the next one.
void TFormChangeLib::N8Click() { m_stopRequested = true; }

void TFormChangeLib::AddFilesClick() {
  DropFiles(filesChooser(this, tr("添加文件"), tr("资源库 (*.wil *.wis *.wzl *.jpk)")));
}

// The row number indexes ListedPaths, which relies on that list being in row order.
void TFormChangeLib::ListBoxLibDblClick(QListWidgetItem* item) {
  const int row = ListBoxLib->row(item);
  if (row < 0) return;
  ShowLibraryViewer(this, desktop::ListedPaths(*ListBoxLib)[static_cast<size_t>(row)], m_passwords, passwordPrompt);
}

// The window itself is the sink the run reports to. The outcome, together with the warnings
// gathered, decides the notice shown after the run.
void TFormChangeLib::Convert(const std::vector<std::string>& paths) {
  StartRun([&] {
    const platform::RunOutcome outcome = RunReported(paths, [&] {
      ConversionOptions options;
      options.stop = &m_stopRequested;
      return ConvertLibraries(paths, *this, m_settings, options);
    });
    NoticeAfterRun(desktop::RunReport::Notice(outcome, Warnings()));
  });
}

// A refused name gets a log line with its reason, and the remaining names are still added, so one
// bad file does not spoil the whole drop.
void TFormChangeLib::DropFiles(const QStringList& fileNames) {
  for (const QString& name : fileNames) {
    const std::string path = desktop::PathBytes(name);
    if (const std::optional<QString> refusal = Refusal(path)) {
      // Named as the platform writes paths, whatever separators the drop gave.
      desktop::AppendLogLine(*MemoLog, tr("未添加 %1：%2").arg(QDir::toNativeSeparators(name), *refusal).toStdString());
      continue;
    }
    AddPath(path);
  }
}

// The checks run from specific to general, so an index file such as hum.wzx gets its own reason
// rather than the generic one. Duplicates are compared ignoring ASCII case, so D:/a/Hum.wil is
// refused when d:/a/hum.wil is already listed.
std::optional<QString> TFormChangeLib::Refusal(const std::string& path) const {
  if (path.empty()) return tr("没有文件名");
  if (IsFolder(path)) return tr("是文件夹，不是资源库");
  if (IsIndexFile(path)) return tr("是索引文件，请添加它所属的资源库");
  if (!IsConvertibleLibrary(path)) return tr("不是可以转换的资源库（WIL、WIS、WZL、JPK）");
  for (const std::string& listed : desktop::ListedPaths(*ListBoxLib)) {
    if (platform::EqualsIgnoringAsciiCase(listed, path)) return tr("已在列表中");
  }
  return std::nullopt;
}

// Checked again here because RestoreChoices calls this directly. The path is stored lower-cased,
// in line with how duplicates are compared.
void TFormChangeLib::AddPath(const std::string& path) {
  if (Refusal(path)) return;
  desktop::AppendPath(*ListBoxLib, platform::LowerAscii(path));
}

// Closing during a run requests the stop the same way the stop command does.
void TFormChangeLib::CloseQuery() { m_stopRequested = true; }

QString TFormChangeLib::CloseDuringRunQuestion() const { return tr("转换正在进行。要停止转换并关闭窗口吗？"); }

}  // namespace orvo

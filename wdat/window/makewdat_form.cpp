#include "wdat/window/makewdat_form.h"

#include <algorithm>
#include <filesystem>

#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "desktop/error_box.h"
#include "desktop/library_viewer_form.h"
#include "desktop/remembered.h"
#include "platform/file_lookup.h"
#include "platform/path_text.h"

namespace orvo {
namespace {

constexpr int kClientWidth = 939;
constexpr int kClientHeight = 589;
// The smallest the window gets on a small screen or by hand.
constexpr QSize kMinimumSize(560, 400);
// The designed height of the log.
constexpr int kLogHeight = 210;
const QString kRemembered = QStringLiteral("FormMakeWdat/");

}  // namespace

TFormMakeWdat::TFormMakeWdat(ExportSettings& settings, QWidget* owner) : ToolWindow(owner), m_settings(settings) {
  setObjectName(QStringLiteral("FormMakeWdat"));
  desktop::MakeToolWindowFrame(*this, kClientWidth, kClientHeight, kMinimumSize);
  SetCaption(tr("生成微端资源"));
  // A folder chosen with "更改…" outlives the program; the default folder is named in full.
  const std::string chosen = desktop::OutputFolderRow::RememberedFolder(kRemembered + "outputFolder");
  m_settings.WClientdatDir = desktop::AbsoluteFolderText(chosen.empty() ? m_settings.WClientdatDir : chosen);
  BuildControls();
  BuildPopupMenu();
  FormCreate();
  for (const std::string& path : desktop::RememberedPaths(kRemembered + "list")) desktop::AppendPath(*ListBoxLib, path);
}

TFormMakeWdat::~TFormMakeWdat() {
  // The list empties itself as it goes, which must not reach the commands of a window that is
  // going too.
  ListBoxLib->model()->disconnect(this);
  ListBoxLib->disconnect(this);
}

void TFormMakeWdat::BuildControls() {
  GroupBox1 = new QGroupBox(tr("资源列表"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  ListBoxLib = desktop::NewPathListBox(GroupBox1, tr("拖入资源文件，或右键添加"));
  ListBoxLib->setObjectName(QStringLiteral("ListBoxLib"));
  ListBoxLib->installEventFilter(this);
  OutputFolder = new desktop::OutputFolderRow(this, m_settings.WClientdatDir, kRemembered + "outputFolder");
  OutputFolder->setObjectName(QStringLiteral("OutputFolderRow"));
  // The folder a run writes into stays while it runs.
  BusyDuringRuns({OutputFolder->ChangeButton});
  connect(ListBoxLib, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { desktop::RunCommand(this, [&] { ListBoxLibDblClick(item); }); });

  MemoLog = new QPlainTextEdit(this);
  MemoLog->setObjectName(QStringLiteral("MemoLog"));
  MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MemoLog->viewport()->installEventFilter(this);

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
  ReportIn(MemoLog, ProgressBar2, ProgressBar1, "正在导出资源 ", [this](int percent) { ShowRunShare(percent); });
}

void TFormMakeWdat::LayOut() {
  const int width = this->width();
  const Rows rows = RowsOf(height(), kLogHeight);
  GroupBox1->setGeometry(0, 0, width, rows.listHeight);
  ListBoxLib->setGeometry(2, 14, width - 4, rows.listHeight - 16);
  OutputFolder->setGeometry(0, rows.folderTop, width, kFolderRowHeight);
  MemoLog->setGeometry(0, rows.logTop, width, rows.logHeight);
  ProgressBar1->setGeometry(0, rows.barsTop, width, kBarHeight);
  ProgressBar2->setGeometry(0, rows.barsTop + kBarHeight, width, kBarHeight);
}

void TFormMakeWdat::resizeEvent(QResizeEvent* event) {
  ToolWindow::resizeEvent(event);
  LayOut();
}

void TFormMakeWdat::RememberChoices() {
  desktop::RememberPaths(kRemembered + "list", desktop::ListedPaths(*ListBoxLib));
}

void TFormMakeWdat::Shown() {
  for (const QString& note : TakeNotes()) desktop::AppendLogLine(*MemoLog, note.toStdString());
}

void TFormMakeWdat::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  AddFiles = desktop::AddMenuItem(*PopupMenu1, "AddFiles", tr("添加文件…"));
  N7 = desktop::AddMenuItem(*PopupMenu1, "N7", tr("选择资源目录"));
  N6 = desktop::AddMenuSeparator(*PopupMenu1, "N6");
  N1 = desktop::AddMenuItem(*PopupMenu1, "N1", tr("删除选中项"));
  N2 = desktop::AddMenuItem(*PopupMenu1, "N2", tr("导出选中项"));
  N3 = desktop::AddMenuSeparator(*PopupMenu1, "N3");
  N4 = desktop::AddMenuItem(*PopupMenu1, "N4", tr("全部导出"));
  N5 = desktop::AddMenuItem(*PopupMenu1, "N5", tr("清空"));
  N8 = desktop::AddMenuItem(*PopupMenu1, "N8", tr("停止"));
  ListCommands(*ListBoxLib, *PopupMenu1, N1, N2, N4, N5, N8);
  desktop::OnTriggered(AddFiles, this, [this] { AddFilesClick(); });
  desktop::OnTriggered(N7, this, [this] { N7Click(); });
  desktop::OnTriggered(N1, this, [this] { N1Click(); });
  desktop::OnTriggered(N2, this, [this] { N2Click(); });
  desktop::OnTriggered(N4, this, [this] { N4Click(); });
  desktop::OnTriggered(N5, this, [this] { N5Click(); });
  desktop::OnTriggered(N8, this, [this] { N8Click(); });
}

void TFormMakeWdat::FormCreate() {
  // Qt widgets always paint double-buffered. The output folder is made by the first export.
  desktop::AcceptFileDrops(*this, {ListBoxLib, MemoLog},
                           [this](const QStringList& names) { desktop::RunCommand(this, [&] { DropFiles(names); }); });
}

void TFormMakeWdat::FormCloseQuery() { m_stopRequested = true; }

void TFormMakeWdat::CloseQuery() { FormCloseQuery(); }

QString TFormMakeWdat::CloseDuringRunQuestion() const { return tr("导出正在进行。要停止导出并关闭窗口吗？"); }

bool TFormMakeWdat::eventFilter(QObject* watched, QEvent* event) {
  // Both handlers let the control go on with the event as it would without them.
  if (watched == ListBoxLib && event->type() == QEvent::KeyPress) {
    desktop::RunCommand(this, [&] { ListBoxLibKeyDown(static_cast<QKeyEvent*>(event)); });
  } else if (watched == MemoLog->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    desktop::RunCommand(this, [&] { MemoLogDblClick(); });
  }
  return ToolWindow::eventFilter(watched, event);
}

void TFormMakeWdat::ListBoxLibKeyDown(QKeyEvent* event) {
  // Ctrl+A selects everything, with Shift or Alt held as well.
  if (event->key() == Qt::Key_A && event->modifiers().testFlag(Qt::ControlModifier)) ListBoxLib->selectAll();
}

void TFormMakeWdat::MemoLogDblClick() { MemoLog->clear(); }

void TFormMakeWdat::N1Click() { desktop::DeleteSelectedItems(*ListBoxLib); }

// An export of a selection updates the selected paths' files and leaves those of the others.
void TFormMakeWdat::N2Click() { Export(desktop::SelectedPaths(*ListBoxLib), true); }

void TFormMakeWdat::N4Click() { Export(desktop::ListedPaths(*ListBoxLib)); }

void TFormMakeWdat::N5Click() { ListBoxLib->clear(); }

void TFormMakeWdat::N7Click() {
  const QString folder = folderBrowser(this, tr("请选择资源文件路径"));
  if (folder.isEmpty()) return;
  const std::vector<std::string> found = ScanResourceFolder(desktop::PathBytes(folder));
  ListBoxLib->clear();
  for (const std::string& path : found) desktop::AppendPath(*ListBoxLib, path);
}

void TFormMakeWdat::AddFilesClick() {
  DropFiles(filesChooser(this, tr("添加文件"), tr("资源文件 (*.wzl *.jpk *.map *.wav)")));
}

void TFormMakeWdat::N8Click() { RequestStop(*this, m_stopRequested); }

void TFormMakeWdat::ListBoxLibDblClick(QListWidgetItem* item) {
  const int row = ListBoxLib->row(item);
  if (row < 0) return;
  // A JPK library asks for its password as an export does, through the same prompt.
  ShowLibraryViewer(this, desktop::ListedPaths(*ListBoxLib)[static_cast<size_t>(row)], m_settings.Passwords,
                    passwordPrompt);
}

void TFormMakeWdat::Export(const std::vector<std::string>& paths, bool keepOthers) {
  // A chosen output folder may lie below folders that are gone since; the run writes into it
  // as into the default one, which it makes itself.
  const std::filesystem::path folder = platform::PathFromText(m_settings.WClientdatDir);
  if (!platform::FindDirectory(folder)) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
  }
  StartRun([&] {
    const platform::RunOutcome outcome = RunReported(paths, [&] {
      ExportOptions options;
      options.stop = &m_stopRequested;
      options.keepUnlisted = keepOthers;
      return ExportResources(paths, *this, m_settings, options);
    });
    NoticeAfterRun(desktop::RunReport::Notice(outcome, Warnings()));
  });
}

void TFormMakeWdat::DropFiles(const QStringList& fileNames) {
  ExportPathList list(desktop::ListedPaths(*ListBoxLib));
  for (const QString& name : fileNames) {
    const std::string path = desktop::PathBytes(name);
    if (list.Add(path)) {
      desktop::AppendPath(*ListBoxLib, list.Paths().back());
      continue;
    }
    // Named as the platform writes paths, whatever separators the drop gave.
    desktop::AppendLogLine(*MemoLog,
                           tr("未添加 %1：%2").arg(QDir::toNativeSeparators(name), Refusal(path)).toStdString());
  }
}

QString TFormMakeWdat::Refusal(const std::string& path) {
  if (path.empty()) return tr("没有文件名");
  std::error_code error;
  if (std::filesystem::is_directory(platform::PathFromText(path), error)) {
    return tr("是文件夹：客户端目录请用“选择资源目录”");
  }
  // The rule of a drop, on a list that holds nothing yet, tells the kinds from the duplicates.
  if (ExportPathList().Add(path)) return tr("已在列表中");
  const std::string name = platform::LowerAscii(platform::FileNameOfPath(path));
  if (name.ends_with(".wix") || name.ends_with(".wzx")) return tr("是索引文件，请添加它所属的资源库");
  if (name.ends_with(".wil") || name.ends_with(".wis")) {
    return tr("WIL、WIS资源库不能直接导出，请先转换为WZL");
  }
  return tr("不是可以导出的资源（WZL、JPK、地图、声音）");
}

std::string TFormMakeWdat::AskPassword(const std::string& caption, const std::string& prompt,
                                       const std::string& preset) {
  // The image bar would show the last library's count while this one is not open yet.
  Progress().ClearImages();
  return desktop::PromptOn(this, passwordPrompt)(caption, prompt, preset).value_or(preset);
}

}  // namespace orvo

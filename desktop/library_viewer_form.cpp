/*
 * Runs the viewer window for one image library. A thumbnail grid over a LibraryImageModel sits on
 * the left; on the right are the image panels, the animation controls and the edit buttons, whose
 * edits go to a ViewerEditor that owns the undo stack. The commands wired in ConnectParts run
 * through a wrapper that sends any exception to the error box with the library path, the shown
 * index and, for damaged entries or file errors, what went wrong. The model's SlotEdited, row and
 * reset signals bring the grid's current cell, the details and the enabled commands up to date
 * after edits, undos and saves. Free functions open a library, explain why opening failed, fit the
 * window to a screen and hold a replaceable converter to WZL.
 */
#include "desktop/library_viewer_form.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/error_box.h"
#include "desktop/image_export.h"
#include "desktop/viewer_settings.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "imagelib/wil_library.h"
#include "imagelib/wzl_library.h"
#include "platform/file_lookup.h"
#include "platform/path_text.h"

namespace orvo {
namespace desktop {
namespace {

// A function-local static, built on first use. SetLibraryConverter and CurrentLibraryConverter
// share this one object. Until a converter is set it stays default-constructed, and BuildEditing
// and ConvertButtonClick test it as a boolean before using it.
LibraryConverter& ConverterHook() {
  static LibraryConverter converter;
  return converter;
}

}  // namespace

// BuildEditing reads the converter when a window is built, so the button of a window already open
// keeps its visibility. ConvertButtonClick reads the converter again at each click.
void SetLibraryConverter(LibraryConverter converter) { ConverterHook() = std::move(converter); }

const LibraryConverter& CurrentLibraryConverter() { return ConverterHook(); }

// The room is the free area less the frame, at least 1 x 1. The wanted size is shrunk to that room
// and then grown to the minimum, so the minimum wins over the screen. Example: wanted 1200 x 800,
// area 1024 x 768, frame 8 x 34 gives room 1016 x 734, which is the result unless the minimum is
// larger in either direction.
QSize FittedWindowSize(QSize wanted, QSize minimum, QRect available, QSize frame) {
  // expandedTo keeps the room positive when the frame is as large as the free area or larger.
  const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
  return wanted.boundedTo(room).expandedTo(minimum);
}

}  // namespace desktop

namespace {

namespace fs = std::filesystem;

// The grid's share of the window's width at first; the rest goes to the image.
constexpr int kDetailsWidth = 560;
// A grid cell: the thumbnail square with a margin, and a line for the index below it.
constexpr int kCellPadding = 6;
// With a thumbnail side of 64, a cell is 64 + 2 * 6 = 76 wide and 76 + 16 = 92 high. BuildGrid and
// the delegate both compute the cell this way.
constexpr int kCellTextHeight = 16;
// Frames whose places are looked at before an animation starts; a longer animation makes room
// for its later frames as they come.
constexpr int kAnnouncedFrames = 256;

// Paints a cell of the grid: the thumbnail centred in its square, the index below.
class ThumbnailDelegate : public QStyledItemDelegate {
 public:
  // cell is the one size every item reports; side is the square the thumbnail is centred in.
  ThumbnailDelegate(QSize cell, int side, QObject* parent) : QStyledItemDelegate(parent), m_cell(cell), m_side(side) {}

  // Every index gets the same hint, which agrees with setUniformItemSizes and setGridSize in
  // BuildGrid.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_cell; }

  // Asking for DecorationRole is what makes the model queue a thumbnail that is not yet decoded.
  // Until it arrives, the cell paints only its text.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // save and restore keep pen changes made here from reaching the other cells the view paints.
    painter->save();
    const QRect cell = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The highlight is inset by one pixel, so neighbouring selected cells stay apart.
    if (selected) painter->fillRect(cell.adjusted(1, 1, -1, -1), option.palette.highlight());
    // The square is centred across the cell and starts kCellPadding below its top. Example: a cell
    // 76 wide with a side of 64 puts the square 6 pixels in from the left.
    const QRect square(cell.left() + (cell.width() - m_side) / 2, cell.top() + kCellPadding, m_side, m_side);
    const QPixmap thumbnail = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!thumbnail.isNull()) {
      // The device-independent size divides out the pixmap's device pixel ratio, so a thumbnail
      // made for a high-density screen is centred by its logical size. Example: a 40 x 64
      // thumbnail sits 12 pixels in from the square's left and flush with its top.
      const QSize size = thumbnail.deviceIndependentSize().toSize();
      const QPoint at(square.left() + (m_side - size.width()) / 2, square.top() + (m_side - size.height()) / 2);
      painter->drawPixmap(at, thumbnail);
    }
    // square.bottom() is the square's last pixel row, so the text line starts right below the
    // thumbnail square.
    const QRect text(cell.left(), square.bottom() + 1, cell.width(), kCellTextHeight);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    if (option.state.testFlag(QStyle::State_HasFocus)) {
      // The keyboard's cell stands out in any colour scheme: a solid frame inside a dotted one.
      painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
      painter->drawRect(cell.adjusted(0, 0, -1, -1));
      painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
      painter->drawRect(cell.adjusted(2, 2, -2, -2));
    }
    painter->restore();
  }

 private:
  QSize m_cell;
  int m_side;
};

// The status line: one line, cut in the middle with an ellipsis when the window is narrower
// than its text, which its tool tip then shows whole.
class StatusLine : public QLabel {
 public:
  // The Ignored horizontal policy keeps a long status text from widening the window, and a minimum
  // width of 1 lets the layout shrink the line to almost nothing.
  explicit StatusLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("StatusLabel"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(1);
  }

 protected:
  // Replaces QLabel's painting so the text is cut in the middle, keeping both ends of a long path
  // readable. SetStatus puts the whole text in the tool tip.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
  }
};

// The wait cursor over a command that keeps the window busy, also when the command fails.
struct BusyCursor {
  // The destructor also runs while an exception unwinds, so a failing command still restores the
  // cursor. With copies deleted, each override is set once and restored once.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

QString NativePath(const std::string& path) { return QDir::toNativeSeparators(desktop::PathText(path)); }

// What is wrong with a damaged entry, in the interface's words; the core's own words in cause.
QString DamageText(const DamagedEntryError& error) {
  // Chooses the message by looking for the phrase "end of the file" in the core's cause; any other
  // cause gets the general message that the data does not decode.
  const QString cause = QString::fromUtf8(error.Cause());
  const QString what = cause.contains(QStringLiteral("end of the file"))
                           ? TFormLibraryViewer::tr("数据超出文件末尾，文件不完整")
                           : TFormLibraryViewer::tr("数据无法解码");
  // The position is printed in upper-case hexadecimal: position 4660 shows as 0x1234.
  return TFormLibraryViewer::tr("位置 0x%1：%2").arg(QString::number(error.Position(), 16).toUpper(), what);
}

}  // namespace

// The order of steps matters. The editor needs the model. The grid takes DeleteAction from
// BuildEditActions. The layout puts the grid into the splitter, and ConnectParts needs the widgets
// the layout made. RestoreSettings lays out the finished widgets, and FitToScreen then shrinks the
// restored size to the screen.
TFormLibraryViewer::TFormLibraryViewer(const std::string& path, std::unique_ptr<TKovaImages> library,
                                       const std::string& password, QWidget* owner,
                                       desktop::LibraryImageModel::Limits limits)
    : QWidget(owner, Qt::Window), m_password(password) {
  setObjectName(QStringLiteral("FormLibraryViewer"));
  setFont(desktop::WindowFont());
  // The model is a child of the window, so Qt deletes it with the window. limits sets its
  // thumbnail side, cache size and worker count.
  m_model = new desktop::LibraryImageModel(std::move(library), password, this, limits);
  m_editor = new desktop::ViewerEditor(*m_model, path, password, this);
  UndoStack = m_editor->UndoStack;
  BuildEditActions();
  BuildGrid();
  BuildLayout();
  ConnectParts();
  SetTabOrder();
  UpdateTitle();
  RestoreSettings();
  FitToScreen();

  const TKovaImages& opened = m_model->Library();
  SetStatus(tr("共 %1 张图片  %2  %3 位")
                .arg(m_model->rowCount())
                .arg(QString::fromLatin1(LibraryKindTag(opened.LibraryType)))
                .arg(opened.BitCount));
  // Setting the current index emits currentChanged, which ConnectParts routes to ShowImage. With
  // no rows no signal comes, so the details are cleared directly.
  if (m_model->rowCount() > 0) {
    ThumbnailGrid->setCurrentIndex(m_model->index(0));
  } else {
    ShowImage(-1);
  }
  ThumbnailGrid->setFocus();
  // Runs after the grid has its current index, so the replace and delete commands see it.
  UpdateEditControls();
}

// The editor is a child of this window, but deleting it here runs before QWidget's destructor
// deletes the remaining children, the model among them.
TFormLibraryViewer::~TFormLibraryViewer() {
  // The undo stack goes before the model its commands hold, and what it says when it goes
  // must not reach the window's members.
  UndoStack->disconnect(this);
  delete m_editor;
}

// Each action gets an object name, so it can be found with findChild.
void TFormLibraryViewer::BuildEditActions() {
  const auto action = [this](const char* name, const QString& caption) {
    auto* item = new QAction(caption, this);
    item->setObjectName(QString::fromLatin1(name));
    return item;
  };
  ReplaceAction = action("ReplaceAction", tr("替换图片(&E)…"));
  InsertAction = action("InsertAction", tr("插入图片(&I)…"));
  DeleteAction = action("DeleteAction", tr("删除图片(&D)"));
  AppendAction = action("AppendAction", tr("追加图片(&P)…"));
  UndoAction = action("UndoAction", tr("撤销(&U)"));
  RedoAction = action("RedoAction", tr("重做(&R)"));
  SaveAction = action("SaveAction", tr("保存(&S)"));
  SaveAsAction = action("SaveAsAction", tr("另存为(&A)…"));
  UndoAction->setShortcuts(QKeySequence::Undo);
  // Ctrl+Y as well where the platform's redo is another key.
  QList<QKeySequence> redo = QKeySequence::keyBindings(QKeySequence::Redo);
  // Example: where the platform's redo is Ctrl+Shift+Z, the list becomes Ctrl+Shift+Z and Ctrl+Y;
  // where it already holds Ctrl+Y, nothing is added twice.
  if (!redo.contains(QKeySequence(Qt::CTRL | Qt::Key_Y))) redo.append(QKeySequence(Qt::CTRL | Qt::Key_Y));
  RedoAction->setShortcuts(redo);
  SaveAction->setShortcuts(QKeySequence::Save);
  // Ctrl+Shift+S where the platform names no key for it.
  QList<QKeySequence> saveAs = QKeySequence::keyBindings(QKeySequence::SaveAs);
  if (saveAs.isEmpty()) saveAs.append(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  SaveAsAction->setShortcuts(saveAs);
  // Delete acts on the grid's selection, not on text in a spin box.
  DeleteAction->setShortcuts(QKeySequence::Delete);
  // With this context, the Delete key acts only while the focus is in a widget that carries the
  // action, which is the grid (BuildGrid adds it there).
  DeleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // The other shortcuts work anywhere in the window.
  addActions({UndoAction, RedoAction, SaveAction, SaveAsAction});

  // The menu holds the same action objects as the window and the tool buttons, so
  // UpdateEditControls enables or disables all of them at once.
  GridMenu = new QMenu(this);
  GridMenu->setObjectName(QStringLiteral("GridMenu"));
  GridMenu->addActions({ReplaceAction, InsertAction, DeleteAction, AppendAction});
  GridMenu->addSeparator();
  GridMenu->addActions({UndoAction, RedoAction, SaveAction, SaveAsAction});
}

void TFormLibraryViewer::BuildGrid() {
  // The cell computed here must match the delegate's cell and the grid size, because
  // VisibleThumbnailsDecoded steps through the viewport by gridSize.
  const int side = m_model->CurrentLimits().thumbnailSide;
  const QSize cell(side + 2 * kCellPadding, side + 2 * kCellPadding + kCellTextHeight);
  ThumbnailGrid = new QListView(this);
  ThumbnailGrid->setObjectName(QStringLiteral("ThumbnailGrid"));
  // A list laid out left to right in rows of equal cells: its layout costs next to nothing
  // per item, so it opens a library of any size at once.
  ThumbnailGrid->setViewMode(QListView::ListMode);
  ThumbnailGrid->setFlow(QListView::LeftToRight);
  ThumbnailGrid->setWrapping(true);
  ThumbnailGrid->setResizeMode(QListView::Adjust);
  ThumbnailGrid->setMovement(QListView::Static);
  ThumbnailGrid->setUniformItemSizes(true);
  ThumbnailGrid->setLayoutMode(QListView::SinglePass);
  // A fixed grid size lets the view place item n by arithmetic, without asking each item for its
  // size.
  ThumbnailGrid->setGridSize(cell);
  ThumbnailGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ThumbnailGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ThumbnailGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ThumbnailGrid->setItemDelegate(new ThumbnailDelegate(cell, side, ThumbnailGrid));
  ThumbnailGrid->setModel(m_model);
  // At least one column of cells beside its scroll bar.
  ThumbnailGrid->setMinimumWidth(cell.width() + 2 * ThumbnailGrid->frameWidth() + 20);
  // This is what puts the Delete shortcut in force while the grid has the focus.
  ThumbnailGrid->addAction(DeleteAction);
}

// The panel and animation widgets are copied into the window's own members, which the other
// methods and SetTabOrder use.
void TFormLibraryViewer::BuildLayout() {
  Panels = new desktop::ImagePanels(this);
  IndexLabel = Panels->IndexLabel;
  SizeLabel = Panels->SizeLabel;
  BitCountLabel = Panels->BitCountLabel;
  PxSpin = Panels->PxSpin;
  PySpin = Panels->PySpin;
  ActualSizeView = Panels->ActualSizeView;
  OffsetView = Panels->OffsetView;
  ZoomBox = Panels->ZoomBox;

  Animation = new desktop::AnimationControls(this);
  // For an empty library both calls pass -1 as the last index.
  Animation->SetLastIndex(m_model->rowCount() - 1);
  // With N rows, the range ends at the smaller of kDefaultFrames - 1 and N - 1.
  Animation->SetRange(0, std::min(desktop::AnimationControls::kDefaultFrames - 1, m_model->rowCount() - 1));
  FromSpin = Animation->FromSpin;
  ToSpin = Animation->ToSpin;
  FpsSpin = Animation->FpsSpin;
  PlayButton = Animation->PlayButton;
  StopButton = Animation->StopButton;
  AnimationTimer = Animation->Timer;

  StatusLabel = new StatusLine(this);

  auto* right = new QWidget(this);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(Panels, 1);
  rightLayout->addWidget(Animation);
  // BuildEditing reads m_editor, which the constructor made before calling BuildLayout.
  rightLayout->addWidget(BuildEditing());

  ColumnSplitter = new QSplitter(Qt::Horizontal, this);
  ColumnSplitter->setObjectName(QStringLiteral("ColumnSplitter"));
  ColumnSplitter->setChildrenCollapsible(false);
  ColumnSplitter->addWidget(ThumbnailGrid);
  ColumnSplitter->addWidget(right);
  // A wider window gives both sides more; the details a little more than the grid.
  ColumnSplitter->setStretchFactor(0, 2);
  ColumnSplitter->setStretchFactor(1, 3);
  // These are only the first shares; RestoreSettings can replace them with the layout stored when
  // a viewer last closed.
  ColumnSplitter->setSizes({kWindowWidth - kDetailsWidth, kDetailsWidth});

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->addWidget(ColumnSplitter, 1);
  outer->addWidget(StatusLabel);
}

// The hint and the convert button show only for a library the editor cannot edit; the button also
// needs a converter to be installed.
QWidget* TFormLibraryViewer::BuildEditing() {
  auto* editing = new QWidget(this);
  EditHintLabel = new QLabel(editing);
  EditHintLabel->setObjectName(QStringLiteral("EditHintLabel"));
  EditHintLabel->setWordWrap(true);
  EditHintLabel->setStyleSheet(QStringLiteral("color: #b04000;"));
  ConvertButton = new QPushButton(tr("转换为WZL(&W)…"), editing);
  ConvertButton->setObjectName(QStringLiteral("ConvertButton"));
  const auto toolButton = [editing](const char* name, QAction* action) {
    auto* button = new QToolButton(editing);
    button->setObjectName(QString::fromLatin1(name));
    // The button shows the action's caption with its accelerator letter, not the menu-less
    // form a tool button takes by default.
    action->setIconText(action->text());
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Tool buttons take no focus by default; here they are the keyboard's way to the commands.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
  };
  UndoButton = toolButton("UndoButton", UndoAction);
  RedoButton = toolButton("RedoButton", RedoAction);
  SaveButton = toolButton("SaveButton", SaveAction);
  SaveAsButton = toolButton("SaveAsButton", SaveAsAction);
  ExportButton = new QPushButton(tr("导出选中图片(&E)"), editing);
  ExportButton->setObjectName(QStringLiteral("ExportButton"));

  auto* hint = new QHBoxLayout;
  hint->addWidget(EditHintLabel, 1);
  hint->addWidget(ConvertButton);
  auto* buttons = new QHBoxLayout;
  for (QToolButton* button : {UndoButton, RedoButton, SaveButton, SaveAsButton}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(ExportButton);
  auto* layout = new QVBoxLayout(editing);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(hint);
  layout->addLayout(buttons);
  // The hint text names the library's kind through LibraryKindTag, the same tag the constructor's
  // status line uses.
  const bool editable = m_editor->Editable();
  if (!editable) {
    EditHintLabel->setText(tr("%1 库只能查看，不能编辑：先转换为 WZL 或 JPK 库再编辑。")
                               .arg(QString::fromLatin1(LibraryKindTag(m_editor->Kind()))));
  }
  EditHintLabel->setVisible(!editable);
  ConvertButton->setVisible(!editable && desktop::CurrentLibraryConverter());
  return editing;
}

// Handlers that can throw are connected through run, so an error reaches the error box instead of
// escaping into Qt's event loop.
void TFormLibraryViewer::ConnectParts() {
  // Every command's error goes to the error box, with the library and the image in its details.
  const auto run = [this](const std::function<void()>& command) {
    // The third argument builds the detail lines only when a command has failed, from the state of
    // the window at that moment.
    desktop::RunCommandWithDetails(this, command, [this](const std::exception_ptr& error) {
      const QString library = QFileInfo(desktop::PathText(m_editor->Path())).absoluteFilePath();
      QStringList details{tr("资源库：%1").arg(QDir::toNativeSeparators(library))};
      if (m_shownIndex >= 0) details << tr("当前图片：序号 %1").arg(m_shownIndex);
      try {
        // Rethrowing lets the catch clauses tell the error's type. An error of any other type adds
        // nothing beyond the library and the shown index.
        std::rethrow_exception(error);
      } catch (const DamagedEntryError& damaged) {
        if (damaged.Index() >= 0) details << tr("损坏的图片：序号 %1").arg(damaged.Index());
        details << DamageText(damaged) << QString::fromUtf8(damaged.Cause());
      } catch (const fs::filesystem_error& failed) {
        details << tr("文件：%1").arg(QDir::toNativeSeparators(QString::fromStdString(failed.path1().string())));
      } catch (...) {
      }
      return details.join(QLatin1Char('\n'));
    });
  };
  // The member-function pointer is captured by value, so each connection calls its own handler,
  // wrapped in run.
  const auto command = [this, run](auto* sender, auto signal, void (TFormLibraryViewer::*handler)()) {
    connect(sender, signal, this, [this, run, handler] { run([this, handler] { (this->*handler)(); }); });
  };
  connect(ThumbnailGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this, run](const QModelIndex& current) { run([&] { CurrentChanged(current); }); });
  connect(ThumbnailGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, run] { run([this] { SelectionChanged(); }); });
  command(PlayButton, &QPushButton::clicked, &TFormLibraryViewer::PlayButtonClick);
  command(StopButton, &QPushButton::clicked, &TFormLibraryViewer::StopButtonClick);
  command(ExportButton, &QPushButton::clicked, &TFormLibraryViewer::ExportButtonClick);
  command(ConvertButton, &QPushButton::clicked, &TFormLibraryViewer::ConvertButtonClick);
  command(AnimationTimer, &QTimer::timeout, &TFormLibraryViewer::AnimationStep);
  command(ReplaceAction, &QAction::triggered, &TFormLibraryViewer::ReplaceActionClick);
  command(InsertAction, &QAction::triggered, &TFormLibraryViewer::InsertActionClick);
  command(DeleteAction, &QAction::triggered, &TFormLibraryViewer::DeleteActionClick);
  command(AppendAction, &QAction::triggered, &TFormLibraryViewer::AppendActionClick);
  command(UndoAction, &QAction::triggered, &TFormLibraryViewer::UndoActionClick);
  command(RedoAction, &QAction::triggered, &TFormLibraryViewer::RedoActionClick);
  command(SaveAction, &QAction::triggered, &TFormLibraryViewer::SaveActionClick);
  command(SaveAsAction, &QAction::triggered, &TFormLibraryViewer::SaveAsActionClick);
  // indexChanged follows every push, undo and redo, so the undo, redo and save states stay
  // current; cleanChanged adds or removes the title's star.
  connect(UndoStack, &QUndoStack::indexChanged, this, [this] { UpdateEditControls(); });
  connect(UndoStack, &QUndoStack::cleanChanged, this, [this] { UpdateTitle(); });
  connect(m_editor, &desktop::ViewerEditor::PathChanged, this, [this] { UpdateTitle(); });

  connect(Panels, &desktop::ImagePanels::OffsetEdited, this,
          [this, run](QPoint offset) { run([&] { SetOffset(m_shownIndex, offset); }); });
  connect(Panels, &desktop::ImagePanels::ZoomChanged, this, [](int zoom) { desktop::ViewerSettings::StoreZoom(zoom); });
  connect(Animation, &desktop::AnimationControls::FpsChanged, this,
          [](int fps) { desktop::ViewerSettings::StoreFps(fps); });
  // Each move of a drag passes the current m_dragKey to the editor.
  connect(OffsetView, &desktop::ImageCanvas::OffsetDragged, this,
          [this, run](QPoint offset) { run([&] { OffsetDragged(offset); }); });
  // DragFinished increments the key, so the moves of one drag share a key and the next drag gets a
  // new one.
  connect(OffsetView, &desktop::ImageCanvas::DragFinished, this, [this] { ++m_dragKey; });

  // The menu comes from ShowGridMenu, which first makes the cell under the pointer the current
  // one.
  ThumbnailGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ThumbnailGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowGridMenu(at); });
  ThumbnailGrid->viewport()->setAcceptDrops(true);
  // Drops land on the viewport, not on the list view itself, so the filter watches the viewport.
  ThumbnailGrid->viewport()->installEventFilter(this);

  // SlotEdited runs through the wrapper because it calls ShowImage, which decodes and can throw.
  connect(m_model, &desktop::LibraryImageModel::SlotEdited, this,
          [this, run](int row) { run([&] { SlotEdited(row); }); });
  connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { RowsChanged(); });
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { RowsChanged(); });
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] { RowsChanged(); });
}

void TFormLibraryViewer::SetTabOrder() {
  // Left to right, top to bottom, as the window reads.
  const std::vector<QWidget*> order{ThumbnailGrid, PxSpin,     PySpin,     ZoomBox,      FromSpin,
                                    ToSpin,        FpsSpin,    PlayButton, StopButton,   ConvertButton,
                                    UndoButton,    RedoButton, SaveButton, SaveAsButton, ExportButton};
  // Each pair links one widget to the next. Hidden widgets such as ConvertButton in an editable
  // library take no focus, so Tab passes over them.
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// Zoom and frame rate are applied only when positive, so a stored zero leaves the controls' own
// defaults in place.
void TFormLibraryViewer::RestoreSettings() {
  const desktop::ViewerSettings settings = desktop::ViewerSettings::Load();
  if (settings.zoom > 0) Panels->SetZoom(settings.zoom);
  if (settings.fps > 0) Animation->SetFps(settings.fps);
  resize(settings.size.isValid() ? settings.size : QSize(kWindowWidth, kWindowHeight));
  // The splitters take their shares at the window's size: laid out later, they would share
  // out the change of size again.
  layout()->activate();
  if (!settings.columns.isEmpty()) ColumnSplitter->restoreState(settings.columns);
  if (!settings.pictures.isEmpty()) Panels->PictureSplitter->restoreState(settings.pictures);
}

// Called from closeEvent only after the close has been accepted, so a cancelled close stores
// nothing.
void TFormLibraryViewer::StoreSettings() const {
  desktop::ViewerSettings::StoreLayout(size(), ColumnSplitter->saveState(), Panels->PictureSplitter->saveState());
}

// screen() can be null before the window is shown; the primary screen stands in, and with no
// screen at all the size is left as it is.
void TFormLibraryViewer::FitToScreen() {
  const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (shown != nullptr) FitInto(shown->availableGeometry());
}

void TFormLibraryViewer::FitInto(const QRect& available) {
  // Before the window system has framed the window, a frame as a desktop's usual one.
  QSize frame = frameGeometry().size() - geometry().size();
  // Example: this estimate is 8 pixels wide and 34 high, a border of 4 on each side plus a
  // 30-pixel title bar.
  if (frame.isEmpty()) frame = QSize(2 * 4, 30 + 4);
  resize(desktop::FittedWindowSize(size(), minimumSizeHint(), available, frame));
  // A hidden window is placed by the window system when it is shown; showEvent calls FitInto again
  // then.
  if (!isVisible()) return;
  // A window that reaches beyond the free area moves into it.
  QRect placed = frameGeometry();
  // The right and bottom edges are pulled in first and the left and top last. A window larger than
  // the area therefore keeps its top-left corner, and its title bar, inside. Example: a frame
  // spanning x 50..1149 in an area 0..1023 first moves to -76..1023 and then to 0..1099.
  if (placed.right() > available.right()) placed.moveRight(available.right());
  if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
  if (placed.left() < available.left()) placed.moveLeft(available.left());
  if (placed.top() < available.top()) placed.moveTop(available.top());
  // Moving only when the corner changed saves a move the window system would have to carry out.
  if (placed.topLeft() != frameGeometry().topLeft()) move(placed.topLeft());
}

// The constructor's fit ran before the window had a screen or a frame; this one uses the real
// frame and may move the window. m_fitted limits it to the first show of this window.
void TFormLibraryViewer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // At every opening, on the screen the window opens on.
  if (!m_fitted) {
    m_fitted = true;
    FitToScreen();
  }
}

// A selection can hold several ranges, which may overlap. Sorting and removing duplicates gives
// distinct rows in ascending order. Example: ranges 5..7 and 2..3 give 2, 3, 5, 6, 7.
std::vector<int> TFormLibraryViewer::SelectedIndexes() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : ThumbnailGrid->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Samples the centre of each grid position in the viewport. Example: cells of 76 x 92 in a 300 x
// 200 viewport test x at 38, 114, 190 and 266 and y at 46 and 138, eight points in all. A library
// with rows but no cell in view gives false.
bool TFormLibraryViewer::VisibleThumbnailsDecoded() const {
  if (m_model->rowCount() == 0) return true;
  // One point in every cell that shows, whatever the scroll position.
  const QSize cell = ThumbnailGrid->gridSize();
  const QSize area = ThumbnailGrid->viewport()->size();
  bool anyCell = false;
  for (int y = cell.height() / 2; y < area.height(); y += cell.height()) {
    for (int x = cell.width() / 2; x < area.width(); x += cell.width()) {
      // indexAt takes viewport coordinates, so the view accounts for the scroll position.
      const QModelIndex index = ThumbnailGrid->indexAt(QPoint(x, y));
      if (!index.isValid()) continue;
      anyCell = true;
      // ThumbnailKnown is true also for an index decoded and found to have no image, so empty
      // cells do not hold the answer at false.
      if (!m_model->ThumbnailKnown(index.row())) return false;
    }
  }
  return anyCell;
}

void TFormLibraryViewer::SetStatus(const QString& text) {
  // StatusLine may cut the text in the middle; the tool tip always holds it whole.
  StatusLabel->setText(text);
  StatusLabel->setToolTip(text);
}

void TFormLibraryViewer::ShowImage(int index) {
  // The index is recorded before decoding, so a decoding error that escapes to the wrapper reports
  // this index as the current image.
  m_shownIndex = index;
  desktop::ShownImage shown;
  if (index >= 0) {
    try {
      // Only DamagedEntryError is caught here; other errors go to the command wrapper, and the
      // panels are not updated for them.
      shown.image = m_model->Image(index);
    } catch (const DamagedEntryError& error) {
      // The cell says "损坏" already; the details say what is wrong, and nothing asks.
      shown.damage = DamageText(error);
    }
  }
  Panels->Show(index, shown);
  UpdateEditControls();
}

void TFormLibraryViewer::CurrentChanged(const QModelIndex& current) {
  // A running animation keeps the picture; the selection takes it back at the stop.
  if (Animation->Playing()) return;
  ShowImage(current.isValid() ? current.row() : -1);
}

void TFormLibraryViewer::SelectionChanged() {
  // The controls are updated before the early return, so delete follows the selection even while
  // an animation plays.
  UpdateEditControls();
  // Several selected images become the animation's range.
  if (Animation->Playing()) return;
  const std::vector<int> rows = SelectedIndexes();
  if (rows.size() < 2) return;
  // The range spans from the lowest to the highest selected row. Example: rows 4, 9 and 12 give
  // the range 4..12, rows 5 to 8 and 10 to 11 included.
  Animation->SetRange(rows.front(), rows.back());
}

void TFormLibraryViewer::SetPlaying(bool playing) {
  // The frames share one drawing point, so the animation stays in place as the game shows it.
  ActualSizeView->HoldExtent(playing);
  OffsetView->HoldExtent(playing);
  UpdateEditControls();
}

void TFormLibraryViewer::PlayButtonClick() {
  // The range is read before Start, and a second click while playing does nothing.
  if (m_model->rowCount() == 0 || Animation->Playing()) return;
  const auto [first, last] = Animation->Range();
  Animation->Start();
  SetPlaying(true);
  // At most kAnnouncedFrames frames are decoded now on the window's thread, so each view can size
  // its shared extent. Example: a range 10..400 decodes frames 10 to 265 here.
  for (int index = first; index <= last && index - first < kAnnouncedFrames; ++index) {
    std::optional<desktop::ViewerImage> frame;
    try {
      frame = m_model->Image(index);
    } catch (const DamagedEntryError&) {
      // A damaged frame shows as such when its turn comes.
    }
    if (frame) {
      ActualSizeView->Include(*frame);
      OffsetView->Include(*frame);
    }
  }
  ShowImage(first);
}

// NextFrame picks the frame after the one shown; the timer drives this through the command
// wrapper.
void TFormLibraryViewer::AnimationStep() { ShowImage(Animation->NextFrame(m_shownIndex)); }

void TFormLibraryViewer::StopButtonClick() {
  Animation->Stop();
  SetPlaying(false);
  // The details show the grid's current image again.
  const QModelIndex current = ThumbnailGrid->currentIndex();
  // The current cell may have changed during playback, since CurrentChanged ignores it while
  // playing; this shows whatever is current now.
  ShowImage(current.isValid() ? current.row() : -1);
}

void TFormLibraryViewer::ExportButtonClick() {
  const std::vector<int> rows = SelectedIndexes();
  // With nothing selected, the command reports it in the status line and opens no dialog.
  if (rows.empty()) {
    SetStatus(tr("没有选中的图片"));
    return;
  }
  const QString folder = folderBrowser(this, tr("请选择导出目录"));
  if (folder.isEmpty()) return;
  desktop::ExportResult result;
  {
    // The cursor block ends before the status text is set, so the cursor comes back as soon as the
    // export returns.
    const BusyCursor busy;
    result = desktop::ExportImages(*m_model, rows, platform::PathFromText(desktop::PathBytes(folder)));
  }
  QString report =
      tr("已导出 %1 张图片和 placements.csv 到 %2").arg(result.written).arg(QDir::toNativeSeparators(folder));
  if (result.empty > 0) report += tr("，%1 个序号无图片").arg(result.empty);
  if (result.damaged > 0) report += tr("，%1 张损坏的图片没有导出").arg(result.damaged);
  SetStatus(report);
}

void TFormLibraryViewer::ConvertButtonClick() {
  const desktop::LibraryConverter& convert = desktop::CurrentLibraryConverter();
  // The conversion only targets libraries the editor cannot edit, and needs an installed
  // converter.
  if (m_editor->Editable() || !convert) return;
  // Beside the library, under its name in lower case, unless the user chooses another place;
  // written with the platform's separators, as every path the viewer shows.
  const QFileInfo source(desktop::PathText(m_editor->Path()));
  const QString proposed =
      QDir::toNativeSeparators(source.dir().filePath(source.completeBaseName().toLower() + QStringLiteral(".wzl")));
  const QString chosen = libraryFileChooser(this, tr("转换为WZL"), proposed, kLibraryWzl);
  if (chosen.isEmpty()) return;
  const std::string target = desktop::PathBytes(chosen);
  // The animation stops before a conversion that can take long, so its timer does not run during
  // the progress updates.
  Animation->Stop();
  SetPlaying(false);
  {
    const BusyCursor busy;
    convert(m_editor->Path(), target, [this](int done, int count) {
      SetStatus(tr("正在转换为 WZL：%1 / %2").arg(done).arg(count));
      // Events are handled without user input, so the status line repaints while clicks and keys
      // cannot start another command in the middle.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
  }
  std::unique_ptr<TKovaImages> library = OpenImageLibrary(target, "", true, FileAccess::ReadOnly);
  // A converted library that will not open throws; the wrapper shows the reason, and this window
  // stays open.
  if (const std::optional<QString> failure = LibraryOpenFailure(target, library.get())) {
    throw std::runtime_error(failure->toStdString());
  }
  // The converted library opens where this one was, ready to edit.
  auto* viewer = new TFormLibraryViewer(target, std::move(library), "", parentWidget());
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->SetStatus(tr("已将 %1 转换为 %2").arg(NativePath(m_editor->Path()), QDir::toNativeSeparators(chosen)));
  viewer->show();
  // close goes through closeEvent, which stores the layout the new viewer will read when later
  // windows open.
  close();
}

void TFormLibraryViewer::UpdateTitle() {
  const QString title = tr("资源浏览 - ") + NativePath(m_editor->Path());
  // Modified drives the trailing star; cleanChanged and PathChanged both call here.
  setWindowTitle(Modified() ? title + QStringLiteral(" *") : title);
}

void TFormLibraryViewer::UpdateEditControls() {
  // An animation shows other images than the grid's current one: edits wait for its end.
  const bool editing = m_editor->Editable() && !Animation->Playing();
  const bool current = ThumbnailGrid->currentIndex().isValid();
  ReplaceAction->setEnabled(editing && current);
  InsertAction->setEnabled(editing);
  DeleteAction->setEnabled(editing && (current || ThumbnailGrid->selectionModel()->hasSelection()));
  AppendAction->setEnabled(editing);
  UndoAction->setEnabled(editing && UndoStack->canUndo());
  RedoAction->setEnabled(editing && UndoStack->canRedo());
  SaveAction->setEnabled(editing && Modified());
  SaveAsAction->setEnabled(editing);
  // Exporting needs no editing, only rows to choose from.
  ExportButton->setEnabled(m_model->rowCount() > 0);
  Panels->SetOffsetEditable(editing);
}

void TFormLibraryViewer::RowsChanged() {
  // Inserted, removed and reset rows keep the animation's last index one below the row count.
  Animation->SetLastIndex(m_model->rowCount() - 1);
  UpdateEditControls();
}

// Example: with rows 3 to 6 selected, an undo that changes row 5 keeps the selection and makes 5
// current. One that changes row 9 selects row 9 alone. A row of -1 clears the details.
void TFormLibraryViewer::SlotEdited(int row) {
  // The image an edit (or its undoing) changed becomes the current one, unless it is among
  // the selected ones already.
  if (row < 0) {
    ShowImage(-1);
    return;
  }
  const QModelIndex index = m_model->index(row);
  QItemSelectionModel& selection = *ThumbnailGrid->selectionModel();
  if (!selection.isSelected(index)) {
    selection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  } else if (ThumbnailGrid->currentIndex() != index) {
    // NoUpdate moves the current cell without touching a selection that already holds the row.
    selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  ThumbnailGrid->scrollTo(index);
  // ShowImage runs even when the current cell did not change, because the slot's picture or offset
  // has.
  ShowImage(row);
}

void TFormLibraryViewer::ShowGridMenu(const QPoint& at) {
  const QModelIndex index = ThumbnailGrid->indexAt(at);
  QItemSelectionModel& selection = *ThumbnailGrid->selectionModel();
  // The menu acts on the cell it was opened over; a selection that holds that cell stays.
  if (index.isValid() && !selection.isSelected(index)) {
    selection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  } else if (index.isValid()) {
    selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  // The enabled states are brought up to date before the menu pops up, so they fit the current
  // cell the click may have set.
  UpdateEditControls();
  GridMenu->popup(ThumbnailGrid->viewport()->mapToGlobal(at));
}

QStringList TFormLibraryViewer::ChoosePictures(QWidget* parent, const QString& title, bool several) {
  // Only a single-file chooser changes the dialog's file mode; with several allowed,
  // NewFilesDialog's own mode stands.
  const auto dialog = desktop::NewFilesDialog(parent, title, tr("PNG 图片 (*.png)"));
  if (!several) dialog->setFileMode(QFileDialog::ExistingFile);
  // Cancelling gives an empty list, which every caller takes as nothing to do.
  if (dialog->exec() != QDialog::Accepted) return {};
  return dialog->selectedFiles();
}

QString TFormLibraryViewer::ChooseLibraryFile(QWidget* parent, const QString& title, const QString& proposed,
                                              LibraryTypeCode kind) {
  QFileDialog dialog(parent, title);
  // Qt's own chooser, as the others: it takes the interface's language and font.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFont(desktop::WindowFont());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Any kind other than JPK gets the WZL filter and suffix.
  const bool jpk = kind == kLibraryJpk;
  dialog.setNameFilter(jpk ? tr("JPK 资源库 (*.jpk)") : tr("WZL 资源库 (*.wzl)"));
  // The default suffix is added to a name typed without one: a typed hum becomes hum.wzl.
  dialog.setDefaultSuffix(jpk ? QStringLiteral("jpk") : QStringLiteral("wzl"));
  // Example: proposing C:\data\hum.wzl opens the dialog in C:\data with hum.wzl filled in.
  dialog.setDirectory(QFileInfo(proposed).absolutePath());
  dialog.selectFile(QFileInfo(proposed).fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

TFormLibraryViewer::UnsavedAnswer TFormLibraryViewer::AskSaveChanges(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, tr("资源浏览"), text, QMessageBox::NoButton, parent);
  QPushButton* save = box.addButton(tr("保存(&S)"), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(tr("不保存(&N)"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(tr("取消"), QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  // Escape gives the cancel button, which is its escape button. Any answer other than save or
  // discard counts as Cancel.
  box.exec();
  if (box.clickedButton() == save) return UnsavedAnswer::Save;
  if (box.clickedButton() == discard) return UnsavedAnswer::Discard;
  return UnsavedAnswer::Cancel;
}

void TFormLibraryViewer::ReplaceActionClick() {
  const QModelIndex current = ThumbnailGrid->currentIndex();
  // Checked again here because a shortcut or the menu can trigger the action after the state has
  // changed.
  if (!Editable() || !current.isValid()) return;
  // A single file is asked for, so only the first entry is used.
  const QStringList files = pictureChooser(this, tr("替换图片"), false);
  if (!files.isEmpty()) ReplaceImage(current.row(), files.front());
}

void TFormLibraryViewer::InsertActionClick() {
  if (!Editable()) return;
  const QModelIndex current = ThumbnailGrid->currentIndex();
  const QStringList files = pictureChooser(this, tr("插入图片"), true);
  // The images go before the current cell, or before row 0 when there is none.
  if (!files.isEmpty()) InsertImages(current.isValid() ? current.row() : 0, files);
}

void TFormLibraryViewer::AppendActionClick() {
  if (!Editable()) return;
  const QStringList files = pictureChooser(this, tr("追加图片"), true);
  // Passing the row count puts the images after the last row.
  if (!files.isEmpty()) InsertImages(m_model->rowCount(), files);
}

void TFormLibraryViewer::DeleteActionClick() {
  std::vector<int> rows = SelectedIndexes();
  const QModelIndex current = ThumbnailGrid->currentIndex();
  // With nothing selected, the current cell alone is deleted. With neither, the editor gets an
  // empty list.
  if (rows.empty() && current.isValid()) rows.push_back(current.row());
  DeleteImages(rows);
}

void TFormLibraryViewer::UndoActionClick() {
  // Undoing and redoing change the model, which may decode the image they show.
  const QString report = m_editor->Undo();
  if (!report.isEmpty()) SetStatus(report);
}

void TFormLibraryViewer::RedoActionClick() {
  const QString report = m_editor->Redo();
  if (!report.isEmpty()) SetStatus(report);
}

void TFormLibraryViewer::ReplaceImage(int row, const QString& file) {
  // The editor returns an empty report when it has nothing to say; only a non-empty report
  // replaces the status line.
  const QString report = m_editor->ReplaceImage(row, file);
  if (!report.isEmpty()) SetStatus(report);
}

void TFormLibraryViewer::InsertImages(int row, const QStringList& files) {
  const QString report = m_editor->InsertImages(row, files);
  // An empty report is taken as nothing inserted, so the selection stays where it was.
  if (report.isEmpty()) return;
  // The row is clamped into the new row count. Example: appending 3 images to 10 rows passes row
  // 10, which now exists, so the first appended image becomes current.
  const QModelIndex first = m_model->index(std::clamp(row, 0, m_model->rowCount() - 1));
  ThumbnailGrid->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
  ThumbnailGrid->scrollTo(first);
  SetStatus(report);
}

void TFormLibraryViewer::DeleteImages(const std::vector<int>& rows) {
  const QString report = m_editor->DeleteImages(rows);
  if (!report.isEmpty()) SetStatus(report);
}

void TFormLibraryViewer::SetOffset(int row, QPoint offset, int mergeKey) {
  const QString report = m_editor->SetOffset(row, offset, mergeKey);
  if (!report.isEmpty()) SetStatus(report);
}

void TFormLibraryViewer::OffsetDragged(QPoint offset) {
  // The drag's key goes along with the offset, so the editor gets one merge key for all the moves
  // of one drag.
  if (m_shownIndex >= 0) SetOffset(m_shownIndex, offset, m_dragKey);
}

void TFormLibraryViewer::RunSave(const std::function<QString()>& save) {
  // The animation stops first, so the model is not asked to decode frames while the save runs.
  Animation->Stop();
  SetPlaying(false);
  const int current = ThumbnailGrid->currentIndex().row();
  QString report;
  {
    const BusyCursor busy;
    try {
      report = save();
    } catch (...) {
      // The edits stay, and so does the image the grid showed.
      if (current >= 0 && current < m_model->rowCount()) ThumbnailGrid->setCurrentIndex(m_model->index(current));
      throw;
    }
  }
  // A save may leave fewer rows, so the remembered row is clamped. Example: row 12 of what are now
  // 10 rows becomes row 9; with no rows, or no current row (-1), the details are cleared. Setting
  // the current index emits currentChanged, which redraws the details.
  const int row = std::min(current, m_model->rowCount() - 1);
  if (row >= 0) {
    ThumbnailGrid->setCurrentIndex(m_model->index(row));
    ThumbnailGrid->scrollTo(m_model->index(row));
  } else {
    ShowImage(-1);
  }
  if (!report.isEmpty()) SetStatus(report);
  UpdateEditControls();
}

void TFormLibraryViewer::SaveActionClick() {
  // Guarded again because the Ctrl+S shortcut and CloseQuery both call here.
  if (!Editable() || !Modified()) return;
  RunSave([this] { return m_editor->Save(); });
}

void TFormLibraryViewer::SaveAsActionClick() {
  if (!Editable()) return;
  // The chooser starts from the library's own path and kind.
  const QString chosen = libraryFileChooser(this, tr("另存为"), desktop::PathText(m_editor->Path()), m_editor->Kind());
  if (chosen.isEmpty()) return;
  RunSave([this, chosen] { return m_editor->SaveAs(desktop::PathBytes(chosen)); });
}

bool TFormLibraryViewer::CloseQuery() {
  if (!Modified()) return true;
  const QString text = tr("%1 有未保存的修改，是否保存？").arg(NativePath(m_editor->Path()));
  // unsavedPrompt returns one of the three answers; each case below decides whether the close goes
  // on.
  switch (unsavedPrompt(this, text)) {
    case UnsavedAnswer::Save: {
      // A save that fails keeps the window open with its edits.
      desktop::RunCommand(this, [this] { SaveActionClick(); });
      return !Modified();
    }
    case UnsavedAnswer::Discard: return true;
    case UnsavedAnswer::Cancel: break;
  }
  return false;
}

void TFormLibraryViewer::closeEvent(QCloseEvent* event) {
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  // The timer is stopped here, so no frame step runs while the window closes.
  Animation->Stop();
  StoreSettings();
  event->accept();
}

std::optional<QString> TFormLibraryViewer::DraggedPicture(const QEvent* event) {
  // The cast holds because eventFilter calls this only for DragEnter, DragMove and Drop, all of
  // which are QDropEvent types.
  const QMimeData* data = static_cast<const QDropEvent*>(event)->mimeData();
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().front();
  // Only one local file ending in .png, in any case, passes: A.PNG is accepted, two files or a
  // remote link are not.
  if (!url.isLocalFile() || !url.toLocalFile().endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
    return std::nullopt;
  }
  return url.toLocalFile();
}

// Drag and drop events over the viewport are consumed here, returning true, so the list view's own
// drag handling never sees them.
bool TFormLibraryViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ThumbnailGrid->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // One PNG file over a cell of an editable library replaces that cell's image.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      const bool picture = Editable() && !Animation->Playing() && DraggedPicture(event);
      const bool overCell = ThumbnailGrid->indexAt(drag->position().toPoint()).isValid();
      // A drag that enters between cells may still go on to one.
      if (picture && (overCell || event->type() == QEvent::DragEnter)) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const std::optional<QString> file = DraggedPicture(event);
      const QModelIndex cell = ThumbnailGrid->indexAt(drop->position().toPoint());
      if (!Editable() || Animation->Playing() || !file || !cell.isValid()) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // RunCommand shows a failing replace in the error box, so the filter still returns normally.
      desktop::RunCommand(this, [&] { ReplaceImage(cell.row(), *file); });
      return true;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

// The checks run in order: the library file, its index file, an opened library, then the password.
// The first that fails gives the message; none failing gives nothing.
std::optional<QString> LibraryOpenFailure(const std::string& path, const TKovaImages* library) {
  const QString name = NativePath(path);
  const std::optional<LibraryFile> file = FindLibraryFile(path);
  if (!file) return TFormLibraryViewer::tr("%1：文件不存在或不是资源库").arg(name);
  // A WIL or WZL library is read through its index file beside it.
  std::string indexName = library != nullptr ? library->IndexFileName : std::string();
  if (file->kind == kLibraryWil) indexName = TTavoWil::IndexFileNameFor(file->fileName);
  if (file->kind == kLibraryWzl) indexName = TTavoWzl::IndexFileNameFor(file->fileName);
  if (!indexName.empty() && !platform::FindFile(indexName)) {
    return TFormLibraryViewer::tr("%1：缺少索引文件 %2").arg(name, NativePath(indexName));
  }
  if (library == nullptr) return TFormLibraryViewer::tr("%1：文件头无法识别").arg(name);
  if (PasswordRefused(*library)) {
    // A header that is there but does not decipher to a library title was enciphered under
    // another password, or is damaged.
    const auto found = platform::FindFile(file->fileName);
    std::error_code error;
    // With an error code, file_size does not throw; it sets the code, which is tested before the
    // size.
    const auto size = found ? fs::file_size(*found, error) : 0;
    // A file shorter than a JPK header, or whose size cannot be read, is reported as an
    // unrecognised header rather than as a wrong password.
    if (error || size < static_cast<uintmax_t>(kJpkHeaderSize)) {
      return TFormLibraryViewer::tr("%1：文件头无法识别").arg(name);
    }
    return TFormLibraryViewer::tr("%1：密码错误").arg(name);
  }
  return std::nullopt;
}

std::unique_ptr<TFormLibraryViewer> MakeLibraryViewer(const std::string& path, const JpkPasswords& passwords,
                                                      const desktop::PasswordPrompt& prompt, QWidget* owner) {
  // The password is found before opening, and the prompt may ask the user for it on owner.
  const std::string password = ResolveJpkPassword(passwords, path, desktop::PromptOn(owner, prompt));
  std::unique_ptr<TKovaImages> library = OpenImageLibrary(path, password, true, FileAccess::ReadOnly);
  // A library that fails any check becomes a runtime_error carrying the interface's message, for
  // the caller to show.
  if (const std::optional<QString> failure = LibraryOpenFailure(path, library.get())) {
    throw std::runtime_error(failure->toStdString());
  }
  return std::make_unique<TFormLibraryViewer>(path, std::move(library), password, owner);
}

TFormLibraryViewer* ShowLibraryViewer(QWidget* owner, const std::string& path, const JpkPasswords& passwords,
                                      const desktop::PasswordPrompt& prompt) {
  // A path of no known library kind gives nullptr without opening anything.
  if (!LibraryKindOfPath(path)) return nullptr;
  // Ownership passes from the unique_ptr to Qt: with WA_DeleteOnClose the window deletes itself
  // when closed. Errors from MakeLibraryViewer reach this function's caller.
  TFormLibraryViewer* viewer = MakeLibraryViewer(path, passwords, prompt, owner).release();
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
  return viewer;
}

}  // namespace orvo

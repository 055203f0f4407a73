#include "desktop/library_viewer_form.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <stdexcept>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/error_box.h"
#include "desktop/library_edits.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "imagelib/wil_library.h"
#include "imagelib/wzl_library.h"
#include "images/extract_pack.h"
#include "images/png_file.h"
#include "platform/file_lookup.h"
#include "platform/path_text.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

constexpr int kWindowWidth = 1120;
constexpr int kWindowHeight = 720;
constexpr int kDetailsWidth = 540;
constexpr int kActualSizeWidth = 190;
// A grid cell: the thumbnail square with a margin, and a line for the index below it.
constexpr int kCellPadding = 6;
constexpr int kCellTextHeight = 16;
constexpr int kDefaultZoomItem = 1;
constexpr int kZooms[] = {1, 2, 3, 4, 6, 8};
constexpr int kDefaultFps = 10;
constexpr int kMaxFps = 60;
// Frames an animation range covers at first.
constexpr int kDefaultFrames = 8;
// Frames whose places are looked at before an animation starts; a longer animation makes room
// for its later frames as they come.
constexpr int kAnnouncedFrames = 256;
constexpr int kOffsetSpinWidth = 70;

// Paints a cell of the grid: the thumbnail centred in its square, the index below.
class ThumbnailDelegate : public QStyledItemDelegate {
 public:
  ThumbnailDelegate(QSize cell, int side, QObject* parent) : QStyledItemDelegate(parent), m_cell(cell), m_side(side) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_cell; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const QRect cell = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) painter->fillRect(cell.adjusted(1, 1, -1, -1), option.palette.highlight());
    const QRect square(cell.left() + (cell.width() - m_side) / 2, cell.top() + kCellPadding, m_side, m_side);
    const QPixmap thumbnail = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!thumbnail.isNull()) {
      const QSize size = thumbnail.deviceIndependentSize().toSize();
      const QPoint at(square.left() + (m_side - size.width()) / 2, square.top() + (m_side - size.height()) / 2);
      painter->drawPixmap(at, thumbnail);
    }
    const QRect text(cell.left(), square.bottom() + 1, cell.width(), kCellTextHeight);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    if (option.state.testFlag(QStyle::State_HasFocus)) {
      painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1, Qt::DotLine));
      painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

 private:
  QSize m_cell;
  int m_side;
};

QLabel* NewLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
  return label;
}

QScrollArea* NewCanvasArea(desktop::ImageCanvas* canvas, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setWidget(canvas);
  area->setWidgetResizable(true);
  area->setAlignment(Qt::AlignCenter);
  return area;
}

// The wait cursor over a command that keeps the window busy, also when the command fails.
struct BusyCursor {
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

TFormLibraryViewer::TFormLibraryViewer(const std::string& path, std::unique_ptr<TKovaImages> library,
                                       const std::string& password, QWidget* owner,
                                       desktop::LibraryImageModel::Limits limits)
    : QWidget(owner, Qt::Window), m_path(path), m_password(password) {
  setObjectName(QStringLiteral("FormLibraryViewer"));
  setFont(desktop::WindowFont());
  m_title = tr("资源浏览 - ") + desktop::PathText(path);
  setWindowTitle(m_title);
  // WIL and WIS libraries are only read: their formats are not written in place.
  m_kind = static_cast<LibraryTypeCode>(library->LibraryType);
  m_editable = m_kind == kLibraryWzl || m_kind == kLibraryJpk;
  m_baseline = desktop::LibraryBaseline::Of(*library);
  m_model = new desktop::LibraryImageModel(std::move(library), password, this, limits);
  UndoStack = new QUndoStack(this);
  UndoStack->setObjectName(QStringLiteral("UndoStack"));
  BuildEditActions();
  BuildControls();
  ConnectEditing();
  resize(kWindowWidth, kWindowHeight);

  const TKovaImages& opened = m_model->Library();
  StatusLabel->setText(tr("共 %1 张图片  %2  %3 位")
                           .arg(m_model->rowCount())
                           .arg(QString::fromLatin1(LibraryKindTag(opened.LibraryType)))
                           .arg(opened.BitCount));
  if (m_model->rowCount() > 0) {
    ThumbnailGrid->setCurrentIndex(m_model->index(0));
  } else {
    ShowImage(-1);
  }
  UpdateEditControls();
}

TFormLibraryViewer::~TFormLibraryViewer() {
  // The undo stack is deleted with the window's children, after the viewer's own members: what
  // it says when it goes must not reach them.
  UndoStack->disconnect(this);
}

void TFormLibraryViewer::BuildControls() {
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
  ThumbnailGrid->setGridSize(cell);
  ThumbnailGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ThumbnailGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ThumbnailGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ThumbnailGrid->setItemDelegate(new ThumbnailDelegate(cell, side, ThumbnailGrid));
  ThumbnailGrid->setModel(m_model);

  StatusLabel = NewLabel(QString(), this, "StatusLabel");

  auto* right = new QWidget(this);
  right->setFixedWidth(kDetailsWidth);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(BuildDetails(), 1);
  rightLayout->addWidget(BuildAnimation());
  rightLayout->addWidget(BuildEditing());

  auto* columns = new QHBoxLayout;
  columns->addWidget(ThumbnailGrid, 1);
  columns->addWidget(right);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->addLayout(columns, 1);
  outer->addWidget(StatusLabel);

  AnimationTimer = new QTimer(this);
  AnimationTimer->setObjectName(QStringLiteral("AnimationTimer"));

  connect(ThumbnailGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { desktop::RunCommand(this, [&] { CurrentChanged(current); }); });
  connect(ThumbnailGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { desktop::RunCommand(this, [this] { SelectionChanged(); }); });
  connect(ZoomBox, &QComboBox::currentIndexChanged, this, [this] { ZoomChanged(); });
  connect(FpsSpin, &QSpinBox::valueChanged, this, [this] { FpsChanged(); });
  connect(PlayButton, &QPushButton::clicked, this,
          [this] { desktop::RunCommand(this, [this] { PlayButtonClick(); }); });
  connect(StopButton, &QPushButton::clicked, this,
          [this] { desktop::RunCommand(this, [this] { StopButtonClick(); }); });
  connect(ExportButton, &QPushButton::clicked, this,
          [this] { desktop::RunCommand(this, [this] { ExportButtonClick(); }); });
  connect(AnimationTimer, &QTimer::timeout, this, [this] { desktop::RunCommand(this, [this] { AnimationStep(); }); });
}

QWidget* TFormLibraryViewer::BuildDetails() {
  auto* details = new QGroupBox(tr("图片信息"), this);
  IndexLabel = NewLabel(QString(), details, "IndexLabel");
  SizeLabel = NewLabel(QString(), details, "SizeLabel");
  BitCountLabel = NewLabel(QString(), details, "BitCountLabel");
  auto* facts = new QHBoxLayout;
  for (QLabel* label : {IndexLabel, SizeLabel, BitCountLabel}) {
    // Chinese and Latin text come from different fonts of different heights: a fixed height
    // keeps the pictures below from moving when a label empties.
    label->setText(QStringLiteral("无图片 px -0123456789 × Alpha"));
    label->setFixedHeight(label->sizeHint().height());
    label->clear();
    facts->addWidget(label, 1);
  }
  PxSpin = new QSpinBox(details);
  PxSpin->setObjectName(QStringLiteral("PxSpin"));
  PySpin = new QSpinBox(details);
  PySpin->setObjectName(QStringLiteral("PySpin"));
  for (QSpinBox* spin : {PxSpin, PySpin}) {
    spin->setRange(INT16_MIN, INT16_MAX);
    spin->setMinimumWidth(kOffsetSpinWidth);
    // A typed offset counts once it is complete (Enter or leaving the box), an arrow step at once.
    spin->setKeyboardTracking(false);
  }
  facts->addWidget(NewLabel(QStringLiteral("px"), details));
  facts->addWidget(PxSpin);
  facts->addWidget(NewLabel(QStringLiteral("py"), details));
  facts->addWidget(PySpin);

  auto* actual = new QGroupBox(tr("原始大小"), details);
  actual->setFixedWidth(kActualSizeWidth);
  ActualSizeView = new desktop::ImageCanvas(desktop::ImageCanvas::Placement::Alone);
  ActualSizeView->setObjectName(QStringLiteral("ActualSizeView"));
  auto* actualLayout = new QVBoxLayout(actual);
  actualLayout->addWidget(NewCanvasArea(ActualSizeView, actual));

  auto* placed = new QGroupBox(tr("绘制位置（十字为绘制点）"), details);
  ZoomBox = new QComboBox(placed);
  ZoomBox->setObjectName(QStringLiteral("ZoomBox"));
  for (int zoom : kZooms) {
    ZoomBox->addItem(zoom == 1 ? QStringLiteral("1:1") : QStringLiteral("%1×").arg(zoom), zoom);
  }
  OffsetView = new desktop::ImageCanvas(desktop::ImageCanvas::Placement::AtOffset);
  OffsetView->setObjectName(QStringLiteral("OffsetView"));
  ZoomBox->setCurrentIndex(kDefaultZoomItem);
  OffsetView->SetZoom(ZoomBox->currentData().toInt());
  auto* zoomRow = new QHBoxLayout;
  zoomRow->addWidget(NewLabel(tr("缩放"), placed));
  zoomRow->addWidget(ZoomBox);
  zoomRow->addStretch(1);
  auto* placedLayout = new QVBoxLayout(placed);
  placedLayout->addLayout(zoomRow);
  placedLayout->addWidget(NewCanvasArea(OffsetView, placed), 1);

  auto* views = new QHBoxLayout;
  views->addWidget(actual);
  views->addWidget(placed, 1);
  auto* layout = new QVBoxLayout(details);
  layout->addLayout(facts);
  layout->addLayout(views, 1);
  return details;
}

QWidget* TFormLibraryViewer::BuildAnimation() {
  auto* group = new QGroupBox(tr("动画"), this);
  const int last = std::max(m_model->rowCount() - 1, 0);
  FromSpin = new QSpinBox(group);
  FromSpin->setObjectName(QStringLiteral("FromSpin"));
  ToSpin = new QSpinBox(group);
  ToSpin->setObjectName(QStringLiteral("ToSpin"));
  for (QSpinBox* spin : {FromSpin, ToSpin}) {
    spin->setRange(0, last);
    spin->setMinimumWidth(70);
  }
  ToSpin->setValue(std::min(kDefaultFrames - 1, last));
  FpsSpin = new QSpinBox(group);
  FpsSpin->setObjectName(QStringLiteral("FpsSpin"));
  FpsSpin->setRange(1, kMaxFps);
  FpsSpin->setValue(kDefaultFps);
  FpsSpin->setSuffix(tr(" 帧/秒"));
  PlayButton = new QPushButton(tr("播放"), group);
  PlayButton->setObjectName(QStringLiteral("PlayButton"));
  StopButton = new QPushButton(tr("停止"), group);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  StopButton->setEnabled(false);

  auto* layout = new QHBoxLayout(group);
  layout->addWidget(NewLabel(tr("从"), group));
  layout->addWidget(FromSpin);
  layout->addWidget(NewLabel(tr("到"), group));
  layout->addWidget(ToSpin);
  layout->addWidget(NewLabel(tr("帧率"), group));
  layout->addWidget(FpsSpin);
  layout->addStretch(1);
  layout->addWidget(PlayButton);
  layout->addWidget(StopButton);
  return group;
}

std::vector<int> TFormLibraryViewer::SelectedIndexes() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : ThumbnailGrid->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

bool TFormLibraryViewer::VisibleThumbnailsDecoded() const {
  if (m_model->rowCount() == 0) return true;
  // One point in every cell that shows, whatever the scroll position.
  const QSize cell = ThumbnailGrid->gridSize();
  const QSize area = ThumbnailGrid->viewport()->size();
  bool anyCell = false;
  for (int y = cell.height() / 2; y < area.height(); y += cell.height()) {
    for (int x = cell.width() / 2; x < area.width(); x += cell.width()) {
      const QModelIndex index = ThumbnailGrid->indexAt(QPoint(x, y));
      if (!index.isValid()) continue;
      anyCell = true;
      if (!m_model->ThumbnailKnown(index.row())) return false;
    }
  }
  return anyCell;
}

void TFormLibraryViewer::ShowImage(int index) {
  m_shownIndex = index;
  // Until the image is known (its entry may turn out damaged) nothing offers to edit it.
  m_shownOffset.reset();
  const std::optional<desktop::ViewerImage> image =
      index >= 0 ? m_model->Image(index) : std::optional<desktop::ViewerImage>();
  IndexLabel->setText(index >= 0 ? tr("序号 %1").arg(index) : tr("序号 -"));
  m_showingDetails = true;
  if (image) {
    SizeLabel->setText(tr("尺寸 %1 × %2").arg(image->width).arg(image->height));
    const QString alpha = image->alpha ? QStringLiteral(" + Alpha") : QString();
    BitCountLabel->setText(tr("位深 %1%2").arg(image->bitCount).arg(alpha));
    PxSpin->setValue(image->px);
    PySpin->setValue(image->py);
    m_shownOffset = QPoint(image->px, image->py);
  } else {
    SizeLabel->setText(tr("无图片"));
    BitCountLabel->clear();
    // An index without an image has no drawing offset.
    PxSpin->clear();
    PySpin->clear();
    m_shownOffset.reset();
  }
  m_showingDetails = false;
  ActualSizeView->SetImage(image);
  OffsetView->SetImage(image);
  UpdateEditControls();
}

void TFormLibraryViewer::CurrentChanged(const QModelIndex& current) {
  // A running animation keeps the picture; the selection takes it back at the stop.
  if (AnimationTimer->isActive()) return;
  ShowImage(current.isValid() ? current.row() : -1);
}

void TFormLibraryViewer::SelectionChanged() {
  UpdateEditControls();
  // Several selected images become the animation's range.
  if (AnimationTimer->isActive()) return;
  const std::vector<int> rows = SelectedIndexes();
  if (rows.size() < 2) return;
  FromSpin->setValue(rows.front());
  ToSpin->setValue(rows.back());
}

void TFormLibraryViewer::ZoomChanged() { OffsetView->SetZoom(ZoomBox->currentData().toInt()); }

void TFormLibraryViewer::FpsChanged() { AnimationTimer->setInterval(qRound(1000.0 / FpsSpin->value())); }

std::pair<int, int> TFormLibraryViewer::AnimationRange() const {
  const int from = FromSpin->value();
  const int to = ToSpin->value();
  return {std::min(from, to), std::max(from, to)};
}

void TFormLibraryViewer::SetPlaying(bool playing) {
  PlayButton->setEnabled(!playing);
  StopButton->setEnabled(playing);
  // The frames share one drawing point, so the animation stays in place as the game shows it.
  ActualSizeView->HoldExtent(playing);
  OffsetView->HoldExtent(playing);
  UpdateEditControls();
}

void TFormLibraryViewer::PlayButtonClick() {
  if (m_model->rowCount() == 0 || AnimationTimer->isActive()) return;
  SetPlaying(true);
  const auto [first, last] = AnimationRange();
  for (int index = first; index <= last && index - first < kAnnouncedFrames; ++index) {
    if (const std::optional<desktop::ViewerImage> frame = m_model->Image(index)) {
      ActualSizeView->Include(*frame);
      OffsetView->Include(*frame);
    }
  }
  ShowImage(first);
  FpsChanged();
  AnimationTimer->start();
}

void TFormLibraryViewer::AnimationStep() {
  const auto [first, last] = AnimationRange();
  ShowImage(m_shownIndex < first || m_shownIndex >= last ? first : m_shownIndex + 1);
}

void TFormLibraryViewer::StopButtonClick() {
  AnimationTimer->stop();
  SetPlaying(false);
  // The details show the grid's current image again.
  const QModelIndex current = ThumbnailGrid->currentIndex();
  ShowImage(current.isValid() ? current.row() : -1);
}

void TFormLibraryViewer::ExportButtonClick() {
  const std::vector<int> rows = SelectedIndexes();
  if (rows.empty()) {
    StatusLabel->setText(tr("没有选中的图片"));
    return;
  }
  const QString folder = folderBrowser(this, tr("请选择导出目录"));
  if (folder.isEmpty()) return;
  const fs::path target(desktop::PathBytes(folder));
  int written = 0;
  {
    const BusyCursor busy;
    // The images as the grid shows them, edits included.
    for (int row : rows) {
      const std::optional<TRgbaImage> colours = m_model->Colours(row);
      if (!colours) continue;
      WritePng(target / PngFileName(row), *colours);
      ++written;
    }
  }
  QString report = tr("已导出 %1 张图片到 %2").arg(written).arg(folder);
  const int empty = static_cast<int>(rows.size()) - written;
  if (empty > 0) report += tr("，%1 个序号无图片").arg(empty);
  StatusLabel->setText(report);
}

QWidget* TFormLibraryViewer::BuildEditing() {
  auto* editing = new QWidget(this);
  EditHintLabel = NewLabel(QString(), editing, "EditHintLabel");
  EditHintLabel->setWordWrap(true);
  EditHintLabel->setStyleSheet(QStringLiteral("color: #b04000;"));
  UndoButton = new QToolButton(editing);
  UndoButton->setObjectName(QStringLiteral("UndoButton"));
  UndoButton->setDefaultAction(UndoAction);
  RedoButton = new QToolButton(editing);
  RedoButton->setObjectName(QStringLiteral("RedoButton"));
  RedoButton->setDefaultAction(RedoAction);
  SaveButton = new QToolButton(editing);
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  SaveButton->setDefaultAction(SaveAction);
  ExportButton = new QPushButton(tr("导出选中图片"), editing);
  ExportButton->setObjectName(QStringLiteral("ExportButton"));

  auto* buttons = new QHBoxLayout;
  for (QToolButton* button : {UndoButton, RedoButton, SaveButton}) {
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  buttons->addWidget(ExportButton);
  auto* layout = new QVBoxLayout(editing);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(EditHintLabel);
  layout->addLayout(buttons);
  if (!m_editable) {
    EditHintLabel->setText(
        tr("%1 库只能查看，不能编辑：先转换为 WZL 或 JPK 库再编辑。").arg(QString::fromLatin1(LibraryKindTag(m_kind))));
  }
  EditHintLabel->setVisible(!m_editable);
  return editing;
}

void TFormLibraryViewer::BuildEditActions() {
  const auto action = [this](const char* name, const QString& caption) {
    auto* item = new QAction(caption, this);
    item->setObjectName(QString::fromLatin1(name));
    return item;
  };
  ReplaceAction = action("ReplaceAction", tr("替换图片…"));
  InsertAction = action("InsertAction", tr("插入图片…"));
  DeleteAction = action("DeleteAction", tr("删除图片"));
  AppendAction = action("AppendAction", tr("追加图片…"));
  UndoAction = action("UndoAction", tr("撤销"));
  RedoAction = action("RedoAction", tr("重做"));
  SaveAction = action("SaveAction", tr("保存"));
  UndoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  RedoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  SaveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // Shortcuts work anywhere in the window.
  addActions({UndoAction, RedoAction, SaveAction});

  GridMenu = new QMenu(this);
  GridMenu->setObjectName(QStringLiteral("GridMenu"));
  GridMenu->addActions({ReplaceAction, InsertAction, DeleteAction, AppendAction});
  GridMenu->addSeparator();
  GridMenu->addActions({UndoAction, RedoAction, SaveAction});
}

void TFormLibraryViewer::ConnectEditing() {
  const auto command = [this](QAction* item, void (TFormLibraryViewer::*handler)()) {
    connect(item, &QAction::triggered, this,
            [this, handler] { desktop::RunCommand(this, [&] { (this->*handler)(); }); });
  };
  command(ReplaceAction, &TFormLibraryViewer::ReplaceActionClick);
  command(InsertAction, &TFormLibraryViewer::InsertActionClick);
  command(DeleteAction, &TFormLibraryViewer::DeleteActionClick);
  command(AppendAction, &TFormLibraryViewer::AppendActionClick);
  command(SaveAction, &TFormLibraryViewer::SaveActionClick);
  // Undoing and redoing change the model, which may decode the image they show.
  connect(UndoAction, &QAction::triggered, this, [this] { desktop::RunCommand(this, [this] { UndoStack->undo(); }); });
  connect(RedoAction, &QAction::triggered, this, [this] { desktop::RunCommand(this, [this] { UndoStack->redo(); }); });
  connect(UndoStack, &QUndoStack::indexChanged, this, [this] { UpdateEditControls(); });
  connect(UndoStack, &QUndoStack::cleanChanged, this, [this] { UpdateTitle(); });

  ThumbnailGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ThumbnailGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowGridMenu(at); });
  ThumbnailGrid->viewport()->setAcceptDrops(true);
  ThumbnailGrid->viewport()->installEventFilter(this);

  for (QSpinBox* spin : {PxSpin, PySpin}) {
    connect(spin, &QSpinBox::valueChanged, this,
            [this] { desktop::RunCommand(this, [this] { OffsetSpinChanged(); }); });
  }
  connect(OffsetView, &desktop::ImageCanvas::OffsetDragged, this,
          [this](QPoint offset) { desktop::RunCommand(this, [&] { OffsetDragged(offset); }); });
  connect(OffsetView, &desktop::ImageCanvas::DragFinished, this, [this] { ++m_dragKey; });

  connect(m_model, &desktop::LibraryImageModel::SlotEdited, this,
          [this](int row) { desktop::RunCommand(this, [&] { SlotEdited(row); }); });
  connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { RowsChanged(); });
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { RowsChanged(); });
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] { RowsChanged(); });
}

bool TFormLibraryViewer::Modified() const { return !UndoStack->isClean(); }

void TFormLibraryViewer::UpdateTitle() { setWindowTitle(Modified() ? m_title + QStringLiteral(" *") : m_title); }

void TFormLibraryViewer::UpdateEditControls() {
  // An animation shows other images than the grid's current one: edits wait for its end.
  const bool editing = m_editable && !AnimationTimer->isActive();
  const bool current = ThumbnailGrid->currentIndex().isValid();
  ReplaceAction->setEnabled(editing && current);
  InsertAction->setEnabled(editing);
  DeleteAction->setEnabled(editing && (current || ThumbnailGrid->selectionModel()->hasSelection()));
  AppendAction->setEnabled(editing);
  UndoAction->setEnabled(editing && UndoStack->canUndo());
  RedoAction->setEnabled(editing && UndoStack->canRedo());
  SaveAction->setEnabled(editing && Modified());
  const bool offset = editing && m_shownOffset.has_value();
  PxSpin->setEnabled(offset);
  PySpin->setEnabled(offset);
  OffsetView->SetDraggable(offset);
}

void TFormLibraryViewer::RowsChanged() {
  const int last = std::max(m_model->rowCount() - 1, 0);
  FromSpin->setMaximum(last);
  ToSpin->setMaximum(last);
  UpdateEditControls();
}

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
    selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  ThumbnailGrid->scrollTo(index);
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
  UpdateEditControls();
  GridMenu->popup(ThumbnailGrid->viewport()->mapToGlobal(at));
}

QStringList TFormLibraryViewer::ChoosePictures(QWidget* parent, const QString& title, bool several) {
  const auto dialog = desktop::NewFilesDialog(parent, title, tr("PNG 图片 (*.png)"));
  if (!several) dialog->setFileMode(QFileDialog::ExistingFile);
  if (dialog->exec() != QDialog::Accepted) return {};
  return dialog->selectedFiles();
}

TFormLibraryViewer::UnsavedAnswer TFormLibraryViewer::AskSaveChanges(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, tr("资源浏览"), text, QMessageBox::NoButton, parent);
  QPushButton* save = box.addButton(tr("保存"), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(tr("不保存"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(tr("取消"), QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == save) return UnsavedAnswer::Save;
  if (box.clickedButton() == discard) return UnsavedAnswer::Discard;
  return UnsavedAnswer::Cancel;
}

void TFormLibraryViewer::ReplaceActionClick() {
  const QModelIndex current = ThumbnailGrid->currentIndex();
  if (!m_editable || !current.isValid()) return;
  const QStringList files = pictureChooser(this, tr("替换图片"), false);
  if (!files.isEmpty()) ReplaceImage(current.row(), files.front());
}

void TFormLibraryViewer::InsertActionClick() {
  if (!m_editable) return;
  const QModelIndex current = ThumbnailGrid->currentIndex();
  const QStringList files = pictureChooser(this, tr("插入图片"), true);
  if (!files.isEmpty()) InsertImages(current.isValid() ? current.row() : 0, files);
}

void TFormLibraryViewer::AppendActionClick() {
  if (!m_editable) return;
  const QStringList files = pictureChooser(this, tr("追加图片"), true);
  if (!files.isEmpty()) InsertImages(m_model->rowCount(), files);
}

void TFormLibraryViewer::DeleteActionClick() {
  std::vector<int> rows = SelectedIndexes();
  const QModelIndex current = ThumbnailGrid->currentIndex();
  if (rows.empty() && current.isValid()) rows.push_back(current.row());
  DeleteImages(rows);
}

namespace {

// A picture file in the form the library stores it. A library image is at most 32767 pixels
// wide and high.
PackedImage ReadPictureFor(const QString& file, LibraryTypeCode kind, const PackRequest& request) {
  PackedImage packed = ReadPicture(platform::PathFromText(desktop::PathBytes(file)), kind, request);
  if (packed.colour->Width() > INT16_MAX || packed.colour->Height() > INT16_MAX) {
    throw std::runtime_error(
        TFormLibraryViewer::tr("%1：图片大于 32767 × 32767 像素，资源库存不下").arg(file).toStdString());
  }
  // The formats keep no pixels, and so no drawing offset, for such a picture: it would be an empty slot.
  if (packed.colour->Width() < 2 || packed.colour->Height() < 2) {
    throw std::runtime_error(TFormLibraryViewer::tr("%1：图片的宽或高不足 2 像素，资源库不保存这样的图片，它会成为空位")
                                 .arg(file)
                                 .toStdString());
  }
  return packed;
}

}  // namespace

void TFormLibraryViewer::ReplaceImage(int row, const QString& file) {
  if (!m_editable || row < 0 || row >= m_model->rowCount()) return;
  // The picture takes the bits, alpha plane and drawing offset of the image it replaces; one
  // in the place of a damaged entry is a new picture.
  std::optional<desktop::ViewerImage> old;
  try {
    old = m_model->Image(row);
  } catch (const DamagedEntryError&) {
  }
  const PackRequest request = old ? PackRequest{old->bitCount, old->alpha} : PackRequest{};
  PackedImage packed = ReadPictureFor(file, m_kind, request);
  const int bits = packed.colour->BitCount();
  const bool widened = packed.depthChanged;
  desktop::ImageSlot slot = m_model->Slot(row);
  slot.picture = m_model->NewPicture(std::move(packed));
  slot.emptied = false;
  slot.offset = old ? QPoint(old->px, old->py) : QPoint();
  UndoStack->push(new desktop::SlotCommand(*m_model, row, slot));
  QString report = tr("序号 %1 已替换为 %2").arg(row).arg(QFileInfo(file).fileName());
  if (widened) report += tr("（颜色超出原来的 %1 位，存为 %2 位）").arg(old->bitCount).arg(bits);
  StatusLabel->setText(report);
}

void TFormLibraryViewer::InsertImages(int row, const QStringList& files) {
  if (!m_editable || files.isEmpty()) return;
  row = std::clamp(row, 0, m_model->rowCount());
  // Every picture is read before any is inserted: a file that is no PNG inserts nothing.
  std::vector<desktop::ImageSlot> added;
  for (const QString& file : files) {
    desktop::ImageSlot slot;
    slot.picture = m_model->NewPicture(ReadPictureFor(file, m_kind, PackRequest{}));
    slot.offset = QPoint();
    added.push_back(std::move(slot));
  }
  const bool append = row == m_model->rowCount();
  UndoStack->beginMacro(append ? tr("追加图片") : tr("插入图片"));
  for (size_t i = 0; i < added.size(); ++i) {
    UndoStack->push(new desktop::InsertSlotCommand(*m_model, row + static_cast<int>(i), added[i]));
  }
  UndoStack->endMacro();
  const QModelIndex first = m_model->index(row);
  ThumbnailGrid->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
  ThumbnailGrid->scrollTo(first);
  StatusLabel->setText(append ? tr("已追加 %1 张图片，从序号 %2 起").arg(files.size()).arg(row)
                              : tr("已在序号 %2 插入 %1 张图片，其后的图片序号后移").arg(files.size()).arg(row));
}

void TFormLibraryViewer::DeleteImages(const std::vector<int>& rows) {
  if (!m_editable) return;
  // Indexes without an image stay as they are; a damaged entry is an image to delete.
  std::vector<int> deleted;
  for (int row : rows) {
    if (row < 0 || row >= m_model->rowCount() || m_model->Slot(row).emptied) continue;
    bool present = true;
    try {
      present = m_model->Image(row).has_value();
    } catch (const DamagedEntryError&) {
    }
    if (present) deleted.push_back(row);
  }
  if (deleted.empty()) return;
  UndoStack->beginMacro(tr("删除图片"));
  for (int row : deleted) {
    desktop::ImageSlot slot = m_model->Slot(row);
    slot.emptied = true;
    // An image of the library leaves an empty slot; an inserted one keeps what it was, so
    // that saving inserts it and empties it as these edits did.
    if (slot.origin >= 0) {
      slot.picture.reset();
      slot.offset.reset();
    }
    UndoStack->push(new desktop::SlotCommand(*m_model, row, slot));
  }
  UndoStack->endMacro();
  StatusLabel->setText(tr("已删除 %1 张图片，序号不变").arg(deleted.size()));
}

void TFormLibraryViewer::SetOffset(int row, QPoint offset, int mergeKey) {
  if (!m_editable || row < 0 || row >= m_model->rowCount()) return;
  const std::optional<desktop::ViewerImage> image = m_model->Image(row);
  if (!image) throw std::runtime_error(tr("序号 %1 没有图片，也就没有绘制位置").arg(row).toStdString());
  if (QPoint(image->px, image->py) == offset) return;
  desktop::ImageSlot slot = m_model->Slot(row);
  slot.offset = offset;
  // An image moved back to where the library has it is no longer edited.
  if (m_model->OffsetOnDisk(row) == offset) slot.offset.reset();
  UndoStack->push(new desktop::SlotCommand(*m_model, row, slot, mergeKey));
}

void TFormLibraryViewer::OffsetSpinChanged() {
  if (m_showingDetails || !m_shownOffset || m_shownIndex < 0) return;
  SetOffset(m_shownIndex, QPoint(PxSpin->value(), PySpin->value()));
}

void TFormLibraryViewer::OffsetDragged(QPoint offset) {
  if (m_shownIndex >= 0) SetOffset(m_shownIndex, offset, m_dragKey);
}

void TFormLibraryViewer::ReopenLibrary(desktop::LibraryImageModel::Edits edits) {
  std::unique_ptr<TKovaImages> library = OpenImageLibrary(m_path, m_password, true, FileAccess::ReadOnly);
  if (const std::optional<QString> failure = LibraryOpenFailure(m_path, library.get())) {
    throw std::runtime_error(failure->toStdString());
  }
  // Edits kept after a failed save still belong to the library as it was opened.
  if (edits == desktop::LibraryImageModel::Edits::Saved) m_baseline = desktop::LibraryBaseline::Of(*library);
  m_model->ReopenLibrary(std::move(library), edits);
}

void TFormLibraryViewer::SaveActionClick() {
  if (!m_editable || !Modified()) return;
  AnimationTimer->stop();
  SetPlaying(false);
  const int current = ThumbnailGrid->currentIndex().row();
  int64_t freed = 0;
  {
    const BusyCursor busy;
    const std::vector<desktop::ImageSlot> edited = m_model->Slots();
    // The viewer's own handles let go of the files, which a compaction replaces.
    m_model->CloseLibrary();
    try {
      freed = desktop::SaveSlots(m_path, m_password, m_baseline, edited);
    } catch (...) {
      ReopenLibrary(desktop::LibraryImageModel::Edits::Kept);
      if (current >= 0) ThumbnailGrid->setCurrentIndex(m_model->index(current));
      throw;
    }
    // The edits are in the library now, whatever happens next.
    UndoStack->clear();
    ReopenLibrary(desktop::LibraryImageModel::Edits::Saved);
  }
  const int row = std::min(current, m_model->rowCount() - 1);
  if (row >= 0) {
    ThumbnailGrid->setCurrentIndex(m_model->index(row));
    ThumbnailGrid->scrollTo(m_model->index(row));
  } else {
    ShowImage(-1);
  }
  QString report = tr("已保存 %1，共 %2 张图片").arg(desktop::PathText(m_path)).arg(m_model->rowCount());
  if (freed > 0) report += tr("；已整理，释放 %1 字节").arg(freed);
  StatusLabel->setText(report);
}

bool TFormLibraryViewer::CloseQuery() {
  if (!Modified()) return true;
  const QString text = tr("%1 有未保存的修改，是否保存？").arg(desktop::PathText(m_path));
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
  AnimationTimer->stop();
  event->accept();
}

std::optional<QString> TFormLibraryViewer::DraggedPicture(const QEvent* event) {
  const QMimeData* data = static_cast<const QDropEvent*>(event)->mimeData();
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().front();
  if (!url.isLocalFile() || !url.toLocalFile().endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
    return std::nullopt;
  }
  return url.toLocalFile();
}

bool TFormLibraryViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ThumbnailGrid->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // One PNG file over a cell of an editable library replaces that cell's image.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      const bool picture = m_editable && !AnimationTimer->isActive() && DraggedPicture(event);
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
      if (!m_editable || AnimationTimer->isActive() || !file || !cell.isValid()) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      desktop::RunCommand(this, [&] { ReplaceImage(cell.row(), *file); });
      return true;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

std::optional<QString> LibraryOpenFailure(const std::string& path, const TKovaImages* library) {
  const QString name = desktop::PathText(path);
  const std::optional<LibraryFile> file = FindLibraryFile(path);
  if (!file) return TFormLibraryViewer::tr("%1：文件不存在或不是资源库").arg(name);
  // A WIL or WZL library is read through its index file beside it.
  std::string indexName = library != nullptr ? library->IndexFileName : std::string();
  if (file->kind == kLibraryWil) indexName = TTavoWil::IndexFileNameFor(file->fileName);
  if (file->kind == kLibraryWzl) indexName = TTavoWzl::IndexFileNameFor(file->fileName);
  if (!indexName.empty() && !platform::FindFile(indexName)) {
    return TFormLibraryViewer::tr("%1：缺少索引文件 %2").arg(name, desktop::PathText(indexName));
  }
  if (library == nullptr) return TFormLibraryViewer::tr("%1：文件头无法识别").arg(name);
  if (PasswordRefused(*library)) {
    // A header that is there but does not decipher to a library title was enciphered under
    // another password, or is damaged.
    const auto found = platform::FindFile(file->fileName);
    std::error_code error;
    const auto size = found ? fs::file_size(*found, error) : 0;
    if (error || size < static_cast<uintmax_t>(kJpkHeaderSize)) {
      return TFormLibraryViewer::tr("%1：文件头无法识别").arg(name);
    }
    return TFormLibraryViewer::tr("%1：密码错误").arg(name);
  }
  return std::nullopt;
}

std::unique_ptr<TFormLibraryViewer> MakeLibraryViewer(const std::string& path, const JpkPasswords& passwords,
                                                      const desktop::PasswordPrompt& prompt, QWidget* owner) {
  const std::string password = ResolveJpkPassword(passwords, path, desktop::PromptOn(owner, prompt));
  std::unique_ptr<TKovaImages> library = OpenImageLibrary(path, password, true, FileAccess::ReadOnly);
  if (const std::optional<QString> failure = LibraryOpenFailure(path, library.get())) {
    throw std::runtime_error(failure->toStdString());
  }
  return std::make_unique<TFormLibraryViewer>(path, std::move(library), password, owner);
}

TFormLibraryViewer* ShowLibraryViewer(QWidget* owner, const std::string& path, const JpkPasswords& passwords,
                                      const desktop::PasswordPrompt& prompt) {
  if (!LibraryKindOfPath(path)) return nullptr;
  TFormLibraryViewer* viewer = MakeLibraryViewer(path, passwords, prompt, owner).release();
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
  return viewer;
}

}  // namespace orvo

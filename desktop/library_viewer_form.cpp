#include "desktop/library_viewer_form.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/error_box.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "imagelib/wil_library.h"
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
    : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("FormLibraryViewer"));
  setFont(desktop::WindowFont());
  setWindowTitle(tr("资源浏览 - ") + desktop::PathText(path));
  m_model = new desktop::LibraryImageModel(std::move(library), password, this, limits);
  BuildControls();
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
}

TFormLibraryViewer::~TFormLibraryViewer() = default;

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
  ExportButton = new QPushButton(tr("导出选中图片"), right);
  ExportButton->setObjectName(QStringLiteral("ExportButton"));
  rightLayout->addWidget(ExportButton);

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
  connect(StopButton, &QPushButton::clicked, this, [this] { StopButtonClick(); });
  connect(ExportButton, &QPushButton::clicked, this,
          [this] { desktop::RunCommand(this, [this] { ExportButtonClick(); }); });
  connect(AnimationTimer, &QTimer::timeout, this, [this] { desktop::RunCommand(this, [this] { AnimationStep(); }); });
}

QWidget* TFormLibraryViewer::BuildDetails() {
  auto* details = new QGroupBox(tr("图片信息"), this);
  IndexLabel = NewLabel(QString(), details, "IndexLabel");
  SizeLabel = NewLabel(QString(), details, "SizeLabel");
  BitCountLabel = NewLabel(QString(), details, "BitCountLabel");
  OffsetLabel = NewLabel(QString(), details, "OffsetLabel");
  auto* facts = new QHBoxLayout;
  for (QLabel* label : {IndexLabel, SizeLabel, BitCountLabel, OffsetLabel}) {
    // Chinese and Latin text come from different fonts of different heights: a fixed height
    // keeps the pictures below from moving when a label empties.
    label->setText(QStringLiteral("无图片 px -0123456789 × Alpha"));
    label->setFixedHeight(label->sizeHint().height());
    label->clear();
    facts->addWidget(label, 1);
  }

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
  const std::optional<desktop::ViewerImage> image =
      index >= 0 ? m_model->Image(index) : std::optional<desktop::ViewerImage>();
  IndexLabel->setText(index >= 0 ? tr("序号 %1").arg(index) : tr("序号 -"));
  if (image) {
    SizeLabel->setText(tr("尺寸 %1 × %2").arg(image->width).arg(image->height));
    const QString alpha = image->alpha ? QStringLiteral(" + Alpha") : QString();
    BitCountLabel->setText(tr("位深 %1%2").arg(image->bitCount).arg(alpha));
    OffsetLabel->setText(QStringLiteral("px %1  py %2").arg(image->px).arg(image->py));
  } else {
    SizeLabel->setText(tr("无图片"));
    BitCountLabel->clear();
    OffsetLabel->clear();
  }
  ActualSizeView->SetImage(image);
  OffsetView->SetImage(image);
}

void TFormLibraryViewer::CurrentChanged(const QModelIndex& current) {
  // A running animation keeps the picture; the selection takes it back at the stop.
  if (AnimationTimer->isActive()) return;
  ShowImage(current.isValid() ? current.row() : -1);
}

void TFormLibraryViewer::SelectionChanged() {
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
    for (int row : rows) {
      int px = 0;
      int py = 0;
      const std::unique_ptr<TImage> image = desktop::DecodeLibraryImage(m_model->Library(), row, px, py);
      if (!image) continue;
      WritePng(target / PngFileName(row), ImageToRgba(*image));
      ++written;
    }
  }
  QString report = tr("已导出 %1 张图片到 %2").arg(written).arg(folder);
  const int empty = static_cast<int>(rows.size()) - written;
  if (empty > 0) report += tr("，%1 个序号无图片").arg(empty);
  StatusLabel->setText(report);
}

std::optional<QString> LibraryOpenFailure(const std::string& path, const TKovaImages* library) {
  const QString name = desktop::PathText(path);
  const std::optional<LibraryFile> file = FindLibraryFile(path);
  if (!file) return TFormLibraryViewer::tr("%1：文件不存在或不是资源库").arg(name);
  // A WIL or WZL library is read through its index file beside it.
  std::string indexName = library != nullptr ? library->IndexFileName : std::string();
  if (file->kind == kLibraryWil) indexName = TTavoWil::IndexFileNameFor(file->fileName);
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

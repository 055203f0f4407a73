/*
 * Builds the panel of image details: a row of labels and two offset spin boxes above a splitter
 * that holds a 1:1 canvas and a zoomed canvas placed at the drawing offset. Show fills the labels,
 * the spins and both canvases for one index. While it fills them, m_filling is set, so SpinChanged
 * emits OffsetEdited only for edits the user makes while an image with an offset is shown. The
 * zoom box carries each zoom as item data; a change of item rescales OffsetView and emits
 * ZoomChanged. SetOffsetEditable turns on the spins and the drag only when the shown image has an
 * offset.
 */
#include "desktop/image_panels.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

namespace orvo::desktop {
namespace {

constexpr int kOffsetSpinWidth = 70;
// The share of the width the picture at its size takes at first, of 10.
constexpr int kActualSizeShare = 4;
// With kActualSizeShare these add up to 10: the stretch factors share later width changes 4:6, and
// the first sizes of 400 and 600 pixels are rescaled by the splitter to its width in the same
// ratio.
constexpr int kPlacedShare = 6;

// The area owns the canvas once it is set and stretches it over its viewport; centring keeps a
// picture smaller than the viewport in the middle.
QScrollArea* NewCanvasArea(ImageCanvas* canvas, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setWidget(canvas);
  area->setWidgetResizable(true);
  area->setAlignment(Qt::AlignCenter);
  // The keyboard passes the pictures by: their scroll bars are the mouse's.
  area->setFocusPolicy(Qt::ClickFocus);
  return area;
}

QLabel* NewLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

ImagePanels::ImagePanels(QWidget* parent) : QGroupBox(tr("图片信息"), parent) {
  setObjectName(QStringLiteral("ImagePanels"));
  IndexLabel = NewLabel(this, "IndexLabel");
  SizeLabel = NewLabel(this, "SizeLabel");
  BitCountLabel = NewLabel(this, "BitCountLabel");
  auto* facts = new QHBoxLayout;
  for (QLabel* label : {IndexLabel, SizeLabel, BitCountLabel}) {
    // Chinese and Latin text come from different fonts of different heights: a fixed height
    // keeps the pictures below from moving when a label empties.
    label->setText(QStringLiteral("无图片 px -0123456789 × Alpha"));
    // The height is measured from a text that mixes both scripts and digits, then the text is
    // removed.
    label->setFixedHeight(label->sizeHint().height());
    label->clear();
    // A long text is cut rather than widening the window.
    label->setMinimumWidth(1);
    // Ignored lets the layout give each of the three labels an equal share (stretch 1), whatever
    // its text.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    facts->addWidget(label, 1);
  }
  PxSpin = new QSpinBox(this);
  PxSpin->setObjectName(QStringLiteral("PxSpin"));
  PySpin = new QSpinBox(this);
  PySpin->setObjectName(QStringLiteral("PySpin"));
  for (QSpinBox* spin : {PxSpin, PySpin}) {
    // Offsets are limited to signed 16-bit values, -32768 to 32767.
    spin->setRange(INT16_MIN, INT16_MAX);
    spin->setMinimumWidth(kOffsetSpinWidth);
    // A typed offset counts once it is complete (Enter or leaving the box), an arrow step at once.
    spin->setKeyboardTracking(false);
    // A programmatic setValue emits valueChanged too; SpinChanged drops those.
    connect(spin, &QSpinBox::valueChanged, this, [this] { SpinChanged(); });
  }
  auto* pxLabel = new QLabel(tr("p&x"), this);
  // The & in the text makes Alt+X a shortcut that focuses the buddy spin box.
  pxLabel->setBuddy(PxSpin);
  auto* pyLabel = new QLabel(tr("p&y"), this);
  pyLabel->setBuddy(PySpin);
  facts->addWidget(pxLabel);
  facts->addWidget(PxSpin);
  facts->addWidget(pyLabel);
  facts->addWidget(PySpin);

  PictureSplitter = new QSplitter(Qt::Horizontal, this);
  PictureSplitter->setObjectName(QStringLiteral("PictureSplitter"));
  PictureSplitter->setChildrenCollapsible(false);

  auto* actual = new QGroupBox(tr("原始大小"), PictureSplitter);
  ActualSizeView = new ImageCanvas(ImageCanvas::Placement::Alone);
  ActualSizeView->setObjectName(QStringLiteral("ActualSizeView"));
  auto* actualLayout = new QVBoxLayout(actual);
  actualLayout->addWidget(NewCanvasArea(ActualSizeView, actual));

  auto* placed = new QGroupBox(tr("绘制位置（十字为绘制点）"), PictureSplitter);
  ZoomBox = new QComboBox(placed);
  ZoomBox->setObjectName(QStringLiteral("ZoomBox"));
  for (int zoom : kZooms) {
    // The item data is the zoom itself, which Zoom reads: {1, 2, 3, 4, 6, 8} gives 1:1, 2×, 3×,
    // 4×, 6×, 8×.
    ZoomBox->addItem(zoom == 1 ? QStringLiteral("1:1") : QStringLiteral("%1×").arg(zoom), zoom);
  }
  OffsetView = new ImageCanvas(ImageCanvas::Placement::AtOffset);
  OffsetView->setObjectName(QStringLiteral("OffsetView"));
  auto* zoomLabel = new QLabel(tr("缩放(&Z)"), placed);
  zoomLabel->setBuddy(ZoomBox);
  auto* zoomRow = new QHBoxLayout;
  zoomRow->addWidget(zoomLabel);
  zoomRow->addWidget(ZoomBox);
  zoomRow->addStretch(1);
  auto* placedLayout = new QVBoxLayout(placed);
  placedLayout->addLayout(zoomRow);
  placedLayout->addWidget(NewCanvasArea(OffsetView, placed), 1);

  PictureSplitter->addWidget(actual);
  PictureSplitter->addWidget(placed);
  PictureSplitter->setStretchFactor(0, kActualSizeShare);
  PictureSplitter->setStretchFactor(1, kPlacedShare);
  PictureSplitter->setSizes({kActualSizeShare * 100, kPlacedShare * 100});

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(facts);
  layout->addWidget(PictureSplitter, 1);

  connect(ZoomBox, &QComboBox::currentIndexChanged, this, [this] {
    OffsetView->SetZoom(Zoom());
    emit ZoomChanged(Zoom());
  });
  // The first addItem already made item 0 current, before the connect; SetZoom(2) moves to item 1
  // and so fires the handler.
  SetZoom(kDefaultZoom);
  // Needed when the default zoom falls on item 0: the index does not change, so the handler is not
  // called.
  OffsetView->SetZoom(Zoom());
}

int ImagePanels::Zoom() const { return ZoomBox->currentData().toInt(); }

void ImagePanels::SetZoom(int zoom) {
  // A zoom the box does not offer takes the nearest one below it.
  int item = 0;
  // kZooms ascends, so the last item not above zoom is kept: 5 gives item 3 (4×); 0 or less stays
  // on item 0 (1:1).
  for (int i = 0; i < static_cast<int>(std::size(kZooms)); ++i) {
    if (kZooms[i] <= zoom) item = i;
  }
  ZoomBox->setCurrentIndex(item);
}

void ImagePanels::Show(int index, const ShownImage& shown) {
  // The offset is cleared and m_filling set first, so the setValue calls below, which emit
  // valueChanged, reach SpinChanged as a fill and not as an edit.
  m_offset.reset();
  m_filling = true;
  IndexLabel->setText(index >= 0 ? tr("序号 %1").arg(index) : tr("序号 -"));
  const std::optional<ViewerImage>& image = shown.image;
  if (image) {
    SizeLabel->setText(tr("尺寸 %1 × %2").arg(image->width).arg(image->height));
    BitCountLabel->setText(image->alpha ? tr("位深 %1，带透明通道").arg(image->bitCount)
                                        : tr("位深 %1").arg(image->bitCount));
    PxSpin->setValue(image->px);
    PySpin->setValue(image->py);
    m_offset = QPoint(image->px, image->py);
  } else {
    SizeLabel->setText(shown.damage.isEmpty() ? tr("无图片") : tr("图片已损坏"));
    BitCountLabel->clear();
    // An index without an image has no drawing offset.
    PxSpin->clear();
    PySpin->clear();
  }
  m_filling = false;
  SizeLabel->setToolTip(shown.damage);
  const QString message = shown.damage.isEmpty() ? tr("无图片") : tr("图片已损坏，无法显示。\n%1").arg(shown.damage);
  ActualSizeView->SetMessage(message);
  // The placed view shows no text for a plain empty index, only for damage; the 1:1 view always
  // has its message ready.
  OffsetView->SetMessage(shown.damage.isEmpty() ? QString() : message);
  ActualSizeView->SetImage(image);
  OffsetView->SetImage(image);
}

void ImagePanels::SetOffsetEditable(bool editable) {
  // Reads m_offset as the last Show left it: after an empty or damaged index is shown, the spins
  // and the drag stay disabled even when editable is true.
  const bool offset = editable && m_offset.has_value();
  PxSpin->setEnabled(offset);
  PySpin->setEnabled(offset);
  OffsetView->SetDraggable(offset);
}

void ImagePanels::SpinChanged() {
  // Both spins are read, so a step in either one reports the whole point.
  if (m_filling || !m_offset) return;
  emit OffsetEdited(QPoint(PxSpin->value(), PySpin->value()));
}

}  // namespace orvo::desktop

/*
 * Draws one optional image on a checkerboard at a whole-number zoom, for AtOffset with a
 * cross-hair at the drawing point, and turns left-button drags into new drawing offsets. All
 * geometry goes through m_extent, the area in image pixels around the origin the widget must show:
 * WantedExtent measures it from the placed image and the cross-hair's arms, while HoldExtent,
 * Include and a drag in progress let it only grow, and Relayout turns it into the widget's minimum
 * size. Origin maps image pixels to widget pixels, and painting and ImageRect both go through it.
 * A drag only reports offsets by signal; the image moves when SetImage brings it back.
 */
#include "desktop/image_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

namespace orvo::desktop {
namespace {

// Blank space, in canvas pixels, on each side of the spanned area.
constexpr int kMargin = 8;
constexpr int kCheckerSquare = 8;
// Half the length of the solid arms of the cross-hair, in image pixels.
constexpr int kMarkArm = 6;

const QColor kCheckerLight(0xff, 0xff, 0xff);
const QColor kCheckerDark(0xcc, 0xcc, 0xcc);
const QColor kCrossHair(0xe0, 0x20, 0x20);
const QColor kImageFrame(0x20, 0x60, 0xe0);

void PaintCheckerboard(QPainter& painter, const QRect& area) {
  painter.fillRect(area, kCheckerLight);
  // Squares are aligned to the widget's own coordinates, not to area, so repainting part of the
  // canvas continues the same pattern.
  const int firstColumn = area.left() / kCheckerSquare;
  const int firstRow = area.top() / kCheckerSquare;
  for (int row = firstRow; row * kCheckerSquare <= area.bottom(); ++row) {
    // Dark squares are those whose column plus row is even: a row starts at firstColumn or one
    // further to land on such a square, then takes every second one.
    for (int column = firstColumn + ((firstColumn + row) & 1); column * kCheckerSquare <= area.right(); column += 2) {
      painter.fillRect(column * kCheckerSquare, row * kCheckerSquare, kCheckerSquare, kCheckerSquare, kCheckerDark);
    }
  }
}

}  // namespace

ImageCanvas::ImageCanvas(Placement placement, QWidget* parent) : QWidget(parent), m_placement(placement) {
  // The checkerboard covers every pixel painted, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // With no image yet the extent is 1 by 1 for Alone, or the 13 by 13 square of the cross-hair's
  // arms (-6 to 6) for AtOffset.
  m_extent = WantedExtent();
  Relayout();
}

void ImageCanvas::SetImage(const std::optional<ViewerImage>& image) {
  m_image = image;
  // An image moved by a drag keeps the area, so the drawing point stays under the pointer.
  m_extent = m_holdExtent || m_drag ? m_extent.united(WantedExtent()) : WantedExtent();
  // Losing the image ends a drag in progress without a DragFinished signal.
  if (!m_image) m_drag.reset();
  Relayout();
  UpdateCursor();
}

void ImageCanvas::SetZoom(int zoom) {
  // A zoom below 1 becomes 1, which keeps ContentSize and the drag's division positive.
  m_zoom = std::max(1, zoom);
  Relayout();
}

void ImageCanvas::Include(const ViewerImage& image) {
  // WantedExtent reads m_image, so the new image is swapped in only long enough to measure it and
  // the shown one is put back.
  const std::optional<ViewerImage> shown = std::exchange(m_image, image);
  m_extent = m_extent.united(WantedExtent());
  m_image = shown;
  Relayout();
}

void ImageCanvas::HoldExtent(bool hold) {
  m_holdExtent = hold;
  // Releasing the hold shrinks the area to fit the current image; taking it changes nothing until
  // the next image.
  if (!hold) {
    m_extent = WantedExtent();
    Relayout();
  }
}

QRect ImageCanvas::PlacedImage() const {
  if (!m_image) return {};
  // Alone ignores px and py, so its origin is the image's top-left corner.
  const QPoint topLeft = m_placement == Placement::AtOffset ? QPoint(m_image->px, m_image->py) : QPoint(0, 0);
  return {topLeft, QSize(m_image->width, m_image->height)};
}

QRect ImageCanvas::WantedExtent() const {
  const QRect image = PlacedImage();
  if (m_placement == Placement::Alone) return image.isEmpty() ? QRect(0, 0, 1, 1) : image;
  const QRect mark(-kMarkArm, -kMarkArm, 2 * kMarkArm + 1, 2 * kMarkArm + 1);
  // Example: a 20 by 10 image at offset (-30, 4) united with the mark gives QRect(-30, -6, 37,
  // 20).
  return image.isEmpty() ? mark : mark.united(image);
}

QSize ImageCanvas::ContentSize() const {
  // Continuing the example at zoom 3: 111 + 16 by 60 + 16, that is 127 by 76.
  return {m_extent.width() * m_zoom + 2 * kMargin, m_extent.height() * m_zoom + 2 * kMargin};
}

void ImageCanvas::Relayout() {
  // A minimum size keeps layouts from squeezing the canvas below its content; updateGeometry tells
  // them the hint changed.
  setMinimumSize(ContentSize());
  updateGeometry();
  update();
}

QSize ImageCanvas::sizeHint() const { return ContentSize(); }

QPoint ImageCanvas::Origin() const {
  // The spanned area sits in the middle of the canvas when the canvas is larger.
  const QSize content = ContentSize();
  const int left = std::max(0, (width() - content.width()) / 2) + kMargin;
  const int top = std::max(0, (height() - content.height()) / 2) + kMargin;
  // Continuing: in a 200 by 100 canvas, left is 36 + 8 = 44 and top 12 + 8 = 20, so the origin is
  // (44 + 90, 20 + 18) = (134, 38).
  return {left - m_extent.left() * m_zoom, top - m_extent.top() * m_zoom};
}

QRect ImageCanvas::ImageRect() const {
  const QRect image = PlacedImage();
  if (image.isEmpty()) return {};
  return {Origin() + image.topLeft() * m_zoom, image.size() * m_zoom};
}

void ImageCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  PaintCheckerboard(painter, event->rect());
  // Magnified pixels stay sharp squares.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRect image = ImageRect();
  if (!image.isEmpty()) painter.drawImage(image, m_image->picture);

  if (m_placement == Placement::AtOffset) {
    if (!image.isEmpty()) {
      // The image's bounds, just outside its pixels: its transparent parts show nothing.
      painter.setPen(QPen(kImageFrame, 1, Qt::DotLine));
      // With a one-pixel pen drawRect covers one pixel past the right and bottom edges, so growing
      // only the top-left puts all four sides just outside the image.
      painter.drawRect(image.adjusted(-1, -1, 0, 0));
    }
    const QPoint origin = Origin();
    QColor faint = kCrossHair;
    faint.setAlpha(110);
    painter.setPen(QPen(faint, 1, Qt::DashLine));
    painter.drawLine(0, origin.y(), width(), origin.y());
    painter.drawLine(origin.x(), 0, origin.x(), height());
    // The arms scale with the zoom: at zoom 3 they reach 18 canvas pixels from the origin.
    const int arm = kMarkArm * m_zoom;
    painter.setPen(QPen(kCrossHair, 1));
    painter.drawLine(origin.x() - arm, origin.y(), origin.x() + arm, origin.y());
    painter.drawLine(origin.x(), origin.y() - arm, origin.x(), origin.y() + arm);
  }
  if (!m_image && !m_message.isEmpty()) {
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect text = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const int alignment = m_placement == Placement::Alone ? Qt::AlignCenter : Qt::AlignTop | Qt::AlignHCenter;
    painter.drawText(text, alignment | Qt::TextWordWrap, m_message);
  }
}

void ImageCanvas::SetMessage(const QString& text) {
  if (text == m_message) return;
  m_message = text;
  update();
}

void ImageCanvas::SetDraggable(bool draggable) {
  // Alone never drags; switching dragging off drops a drag in progress without DragFinished.
  m_draggable = draggable && m_placement == Placement::AtOffset;
  if (!m_draggable) m_drag.reset();
  UpdateCursor();
}

void ImageCanvas::UpdateCursor() {
  if (!m_draggable || !m_image) {
    unsetCursor();
  } else {
    setCursor(m_drag ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  }
}

void ImageCanvas::mousePressEvent(QMouseEvent* event) {
  if (!m_draggable || !m_image || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // The drag starts from the current offset and counts it as already reported, so a press without
  // movement emits nothing.
  const QPoint offset(m_image->px, m_image->py);
  m_drag = Drag{event->position().toPoint(), offset, offset};
  UpdateCursor();
  event->accept();
}

void ImageCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!m_drag) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  // The pointer's way in image pixels, rounded to whole ones.
  const QPoint moved = event->position().toPoint() - m_drag->pressedAt;
  const auto step = [this](int canvasPixels, int from) {
    // Example: at zoom 4 a move of 10 canvas pixels is 2.5, which lround makes 3, so an offset of
    // 5 becomes 8; the result is clamped to the 16-bit range.
    const int pixels = static_cast<int>(std::lround(static_cast<double>(canvasPixels) / m_zoom));
    return std::clamp(from + pixels, int{INT16_MIN}, int{INT16_MAX});
  };
  const QPoint offset(step(moved.x(), m_drag->offset.x()), step(moved.y(), m_drag->offset.y()));
  event->accept();
  // Moves that round to the offset reported last emit nothing.
  if (offset == m_drag->shown) return;
  m_drag->shown = offset;
  emit OffsetDragged(offset);
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_drag || event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  m_drag.reset();
  // Only after the drag does the area shrink to fit the image where it now is, unless it is held.
  m_extent = m_holdExtent ? m_extent.united(WantedExtent()) : WantedExtent();
  Relayout();
  UpdateCursor();
  event->accept();
  emit DragFinished();
}

}  // namespace orvo::desktop

// One image of a library on a checkerboard: alone at its size, or where the game draws it,
// relative to a cross-hair at the drawing point, magnified. There the image can be dragged to
// another drawing offset.
#pragma once

#include <optional>

#include <QRect>
#include <QString>
#include <QWidget>

#include "desktop/library_model.h"

namespace orvo::desktop {

class ImageCanvas : public QWidget {
  Q_OBJECT

 public:
  enum class Placement {
    Alone,     // the image by itself, at the canvas's zoom
    AtOffset,  // the image with its top-left at the drawing point plus (px, py)
  };

  explicit ImageCanvas(Placement placement, QWidget* parent = nullptr);

  // The image to show; nothing shows an empty checkerboard (with the cross-hair).
  void SetImage(const std::optional<ViewerImage>& image);
  // What the canvas says while it has no image: in the middle (Alone), or above the cross-hair
  // (AtOffset). Empty for nothing.
  void SetMessage(const QString& text);
  QString Message() const { return m_message; }
  // Pixels of the canvas per image pixel, 1 or more.
  void SetZoom(int zoom);
  int Zoom() const { return m_zoom; }
  // While held, the area the canvas spans only grows with each new image, so the drawing point
  // stays where it is from one frame of an animation to the next.
  void HoldExtent(bool hold);
  // Makes the held area take image as well, without showing it: an animation announces all its
  // frames first, so that even the first pass stays in place.
  void Include(const ViewerImage& image);

  // The drawing point (AtOffset) or the image's top-left corner (Alone), in canvas pixels.
  QPoint Origin() const;
  // Where the image's pixels are on the canvas; empty when there is no image.
  QRect ImageRect() const;

  QSize sizeHint() const override;

  // Lets the user drag the image (AtOffset) with the left button, from anywhere on the canvas.
  void SetDraggable(bool draggable);
  bool Draggable() const { return m_draggable; }

 signals:
  // During a drag, each move that gives the image another drawing offset, in whole image
  // pixels within the range of a drawing offset.
  void OffsetDragged(QPoint offset);
  // The drag has ended.
  void DragFinished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The image's rectangle relative to the origin, in image pixels.
  QRect PlacedImage() const;
  QRect WantedExtent() const;
  QSize ContentSize() const;
  void Relayout();
  void UpdateCursor();

  Placement m_placement;
  std::optional<ViewerImage> m_image;
  QString m_message;
  int m_zoom = 1;
  bool m_holdExtent = false;
  // The area around the origin that the canvas spans, in image pixels.
  QRect m_extent;

  bool m_draggable = false;
  struct Drag {
    QPoint pressedAt;  // canvas pixels
    QPoint offset;     // the image's drawing offset when it was picked up
    QPoint shown;      // the offset reported last
  };
  std::optional<Drag> m_drag;
};

}  // namespace orvo::desktop

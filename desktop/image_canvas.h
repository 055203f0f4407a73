// One image of a library on a checkerboard: alone at its size, or where the game draws it,
// relative to a cross-hair at the drawing point, magnified.
#pragma once

#include <optional>

#include <QRect>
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The image's rectangle relative to the origin, in image pixels.
  QRect PlacedImage() const;
  QRect WantedExtent() const;
  QSize ContentSize() const;
  void Relayout();

  Placement m_placement;
  std::optional<ViewerImage> m_image;
  int m_zoom = 1;
  bool m_holdExtent = false;
  // The area around the origin that the canvas spans, in image pixels.
  QRect m_extent;
};

}  // namespace orvo::desktop

// The viewer's details of one image: its index, size, bit count and drawing offset (px and py
// edited in spin boxes), the image at its size beside it magnified where the game draws it, or
// what is wrong with a damaged one. The two pictures share the width through a splitter.
#pragma once

#include <optional>

#include <QGroupBox>
#include <QPoint>
#include <QString>

#include "desktop/image_canvas.h"
#include "desktop/library_model.h"

class QComboBox;
class QLabel;
class QSpinBox;
class QSplitter;

namespace orvo::desktop {

// What the details show of an index: an image, nothing, or the damage met decoding it.
struct ShownImage {
  std::optional<ViewerImage> image;
  QString damage;  // what is wrong with a damaged entry; empty otherwise
};

class ImagePanels : public QGroupBox {
  Q_OBJECT

 public:
  explicit ImagePanels(QWidget* parent = nullptr);

  // Shows index (-1 for none) as shown says. The spin boxes take its drawing offset without
  // reporting it as an edit.
  void Show(int index, const ShownImage& shown);
  // Whether the drawing offset of the image shown is edited: the spin boxes and the drag.
  void SetOffsetEditable(bool editable);
  // Whether the image shown has a drawing offset (it is an image, not nothing or damage).
  bool HasOffset() const { return m_offset.has_value(); }

  // The zoom of the picture at its drawing point, one of the zooms the box offers.
  int Zoom() const;
  void SetZoom(int zoom);
  static constexpr int kZooms[] = {1, 2, 3, 4, 6, 8};
  static constexpr int kDefaultZoom = 2;

  QLabel* IndexLabel;
  QLabel* SizeLabel;
  QLabel* BitCountLabel;
  QSpinBox* PxSpin;
  QSpinBox* PySpin;
  ImageCanvas* ActualSizeView;  // the image at 1:1
  ImageCanvas* OffsetView;      // magnified, placed by its drawing offset
  QComboBox* ZoomBox;
  QSplitter* PictureSplitter;  // between the two pictures

 signals:
  // A new drawing offset typed or stepped in the spin boxes.
  void OffsetEdited(QPoint offset);
  void ZoomChanged(int zoom);

 private:
  void SpinChanged();

  std::optional<QPoint> m_offset;  // of the image shown, when it has one
  bool m_filling = false;          // the spin boxes are being filled, not edited
};

}  // namespace orvo::desktop

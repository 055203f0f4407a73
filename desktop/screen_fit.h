// Windows that fit the screen they open on: the designed size where it fits, smaller where the
// screen's available area is smaller (1024 x 600, or a large scaling factor), and never with
// the title bar out of reach.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace orvo::desktop {

// The client size of a window designed at designed, on an available area with a frame of the
// given margins: designed where it fits, else as much as fits, but never below minimum.
QSize FittedClientSize(QSize designed, QSize minimum, const QRect& available, const QMargins& frame);

// Where a window frame goes that would stand at frame: moved just enough to lie inside
// available. A frame larger than the area keeps its top-left corner, and with it the title
// bar, inside.
QPoint KeepInside(const QRect& frame, const QRect& available);

// The margins of window's frame; a window that has none yet (not shown) is taken to have the
// frame of reference when that is shown, else a usual title bar and border.
QMargins FrameMargins(const QWidget& window, const QWidget* reference = nullptr);

// Shrinks a window that does not fit the available area of its screen to what does (down to its
// minimum size) and moves it just enough to lie inside, with frame its frame's margins.
void KeepOnScreen(QWidget& window, const QMargins& frame);

}  // namespace orvo::desktop

/*
 * Sizes and places a window so that it fits the available area of its screen. FittedClientSize
 * shrinks the designed size to the area less the frame, then raises it back to the minimum, so the
 * minimum wins over the room. KeepInside clamps the frame's top-left corner. FrameMargins measures
 * a real frame or falls back to kUsualFrame. KeepOnScreen resizes first and then moves, so the
 * move uses the new size.
 */
#include "desktop/screen_fit.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orvo::desktop {
namespace {

// The frame a window manager usually gives a window, for a window not shown yet.
constexpr QMargins kUsualFrame(4, 30, 4, 4);

}  // namespace

// On a 1024 x 600 area with frame (4, 30, 4, 4) the room is 1016 x 566. A design of 1200 x 700
// becomes 1016 x 566, and a minimum of 800 x 600 then lifts it to 1016 x 600.
QSize FittedClientSize(QSize designed, QSize minimum, const QRect& available, const QMargins& frame) {
  const QSize room = available.size().shrunkBy(frame);
  return designed.boundedTo(room).expandedTo(minimum);
}

QPoint KeepInside(const QRect& frame, const QRect& available) {
  // Because right() is one less than left + width, the +1 is needed. For an area of width 1024 and
  // a frame 300 wide at x 900, x is min(900, 724) = 724. A frame 1200 wide gets -176, which max
  // lifts to 0.
  const int x = std::max(std::min(frame.left(), available.right() + 1 - frame.width()), available.left());
  const int y = std::max(std::min(frame.top(), available.bottom() + 1 - frame.height()), available.top());
  return {x, y};
}

QMargins FrameMargins(const QWidget& window, const QWidget* reference) {
  // The first of window and reference that is visible gives the margins, taken from the gap
  // between its geometry and its frameGeometry.
  for (const QWidget* shown : {&window, reference}) {
    if (shown == nullptr || !shown->isVisible()) continue;
    const QRect client = shown->geometry();
    const QRect outer = shown->frameGeometry();
    return {client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
            outer.bottom() - client.bottom()};
  }
  return kUsualFrame;
}

void KeepOnScreen(QWidget& window, const QMargins& frame) {
  // With no screen at all the window is left untouched.
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  window.resize(FittedClientSize(window.size(), window.minimumSize(), available, frame));
  window.move(KeepInside(QRect(window.pos(), window.size().grownBy(frame)), available));
}

}  // namespace orvo::desktop

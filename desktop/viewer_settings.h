// What the library viewer remembers from one opening to the next, in the program's settings
// (QSettings, in the platform's usual place): the zoom, the frame rate, the window's size and
// how its parts share the window.
#pragma once

#include <QByteArray>
#include <QSize>

namespace orvo::desktop {

struct ViewerSettings {
  int zoom = 0;         // 0: none remembered
  int fps = 0;          // 0: none remembered
  QSize size;           // invalid: none remembered
  QByteArray columns;   // the grid beside the rest (a splitter's state)
  QByteArray pictures;  // the picture at its size beside the one where the game draws it

  static ViewerSettings Load();
  // Each part alone, as it changes.
  static void StoreZoom(int zoom);
  static void StoreFps(int fps);
  static void StoreLayout(QSize size, const QByteArray& columns, const QByteArray& pictures);
};

}  // namespace orvo::desktop

// The pictures of the desktop program in the README: its windows with sample content.
#pragma once

#include <QString>

namespace orvo::desktop {

// Writes a sample client into a scratch folder, lists it in both tool windows, runs a
// conversion and an export there and saves the main window, both tool windows (with their
// popup menus opened over the list) and the library viewer over one of the sample's libraries
// as PNG files in folder. In the English interface (english) only the conversion window is
// pictured, as conversion-window-en.png. Gives the exit code.
int WriteScreenshots(const QString& folder, bool english = false);

}  // namespace orvo::desktop

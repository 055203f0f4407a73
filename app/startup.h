// Start-up of the desktop program: everything before the message loop, in its order.
#pragma once

#include <memory>
#include <string>

#include "app/main_form.h"
#include "app/settings.h"
#include "convert/window/changelib_form.h"
#include "desktop/library_viewer_form.h"
#include "wdat/window/makewdat_form.h"

namespace orvo::desktop {

struct DesktopSession {
  // The one live settings record; the windows below hold on to it, so it goes last.
  std::unique_ptr<Settings> settings;
  std::unique_ptr<TMainForm> mainForm;
  // Created at start-up and never shown: the buttons always open fresh instances.
  std::unique_ptr<TFormMakeWdat> hiddenMakeWdat;
  std::unique_ptr<TFormChangeLib> hiddenChangeLib;
};

// Loads the JPK password list (creating a missing list file), fills the default palette,
// sets up the application, creates the main window and the two hidden tool windows (which
// sets the target kind to JPK and makes the ChangeLib folder exist). Needs a QApplication.
// A password list that cannot be read or created raises its file error.
DesktopSession StartDesktop();

// Start-up of `orvo-desktop --view LIBRARY`: the password list, the palette and the
// application's settings as above, then a viewer on the library as the program's only window
// (a JPK library asks for its password as the generator does). Creates no tool window. Throws
// when the library does not open.
std::unique_ptr<TFormLibraryViewer> StartLibraryViewer(const std::string& path);

// The application's own settings before any window exists: the password list loaded with the
// built-in password (a missing list file is created), the palette filled, and the window font.
std::unique_ptr<Settings> PrepareApplication();

}  // namespace orvo::desktop

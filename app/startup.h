// Start-up of the desktop program: everything before the message loop, in its order.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/main_form.h"
#include "app/settings.h"
#include "convert/window/changelib_form.h"
#include "desktop/library_viewer_form.h"
#include "wdat/window/makewdat_form.h"

namespace orvo::desktop {

// What start-up does with the password list file: the tools read it and create a missing one;
// the viewer alone only reads it.
enum class PasswordListUse { ReadOrCreate, ReadOnly };

// Where start-up writes when the working folder takes no files. Empty texts take the platform's
// places (the application's configuration folder, the user's documents); tests give folders of
// their own, and whether the working folder takes files.
struct StartPlaces {
  std::optional<bool> workingFolderTakesFiles;
  QString configFolder;
  QString documentsFolder;
};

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
// set the target kind and make the ChangeLib folder exist). Needs a QApplication. A working
// folder that takes no files keeps a new password list in the user's configuration folder and
// the default output folders among the user's documents, and says so once. A password list
// that cannot be read or created raises its file error.
DesktopSession StartDesktop(const StartPlaces& places = {});

// Start-up of `orvo-desktop --view LIBRARY`: the password list (read where there is one, never
// created), the palette and the application's settings as above, then a viewer on the library
// as the program's only window (a JPK library asks for its password as the generator does).
// Creates no tool window and no file. Throws when the library does not open.
std::unique_ptr<TFormLibraryViewer> StartLibraryViewer(const std::string& path);

// The application's own settings before any window exists: the password list loaded with the
// built-in password, the palette filled, and the window font.
std::unique_ptr<Settings> PrepareApplication(PasswordListUse use = PasswordListUse::ReadOrCreate,
                                             const StartPlaces& places = {});

}  // namespace orvo::desktop

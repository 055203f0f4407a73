#include "app/startup.h"

#include <QApplication>

#include "app/viewer_conversion.h"
#include "desktop/widgets.h"
#include "imagelib/dib.h"
#include "imagelib/jpk_password_list.h"

namespace orvo::desktop {

std::unique_ptr<Settings> PrepareApplication() {
  auto settings = std::make_unique<Settings>(StartSettings());
  JpkPasswords& passwords = settings->Export.Passwords;
  passwords.List = LoadJpkPasswordList(passwords.DefaultPassword);
  DefaultPalette();
  // Dialogs and message boxes take the windows' font; closing the main window, the only
  // window shown outside the modal tools, ends the program.
  QApplication::setFont(WindowFont());
  QApplication::setQuitOnLastWindowClosed(true);
  // The viewer converts a library it only reads as the conversion tool does.
  SetLibraryConverter(&ConvertLibraryToWzl);
  return settings;
}

DesktopSession StartDesktop() {
  DesktopSession session;
  session.settings = PrepareApplication();
  Settings& settings = *session.settings;
  session.mainForm = std::make_unique<TMainForm>(settings);
  session.hiddenMakeWdat = std::make_unique<TFormMakeWdat>(settings.Export);
  session.hiddenChangeLib = std::make_unique<TFormChangeLib>(settings.Conversion, settings.Export.Passwords);
  return session;
}

std::unique_ptr<TFormLibraryViewer> StartLibraryViewer(const std::string& path) {
  const std::unique_ptr<Settings> settings = PrepareApplication();
  return MakeLibraryViewer(path, settings->Export.Passwords, &AskMaskedText);
}

}  // namespace orvo::desktop

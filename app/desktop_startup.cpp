#include "app/desktop_startup.h"

#include <QApplication>

#include "app/desktop_widgets.h"
#include "imagelib/dib.h"
#include "imagelib/jpk_password_list.h"

namespace orvo::desktop {
namespace {

void PrepareApplication() {
  LoadJpkPasswordList();
  DefaultPalette();
  // Dialogs and message boxes take the windows' font; closing the main window, the only
  // window shown outside the modal tools, ends the program.
  QApplication::setFont(WindowFont());
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace

DesktopSession StartDesktop() {
  PrepareApplication();
  DesktopSession session;
  session.mainForm = std::make_unique<TMainForm>();
  session.hiddenMakeWdat = std::make_unique<TFormMakeWdat>();
  session.hiddenChangeLib = std::make_unique<TFormChangeLib>();
  return session;
}

std::unique_ptr<TFormLibraryViewer> StartLibraryViewer(const std::string& path) {
  PrepareApplication();
  return MakeLibraryViewer(path, &AskMaskedText);
}

}  // namespace orvo::desktop

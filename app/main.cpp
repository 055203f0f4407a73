// orvo-desktop: the main window with the conversion and the micro-client tools.
// `orvo-desktop --view LIBRARY` shows the library viewer alone; `orvo-desktop --screenshot DIR`
// saves pictures of the windows with sample content instead. `--lang en` or `--lang zh_CN`
// chooses the interface's language over the system's.
#include <exception>
#include <iostream>

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

#include "app/screenshots.h"
#include "app/startup.h"
#include "desktop/error_box.h"
#include "desktop/language.h"
#include "desktop/widgets.h"

namespace {

// An error that ends start-up: on standard error and in a message box.
int StartFailed(const std::exception& error) {
  std::cerr << "orvo-desktop: " << error.what() << '\n';
  QMessageBox::critical(nullptr, QApplication::translate("orvo::desktop::ErrorBox", "Orvo微端工具"),
                        orvo::desktop::ErrorBoxText(QString::fromUtf8(error.what())));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The settings the windows remember (QSettings) go under these names.
  QApplication::setOrganizationName(QStringLiteral("orvo"));
  QApplication::setApplicationName(QStringLiteral("orvo-desktop"));
  QStringList arguments = QApplication::arguments();
  // "--lang en" or an English system gives the English interface; anything else Chinese.
  const QString requested = orvo::desktop::TakeLanguageOption(arguments);
  const orvo::desktop::Language language = orvo::desktop::ChooseLanguage(requested, QLocale::system().uiLanguages());
  orvo::desktop::InstallLanguage(application, language);
  if (arguments.size() == 3 && arguments[1] == QStringLiteral("--screenshot")) {
    try {
      return orvo::desktop::WriteScreenshots(arguments[2], language == orvo::desktop::Language::English);
    } catch (const std::exception& error) {
      std::cerr << "orvo-desktop: " << error.what() << '\n';
      return 1;
    }
  }
  if (arguments.size() == 3 && arguments[1] == QStringLiteral("--view")) {
    std::unique_ptr<orvo::TFormLibraryViewer> viewer;
    try {
      viewer = orvo::desktop::StartLibraryViewer(orvo::desktop::PathBytes(arguments[2]));
    } catch (const std::exception& error) {
      return StartFailed(error);
    }
    viewer->show();
    return QApplication::exec();
  }
  orvo::desktop::DesktopSession session;
  try {
    session = orvo::desktop::StartDesktop();
  } catch (const std::exception& error) {
    // Start-up ends here, as when the password list can be neither read nor created.
    return StartFailed(error);
  }
  session.mainForm->show();
  return QApplication::exec();
}

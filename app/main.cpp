// orvo-desktop: the main window with the conversion and the micro-client tools.
// `orvo-desktop --view LIBRARY` (or the library alone, as a file manager gives it) shows the
// library viewer alone; `--help` and `--version` print and end; `orvo-desktop --screenshot DIR`
// saves pictures of the windows with sample content instead. `--lang en` or `--lang zh_CN`
// chooses the interface's language over the system's.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

#ifdef _WIN32
#include <windows.h>
#endif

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

// A window program on Windows starts without a console: what it prints goes to the console it
// was started from, when standard output leads nowhere else.
void PrintToStartingConsole() {
#ifdef _WIN32
  if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
    static_cast<void>(std::freopen("CONOUT$", "w", stdout));
  }
#endif
}

// What `orvo-desktop --help` prints: the forms of the command, in English as the man page.
constexpr const char* kUsage =
    "Usage: orvo-desktop [--lang en|zh_CN] [LIBRARY]\n"
    "       orvo-desktop [--lang en|zh_CN] --view LIBRARY\n"
    "\n"
    "Without a library: the main window with the conversion tool and the micro-client generator.\n"
    "With a library (a .wil, .wis, .wzl or .jpk file): the library viewer alone.\n"
    "\n"
    "Options:\n"
    "  --lang LANGUAGE  the interface's language, en or zh_CN (default: the system's)\n"
    "  --view LIBRARY   opens LIBRARY in the viewer alone\n"
    "  --help           prints this help and ends\n"
    "  --version        prints the version and ends\n";

}  // namespace

int main(int argc, char** argv) {
  // Before the application, which needs a display.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      PrintToStartingConsole();
      std::cout << kUsage;
      return 0;
    }
    if (argument == "--version") {
      PrintToStartingConsole();
      std::cout << "orvo-desktop " ORVO_VERSION "\n";
      return 0;
    }
  }
#ifdef _WIN32
  // Held while the program runs: the installer and the uninstaller look for it and refuse to
  // replace or remove a running copy.
  CreateMutexW(nullptr, FALSE, L"OrvoDesktopRunning");
#endif
  QApplication application(argc, argv);
  // The settings the windows remember (QSettings) go under these names.
  QApplication::setOrganizationName(QStringLiteral("orvo"));
  QApplication::setApplicationName(QStringLiteral("orvo-desktop"));
  QStringList arguments = QApplication::arguments();
  // "--lang en" or an English system gives the English interface; anything else Chinese.
  const QString requested = orvo::desktop::TakeLanguageOption(arguments);
  const orvo::desktop::Language language = orvo::desktop::ChooseLanguage(requested, QLocale::system().uiLanguages());
  orvo::desktop::InstallLanguage(application, language);
  if (arguments.size() >= 2 && arguments[1].startsWith('-') && arguments[1] != QStringLiteral("--view") &&
      arguments[1] != QStringLiteral("--screenshot")) {
    std::cerr << "orvo-desktop: unknown option " << arguments[1].toStdString() << "\n\n" << kUsage;
    return 2;
  }
  // A file manager or the desktop entry gives the library alone.
  if (arguments.size() == 2) arguments.insert(1, QStringLiteral("--view"));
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

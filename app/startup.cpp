#include "app/startup.h"

#include <iostream>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "app/viewer_conversion.h"
#include "desktop/widgets.h"
#include "imagelib/dib.h"
#include "imagelib/jpk_password_list.h"
#include "platform/file_lookup.h"

namespace orvo::desktop {
namespace {

QString Translated(const char* text) { return QCoreApplication::translate("orvo::desktop::Startup", text); }

// Whether files can be made in the working folder: tried, since permission bits do not tell a
// read-only medium.
bool WorkingFolderTakesFiles() {
  QTemporaryFile probe(QDir::current().filePath(QStringLiteral(".orvo-probe-XXXXXX")));
  return probe.open();
}

// Where the program writes by default when the working folder takes no files: a folder of
// its own among the user's documents.
QString FolderOfOwnDocuments(const StartPlaces& places) {
  QString documents = places.documentsFolder;
  if (documents.isEmpty()) documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath();
  return QDir(documents).filePath(QStringLiteral("Orvo"));
}

QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

// Said on standard error now and in the log of the first tool window shown.
void Note(const QString& line) {
  std::cerr << "orvo-desktop: " << line.toStdString() << '\n';
  ToolWindow::PostNote(line);
}

}  // namespace

std::unique_ptr<Settings> PrepareApplication(PasswordListUse use, const StartPlaces& places) {
  auto settings = std::make_unique<Settings>(StartSettings());
  JpkPasswords& passwords = settings->Export.Passwords;
  std::string listFile = kJpkPasswordListFile;
  if (use == PasswordListUse::ReadOrCreate && !places.workingFolderTakesFiles.value_or(WorkingFolderTakesFiles())) {
    const QString working = Shown(QDir::currentPath());
    // The list of the working folder is read where there is one; a new one goes to the user's
    // configuration folder.
    if (!platform::FindFile(listFile)) {
      const QString folder = places.configFolder.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                                 : places.configFolder;
      QDir().mkpath(folder);
      const QString file = QDir(folder).filePath(QStringLiteral("OrvoJpkList.txt"));
      listFile = PathBytes(file);
      Note(Translated(QT_TRANSLATE_NOOP("orvo::desktop::Startup", "工作目录 %1 不能写入文件，JPK密码列表在 %2"))
               .arg(working, Shown(file)));
    }
    const QString own = FolderOfOwnDocuments(places);
    settings->Conversion.ChangeLibDir = PathBytes(QDir(own).filePath(QStringLiteral("ChangeLib")));
    settings->Export.WClientdatDir = PathBytes(QDir(own).filePath(QStringLiteral("WClientdat")));
    Note(Translated(QT_TRANSLATE_NOOP("orvo::desktop::Startup", "工作目录 %1 不能写入文件，输出目录默认在 %2 中"))
             .arg(working, Shown(own)));
  }
  if (use == PasswordListUse::ReadOrCreate || platform::FindFile(listFile)) {
    passwords.List = LoadJpkPasswordList(passwords.DefaultPassword, listFile);
  } else {
    // The viewer alone writes nothing into the working folder: without a list file it knows the
    // entry a new list would hold.
    passwords.List = {{"OrvoGameUI", passwords.DefaultPassword}};
  }
  DefaultPalette();
  // Dialogs and message boxes take the windows' font; closing the main window, the only
  // window shown outside the modal tools, ends the program.
  QApplication::setFont(WindowFont());
  QApplication::setQuitOnLastWindowClosed(true);
  // The viewer converts a library it only reads as the conversion tool does.
  SetLibraryConverter(&ConvertLibraryToWzl);
  return settings;
}

DesktopSession StartDesktop(const StartPlaces& places) {
  DesktopSession session;
  session.settings = PrepareApplication(PasswordListUse::ReadOrCreate, places);
  Settings& settings = *session.settings;
  session.mainForm = std::make_unique<TMainForm>(settings);
  session.hiddenMakeWdat = std::make_unique<TFormMakeWdat>(settings.Export);
  session.hiddenChangeLib = std::make_unique<TFormChangeLib>(settings.Conversion, settings.Export.Passwords);
  return session;
}

std::unique_ptr<TFormLibraryViewer> StartLibraryViewer(const std::string& path) {
  const std::unique_ptr<Settings> settings = PrepareApplication(PasswordListUse::ReadOnly);
  return MakeLibraryViewer(path, settings->Export.Passwords, &AskMaskedText);
}

}  // namespace orvo::desktop

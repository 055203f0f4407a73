#include <string>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/qtest_registry.h"

int main(int argc, char** argv) {
  // Wine keeps the QT_ variables of the Linux side from Windows programs: the tests take
  // QT_QPA_PLATFORM and QT_QPA_FONTDIR also as ORVO_QT_QPA_PLATFORM and ORVO_QT_QPA_FONTDIR.
  for (const char* name : {"QT_QPA_PLATFORM", "QT_QPA_FONTDIR"}) {
    const QByteArray given = qgetenv(("ORVO_" + std::string(name)).c_str());
    if (!given.isEmpty()) qputenv(name, given);
  }
  QApplication application(argc, argv);
  // What the windows remember goes to a folder of this run, never to the user's settings; the
  // folders QStandardPaths names are the test folders. Settings are kept in files, as on Linux:
  // on Windows the native format is the registry, which no path turns away.
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  const QTemporaryDir settings;
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, settings.path());
  }
  QApplication::setOrganizationName(QStringLiteral("orvo-tests"));
  // ORVO_QTEST_LOG names a folder that takes one log file per test class besides the output,
  // written as the tests run: a run stopped early (a hang ended by the watchdog) still tells
  // what passed and where it stopped.
  const QString logFolder = qEnvironmentVariable("ORVO_QTEST_LOG");
  int failures = 0;
  for (const auto& make : orvo::test::QtTests()) {
    const std::unique_ptr<QObject> test = make();
    // The words left once QApplication has taken its own.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (!logFolder.isEmpty()) {
      const QString name = QString::fromLatin1(test->metaObject()->className()).section(QLatin1Char(':'), -1);
      arguments << QStringLiteral("-o") << logFolder + QLatin1Char('/') + name + QStringLiteral(".txt,txt")
                << QStringLiteral("-o") << QStringLiteral("-,txt");
    }
    failures += QTest::qExec(test.get(), arguments);
  }
  return failures == 0 ? 0 : 1;
}

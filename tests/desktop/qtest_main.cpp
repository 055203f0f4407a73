#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/qtest_registry.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // What the windows remember goes to a folder of this run, never to the user's settings; the
  // folders QStandardPaths names are the test folders.
  QStandardPaths::setTestModeEnabled(true);
  const QTemporaryDir settings;
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, settings.path());
  }
  QApplication::setOrganizationName(QStringLiteral("orvo-tests"));
  int failures = 0;
  for (const auto& make : orvo::test::QtTests()) {
    const std::unique_ptr<QObject> test = make();
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}

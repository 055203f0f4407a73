#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/qtest_registry.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // What the windows remember goes to a folder of the run's own, never to the user's settings.
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  int failures = 0;
  for (const auto& make : orvo::test::QtTests()) {
    const std::unique_ptr<QObject> test = make();
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}

#include <QApplication>
#include <QTest>

#include "desktop/qtest_registry.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int failures = 0;
  for (const auto& make : orvo::test::QtTests()) {
    const std::unique_ptr<QObject> test = make();
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}

// Several QTest classes in one binary: each test file registers its class, and the main
// runs them all.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>

namespace orvo::test {

using QtTestFactory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<QtTestFactory>& QtTests() {
  static std::vector<QtTestFactory> tests;
  return tests;
}

template <typename TestClass>
struct RegisterQtTest {
  RegisterQtTest() {
    QtTests().push_back([] { return std::make_unique<TestClass>(); });
  }
};

}  // namespace orvo::test

#define ORVO_REGISTER_QTEST(TestClass) static const orvo::test::RegisterQtTest<TestClass> registered##TestClass;

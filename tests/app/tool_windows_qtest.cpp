// What both tool windows do alike as a desktop program: commands greyed when they cannot
// apply, the keyboard, what a drop does not take, and what they remember between openings.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include "convert/window/changelib_form.h"
#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "wdat/window/makewdat_form.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::DesktopScratch;
using test::ItemTexts;
using test::LogLines;

QStringList Absolute(const QString& folder, const QStringList& names) {
  QStringList paths;
  for (const QString& name : names) paths << folder + QLatin1Char('/') + name;
  return paths;
}

}  // namespace

class ToolWindowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

  // "conversion" or "generator", listing the given files of the working folder.
  std::unique_ptr<desktop::ToolWindow> Open(const QString& which, const QStringList& names = {}) {
    std::unique_ptr<desktop::ToolWindow> window;
    if (which == QLatin1String("conversion")) {
      auto conversion =
          std::make_unique<TFormChangeLib>(scratch->settings.Conversion, scratch->settings.Export.Passwords);
      conversion->DropFiles(Absolute(scratch->Folder(), names));
      window = std::move(conversion);
    } else {
      auto generator = std::make_unique<TFormMakeWdat>(scratch->settings.Export);
      generator->DropFiles(Absolute(scratch->Folder(), names));
      window = std::move(generator);
    }
    return window;
  }
  static QListWidget& List(QWidget& window) { return *window.findChild<QListWidget*>(QStringLiteral("ListBoxLib")); }
  static QPlainTextEdit& Log(QWidget& window) { return *window.findChild<QPlainTextEdit*>(QStringLiteral("MemoLog")); }
  static QAction& Command(QWidget& window, const char* name) {
    return *window.findChild<QAction*>(QString::fromLatin1(name));
  }

  static void BothWindows() {
    QTest::addColumn<QString>("which");
    QTest::newRow("conversion") << "conversion";
    QTest::newRow("generator") << "generator";
  }

 private slots:
  void init() { scratch = std::make_unique<DesktopScratch>(); }
  void cleanup() { scratch.reset(); }

  void commandsAreGreyedWhenTheyCannotApply_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QList<int>>("selected");
    // 删除选中项, 转换/导出选中项, 全部转换/导出, 清空, 停止.
    QTest::addColumn<QList<bool>>("enabled");
    for (const char* which : {"conversion", "generator"}) {
      QTest::addRow("%s: an empty list", which)
          << which << QStringList{} << QList<int>{} << QList<bool>{false, false, false, false, false};
      QTest::addRow("%s: items, none selected", which)
          << which << QStringList{"a.wzl", "b.wzl"} << QList<int>{} << QList<bool>{false, false, true, true, false};
      QTest::addRow("%s: an item selected", which)
          << which << QStringList{"a.wzl", "b.wzl"} << QList<int>{1} << QList<bool>{true, true, true, true, false};
    }
  }
  void commandsAreGreyedWhenTheyCannotApply() {
    QFETCH(QString, which);
    QFETCH(QStringList, listed);
    QFETCH(QList<int>, selected);
    QFETCH(QList<bool>, enabled);
    const auto window = Open(which, listed);
    for (int row : selected) List(*window).item(row)->setSelected(true);
    QList<bool> found;
    for (const char* name : {"N1", "N2", "N4", "N5", "N8"}) found << Command(*window, name).isEnabled();
    QCOMPARE(found, enabled);

    // Emptying the list greys what needs items again.
    Command(*window, "N5").trigger();
    QVERIFY(!Command(*window, "N4").isEnabled() && !Command(*window, "N1").isEnabled());
  }

  void theDeleteKeyRemovesTheSelectedItems_data() { BothWindows(); }
  void theDeleteKeyRemovesTheSelectedItems() {
    QFETCH(QString, which);
    const auto window = Open(which, {"a.wzl", "b.wzl", "c.wzl"});
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QListWidget& list = List(*window);
    list.setFocus();
    test::SelectRows(list, {0, 2});
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(ItemTexts(list), Absolute(scratch->Folder(), {"b.wzl"}));
    // With nothing selected the key does nothing.
    list.clearSelection();
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(list.count(), 1);
  }

  void aDropSaysWhatItDoesNotTake_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("reason");
    QTest::newRow("conversion: a map") << "conversion"
                                       << "0.map"
                                       << "不是可以转换的资源库（WIL、WIS、WZL、JPK）";
    QTest::newRow("conversion: an index file") << "conversion"
                                               << "Hum.WIX"
                                               << "是索引文件，请添加它所属的资源库";
    QTest::newRow("conversion: a folder") << "conversion"
                                          << "Folder"
                                          << "是文件夹，不是资源库";
    QTest::newRow("conversion: one listed already") << "conversion"
                                                    << "A.WZL"
                                                    << "已在列表中";
    QTest::newRow("generator: a WIL library") << "generator"
                                              << "Objects.WIL"
                                              << "WIL、WIS资源库不能直接导出，请先转换为WZL";
    QTest::newRow("generator: an index file") << "generator"
                                              << "hum.wzx"
                                              << "是索引文件，请添加它所属的资源库";
    QTest::newRow("generator: a text") << "generator"
                                       << "readme.txt"
                                       << "不是可以导出的资源（WZL、JPK、地图、声音）";
    QTest::newRow("generator: a folder") << "generator"
                                         << "Folder"
                                         << "是文件夹：客户端目录请用“选择资源目录”";
    QTest::newRow("generator: one listed already") << "generator"
                                                   << "A.WZL"
                                                   << "已在列表中";
  }
  void aDropSaysWhatItDoesNotTake() {
    QFETCH(QString, which);
    QFETCH(QString, dropped);
    QFETCH(QString, reason);
    fs::create_directories("Folder");
    const auto window = Open(which, {"a.wzl"});
    const QString path = scratch->Folder() + QLatin1Char('/') + dropped;
    QVERIFY(test::DropFilesOn(window.get(), {path, scratch->Folder() + "/b.wzl"}));
    // The file taken after it goes in; the one not taken is named with the reason.
    QCOMPARE(ItemTexts(List(*window)), Absolute(scratch->Folder(), {"a.wzl", "b.wzl"}));
    QCOMPARE(LogLines(Log(*window)), QStringList{"未添加 " + path + "：" + reason});
  }
};

ORVO_REGISTER_QTEST(ToolWindowsTest)

}  // namespace orvo

#include "tool_windows_qtest.moc"

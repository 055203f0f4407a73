// What both tool windows do alike as a desktop program: commands greyed when they cannot
// apply, the keyboard, what a drop does not take, and what they remember between openings.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "app/main_form.h"
#include "app/startup.h"
#include "convert/window/changelib_form.h"
#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "desktop/screen_fit.h"
#include "platform/path_text.h"
#include "wdat/window/makewdat_form.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::DesktopScratch;
using test::ItemTexts;
using test::LogLines;

// Names below folder as the lists show them, with the platform's separator.
QStringList Absolute(const QString& folder, const QStringList& names) {
  // Joins each name to folder with '/' and then converts the whole path, so on Windows "C:/s" and
  // "a.wzl" give C:\s\a.wzl.
  QStringList paths;
  for (const QString& name : names) paths << QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
  return paths;
}

// A path below the working folder as the windows show it: in full, with the platform's separator.
QString Shown(const std::string& relative) {
  // Joins relative to the current path and converts it with PlatformPathText, the form that the
  // settings and the path boxes hold.
  return QString::fromStdString(platform::PlatformPathText((fs::current_path() / relative).string()));
}

}  // namespace

// Most slots build the windows directly through Open rather than through the main window; only the
// placement and key slots go through TMainForm.
class ToolWindowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

  // "conversion" or "generator", listing the given files of the working folder.
  std::unique_ptr<desktop::ToolWindow> Open(const QString& which, const QStringList& names = {}) {
    // Any name other than "conversion" opens the generator. Both windows are built on parts of
    // scratch->settings, so whatever one writes back there is seen by the next Open. The names are
    // dropped as absolute paths below the scratch folder.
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
  // These helpers find children by object name and dereference the result, so each one expects the
  // named child to exist.
  static QListWidget& List(QWidget& window) { return *window.findChild<QListWidget*>(QStringLiteral("ListBoxLib")); }
  static QPlainTextEdit& Log(QWidget& window) { return *window.findChild<QPlainTextEdit*>(QStringLiteral("MemoLog")); }
  static QAction& Command(QWidget& window, const char* name) {
    return *window.findChild<QAction*>(QString::fromLatin1(name));
  }
  static desktop::OutputFolderRow& OutputRow(QWidget& window) {
    return *window.findChild<desktop::OutputFolderRow*>(QStringLiteral("OutputFolderRow"));
  }
  // Runs which's whole list: a conversion to WZL or an export.
  static void RunAll(QWidget& window) { Command(window, "N4").trigger(); }

  // Shared by the data functions whose rows differ only in which window is opened.
  static void BothWindows() {
    QTest::addColumn<QString>("which");
    QTest::newRow("conversion") << "conversion";
    QTest::newRow("generator") << "generator";
  }

 private slots:
  // A fresh scratch for every slot, so settings remembered by one slot never reach the next.
  void init() { scratch = std::make_unique<DesktopScratch>(); }
  void cleanup() { scratch.reset(); }

  // Rows check the five commands in the order the test reads them. With no items all five are
  // grey, with items the whole-list ones wake, and a selection wakes the rest. Stop stays grey in
  // every row because no run is going.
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
    // Rows are selected before the commands are read, so enablement is expected to follow the
    // selection as it changes.
    for (int row : selected) List(*window).item(row)->setSelected(true);
    QList<bool> found;
    for (const char* name : {"N1", "N2", "N4", "N5", "N8"}) found << Command(*window, name).isEnabled();
    QCOMPARE(found, enabled);

    // Emptying the list greys what needs items again.
    Command(*window, "N5").trigger();
    QVERIFY(!Command(*window, "N4").isEnabled() && !Command(*window, "N1").isEnabled());
  }

  void theDeleteKeyRemovesTheSelectedItems_data() { BothWindows(); }
  // The window is shown and made active so the key press travels the real focus path to the list.
  void theDeleteKeyRemovesTheSelectedItems() {
    QFETCH(QString, which);
    const auto window = Open(which, {"a.wzl", "b.wzl", "c.wzl"});
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QListWidget& list = List(*window);
    list.setFocus();
    test::SelectRows(list, {0, 2});
    // Rows 0 and 2 are selected, so only b.wzl remains.
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(ItemTexts(list), Absolute(scratch->Folder(), {"b.wzl"}));
    // With nothing selected the key does nothing.
    list.clearSelection();
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(list.count(), 1);
  }

  // Each row drops one name and gives the reason the log must state. "A.WZL" counts as listed
  // beside a.wzl, so the duplicate check is expected to ignore letter case.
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
    // Made in every row, though only the folder rows drop it.
    fs::create_directories("Folder");
    const auto window = Open(which, {"a.wzl"});
    const QString path = scratch->Folder() + QLatin1Char('/') + dropped;
    // The refused item is dropped first and b.wzl after it, so a refusal must not stop the rest of
    // the drop.
    QVERIFY(test::DropFilesOn(window.get(), {path, scratch->Folder() + "/b.wzl"}));
    // The file taken after it goes in; the one not taken is named with the reason.
    QCOMPARE(ItemTexts(List(*window)), Absolute(scratch->Folder(), {"a.wzl", "b.wzl"}));
    // The log names the refused path with native separators, then the full-width colon and the
    // reason.
    QCOMPARE(LogLines(Log(*window)), QStringList{"未添加 " + QDir::toNativeSeparators(path) + "：" + reason});
  }

  void escapeClosesAnIdleWindow_data() { BothWindows(); }
  void escapeClosesAnIdleWindow() {
    QFETCH(QString, which);
    // Three images give the run something to work on while Escape is pressed.
    test::MakeWzl("a.wzl", 3);
    const auto window = Open(which, {"a.wzl"});
    // Any question asked on closing is answered no, without a dialog.
    window->closeQuestion = [](QWidget*, const QString&) { return false; };
    window->show();
    // During a run Escape does nothing: the run and the window go on.
    bool openDuring = false;
    // Queued calls run only when events are processed, so this one runs inside RunAll while the
    // run is going. openDuring records that Escape left the window open.
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
          QTest::keyClick(&List(*window), Qt::Key_Escape);
          openDuring = window->isVisible();
        },
        Qt::QueuedConnection);
    RunAll(*window);
    QVERIFY(openDuring);
    QVERIFY(window->isVisible());
    // Once the window is idle, the same key closes it.
    QTest::keyClick(&List(*window), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
  }

  // Rows give each window's default output folder and a file its run writes below the output
  // folder.
  void theOutputFolderIsShownChangedAndOpened_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("defaultFolder");
    QTest::addColumn<QString>("written");
    QTest::newRow("conversion") << "conversion"
                                << "ChangeLib"
                                << "a.jpk";
    QTest::newRow("generator") << "generator"
                               << "WClientdat"
                               << "data/a.wzl/header.dat";
  }
  void theOutputFolderIsShownChangedAndOpened() {
    QFETCH(QString, which);
    QFETCH(QString, defaultFolder);
    QFETCH(QString, written);
    test::MakeWzl("a.wzl", 2);
    auto window = Open(which, {"a.wzl"});
    desktop::OutputFolderRow& row = OutputRow(*window);
    // The default folder below the working folder, named in full.
    QCOMPARE(row.PathBox->text(), Shown(defaultFolder.toStdString()));

    // "更改…" takes the chosen folder; the run writes there and the log names it in full.
    QStringList asked;
    // The chooser is replaced and returns the folder with a trailing '/'; the box is expected to
    // show it without one.
    row.folderBrowser = [&](QWidget*, const QString& title) {
      asked << title;
      return QDir::currentPath() + "/Out/Here/";
    };
    row.ChangeButton->click();
    QCOMPARE(asked, QStringList{"请选择输出目录"});
    QCOMPARE(row.PathBox->text(), Shown("Out/Here"));
    RunAll(*window);
    // On failure the log is printed, since it names what the run wrote and where.
    QVERIFY2(fs::exists("Out/Here/" + written.toStdString()), qPrintable(LogLines(Log(*window)).join('\n')));
    // Once another folder is chosen, nothing goes to the default one.
    QVERIFY(!fs::exists(defaultFolder.toStdString() + "/" + written.toStdString()));
    if (which == "conversion") {
      // The conversion's first line names the source, then two spaces, then the destination in
      // full.
      QCOMPARE(
          LogLines(Log(*window)).first(),
          "正在转换资源 " + QDir::toNativeSeparators(scratch->Folder() + "/a.wzl") + "  " + Shown("Out/Here/a.jpk"));
    }

    // A cancelled chooser changes nothing.
    row.folderBrowser = [](QWidget*, const QString&) { return QString(); };
    row.ChangeButton->click();
    QCOMPARE(row.PathBox->text(), Shown("Out/Here"));

    // "打开输出目录" shows the folder in the file manager, made first when it is missing.
    fs::remove_all("Out");
    QList<QUrl> opened;
    // Stands in for the file manager: it records the URL, and returning true reports that the
    // folder opened.
    row.openFolder = [&](const QUrl& url) {
      opened << url;
      return true;
    };
    row.OpenButton->click();
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(Shown("Out/Here"))});
    // The button made the removed folder again before opening it.
    QVERIFY(fs::is_directory("Out/Here"));
    QVERIFY(scratch->errors.isEmpty());

    // The chosen folder outlives the window.
    window = Open(which);
    QCOMPARE(OutputRow(*window).PathBox->text(), Shown("Out/Here"));
  }

  void theOutputFolderStaysDuringARun_data() { BothWindows(); }
  // changeableDuring starts true, so a queued call that never ran during the run would fail the
  // check. Afterwards the button must be enabled again.
  void theOutputFolderStaysDuringARun() {
    QFETCH(QString, which);
    test::MakeWzl("a.wzl", 2);
    const auto window = Open(which, {"a.wzl"});
    bool changeableDuring = true;
    QMetaObject::invokeMethod(
        window.get(), [&] { changeableDuring = OutputRow(*window).ChangeButton->isEnabled(); }, Qt::QueuedConnection);
    RunAll(*window);
    QVERIFY(!changeableDuring);
    QVERIFY(OutputRow(*window).ChangeButton->isEnabled());
  }

  void aClosedWindowIsRememberedAtTheNextOpening_data() { BothWindows(); }
  void aClosedWindowIsRememberedAtTheNextOpening() {
    QFETCH(QString, which);
    // Listed as b then a; the next opening must keep that order rather than sort it.
    auto window = Open(which, {"b.wzl", "a.wzl"});
    // Only the conversion window has a target kind to remember.
    if (which == "conversion") Command(*window, "WZL1").trigger();
    window->show();
    // Showing and then closing is what makes this list and target kind be kept for later openings.
    window->close();
    // A window destroyed without being closed (the hidden ones of start-up) remembers nothing.
    Open(which, {"c.wzl"});

    window = Open(which);
    QCOMPARE(ItemTexts(List(*window)), Absolute(scratch->Folder(), {"b.wzl", "a.wzl"}));
    if (which == "conversion") {
      QCOMPARE(window->windowTitle(), QStringLiteral("资源格式转换 [WZL]"));
      // The chosen target is written back into the shared settings, not only into the window.
      QCOMPARE(scratch->settings.Conversion.TargetKind, kTargetWzl);
      QVERIFY(Command(*window, "WZL1").isChecked() && !Command(*window, "JPK1").isChecked());
    }
  }

  void aToolWindowOpensWhereItWasClosed() {
    TMainForm mainForm(scratch->settings);
    QList<QRect> opened;
    // Each opening is recorded with its geometry, then the window is moved, resized and closed as
    // a user might. The second opening must start where the first was left.
    mainForm.showToolWindow = [&](desktop::ToolWindow& tool) {
      opened << QRect(tool.pos(), tool.size());
      tool.show();
      tool.move(40, 60);
      tool.resize(640, 480);
      tool.close();
    };
    mainForm.Button5->click();
    mainForm.Button5->click();
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[1], QRect(40, 60, 640, 480));
  }

  // Rows give a designed client size, the available area, and the size FittedClientSize should
  // pick with a 560 x 400 minimum and a 4, 30, 4, 4 frame. With a panel at 1024 x 600 the height
  // is 572 - 30 - 4 = 538, while 939 fits in 1024 - 8 = 1016. At 500 x 300 the room is 492 x 266,
  // so the minimum wins.
  void windowsFitTheScreen_data() {
    QTest::addColumn<QSize>("designed");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("fitted");
    const QMargins frame(4, 30, 4, 4);
    Q_UNUSED(frame);
    QTest::newRow("the generator at 1366 x 768") << QSize(939, 589) << QRect(0, 0, 1366, 740) << QSize(939, 589);
    QTest::newRow("the generator at 1024 x 600 with a panel")
        << QSize(939, 589) << QRect(0, 28, 1024, 572) << QSize(939, 538);
    QTest::newRow("the conversion window at 1024 x 600")
        << QSize(900, 544) << QRect(0, 0, 1024, 600) << QSize(900, 544);
    QTest::newRow("200 % on 2560 x 1440 leaves 1280 x 720")
        << QSize(939, 589) << QRect(0, 0, 1280, 690) << QSize(939, 589);
    QTest::newRow("never below the minimum") << QSize(939, 589) << QRect(0, 0, 500, 300) << QSize(560, 400);
  }
  void windowsFitTheScreen() {
    QFETCH(QSize, designed);
    QFETCH(QRect, available);
    QFETCH(QSize, fitted);
    QCOMPARE(desktop::FittedClientSize(designed, QSize(560, 400), available, QMargins(4, 30, 4, 4)), fitted);
  }

  void aSmallerWindowKeepsEveryControlInReach_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QSize>("size");
    QTest::newRow("conversion at 1024 x 600") << "conversion" << QSize(900, 538);
    QTest::newRow("generator at 1024 x 600") << "generator" << QSize(939, 538);
    QTest::newRow("conversion at its minimum") << "conversion" << QSize(560, 400);
    QTest::newRow("generator at its minimum") << "generator" << QSize(560, 400);
  }
  // Each named control, mapped into window coordinates, must lie inside the client area and be at
  // least 17 high, the progress bars' designed height.
  void aSmallerWindowKeepsEveryControlInReach() {
    QFETCH(QString, which);
    QFETCH(QSize, size);
    const auto window = Open(which);
    window->resize(size);
    window->show();
    const QRect client = window->rect();
    for (const char* name : {"ListBoxLib", "OutputFolderRow", "MemoLog", "ProgressBar1", "ProgressBar2"}) {
      const auto* control = window->findChild<QWidget*>(QString::fromLatin1(name));
      const QRect place(control->mapTo(window.get(), QPoint(0, 0)), control->size());
      QVERIFY2(client.contains(place), name);
      QVERIFY2(place.height() >= 17, name);
    }
    // geometry().bottom() is the last row, y + height - 1. At 538 high the lower bar must
    // therefore end on row 537, flush with the bottom.
    QCOMPARE(window->findChild<QProgressBar*>(QStringLiteral("ProgressBar2"))->geometry().bottom(), size.height() - 1);
    // The output folder's buttons keep their whole text.
    for (const QPushButton* button : OutputRow(*window).findChildren<QPushButton*>()) {
      // A button narrower than its size hint would cut off its text.
      QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    }
  }

  void toolWindowsOpenInsideASmallScreen_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("conversion") << "Button4";
    QTest::newRow("generator") << "Button5";
  }
  void toolWindowsOpenInsideASmallScreen() {
    QFETCH(QString, button);
    TMainForm mainForm(scratch->settings);
    // The offscreen screen is 800 x 800: narrower than either tool window.
    const QRect available = mainForm.screen()->availableGeometry();
    QRect opened;
    // Records the geometry at the moment the window would be shown, without showing it.
    mainForm.showToolWindow = [&](desktop::ToolWindow& tool) { opened = QRect(tool.pos(), tool.size()); };
    mainForm.findChild<QPushButton*>(button)->click();
    QVERIFY2(
        available.contains(opened),
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(opened.x()).arg(opened.y()).arg(opened.width()).arg(opened.height())));
  }

  // An empty focused value presses Return at the first focus, Button5, which opens the generator.
  // "Tab" moves to Button4 first, which opens the conversion window.
  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("window");
    QTest::newRow("the first focus") << ""
                                     << "FormMakeWdat";
    QTest::newRow("after Tab") << "Tab"
                               << "FormChangeLib";
  }
  void enterPressesTheFocusedButton() {
    QFETCH(QString, focused);
    QFETCH(QString, window);
    TMainForm mainForm(scratch->settings);
    QString opened;
    mainForm.showToolWindow = [&](desktop::ToolWindow& tool) { opened = tool.objectName(); };
    mainForm.show();
    QApplication::setActiveWindow(&mainForm);
    QVERIFY(QTest::qWaitForWindowActive(&mainForm));
    if (focused == "Tab") QTest::keyClick(&mainForm, Qt::Key_Tab);
    QTest::keyClick(mainForm.focusWidget(), Qt::Key_Return);
    // QTRY_COMPARE processes events and retries until the name matches or its timeout runs out.
    QTRY_COMPARE(opened, window);
  }

  // With a working folder that takes no files, the list goes to the config folder and both outputs
  // go below documents/Orvo; none of them is made in the working folder.
  void aReadOnlyWorkingFolderWritesElsewhereAndSaysSo() {
    desktop::StartPlaces places;
    places.workingFolderTakesFiles = false;
    places.configFolder = QDir::currentPath() + "/config";
    places.documentsFolder = QDir::currentPath() + "/documents";
    const desktop::DesktopSession session = desktop::StartDesktop(places);
    QVERIFY(!fs::exists("OrvoJpkList.txt"));
    QVERIFY(fs::exists("config/OrvoJpkList.txt"));
    QVERIFY(!fs::exists("ChangeLib"));
    QCOMPARE(session.settings->Conversion.ChangeLibDir, Shown("documents/Orvo/ChangeLib").toStdString());
    QCOMPARE(session.settings->Export.WClientdatDir, Shown("documents/Orvo/WClientdat").toStdString());

    // The first tool window shown says where the program writes; the next one does not again.
    TFormMakeWdat first(session.settings->Export);
    first.show();
    const QStringList said = LogLines(*first.MemoLog);
    QCOMPARE(said.size(), 2);
    QVERIFY(said[0].contains(Shown("config/OrvoJpkList.txt")));
    QVERIFY(said[1].contains(Shown("documents/Orvo")));
    TFormChangeLib second(session.settings->Conversion, session.settings->Export.Passwords);
    second.show();
    QVERIFY(second.MemoLog->toPlainText().isEmpty());
  }

  // With a writable working folder the list stays there, the config folder is never made, and no
  // note waits to be taken.
  void aWritableWorkingFolderKeepsTheListThere() {
    desktop::StartPlaces places;
    places.workingFolderTakesFiles = true;
    places.configFolder = QDir::currentPath() + "/config";
    const desktop::DesktopSession session = desktop::StartDesktop(places);
    QVERIFY(fs::exists("OrvoJpkList.txt"));
    QVERIFY(!fs::exists("config"));
    QVERIFY(desktop::ToolWindow::TakeNotes().isEmpty());
  }
};

ORVO_REGISTER_QTEST(ToolWindowsTest)

}  // namespace orvo

#include "tool_windows_qtest.moc"

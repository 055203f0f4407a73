/*
 * Drives the main window under Qt Test: what StartDesktop makes in an empty working folder, the
 * KeepInside placement rule, the two buttons that open tool windows, and tool-window modality.
 * Most slots replace mainForm.showToolWindow with a lambda that receives the tool window, so its
 * place and contents are checked without showing it. Once the click returns, that window is
 * expected to be gone.
 */
#include "app/main_form.h"

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/startup.h"
#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "platform/path_text.h"

namespace orvo {

namespace fs = std::filesystem;
using test::DesktopScratch;

class MainFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

 private slots:
  // Qt Test calls init before and cleanup after every test function, so settings and files never
  // carry from one slot to the next.
  void init() { scratch = std::make_unique<DesktopScratch>(); }
  void cleanup() { scratch.reset(); }

  void startUpInAnEmptyFolder() {
    QVERIFY(fs::is_empty("."));
    const desktop::DesktopSession session = desktop::StartDesktop();
    const Settings& settings = *session.settings;
    const std::string& password = settings.Export.Passwords.DefaultPassword;
    QVERIFY(fs::is_directory("ChangeLib"));
    // Read as raw bytes so the header line and the CRLF line ends are compared exactly; the one
    // row pairs the name with the default password.
    const std::vector<uint8_t> list = test::ReadFile("OrvoJpkList.txt");
    QCOMPARE(std::string(list.begin(), list.end()), ";OrvoJPK,PassWord\r\nOrvoGameUI," + password + "\r\n");
    // Looked up as "orvogameUI" while the file holds "OrvoGameUI", so the lookup is expected to
    // ignore letter case.
    QCOMPARE(LookupJpkPassword(settings.Export.Passwords.List, "orvogameUI"), password);
    QCOMPARE(password, DefaultJpkPasswordFromEnvironment());
    QCOMPARE(settings.Conversion.CurrentJpkPassword, password);
    QCOMPARE(settings.Conversion.TargetKind, kTargetJpk);
    // The default output folders, named in full below the working folder.
    const auto below = [](const char* name) {
      // The current path joined with name, in the platform's text form, which is how settings hold
      // the folders.
      return platform::PlatformPathText((fs::current_path() / name).string());
    };
    QCOMPARE(settings.Conversion.ChangeLibDir, below("ChangeLib"));
    QCOMPARE(settings.Export.WClientdatDir, below("WClientdat"));
    // The generator makes its output folder at its first export, not at creation.
    QVERIFY(!fs::exists("WClientdat"));

    QVERIFY(!session.hiddenChangeLib->isVisible() && !session.hiddenMakeWdat->isVisible());
    const TMainForm& mainForm = *session.mainForm;
    QCOMPARE(mainForm.windowTitle(), QStringLiteral("Orvo微端工具"));
    QCOMPARE(mainForm.pos(), QPoint(0, 0));
    QCOMPARE(mainForm.Button4->text(), QStringLiteral("WIL,WIS格式转换"));
    QCOMPARE(mainForm.Button5->text(), QStringLiteral("微端资源生成"));
    // Tab goes left to right: Button5, standing to the left, has the focus first.
    QCOMPARE(mainForm.focusWidget(), mainForm.Button5);
    // Button4 follows Button5 in the focus chain, so Tab moves rightward from the first focus.
    QCOMPARE(mainForm.Button5->nextInFocusChain(), mainForm.Button4);
  }

  // Each row gives a frame, the area it must stay in, and the top-left KeepInside should return.
  // At the right edge 1500 + 900 = 2400 passes 1920, so x becomes 1920 - 900 = 1020. At the bottom
  // 900 + 589 = 1489 passes 1080, so y becomes 1080 - 589 = 491.
  void aFrameIsKeptInsideTheAvailableArea_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    const QRect screen(0, 0, 1920, 1080);
    QTest::newRow("inside stays") << QRect(100, 190, 900, 544) << screen << QPoint(100, 190);
    QTest::newRow("above the top edge comes down") << QRect(0, -10, 900, 544) << screen << QPoint(0, 0);
    QTest::newRow("past the right edge moves left") << QRect(1500, 290, 900, 544) << screen << QPoint(1020, 290);
    QTest::newRow("past the bottom edge moves up") << QRect(100, 900, 939, 589) << screen << QPoint(100, 491);
    QTest::newRow("below a panel at the top") << QRect(0, 20, 900, 544) << QRect(0, 30, 1920, 1050) << QPoint(0, 30);
    // Wider and taller than 800 x 500, the frame is pinned at the area's top-left, keeping its
    // title bar inside.
    QTest::newRow("larger than the area keeps its title bar inside")
        << QRect(300, 200, 900, 544) << QRect(0, 0, 800, 500) << QPoint(0, 0);
    QTest::newRow("a second screen to the right")
        << QRect(1910, 100, 900, 544) << QRect(1920, 0, 1280, 1024) << QPoint(1920, 100);
  }
  void aFrameIsKeptInsideTheAvailableArea() {
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(KeepInside(frame, available), placed);
  }

  // Rows name the button to click, the tool window it opens, where the main window stands and
  // where the tool window is expected to open.
  void buttonsOpenAFreshPlacedToolWindow_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QPoint>("mainAt");
    QTest::addColumn<QPoint>("toolAt");
    // The offscreen screen is 800 x 800, narrower than either tool window.
    QTest::newRow("conversion") << "Button4"
                                << "FormChangeLib" << QPoint(0, 30) << QPoint(0, 20);
    QTest::newRow("generator") << "Button5"
                               << "FormMakeWdat" << QPoint(0, 8) << QPoint(0, 0);
    QTest::newRow("at the top of the screen") << "Button4"
                                              << "FormChangeLib" << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("to the right on a small screen") << "Button4"
                                                    << "FormChangeLib" << QPoint(300, 200) << QPoint(0, 190);
    // The generator is 589 high and 800 - 589 = 211, so when opened from low on the screen its
    // bottom edge meets the screen's bottom.
    QTest::newRow("low on a small screen") << "Button5"
                                           << "FormMakeWdat" << QPoint(0, 500) << QPoint(0, 211);
  }
  void buttonsOpenAFreshPlacedToolWindow() {
    QFETCH(QString, button);
    QFETCH(QString, window);
    QFETCH(QPoint, mainAt);
    QFETCH(QPoint, toolAt);
    TMainForm mainForm(scratch->settings);
    QCOMPARE(mainForm.screen()->availableGeometry(), QRect(0, 0, 800, 800));
    mainForm.move(mainAt);
    QPointer<desktop::ToolWindow> shown;
    QPoint shownAt;
    // Stands in for showing: the window is recorded with its position at the moment it would be
    // shown.
    mainForm.showToolWindow = [&](desktop::ToolWindow& tool) {
      shown = &tool;
      shownAt = tool.pos();
    };
    mainForm.findChild<QPushButton*>(button)->click();
    QCOMPARE(shownAt, toolAt);
    // Destroyed once it has closed.
    QVERIFY(shown.isNull());
    QCOMPARE(mainForm.findChildren<desktop::ToolWindow*>().size(), 0);
  }

  // Opens the conversion window twice. The first opening lists a file, picks WZL and sets the
  // password "second"; the second opening must again start empty and on JPK, keeping that
  // password.
  void theConversionToolOpensFreshTwiceAndKeepsThePassword() {
    TMainForm mainForm(scratch->settings);
    int openings = 0;
    mainForm.showToolWindow = [&](desktop::ToolWindow& tool) {
      auto& window = static_cast<TFormChangeLib&>(tool);
      QCOMPARE(window.objectName(), QStringLiteral("FormChangeLib"));
      QCOMPARE(window.ListBoxLib->count(), 0);
      QVERIFY(window.MemoLog->toPlainText().isEmpty());
      QCOMPARE(window.windowTitle(), QStringLiteral("资源格式转换 [JPK]"));
      QCOMPARE(scratch->settings.Conversion.TargetKind, kTargetJpk);
      if (++openings == 2) {
        QCOMPARE(scratch->settings.Conversion.CurrentJpkPassword, std::string("second"));
        return;
      }
      window.AddPath("a.wzl");
      window.WZL1->trigger();
      // Replaced before JPK2 fires, so the prompt returns "second" without a dialog.
      window.passwordPrompt = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("second"));
      };
      window.JPK2->trigger();
    };
    mainForm.Button4->click();
    mainForm.Button4->click();
    QCOMPARE(openings, 2);
  }

  // The real showToolWindow runs here. A queued call runs only once an event loop spins, which
  // happens inside click() while the tool window is modal. The call records that window's name and
  // closes it, which lets the click return.
  void aToolWindowIsModalUntilItCloses() {
    TMainForm mainForm(scratch->settings);
    mainForm.show();
    QString modalName;
    QMetaObject::invokeMethod(
        &mainForm,
        [&] {
          QWidget* modal = QApplication::activeModalWidget();
          modalName = modal != nullptr ? modal->objectName() : QString();
          if (modal != nullptr) modal->close();
        },
        Qt::QueuedConnection);
    mainForm.Button5->click();
    QCOMPARE(modalName, QStringLiteral("FormMakeWdat"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(mainForm.findChildren<desktop::ToolWindow*>().size(), 0);
  }
};

ORVO_REGISTER_QTEST(MainFormTest)

}  // namespace orvo

#include "main_form_qtest.moc"

// The fixed layout, frame, font and popup menus of the three windows.
#include <QAction>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/main_form.h"
#include "convert/window/changelib_form.h"
#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "wdat/window/makewdat_form.h"

namespace orvo {

using test::DesktopScratch;

// Builds all three windows in init, and each slot looks one up by object name.
class WindowLayoutTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;
  // Owns the windows in this order: main, conversion, generator.
  std::vector<std::unique_ptr<QWidget>> windows;

  // A linear search by object name that returns nullptr when none matches.
  QWidget* Window(const QString& name) {
    for (const auto& window : windows) {
      if (window->objectName() == name) return window.get();
    }
    return nullptr;
  }

 private slots:
  // Fresh windows on fresh settings for every slot.
  void init() {
    scratch = std::make_unique<DesktopScratch>();
    windows.push_back(std::make_unique<TMainForm>(scratch->settings));
    windows.push_back(
        std::make_unique<TFormChangeLib>(scratch->settings.Conversion, scratch->settings.Export.Passwords));
    windows.push_back(std::make_unique<TFormMakeWdat>(scratch->settings.Export));
  }
  void cleanup() {
    // Windows are cleared before the scratch is reset, so none outlives the settings it was built
    // with.
    windows.clear();
    scratch.reset();
  }

  // Rows give the designed client size, the minimum and the title; a window whose minimum equals
  // its size is fixed.
  void framesOpenAtTheirDesignedSize_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QString>("title");
    // The main window is fixed; a tool window may be made larger, or smaller down to its minimum.
    QTest::newRow("main window") << "MainForm" << QSize(275, 64) << QSize(275, 64) << "Orvo微端工具";
    QTest::newRow("conversion window") << "FormChangeLib" << QSize(900, 544) << QSize(560, 400) << "资源格式转换 [JPK]";
    QTest::newRow("generator window") << "FormMakeWdat" << QSize(939, 589) << QSize(560, 400) << "生成微端资源";
  }
  void framesOpenAtTheirDesignedSize() {
    QFETCH(QString, window);
    QFETCH(QSize, client);
    QFETCH(QSize, minimum);
    QFETCH(QString, title);
    QWidget* form = Window(window);
    QVERIFY(form != nullptr);
    QCOMPARE(form->size(), client);
    QCOMPARE(form->minimumSize(), minimum);
    const bool fixed = minimum == client;
    // A fixed window also has its maximum pinned to that size and no maximize button. A tool
    // window has the button and no such maximum.
    QCOMPARE(form->maximumSize() == client, fixed);
    QCOMPARE(form->windowTitle(), title);
    const Qt::WindowFlags flags = form->windowFlags();
    // All three windows must have a system menu, a minimize button and a close button.
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(flags.testFlag(Qt::WindowMaximizeButtonHint), !fixed);
    // Only the first family in the list is checked, along with a 12-pixel size.
    QCOMPARE(form->font().families().value(0), QStringLiteral("宋体"));
    QCOMPARE(form->font().pixelSize(), 12);
  }

  // Rows give geometry relative to each control's parent. In the conversion window the pieces
  // stack to its full height, 311 + 28 + 171 + 17 + 17 = 544; in the generator they give 317 + 28
  // + 210 + 17 + 17 = 589.
  void controlsSitWhereDesigned_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("place");
    QTest::newRow("main Button4") << "MainForm"
                                  << "Button4" << QRect(136, 16, 113, 25);
    QTest::newRow("main Button5") << "MainForm"
                                  << "Button5" << QRect(33, 16, 97, 25);
    // The list gives the output folder's row its room; the log and the bars stay where designed.
    QTest::newRow("conversion TGroupBox") << "FormChangeLib"
                                          << "TGroupBox" << QRect(0, 0, 900, 311);
    // The list sits at (2, 14) inside its group box with 2-pixel sides: 2 + 896 + 2 = 900.
    QTest::newRow("conversion ListBoxLib") << "FormChangeLib"
                                           << "ListBoxLib" << QRect(2, 14, 896, 295);
    QTest::newRow("conversion output folder") << "FormChangeLib"
                                              << "OutputFolderRow" << QRect(0, 311, 900, 28);
    QTest::newRow("conversion GroupBox1") << "FormChangeLib"
                                          << "GroupBox1" << QRect(0, 339, 900, 171);
    QTest::newRow("conversion MemoLog") << "FormChangeLib"
                                        << "MemoLog" << QRect(2, 14, 896, 155);
    QTest::newRow("conversion ProgressBar1") << "FormChangeLib"
                                             << "ProgressBar1" << QRect(0, 510, 900, 17);
    QTest::newRow("conversion ProgressBar2") << "FormChangeLib"
                                             << "ProgressBar2" << QRect(0, 527, 900, 17);
    QTest::newRow("generator GroupBox1") << "FormMakeWdat"
                                         << "GroupBox1" << QRect(0, 0, 939, 317);
    QTest::newRow("generator ListBoxLib") << "FormMakeWdat"
                                          << "ListBoxLib" << QRect(2, 14, 935, 301);
    QTest::newRow("generator output folder") << "FormMakeWdat"
                                             << "OutputFolderRow" << QRect(0, 317, 939, 28);
    QTest::newRow("generator MemoLog") << "FormMakeWdat"
                                       << "MemoLog" << QRect(0, 345, 939, 210);
    QTest::newRow("generator ProgressBar1") << "FormMakeWdat"
                                            << "ProgressBar1" << QRect(0, 555, 939, 17);
    QTest::newRow("generator ProgressBar2") << "FormMakeWdat"
                                            << "ProgressBar2" << QRect(0, 572, 939, 17);
  }
  void controlsSitWhereDesigned() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, place);
    // Window is dereferenced without a check, so the window named in each row must exist.
    auto* widget = Window(window)->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    // geometry() is relative to the parent, which for the conversion window's list and log is
    // their group box.
    QCOMPARE(widget->geometry(), place);
  }

  // Each item is written as its object name, a space, then its text, or "-" for a separator.
  void popupMenusHoldTheirItemsInOrder_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("items");
    // "添加文件…" heads the designed items; the conversion window's "停止" follows them.
    QTest::newRow("conversion") << "FormChangeLib"
                                << QStringList{"AddFiles 添加文件…",
                                               "AddFilesSeparator -",
                                               "N7 转换类别选择",
                                               "JPK2 设置JPK密码",
                                               "N6 -",
                                               "N1 删除选中项",
                                               "N2 转换选中项",
                                               "N3 -",
                                               "N4 全部转换",
                                               "N5 清空",
                                               "N8 停止"};
    // The part after '/' names the action whose submenu is read instead of the window's popup
    // menu.
    QTest::newRow("conversion kinds") << "FormChangeLib/N7" << QStringList{"JPK1 JPK", "WZL1 WZL"};
    QTest::newRow("generator") << "FormMakeWdat" << QStringList{"AddFiles 添加文件…", "N7 选择资源目录", "N6 -",
                                                                "N1 删除选中项",      "N2 导出选中项",   "N3 -",
                                                                "N4 全部导出",        "N5 清空",         "N8 停止"};
  }
  void popupMenusHoldTheirItemsInOrder() {
    QFETCH(QString, window);
    QFETCH(QStringList, items);
    // Splits "FormChangeLib/N7" into the window and the action that holds the submenu.
    const QStringList parts = window.split(QLatin1Char('/'));
    QWidget* form = Window(parts[0]);
    auto* menu = form->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    // Only one level of submenu is followed.
    if (parts.size() > 1) menu = menu->findChild<QAction*>(parts[1])->menu();
    QStringList found;
    for (const QAction* item : menu->actions()) {
      found << item->objectName() + QLatin1Char(' ') + (item->isSeparator() ? QStringLiteral("-") : item->text());
    }
    // The order must match exactly, separators included.
    QCOMPARE(found, items);
  }

  // Every character of every window title, group box title, button text and action text must have
  // a glyph in WindowFont.
  void captionsHaveGlyphs() {
    // Without a Chinese font the captions would show as empty boxes.
    QFontMetrics metrics(desktop::WindowFont());
    for (const auto& window : windows) {
      QStringList captions{window->windowTitle()};
      for (const auto* box : window->findChildren<QGroupBox*>()) captions << box->title();
      for (const auto* button : window->findChildren<QPushButton*>()) captions << button->text();
      for (const auto* item : window->findChildren<QAction*>()) captions << item->text();
      for (const QString& caption : captions) {
        // toUcs4 gives whole code points, so a character outside the Basic Multilingual Plane is
        // checked once rather than as two halves.
        for (char32_t character : caption.toUcs4()) {
          // The family is read only for the failure message.
          const QString font = QFontInfo(desktop::WindowFont()).family();
          QVERIFY2(metrics.inFontUcs4(character), qPrintable(font + ": " + caption));
        }
      }
    }
  }
};

ORVO_REGISTER_QTEST(WindowLayoutTest)

}  // namespace orvo

#include "window_layout_qtest.moc"

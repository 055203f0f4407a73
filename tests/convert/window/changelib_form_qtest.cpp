/*
 * Drives the library-conversion window TFormChangeLib through its menu actions, file drops and
 * replaceable hooks (filesChooser, passwordPrompt, closeQuestion and the progress clock), and
 * checks the list, log, progress bars, title, settings and files on disk. Every test function and
 * data row gets a fresh DesktopScratch: the window is built on its settings, and the tests read
 * its errors and notices lists back. The working folder is the scratch folder, so relative names
 * such as "ChangeLib" resolve inside it. Mid-run behaviour is tested by posting queued calls just
 * before a run starts, so the run's message pumps handle them while it is in progress.
 */
#include "convert/window/changelib_form.h"

#include <QAction>
#include <QDir>
#include <QProgressBar>
#include <QTest>

#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "platform/codepage.h"
#include "platform/path_text.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::DesktopScratch;
using test::DropFilesOn;
using test::ItemTexts;
using test::LogLines;
using test::MakeWzl;

// A successful run closes its log with these three lines: kRule, then kDone, then kRule again.
const QString kRule = QStringLiteral("------------------------------------------------");
const QString kDone = QStringLiteral("------------------转换资源完毕------------------");

// The log shows the target in full, below the working folder (the test's scratch folder) for
// the default output folder, with the platform's separator.
QString Converting(const QString& item, const QString& target) {
  // The target text, for example ".\\ChangeLib\\a.wzl", is joined to the working folder and
  // lexically normalised, which drops the "." segment. PlatformPathText then renders it, so the
  // expected line matches what the window logs.
  const std::string full =
      (fs::current_path() / platform::PathFromText(target.toStdString())).lexically_normal().string();
  // Item and target are separated by two spaces, as in the log.
  return QStringLiteral("正在转换资源 %1  %2").arg(item, QString::fromStdString(platform::PlatformPathText(full)));
}
QString Converted(const QString& item) { return QStringLiteral("转换资源 %1 ok").arg(item); }

// Joins each name to the folder with '/' and then converts to native separators. Drops and
// expected list texts are both built this way, so they differ only in the name part.
QStringList Absolute(const QString& folder, const QStringList& names) {
  QStringList paths;
  for (const QString& name : names) paths << QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
  return paths;
}

}  // namespace

// Slots with a matching _data slot run once per data row; init and cleanup surround every run.
class ChangeLibFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

  // A window listing the given fixture files, dropped by their absolute names.
  std::unique_ptr<TFormChangeLib> WindowListing(const QStringList& names) {
    // The window holds the scratch settings' Conversion and Export.Passwords. The tests read
    // TargetKind and CurrentJpkPassword back from them after actions, so changes made in the
    // window show up there.
    auto window = std::make_unique<TFormChangeLib>(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    // Goes through the same filtering as a drop, so only library files end up listed, lowered.
    window->DropFiles(Absolute(scratch->Folder(), names));
    return window;
  }

 private slots:
  // Each test starts with a new scratch, and so with a new working folder and default settings;
  // cleanup destroys it.
  void init() { scratch = std::make_unique<DesktopScratch>(); }
  void cleanup() { scratch.reset(); }

  // Columns: the kind action to trigger, whether to build a new window afterwards, and the
  // expected title and stored kind.
  void targetKindSetsTitleAndCheckMarks_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("freshWindow");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("kind");
    QTest::newRow("JPK after WZL") << "JPK1" << false << "资源格式转换 [JPK]" << kTargetJpk;
    QTest::newRow("WZL") << "WZL1" << false << "资源格式转换 [WZL]" << kTargetWzl;
    QTest::newRow("a new window after WZL is back at JPK") << "WZL1" << true << "资源格式转换 [JPK]" << kTargetJpk;
  }
  void targetKindSetsTitleAndCheckMarks() {
    QFETCH(QString, chosen);
    QFETCH(bool, freshWindow);
    QFETCH(QString, title);
    QFETCH(int, kind);
    auto window = std::make_unique<TFormChangeLib>(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    // WZL is chosen first in every row, so the JPK row shows a real switch back from WZL.
    window->WZL1->trigger();
    window->findChild<QAction*>(chosen)->trigger();
    // A new window on the same settings returns to JPK, both in its title and in the stored
    // TargetKind, even though WZL was the last choice.
    if (freshWindow)
      window = std::make_unique<TFormChangeLib>(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(scratch->settings.Conversion.TargetKind, kind);
    // The two kind actions are checked exclusively, matching the stored kind.
    QCOMPARE(window->JPK1->isChecked(), kind == kTargetJpk);
    QCOMPARE(window->WZL1->isChecked(), kind == kTargetWzl);
  }

  void creationMakesTheOutputFolder() {
    // The scratch starts without an output folder, so this check shows that constructing the
    // window is what creates it.
    QVERIFY(!fs::exists("ChangeLib"));
    TFormChangeLib window(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    QVERIFY(fs::is_directory("ChangeLib"));
    QVERIFY(window.ListBoxLib->count() == 0 && window.MemoLog->toPlainText().isEmpty());
    QCOMPARE(window.ProgressBar1->value(), 0);
    QCOMPARE(window.ProgressBar2->value(), 0);
  }

  void drops_data() {
    QTest::addColumn<QString>("over");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("listed");
    // Columns: which widget receives the drop, the names dropped, and the names expected in the
    // list.
    QTest::newRow("a library on the window")
        << "window" << QStringList{"Res/Effect.WIL"} << QStringList{"res/effect.wil"};
    QTest::newRow("a library over the list")
        << "list" << QStringList{"Res/Effect.WIL"} << QStringList{"res/effect.wil"};
    QTest::newRow("a library over the log") << "log" << QStringList{"Res/Effect.WIL"} << QStringList{"res/effect.wil"};
    // Paths that differ only in letter case collapse into a single entry.
    QTest::newRow("the same library again in another case")
        << "window" << QStringList{"Res/Effect.WIL", "RES/effect.Wil", "res/EFFECT.wil"}
        << QStringList{"res/effect.wil"};
    // Only .wil, .wis, .wzl and .jpk files are taken. Index files, other extensions, names without
    // an extension and folders with a library extension are all rejected.
    QTest::newRow("other kinds, index files and folders")
        << "window" << QStringList{"Effect.wix", "hum.wzx", "readme", "0.map", "Folder.WIL", "Plain"} << QStringList{};
    QTest::newRow("a JPK library converts too") << "window" << QStringList{"Magic.JPK"} << QStringList{"magic.jpk"};
    QTest::newRow("several files keep the drop's order")
        << "list" << QStringList{"b/Hum.WZL", "a/Effect.Wis", "x.txt", "c/Tiles.wil"}
        << QStringList{"b/hum.wzl", "a/effect.wis", "c/tiles.wil"};
    QTest::newRow("letters beyond ASCII keep their case")
        << "window" << QStringList{"资源/Ärger.WIL"} << QStringList{"资源/Ärger.wil"};
  }
  void drops() {
    QFETCH(QString, over);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, listed);
    // Dropped files need not exist on disk; these two are real folders, so rejecting them has to
    // come from checking what they are.
    fs::create_directories("Folder.WIL");
    fs::create_directories("Plain");
    TFormChangeLib window(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    // A drop onto either viewport must feed the list exactly as a drop onto the window itself
    // does.
    QWidget* target = over == "list"  ? window.ListBoxLib->viewport()
                      : over == "log" ? window.MemoLog->viewport()
                                      : static_cast<QWidget*>(&window);
    // DropFilesOn must report that the drop was taken.
    QVERIFY(DropFilesOn(target, Absolute(scratch->Folder(), dropped)));
    const QStringList expected = Absolute(scratch->Folder(), listed);
    QCOMPARE(ItemTexts(*window.ListBoxLib), expected);
    std::vector<std::string> bytes;
    for (const QString& path : expected) bytes.push_back(path.toStdString());
    // toStdString yields UTF-8, so the stored paths are also checked byte for byte, including the
    // non-ASCII row.
    QCOMPARE(desktop::ListedPaths(*window.ListBoxLib), bytes);
  }

  // Names from the file dialog pass the same filter as a drop. In this case the duplicate
  // "RES/effect.wil", "a.map" and the folder are left out, and the new entries follow the existing
  // one.
  void addFilesTakesTheRulesOfADrop() {
    fs::create_directories("Folder.WIL");
    auto window = WindowListing({"Res/Effect.WIL"});
    QStringList asked;
    // Replaces the file dialog: it records the title and filter it was given and returns a fixed
    // choice.
    window->filesChooser = [&](QWidget*, const QString& title, const QString& filter) {
      asked << title << filter;
      return Absolute(scratch->Folder(), {"b/Hum.WZL", "RES/effect.wil", "a.map", "Folder.WIL", "c/Tiles.wis"});
    };
    window->AddFiles->trigger();
    QCOMPARE(asked, (QStringList{"添加文件", "资源库 (*.wil *.wis *.wzl *.jpk)"}));
    QCOMPARE(ItemTexts(*window->ListBoxLib),
             Absolute(scratch->Folder(), {"res/effect.wil", "b/hum.wzl", "c/tiles.wis"}));
  }

  void anEmptyListShowsAHint() {
    TFormChangeLib window(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    // Takes the background colour from a pixel near the bottom-left corner and reports whether any
    // pixel on the middle scan line differs from it, which is where the hint is drawn.
    const auto inkInTheMiddle = [&] {
      const QImage picture = window.ListBoxLib->viewport()->grab().toImage();
      const QRgb background = picture.pixel(1, picture.height() - 2);
      const int y = picture.height() / 2;
      for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixel(x, y) != background) return true;
      }
      return false;
    };
    QVERIFY(inkInTheMiddle());
    window.AddPath("a.wzl");
    // With one item, which sits at the top of the list, the middle line is blank, so the hint is
    // gone.
    QVERIFY(!inkInTheMiddle());
    // The list is cleared on the widget itself, not through a window command, so the hint follows
    // the list's contents.
    window.ListBoxLib->clear();
    QVERIFY(inkInTheMiddle());
  }

  void addPathLowersOnlyTheLettersAToZ() {
    TFormChangeLib window(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    // Both spellings lower to "d:\\res\\effect.wil", so the second call adds nothing and the empty
    // path is ignored. Only one entry remains.
    window.AddPath("D:\\Res\\Effect.WIL");
    window.AddPath("d:\\RES\\EFFECT.wil");
    window.AddPath("");
    QCOMPARE(desktop::ListedPaths(*window.ListBoxLib), std::vector<std::string>{"d:\\res\\effect.wil"});
  }

  void listCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("left");
    // N1 deletes the selected rows. With rows 0 and 2 selected, b and d remain.
    QTest::newRow("删除选中项 removes items 1 and 3") << "N1" << QStringList{"b.wzl", "d.wzl"};
    // N5 empties the whole list whatever is selected.
    QTest::newRow("清空 empties the list and leaves the log") << "N5" << QStringList{};
  }
  void listCommands() {
    QFETCH(QString, command);
    QFETCH(QStringList, left);
    auto window = WindowListing({"a.wzl", "b.wzl", "c.wzl", "d.wzl"});
    window->Log("kept");
    test::SelectRows(*window->ListBoxLib, {0, 2});
    window->findChild<QAction*>(command)->trigger();
    QCOMPARE(ItemTexts(*window->ListBoxLib), Absolute(scratch->Folder(), left));
    // Neither command touches the log.
    QCOMPARE(LogLines(*window->MemoLog), QStringList{"kept"});
  }

  void convertThroughTheMenu_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("extension");
    QTest::newRow("to WZL") << "WZL1"
                            << "wzl";
    QTest::newRow("to JPK") << "JPK1"
                            << "jpk";
  }
  void convertThroughTheMenu() {
    QFETCH(QString, kind);
    QFETCH(QString, extension);
    // Names on disk with capitals: the list holds them lowered and still opens them.
    MakeWzl("Data/Hum.WZL", 3);
    MakeWzl("Data/Tiles.wzl", 2);
    auto window = WindowListing({"Data/Hum.WZL", "Data/Tiles.wzl"});
    window->findChild<QAction*>(kind)->trigger();
    // N4 converts every listed item under the kind chosen just before.
    window->N4->trigger();

    const QStringList items = Absolute(scratch->Folder(), {"data/hum.wzl", "data/tiles.wzl"});
    // Targets keep the lowered stem with the new extension. The log names them from
    // ".\\ChangeLib\\", which Converting resolves.
    const QString hum = ".\\ChangeLib\\hum." + extension;
    const QString tiles = ".\\ChangeLib\\tiles." + extension;
    QCOMPARE(LogLines(*window->MemoLog),
             (QStringList{Converting(items[0], hum), Converted(items[0]), Converting(items[1], tiles),
                          Converted(items[1]), kRule, kDone, kRule}));
    // ProgressBar2 counts libraries, 2 of 2 at the end. ProgressBar1 counts the images of the
    // current library and ends at tiles' 2 of 2.
    QCOMPARE(window->ProgressBar2->value(), 2);
    QCOMPARE(window->ProgressBar2->maximum(), 2);
    QCOMPARE(window->ProgressBar1->value(), 2);
    QCOMPARE(window->ProgressBar1->maximum(), 2);
    const std::string password = scratch->settings.Conversion.CurrentJpkPassword;
    // Targets are opened with the JPK password in force after the run.
    QCOMPARE(test::ImageCountOf("ChangeLib/hum." + extension.toStdString(), password), 3);
    QCOMPARE(test::ImageCountOf("ChangeLib/tiles." + extension.toStdString(), password), 2);
    // Only a WZL target gets a .wzx index file beside it.
    QCOMPARE(fs::exists("ChangeLib/hum.wzx"), extension == "wzl");
    QVERIFY(scratch->errors.isEmpty());
  }

  void convertSelectedTakesItemsOneAndThree() {
    for (const char* name : {"a.wzl", "b.wzl", "c.wzl", "d.wzl"}) MakeWzl(name, 1);
    auto window = WindowListing({"a.wzl", "b.wzl", "c.wzl", "d.wzl"});
    window->WZL1->trigger();
    // The selection is given out of order, yet the run converts in list order, a before c.
    test::SelectRows(*window->ListBoxLib, {2, 0});
    window->N2->trigger();
    const QStringList items = Absolute(scratch->Folder(), {"a.wzl", "c.wzl"});
    QCOMPARE(LogLines(*window->MemoLog),
             (QStringList{Converting(items[0], ".\\ChangeLib\\a.wzl"), Converted(items[0]),
                          Converting(items[1], ".\\ChangeLib\\c.wzl"), Converted(items[1]), kRule, kDone, kRule}));
    QVERIFY(fs::exists("ChangeLib/a.wzl") && fs::exists("ChangeLib/c.wzl"));
    QVERIFY(!fs::exists("ChangeLib/b.wzl") && !fs::exists("ChangeLib/d.wzl"));
    // Converting the selection removes nothing from the list.
    QCOMPARE(window->ListBoxLib->count(), 4);
  }

  void convertWithNothingToDo_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("转换选中项 with nothing selected") << "N2";
    QTest::newRow("全部转换 with an empty list") << "N4";
  }
  void convertWithNothingToDo() {
    QFETCH(QString, command);
    MakeWzl("a.wzl", 1);
    // The N2 row lists a.wzl but selects nothing; the N4 row lists nothing at all.
    auto window = WindowListing(command == "N2" ? QStringList{"a.wzl"} : QStringList{});
    window->findChild<QAction*>(command)->trigger();
    // Nothing to do means no log line at all, not even the closing rules.
    QVERIFY(window->MemoLog->toPlainText().isEmpty());
    // The default kind is JPK, so a.jpk would be the target.
    QVERIFY(!fs::exists("ChangeLib/a.jpk"));
  }

  void passwordPrompt_data() {
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("password");
    // The log masks the password with one asterisk per character: nine for the default, four for
    // "密码ab" rather than its six GBK bytes.
    QTest::addColumn<QString>("logged");
    QTest::newRow("cancelled takes the default")
        << false << "ignored" << QByteArray("418K7.QXV") << "当前设置密码：*********";
    QTest::newRow("confirmed Chinese text becomes GBK")
        << true << "密码ab" << QByteArray::fromStdString(*platform::Utf8ToGbk("密码ab")) << "当前设置密码：****";
  }
  void passwordPrompt() {
    QFETCH(bool, confirmed);
    QFETCH(QString, typed);
    QFETCH(QByteArray, password);
    QFETCH(QString, logged);
    // The default differs from the password in force, so the test can tell which one presets the
    // prompt and which one a cancel stores.
    scratch->settings.Export.Passwords.DefaultPassword = "418K7.QXV";
    scratch->settings.Conversion.CurrentJpkPassword = "before";
    TFormChangeLib window(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    QStringList asked;
    // Replaces the input dialog; returning nullopt stands for a cancel.
    window.passwordPrompt = [&](QWidget*, const QString& caption, const QString& prompt, const QString& preset) {
      asked << caption << prompt << preset;
      return confirmed ? std::optional<QString>(typed) : std::nullopt;
    };
    // JPK2 opens the password prompt.
    window.JPK2->trigger();
    // Preset with the default password, not with the one in force.
    QCOMPARE(asked, (QStringList{"提示", "输入JPK密码！", "418K7.QXV"}));
    QCOMPARE(QByteArray::fromStdString(scratch->settings.Conversion.CurrentJpkPassword), password);
    QCOMPARE(LogLines(*window.MemoLog), QStringList{logged});
  }

  void passwordsThatAreRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // An empty password enciphers nothing: a JPK target would be 80 bytes of zeros.
    QTest::newRow("an empty entry") << ""
                                    << "JPK密码不能为空，密码没有改变";
    QTest::newRow("a password without a GBK form")
        << QStringLiteral("pass\U0001F600") << "密码中有客户端的代码页（GBK）写不出的字符";
  }
  // A refused entry keeps the password in force, reports the message through errors and logs
  // nothing.
  void passwordsThatAreRefused() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    scratch->settings.Conversion.CurrentJpkPassword = "before";
    TFormChangeLib window(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    window.passwordPrompt = [&](QWidget*, const QString&, const QString&, const QString&) {
      // The lambda returns the typed text as if the user had confirmed it, so every entry reaches
      // the window's checks.
      return std::optional<QString>(typed);
    };
    window.JPK2->trigger();
    QCOMPARE(scratch->settings.Conversion.CurrentJpkPassword, std::string("before"));
    QCOMPARE(scratch->errors, QStringList{message});
    QVERIFY(window.MemoLog->toPlainText().isEmpty());

    // A JPK target is written under the password kept.
    MakeWzl("a.wzl", 2);
    // The dropped path uses '/' and is listed anyway.
    window.DropFiles({scratch->Folder() + "/a.wzl"});
    window.N4->trigger();
    // The kind is still JPK, so a.jpk is written, under "before".
    QCOMPARE(test::ImageCountOf("ChangeLib/a.jpk", "before"), 2);
  }

  void commandsStayLiveDuringARun() {
    MakeWzl("a.wzl", 2);
    MakeWzl("b.wzl", 2);
    auto window = WindowListing({"a.wzl", "b.wzl"});
    // Handled at the run's first message pump: a second run, then a new target kind.
    QMetaObject::invokeMethod(
        window.get(), [&] { window->N4->trigger(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        window.get(), [&] { window->WZL1->trigger(); }, Qt::QueuedConnection);
    // The nested N4 starts no second run, not even afterwards, since that would have written
    // a.wzl. WZL1 takes effect from the next library on, so a becomes .jpk and b becomes .wzl.
    window->N4->trigger();
    const QStringList items = Absolute(scratch->Folder(), {"a.wzl", "b.wzl"});
    QCOMPARE(LogLines(*window->MemoLog),
             (QStringList{Converting(items[0], ".\\ChangeLib\\a.jpk"), Converted(items[0]),
                          Converting(items[1], ".\\ChangeLib\\b.wzl"), Converted(items[1]), kRule, kDone, kRule}));
    QVERIFY(!window->Running());
    QVERIFY(!fs::exists("ChangeLib/a.wzl"));
  }

  void runsShowWhereTheyAre() {
    MakeWzl("a.wzl", 2);
    MakeWzl("Big.wzl", 3);
    auto window = WindowListing({"a.wzl", "Big.wzl"});
    window->WZL1->trigger();
    // Every look at the clock is one second later.
    double seconds = 0;
    // With one second per clock read the rate is 1 image per second and the time left equals the
    // images left. For example, at big 1 / 3 two images are left, shown as 0:02.
    window->Progress().clock = [&] { return seconds += 1; };
    QStringList imageTexts;
    QStringList fileTexts;
    QStringList titles;
    // What the bars say at every message pump of the run, each change once.
    bool recording = true;
    // Re-posts itself while recording, so it runs at every pump. Each bar's text is added only
    // when it differs from the last one kept.
    std::function<void()> record = [&] {
      for (auto [bar, texts] :
           {std::pair{window->ProgressBar1, &imageTexts}, std::pair{window->ProgressBar2, &fileTexts}}) {
        if (texts->isEmpty() || texts->last() != bar->text()) *texts << bar->text();
      }
      if (recording) QMetaObject::invokeMethod(window.get(), record, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(window.get(), record, Qt::QueuedConnection);
    connect(window.get(), &QWidget::windowTitleChanged, this, [&](const QString& title) { titles << title; });
    window->N4->trigger();
    // Stops the re-posting, then reads once more to catch the texts the bars show after the run.
    recording = false;
    record();
    // The name is shown lowered ("big.wzl"). The rate and time left appear only after the first
    // image of a library.
    QCOMPARE(imageTexts, (QStringList{"a.wzl  0 / 2 张", "a.wzl  1 / 2 张  1 张/秒  剩余 0:01", "big.wzl  0 / 3 张",
                                      "big.wzl  1 / 3 张  1 张/秒  剩余 0:02", "big.wzl  2 / 3 张  1 张/秒  剩余 0:01",
                                      "big.wzl  3 / 3 张  1 张/秒  剩余 0:00"}));
    QCOMPARE(fileTexts, (QStringList{"第 1 / 2 个库", "第 2 / 2 个库"}));
    // During a run the title is prefixed with the share of libraries done: 0% at the start, 50%
    // after one of two. The plain title returns at the end.
    QCOMPARE(titles.first(), QStringLiteral("0% - 资源格式转换 [WZL]"));
    QVERIFY(titles.contains(QStringLiteral("50% - 资源格式转换 [WZL]")));
    QCOMPARE(window->windowTitle(), QStringLiteral("资源格式转换 [WZL]"));
  }

  void runCommandsAreGreyedDuringARun() {
    MakeWzl("a.wzl", 2);
    auto window = WindowListing({"a.wzl"});
    test::SelectRows(*window->ListBoxLib, {0});
    QList<bool> enabledDuring;
    // Runs at the first pump of the run and records the enabled state of the seven commands in the
    // order listed.
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
          for (const QAction* command :
               {window->N2, window->N4, window->JPK1, window->WZL1, window->JPK2, window->N1, window->AddFiles}) {
            enabledDuring << command->isEnabled();
          }
        },
        Qt::QueuedConnection);
    window->N4->trigger();
    // Only the commands that start a run are greyed; the target kind and the password stay live.
    QCOMPARE(enabledDuring, (QList<bool>{false, false, true, true, true, true, true}));
    // The run commands come back once the run ends.
    QVERIFY(window->N2->isEnabled() && window->N4->isEnabled());
  }

  void stopEndsTheRunAndSaysWhere() {
    MakeWzl("a.wzl", 5);
    MakeWzl("b.wzl", 2);
    auto window = WindowListing({"a.wzl", "b.wzl"});
    window->WZL1->trigger();
    // The stop command N8 is disabled when no run is going.
    QVERIFY(!window->N8->isEnabled());
    bool liveDuring = false;
    // "停止" once two images of a are converted.
    test::AtEveryPump(window.get(), [&] {
      // Waits until the image bar shows 2 of 5, which is inside library a. Then it records whether
      // stop is live, triggers it and returns true.
      if (window->ProgressBar1->maximum() != 5 || window->ProgressBar1->value() != 2) return false;
      liveDuring = window->N8->isEnabled();
      window->N8->trigger();
      return true;
    });
    window->N4->trigger();
    QVERIFY(liveDuring);
    const QString a = QDir::toNativeSeparators(scratch->Folder() + "/a.wzl");
    // Nothing after the stop claims that a or the run was done.
    QCOMPARE(LogLines(*window->MemoLog),
             (QStringList{Converting(a, ".\\ChangeLib\\a.wzl"), "已停止于 " + a + "：已完成 2 / 5 张图片"}));
    QCOMPARE(window->ProgressBar1->text(), QStringLiteral("a.wzl  2 / 5 张  已停止"));
    // The file bar counts finished libraries, and a did not finish.
    QCOMPARE(window->ProgressBar2->text(), QStringLiteral("已停止：已完成 0 / 2 个库"));
    QCOMPARE(window->windowTitle(), QStringLiteral("资源格式转换 [WZL]"));
    QVERIFY(!window->N8->isEnabled());
    // The stop prevents b from starting and raises neither an error nor a notice.
    QVERIFY(!fs::exists("ChangeLib/b.wzl"));
    QVERIFY(scratch->errors.isEmpty() && scratch->notices.isEmpty());

    // The next run converts everything.
    window->N4->trigger();
    QCOMPARE(test::ImageCountOf("ChangeLib/a.wzl"), 5);
    QCOMPARE(test::ImageCountOf("ChangeLib/b.wzl"), 2);
    QCOMPARE(window->ProgressBar2->text(), QStringLiteral("第 2 / 2 个库"));
  }

  void closingDuringARunAsksFirst_data() {
    QTest::addColumn<bool>("modal");
    QTest::addColumn<bool>("stop");
    QTest::newRow("yes stops the run, then the window closes") << false << true;
    QTest::newRow("yes, shown modally") << true << true;
    QTest::newRow("no keeps the run and the window") << false << false;
  }
  void closingDuringARunAsksFirst() {
    QFETCH(bool, modal);
    QFETCH(bool, stop);
    MakeWzl("a.wzl", 3);
    MakeWzl("b.wzl", 3);
    auto window = WindowListing({"a.wzl", "b.wzl"});
    QStringList asked;
    // Replaces the close confirmation: it records the question and answers with the row's stop
    // value.
    window->closeQuestion = [&](QWidget*, const QString& text) {
      asked << text;
      return stop;
    };
    bool openAfterTheClose = false;
    // Posted right before the run starts, so that its first message pump handles them.
    auto closeThenRun = [&] {
      QMetaObject::invokeMethod(window.get(), "close", Qt::QueuedConnection);
      QMetaObject::invokeMethod(
          window.get(), [&] { openAfterTheClose = window->isVisible() && window->Running(); }, Qt::QueuedConnection);
      window->N4->trigger();
    };
    if (modal) {
      // Posted so that it runs inside ShowModal's own event loop; ShowModal returns once the
      // window closes.
      QMetaObject::invokeMethod(window.get(), closeThenRun, Qt::QueuedConnection);
      window->ShowModal();
    } else {
      window->show();
      closeThenRun();
    }
    QCOMPARE(asked, QStringList{"转换正在进行。要停止转换并关闭窗口吗？"});
    QVERIFY(openAfterTheClose);
    const QString a = QDir::toNativeSeparators(scratch->Folder() + "/a.wzl");
    const std::string password = scratch->settings.Conversion.CurrentJpkPassword;
    // With "no", the run completes normally and both targets hold all their images.
    if (!stop) {
      QVERIFY(window->isVisible());
      QCOMPARE(LogLines(*window->MemoLog).last(), kRule);
      QCOMPARE(test::ImageCountOf("ChangeLib/a.jpk", password), 3);
      QCOMPARE(test::ImageCountOf("ChangeLib/b.jpk", password), 3);
      return;
    }
    QVERIFY(!window->isVisible());
    // The run ended before the first image of a and said so.
    QCOMPARE(LogLines(*window->MemoLog),
             (QStringList{Converting(a, ".\\ChangeLib\\a.jpk"), "已停止于 " + a + "：已完成 0 / 3 张图片"}));
    // A target that is not complete is not kept.
    QVERIFY(!fs::exists("ChangeLib/a.jpk"));
    // The stop came during a, so b is never written.
    QVERIFY(!fs::exists("ChangeLib/b.jpk"));
    QVERIFY(scratch->notices.isEmpty());
  }

  void closingWithoutARunAsksNothing() {
    TFormChangeLib window(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    bool asked = false;
    // Sets the flag and answers yes if the question is ever asked.
    window.closeQuestion = [&](QWidget*, const QString&) { return asked = true; };
    window.show();
    // Without a run, close succeeds straight away.
    QVERIFY(window.close());
    QVERIFY(!asked);
  }

  void aDamagedLibraryEndsTheRunWithItsReasonInTheLog() {
    MakeWzl("a.wzl", 2);
    // The header names five images; the index holds two.
    std::vector<uint8_t> data = test::ReadFile("a.wzl");
    data[44] = 5;
    test::WriteFile("a.wzl", data);
    auto window = WindowListing({"a.wzl"});
    window->WZL1->trigger();
    window->N4->trigger();
    // The images beyond the index are lost: the run ends there, with the reason in the log and
    // in the error box, and no target.
    const QString damage = QDir::toNativeSeparators(scratch->Folder() + "/a.wzl") +
                           ": damaged: the header names 5 images, the index holds 2";
    // The error is the only log line, prefixed with "出错：".
    QCOMPARE(LogLines(*window->MemoLog), QStringList{"出错：" + damage});
    // The same reason is reported exactly once through errors.
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY(scratch->errors.front().contains(damage));
    QVERIFY(scratch->notices.isEmpty());
    QVERIFY(!fs::exists("ChangeLib/a.wzl"));
  }

  void aFailingRunShowsTheErrorBox() {
    MakeWzl("a.wzl", 1);
    auto window = WindowListing({"a.wzl"});
    window->WZL1->trigger();
    // Replaces the output folder with a one-byte regular file, so writing the target fails.
    fs::remove_all("ChangeLib");
    test::WriteFile("ChangeLib", {1});
    window->N4->trigger();
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY(!scratch->errors.front().isEmpty());
    // The line written before the error stays, the error follows it, and the window takes
    // the next command.
    QCOMPARE(LogLines(*window->MemoLog),
             (QStringList{Converting(QDir::toNativeSeparators(scratch->Folder() + "/a.wzl"), ".\\ChangeLib\\a.wzl"),
                          "出错：" + scratch->errors.front()}));
    // The file bar keeps its position and is marked with "出错".
    QCOMPARE(window->ProgressBar2->text(), QStringLiteral("第 1 / 1 个库  出错"));
    QVERIFY(!window->Running());
    // Once the folder is restored, the same window converts normally again.
    fs::remove("ChangeLib");
    fs::create_directories("ChangeLib");
    window->N4->trigger();
    QCOMPARE(test::ImageCountOf("ChangeLib/a.wzl"), 1);
  }
};

ORVO_REGISTER_QTEST(ChangeLibFormTest)

}  // namespace orvo

#include "changelib_form_qtest.moc"

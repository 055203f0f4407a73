/*
 * Qt Test cases for the make-wdat window. They drive it only through its actions, key and mouse
 * events and drops, then check the list, the log, both progress bars, the title and the files
 * written under WClientdat. Each test function and data row gets a fresh DesktopScratch in init,
 * which cleanup drops. The tests write files by relative path and list them through
 * Absolute(scratch->Folder(), ...), so they rely on both forms naming the same files. Dialogs are
 * replaced through the window's chooser, browser, prompt and question callbacks. Queued calls and
 * AtEveryPump reach into a run, which the driver lets in at each of its PumpMessages calls.
 */
#include "wdat/window/makewdat_form.h"

#include <QAction>
#include <QDir>
#include <QProgressBar>
#include <QTest>

#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::DesktopScratch;
using test::DropFilesOn;
using test::ItemTexts;
using test::LogLines;

// The frame of the closing lines. The driver logs kRule, kDone, kRule only when every listed path
// was exported, and RequestStop logs kRule, kStopped, kRule.
const QString kRule = QStringLiteral("------------------------------------------------");
const QString kDone = QStringLiteral("------------------资源导出完毕------------------");
const QString kStopped = QStringLiteral("---------------------已停止---------------------");

// Matches the driver's line before a path, trailing space included. A path that fails or whose
// password is refused gets this line but never the "ok" line of Exported.
QString Exporting(const QString& path) { return QStringLiteral("正在导出资源 %1 ").arg(path); }
QString Exported(const QString& path) { return QStringLiteral("导出资源 %1 ok.").arg(path); }
// The driver's line after a run into an empty folder: the files it added.
QString Added(int files) {
  return QStringLiteral("导出更新：新增 %1 个文件，修改 0 个，删除 0 个，未变 0 个").arg(files);
}
// Recognises a counts line whatever its numbers, for runs whose counts a test does not fix.
bool IsCountsLine(const QString& line) { return line.startsWith(QStringLiteral("导出更新：新增 ")); }

// Joins each name onto folder and makes the separators native, the form in which the list and the
// log show paths. Names are not lowered here, so the tests write expected list entries already
// lowered.
QStringList Absolute(const QString& folder, const QStringList& names) {
  QStringList paths;
  for (const QString& name : names) paths << QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
  return paths;
}

// Makes the file's folders first, since tests write into subfolders of a scratch folder that
// starts empty.
void WriteText(const std::string& path, const std::string& text) {
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
  test::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A JPK library of count 3 x 3 images under password.
void MakeJpk(const std::string& path, int count, const std::string& password) {
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
  CreateEmptyLibrary(path, kLibraryJpk, password);
  auto library = OpenImageLibrary(path, password, true, FileAccess::ReadWrite);
  for (int i = 0; i < count; ++i) {
    auto image = NewImageDib(32, 3, 3);
    // Each image's bytes are offset by its index, so the images of one library differ.
    for (size_t b = 0; b < image->Pixels().size(); ++b) image->PixelData()[b] = static_cast<uint8_t>(b + i);
    library->AddImage(image.get(), nullptr, 0, 0, true);
  }
}

}  // namespace

class MakeWdatFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

  // Lists names by dropping them, so the list applies the drop's rules: lowering, dropping
  // case-only duplicates and leaving out other kinds.
  std::unique_ptr<TFormMakeWdat> WindowListing(const QStringList& names) {
    auto window = std::make_unique<TFormMakeWdat>(scratch->settings.Export);
    window->DropFiles(Absolute(scratch->Folder(), names));
    return window;
  }

 private slots:
  void init() { scratch = std::make_unique<DesktopScratch>(); }
  void cleanup() { scratch.reset(); }

  // Constructing the window makes no output folder and leaves the list and both bars at zero.
  void creationLeavesTheOutputFolderToTheFirstExport() {
    TFormMakeWdat window(scratch->settings.Export);
    QVERIFY(!fs::exists("WClientdat"));
    QCOMPARE(window.ListBoxLib->count(), 0);
    QCOMPARE(window.ProgressBar1->value(), 0);
    QCOMPARE(window.ProgressBar2->value(), 0);
  }

  // over picks the drop target. listed is the expected list: lowered, duplicates that differ only
  // in case dropped, and anything but WZL, JPK, map and wav files left out.
  void drops_data() {
    QTest::addColumn<QString>("over");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("a library on the window")
        << "window" << QStringList{"Client/Data/Hum.WZL"} << QStringList{"client/data/hum.wzl"};
    QTest::newRow("a library over the list")
        << "list" << QStringList{"Client/Data/Hum.WZL"} << QStringList{"client/data/hum.wzl"};
    QTest::newRow("a library over the log")
        << "log" << QStringList{"Client/Data/Hum.WZL"} << QStringList{"client/data/hum.wzl"};
    QTest::newRow("the same library again in another case")
        << "window" << QStringList{"Client/Data/Hum.WZL", "CLIENT/data/hum.wzl"} << QStringList{"client/data/hum.wzl"};
    // Hum.wzx is an index file and Data is the folder that drops() makes, so none of the four is
    // listed.
    QTest::newRow("index files, other kinds and folders")
        << "window" << QStringList{"Hum.wzx", "Effect.wil", "readme", "Data"} << QStringList{};
    QTest::newRow("several files keep the drop's order")
        << "list" << QStringList{"Map/0.MAP", "x.txt", "Data/Magic.JPK", "Wav/1.wav"}
        << QStringList{"map/0.map", "data/magic.jpk", "wav/1.wav"};
  }
  void drops() {
    QFETCH(QString, over);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, listed);
    // The folder must exist so that the Data name in a row drops a real folder.
    fs::create_directories("Data");
    TFormMakeWdat window(scratch->settings.Export);
    // Drops over the list and the log go to their viewports, which take the mouse events of a
    // scroll area. Any other value drops on the window itself.
    QWidget* target = over == "list"  ? window.ListBoxLib->viewport()
                      : over == "log" ? window.MemoLog->viewport()
                                      : static_cast<QWidget*>(&window);
    QVERIFY(DropFilesOn(target, Absolute(scratch->Folder(), dropped)));
    QCOMPARE(ItemTexts(*window.ListBoxLib), Absolute(scratch->Folder(), listed));
  }

  // The chooser's result passes the same filter as a drop. The listed file in another case, the
  // index file and the folder are left out, and the new files follow the first entry in the
  // chooser's order.
  void addFilesTakesTheRulesOfADrop() {
    fs::create_directories("Data");
    auto window = WindowListing({"Client/Data/Hum.WZL"});
    QStringList asked;
    window->filesChooser = [&](QWidget*, const QString& title, const QString& filter) {
      asked << title << filter;
      return Absolute(scratch->Folder(), {"Map/0.MAP", "CLIENT/data/hum.wzl", "Hum.wzx", "Data", "Data/Magic.JPK"});
    };
    window->AddFiles->trigger();
    QCOMPARE(asked, (QStringList{"添加文件", "资源文件 (*.wzl *.jpk *.map *.wav)"}));
    QCOMPARE(ItemTexts(*window->ListBoxLib),
             Absolute(scratch->Folder(), {"client/data/hum.wzl", "map/0.map", "data/magic.jpk"}));
    // A cancelled chooser adds nothing.
    window->filesChooser = [](QWidget*, const QString&, const QString&) { return QStringList(); };
    window->AddFiles->trigger();
    QCOMPARE(window->ListBoxLib->count(), 3);
  }

  void ctrlASelectsEverything_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("selected");
    QTest::newRow("Ctrl+A") << Qt::KeyboardModifiers(Qt::ControlModifier) << 4;
    QTest::newRow("Ctrl+Shift+A") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << 4;
    QTest::newRow("Ctrl+Alt+A") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << 4;
    QTest::newRow("A alone does what the list does") << Qt::KeyboardModifiers() << 1;
    QTest::newRow("Shift+A alone does what the list does") << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1;
  }
  // With Control held, in any combination, all four rows get selected. Without it the list's own
  // key handling leaves a single item selected.
  void ctrlASelectsEverything() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, selected);
    auto window = WindowListing({"a.wzl", "b.wzl", "c.map", "d.wav"});
    window->ListBoxLib->setCurrentRow(1);
    QTest::keyClick(window->ListBoxLib, Qt::Key_A, modifiers);
    QCOMPARE(window->ListBoxLib->selectedItems().size(), selected);
  }

  void listAndLogCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("log");
    // Rows 0 and 2 are selected before each command, so removing the selection leaves b.wzl and
    // d.wav.
    QTest::newRow("删除选中项 removes items 1 and 3") << "N1" << QStringList{"b.wzl", "d.wav"} << QStringList{"kept"};
    QTest::newRow("清空 empties the list and leaves the log") << "N5" << QStringList{} << QStringList{"kept"};
    QTest::newRow("a double click empties the log")
        << "double click" << QStringList{"a.wzl", "b.wzl", "c.map", "d.wav"} << QStringList{};
  }
  void listAndLogCommands() {
    QFETCH(QString, command);
    QFETCH(QStringList, left);
    QFETCH(QStringList, log);
    auto window = WindowListing({"a.wzl", "b.wzl", "c.map", "d.wav"});
    window->Log("kept");
    // Selects a.wzl and c.map. The "kept" line shows whether a command touched the log.
    test::SelectRows(*window->ListBoxLib, {0, 2});
    if (command == "double click") {
      QTest::mouseDClick(window->MemoLog->viewport(), Qt::LeftButton);
    } else {
      // Commands are found by object name, so these names must not change.
      window->findChild<QAction*>(command)->trigger();
    }
    QCOMPARE(ItemTexts(*window->ListBoxLib), Absolute(scratch->Folder(), left));
    QCOMPARE(LogLines(*window->MemoLog), log);
  }

  void scanCommand_data() {
    QTest::addColumn<bool>("chosen");
    QTest::newRow("a chosen folder replaces the list") << true;
    QTest::newRow("a cancelled browser leaves the list") << false;
  }
  void scanCommand() {
    QFETCH(bool, chosen);
    // Of these six files only the library, map and sound files are scanned; the WZX index and
    // readme.txt are left out by kind.
    for (const char* name : {"Client/Data/Hum.wzl", "Client/Data/Hum.wzx", "Client/Data/Effect.JPK",
                             "Client/Data/readme.txt", "Client/Map/0.map", "Client/Wav/1.WAV"}) {
      WriteText(name, "x");
    }
    // old.map does not exist. A drop lists a name without checking for the file.
    auto window = WindowListing({"old.map"});
    QString title;
    window->folderBrowser = [&](QWidget*, const QString& caption) {
      title = caption;
      return chosen ? scratch->Folder() + "/Client" : QString();
    };
    window->N7->trigger();
    QCOMPARE(title, QStringLiteral("请选择资源文件路径"));
    QStringList listed = ItemTexts(*window->ListBoxLib);
    // A cancelled browser returns an empty string, and the list stays as it was.
    if (!chosen) {
      QCOMPARE(listed, Absolute(scratch->Folder(), {"old.map"}));
      return;
    }
    // The libraries come first in the order of the file system, then maps, then sounds.
    QCOMPARE(listed.size(), 4);
    // The driver lists each subfolder in directory order, which is not fixed, so only the two data
    // entries are sorted. Map and wav follow in the driver's pass order.
    std::sort(listed.begin(), listed.begin() + 2);
    const QStringList scanned{"client/data/effect.jpk", "client/data/hum.wzl", "client/map/0.map", "client/wav/1.wav"};
    QCOMPARE(listed, Absolute(scratch->Folder(), scanned));
  }

  void exportThroughTheMenu() {
    // Names on disk with capitals: the list holds them lowered and still opens them.
    test::MakeWzl("Data/Hum.WZL", 3);
    WriteText("Map/0.MAP", "map bytes");
    auto window = WindowListing({"Data/Hum.WZL", "Map/0.MAP"});
    window->N4->trigger();

    const QStringList items = Absolute(scratch->Folder(), {"data/hum.wzl", "map/0.map"});
    // Added(5) is header.dat and three image files of hum.wzl plus the map copy, all new in an
    // empty output folder.
    QCOMPARE(LogLines(*window->MemoLog), (QStringList{Exporting(items[0]), Exported(items[0]), Exporting(items[1]),
                                                      Exported(items[1]), kRule, kDone, kRule, Added(5)}));
    // ProgressBar2 counts paths handled, here two of two.
    QCOMPARE(window->ProgressBar2->value(), 2);
    QCOMPARE(window->ProgressBar2->maximum(), 2);
    // The driver reports the images of a library up to the last but one; a library counted as
    // done shows all its images.
    QCOMPARE(window->ProgressBar1->value(), 3);
    QCOMPARE(window->ProgressBar1->maximum(), 3);
    // The text names the library lowered with its count. startsWith leaves the rest of the text
    // unchecked.
    QVERIFY2(window->ProgressBar1->text().startsWith(QStringLiteral("hum.wzl  3 / 3 张")),
             qPrintable(window->ProgressBar1->text()));
    QVERIFY(fs::exists("WClientdat/data/hum.wzl/header.dat"));
    QCOMPARE(test::ImageFilesIn("WClientdat/data/hum.wzl"), 3);
    QVERIFY(fs::exists("WClientdat/data/hum.wzl/00002.dat"));
    // The map copy is stored compressed: its zlib-inflated bytes must equal the source.
    const std::vector<uint8_t> copy = test::Unzlib(test::ReadFile("WClientdat/map/0.map"));
    QCOMPARE(std::string(copy.begin(), copy.end()), std::string("map bytes"));
    QVERIFY(scratch->errors.isEmpty());
  }

  void exportSelectedTakesItemsOneAndThree() {
    for (const char* name : {"a.map", "b.map", "c.map", "d.map"}) WriteText(name, name);
    auto window = WindowListing({"a.map", "b.map", "c.map", "d.map"});
    // Selected in reverse order, but the export still runs in list order: a.map, then c.map.
    test::SelectRows(*window->ListBoxLib, {2, 0});
    window->N2->trigger();
    const QStringList items = Absolute(scratch->Folder(), {"a.map", "c.map"});
    QCOMPARE(LogLines(*window->MemoLog), (QStringList{Exporting(items[0]), Exported(items[0]), Exporting(items[1]),
                                                      Exported(items[1]), kRule, kDone, kRule, Added(2)}));
    QVERIFY(fs::exists("WClientdat/map/a.map") && fs::exists("WClientdat/map/c.map"));
    QVERIFY(!fs::exists("WClientdat/map/b.map") && !fs::exists("WClientdat/map/d.map"));

    // Another selection adds its files and leaves those of the first; all of the list takes the
    // files of what it does not list away.
    test::SelectRows(*window->ListBoxLib, {1});
    window->N2->trigger();
    // The second selection's counts name only b.map as new; the copies already in place are not
    // counted.
    QCOMPARE(LogLines(*window->MemoLog).last(), Added(1));
    QVERIFY(fs::exists("WClientdat/map/a.map") && fs::exists("WClientdat/map/b.map") &&
            fs::exists("WClientdat/map/c.map"));
    // After a.map leaves the list, a full export adds d.map, removes a.map's copy and finds b.map
    // and c.map unchanged, matching the counts line below.
    delete window->ListBoxLib->takeItem(0);
    window->N4->trigger();
    QCOMPARE(LogLines(*window->MemoLog).last(),
             QStringLiteral("导出更新：新增 1 个文件，修改 0 个，删除 1 个，未变 2 个"));
    QVERIFY(!fs::exists("WClientdat/map/a.map") && fs::exists("WClientdat/map/d.map"));
  }

  void exportWithNothingToDo_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("导出选中项 with nothing selected") << "N2";
    QTest::newRow("全部导出 with an empty list") << "N4";
  }
  void exportWithNothingToDo() {
    QFETCH(QString, command);
    WriteText("a.map", "a");
    // In the N2 row the list holds a.map but nothing is selected; in the N4 row the list is empty.
    auto window = WindowListing(command == "N2" ? QStringList{"a.map"} : QStringList{});
    window->findChild<QAction*>(command)->trigger();
    QVERIFY(window->MemoLog->toPlainText().isEmpty());
    QVERIFY(!fs::exists("WClientdat/map/a.map"));
  }

  void jpkPasswordPrompt_data() {
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("images");
    QTest::newRow("cancelled takes the default password") << false << "" << 2;
    QTest::newRow("the library's password") << true << "pw" << 2;
    QTest::newRow("a wrong password exports no image and says so") << true << "wrong" << 0;
  }
  void jpkPasswordPrompt() {
    QFETCH(bool, confirmed);
    QFETCH(QString, typed);
    QFETCH(int, images);
    // The library takes the default password in the cancelled row and "pw" otherwise, so
    // cancelling and typing "pw" both open it, and "wrong" does not.
    MakeJpk("Data/Magic.JPK", 2, confirmed ? "pw" : scratch->settings.Export.Passwords.DefaultPassword);
    auto window = WindowListing({"Data/Magic.JPK"});
    QStringList asked;
    window->passwordPrompt = [&](QWidget*, const QString& caption, const QString& prompt, const QString& preset) {
      asked << caption << prompt << preset;
      // nullopt stands for a cancelled prompt, after which the driver falls back to the preset,
      // the default password.
      return confirmed ? std::optional<QString>(typed) : std::nullopt;
    };
    window->N4->trigger();
    const QString path = QDir::toNativeSeparators(scratch->Folder() + "/data/magic.jpk");
    // The prompt names the lowered native path and is preset with the default password.
    QCOMPARE(asked, (QStringList{"提示", path + " 输入JPK密码！",
                                 QString::fromStdString(scratch->settings.Export.Passwords.DefaultPassword)}));
    QCOMPARE(test::ImageFilesIn("WClientdat/data/magic.jpk"), images);
    // A wrong password exports nothing: no "ok" line and no closing lines after it. The refusal
    // is told as the command line tells it, and once more after the run.
    const QStringList log = LogLines(*window->MemoLog);
    if (images > 0) {
      // Added(3) is the header plus two images.
      QCOMPARE(log, (QStringList{Exporting(path), Exported(path), kRule, kDone, kRule, Added(3)}));
      QVERIFY(scratch->notices.isEmpty());
      return;
    }
    const QString refused = path + ": the password does not open this library";
    // The refused library logs the driver's failure line and its warning. It gets no "ok" line and
    // no closing frame, and the counts show nothing added.
    QCOMPARE(log, (QStringList{Exporting(path), path + " 密码错误或资源文件异常！", refused, Added(0)}));
    QVERIFY(!fs::exists("WClientdat/data/magic.jpk"));
    // The warning appears again in the notice after the run, together with the count of refused
    // libraries.
    QCOMPARE(scratch->notices,
             QStringList{"运行中有资源没有完整处理：\n1 个JPK资源库的密码不正确，没有读出任何图片。\n\n" + refused});
    QVERIFY(scratch->errors.isEmpty());
  }

  void theImageBarIsEmptyWhileAPasswordIsAsked() {
    test::MakeWzl("a.wzl", 3);
    // Both libraries open with the default password, which the cancelled prompt below falls back
    // to.
    MakeJpk("magic.jpk", 2, scratch->settings.Export.Passwords.DefaultPassword);
    auto window = WindowListing({"a.wzl", "magic.jpk"});
    QStringList barAtThePrompt;
    window->passwordPrompt = [&](QWidget*, const QString&, const QString&, const QString&) {
      // Samples the bar from inside the prompt. a.wzl was exported just before, yet the bar must
      // already be empty.
      barAtThePrompt << window->ProgressBar1->text() << QString::number(window->ProgressBar1->value());
      return std::nullopt;
    };
    window->N4->trigger();
    QCOMPARE(barAtThePrompt, (QStringList{"", "0"}));
    QVERIFY2(window->ProgressBar1->text().startsWith(QStringLiteral("magic.jpk  2 / 2 张")),
             qPrintable(window->ProgressBar1->text()));
  }

  // The scan lists only hum.wzl. The count of 2 covers the WIL and WIS files; the WIX index is not
  // counted.
  void leftOutLibrariesFollowTheClosingLines() {
    test::MakeWzl("Client/Data/Hum.wzl", 1);
    WriteText("Client/Data/Objects.WIL", "x");
    WriteText("Client/Data/Objects.WIX", "x");
    WriteText("Client/Data/Effect.wis", "x");
    auto window = WindowListing({});
    window->folderBrowser = [&](QWidget*, const QString&) { return scratch->Folder() + "/Client"; };
    window->N7->trigger();
    window->N4->trigger();
    const QString path = QDir::toNativeSeparators(scratch->Folder() + "/client/data/hum.wzl");
    QCOMPARE(LogLines(*window->MemoLog),
             (QStringList{Exporting(path), Exported(path), kRule, kDone, kRule, Added(2),
                          QDir::toNativeSeparators(scratch->Folder() + "/client/data") +
                              QStringLiteral(" 中有 2 个 WIL/WIS 资源未导出（只导出 WZL 和 "
                                             "JPK）：请先用“资源格式转换”或 orvo convert --to wzl "
                                             "转换为 WZL 后再导出")}));
  }

  // when picks the stop point. stoppedLine and imageBar are the window's texts for it, and the %1/
  // in stoppedLine is replaced by the native scratch folder.
  void stopEndsTheRunAndSaysWhere_data() {
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("imagesExported");
    QTest::addColumn<QString>("stoppedLine");
    QTest::addColumn<QString>("imageBar");
    // A stop asked for at the very start of a run is not lost.
    QTest::newRow("before the first path") << "start" << 0 << "已停止：已完成 0 / 2 个库"
                                           << "";
    // a.wzl holds five images, and the stop comes once two of its image files exist.
    QTest::newRow("inside a library after two images") << "images" << 2 << "已停止于 %1/a.wzl：已完成 2 / 5 张图片"
                                                       << "a.wzl  2 / 5 张  已停止";
    QTest::newRow("at a JPK library's password prompt") << "prompt" << 0 << "已停止于 %1/a.jpk：资源库尚未打开"
                                                        << "a.jpk  已停止，资源库尚未打开";
  }
  void stopEndsTheRunAndSaysWhere() {
    QFETCH(QString, when);
    QFETCH(int, imagesExported);
    QFETCH(QString, stoppedLine);
    QFETCH(QString, imageBar);
    test::MakeWzl("a.wzl", 5);
    MakeJpk("a.jpk", 2, "pw");
    WriteText("b.map", "b");
    // The run lists either the WZL or the JPK library, then b.map. A stop in the first path means
    // b.map is never copied.
    const QString library = when == "prompt" ? "a.jpk" : "a.wzl";
    auto window = WindowListing({library, "b.map"});
    // The trigger comes from inside the prompt, which still returns the password. The driver
    // checks for a stop right after the prompt, before the library is opened.
    window->passwordPrompt = [&](QWidget*, const QString&, const QString&, const QString&) {
      window->N8->trigger();
      return std::optional<QString>("pw");
    };
    if (when == "start") {
      // Handled at the first message pump, before the first path.
      QMetaObject::invokeMethod(
          window.get(), [&] { window->N8->trigger(); }, Qt::QueuedConnection);
    } else if (when == "images") {
      // Runs at each message pump and acts once two image files of a.wzl exist.
      test::AtEveryPump(window.get(), [&] {
        if (test::ImageFilesIn("WClientdat/data/a.wzl") != 2) return false;
        window->N8->trigger();
        return true;
      });
    }
    window->N4->trigger();

    const QStringList lines = LogLines(*window->MemoLog);
    QVERIFY2(lines.contains(kStopped), qPrintable(lines.join('\n')));
    // The window's line comes last, and nothing claims that the run was done.
    QCOMPARE(lines.last(), QString(stoppedLine).replace("%1/", QDir::toNativeSeparators(scratch->Folder() + "/")));
    QVERIFY(!lines.contains(kDone));
    QCOMPARE(window->ProgressBar1->text(), imageBar);
    // ProgressBar2 reads 0 of 2 in every row, since each stop falls in the first path.
    QCOMPARE(window->ProgressBar2->text(), QStringLiteral("已停止：已完成 0 / 2 个库"));
    // Once the run ends, the title loses its percentage.
    QCOMPARE(window->windowTitle(), QStringLiteral("生成微端资源"));
    QCOMPARE(test::ImageFilesIn("WClientdat/data/" + library.toStdString()), imagesExported);
    QVERIFY(!fs::exists("WClientdat/map/b.map"));
    // A stop shows neither an error box nor a notice.
    QVERIFY(scratch->errors.isEmpty() && scratch->notices.isEmpty());

    // The next run starts afresh.
    window->MemoLog->clear();
    // The stop must not carry into this run: the driver clears the flag at the start of each run.
    window->passwordPrompt = [](QWidget*, const QString&, const QString&, const QString&) {
      return std::optional<QString>("pw");
    };
    window->N4->trigger();
    // In the prompt row the JPK was never opened, so it is exported whole now; in the other rows
    // all five WZL images exist.
    QCOMPARE(test::ImageFilesIn("WClientdat/data/" + library.toStdString()), when == "prompt" ? 2 : 5);
    QVERIFY(fs::exists("WClientdat/map/b.map"));
    const QStringList again = LogLines(*window->MemoLog);
    // Whatever the counts, the last two lines are kRule and a counts line.
    QVERIFY(again.size() >= 2 && again[again.size() - 2] == kRule && IsCountsLine(again.last()));
  }

  // Without a run the action is disabled and its trigger does nothing. Calling the handler
  // directly still logs the stop frame.
  void stopIsGreyedWithoutARun() {
    TFormMakeWdat window(scratch->settings.Export);
    QVERIFY(!window.N8->isEnabled());
    window.N8->trigger();
    QVERIFY(window.MemoLog->toPlainText().isEmpty());
    // The command itself, asked for without a run, only logs its three lines.
    window.N8Click();
    QCOMPARE(LogLines(*window.MemoLog), (QStringList{kRule, kStopped, kRule}));
  }

  // Both queued triggers run at the first pump of the run in progress. The log holds a single run
  // over both paths, Added(4) being the header, two images and the map. The list ends empty.
  void commandsStayLiveDuringARun() {
    test::MakeWzl("a.wzl", 2);
    WriteText("b.map", "b");
    auto window = WindowListing({"a.wzl", "b.map"});
    // Handled at the run's first message pump: a second run, and emptying the list.
    QMetaObject::invokeMethod(
        window.get(), [&] { window->N4->trigger(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        window.get(), [&] { window->N5->trigger(); }, Qt::QueuedConnection);
    window->N4->trigger();
    const QStringList items = Absolute(scratch->Folder(), {"a.wzl", "b.map"});
    QCOMPARE(LogLines(*window->MemoLog), (QStringList{Exporting(items[0]), Exported(items[0]), Exporting(items[1]),
                                                      Exported(items[1]), kRule, kDone, kRule, Added(4)}));
    QCOMPARE(window->ListBoxLib->count(), 0);
    QVERIFY(!window->Running());
  }

  void runCommandsAreGreyedDuringARun() {
    test::MakeWzl("a.wzl", 2);
    WriteText("b.map", "b");
    auto window = WindowListing({"a.wzl", "b.map"});
    test::SelectRows(*window->ListBoxLib, {1});
    QList<bool> enabledDuring;
    QString titleDuring;
    // Posted before the run starts, so the first pump samples the action states and the title
    // mid-run.
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
          for (const QAction* command :
               {window->N2, window->N4, window->N7, window->N1, window->N5, window->N8, window->AddFiles}) {
            enabledDuring << command->isEnabled();
          }
          titleDuring = window->windowTitle();
        },
        Qt::QueuedConnection);
    window->N4->trigger();
    // Only the commands that start a run are greyed; "停止" and the list's commands stay live.
    QCOMPARE(enabledDuring, (QList<bool>{false, false, true, true, true, true, true}));
    // 0% because no path is handled yet at the first pump.
    QCOMPARE(titleDuring, QStringLiteral("0% - 生成微端资源"));
    // After the run the two start commands are live again and N8 is greyed.
    QVERIFY(window->N2->isEnabled() && window->N4->isEnabled() && !window->N8->isEnabled());
    QCOMPARE(window->windowTitle(), QStringLiteral("生成微端资源"));
    // The file bar is left at the last path's place.
    QCOMPARE(window->ProgressBar2->text(), QStringLiteral("第 2 / 2 个库"));
    // The image bar says what it shows: the library's whole count, since the map after it has
    // no images.
    QVERIFY2(window->ProgressBar1->text().startsWith(QStringLiteral("a.wzl  2 / 2 张")),
             qPrintable(window->ProgressBar1->text()));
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
    test::MakeWzl("a.wzl", 3);
    WriteText("b.map", "b");
    auto window = WindowListing({"a.wzl", "b.map"});
    QStringList asked;
    window->closeQuestion = [&](QWidget*, const QString& text) {
      asked << text;
      return stop;
    };
    bool openAfterTheClose = false;
    // Posted right before the run starts, so that its first message pump handles them.
    auto closeThenRun = [&] {
      // close is posted by name as a queued slot call, which the run's first pump handles.
      QMetaObject::invokeMethod(window.get(), "close", Qt::QueuedConnection);
      QMetaObject::invokeMethod(
          window.get(), [&] { openAfterTheClose = window->isVisible() && window->Running(); }, Qt::QueuedConnection);
      window->N4->trigger();
    };
    if (modal) {
      // In the modal row the close and the run are posted into the modal loop, so they start once
      // ShowModal is running.
      QMetaObject::invokeMethod(window.get(), closeThenRun, Qt::QueuedConnection);
      window->ShowModal();
    } else {
      window->show();
      closeThenRun();
    }
    QCOMPARE(asked, QStringList{"导出正在进行。要停止导出并关闭窗口吗？"});
    // Even with yes, the window was still visible and running after the close was handled, so it
    // waits for the run to end.
    QVERIFY(openAfterTheClose);
    if (!stop) {
      QVERIFY(window->isVisible());
      // With no, the run completes: the header, three images and the map give Added(5).
      QCOMPARE(LogLines(*window->MemoLog).last(), Added(5));
      QCOMPARE(test::ImageFilesIn("WClientdat/data/a.wzl"), 3);
      QVERIFY(fs::exists("WClientdat/map/b.map"));
      return;
    }
    QVERIFY(!window->isVisible());
    // The close was handled before the first path.
    QCOMPARE(LogLines(*window->MemoLog), QStringList{"已停止：已完成 0 / 2 个库"});
    QVERIFY(!fs::exists("WClientdat/data/a.wzl"));
    QVERIFY(!fs::exists("WClientdat/map/b.map"));

    // A window opened afterwards exports normally.
    auto next = WindowListing({"a.wzl", "b.map"});
    next->N4->trigger();
    QCOMPARE(test::ImageFilesIn("WClientdat/data/a.wzl"), 3);
    QVERIFY(fs::exists("WClientdat/map/b.map"));
  }

  void aFailingRunShowsTheErrorBox() {
    WriteText("a.map", "a");
    // A file stands where the output folder belongs, so writing the first path fails.
    WriteText("WClientdat", "a file where the output folder belongs");
    auto window = WindowListing({"a.map"});
    window->N4->trigger();
    QCOMPARE(scratch->errors.size(), 1);
    QVERIFY(!scratch->errors.front().isEmpty());
    // The error follows the line written before it.
    const QString a = QDir::toNativeSeparators(scratch->Folder() + "/a.map");
    // The log ends with 出错： followed by the same text as the error box, right after the first
    // path's line.
    QCOMPARE(LogLines(*window->MemoLog), (QStringList{Exporting(a), "出错：" + scratch->errors.front()}));
    QVERIFY(!window->Running());
    // With the file gone, the same window exports normally, since the failed run left it not
    // running.
    fs::remove("WClientdat");
    window->N4->trigger();
    QVERIFY(fs::exists("WClientdat/map/a.map"));
  }
};

ORVO_REGISTER_QTEST(MakeWdatFormTest)

}  // namespace orvo

#include "makewdat_form_qtest.moc"

// The error box: errors the core describes by their kind in the interface's language, with
// their details, while the command line's English texts stay as they are.
#include "desktop/error_box.h"

#include <QCoreApplication>
#include <QTest>

#include "desktop/desktop_fixture.h"
#include "desktop/language.h"
#include "desktop/qtest_registry.h"
#include "imagelib/errors.h"
#include "platform/path_text.h"

namespace orvo {

using desktop::Language;

namespace {

// Throws the error that which picks (0 a busy folder, 1 not a PNG, 2 a damaged entry, any other
// value a plain std::runtime_error) and hands it back as an exception_ptr, so one data row can
// both read what() and give the same object to ErrorTextOf and ErrorDetailsOf.
std::exception_ptr Thrown(int which) {
  try {
    switch (which) {
      case 0: throw FolderBusyError("/work/out/ChangeLib");
      case 1: throw NotPngError("bad.png");
      case 2: throw DamagedEntryError("hum.wzl", 12, 0x1F400, "invalid stored block lengths");
      // The default error is no error type of the core, only text in the command line's "file:
      // cannot open: cause" shape; the Chinese row expects the box to reword that too.
      default: throw std::runtime_error("a.jpk: cannot open: Permission denied");
    }
  } catch (...) {
    // std::current_exception only captures something inside a handler, which is why the throw sits
    // in a try block at all.
    return std::current_exception();
  }
}

// The box shows a path through PlatformPathText while what() keeps it as thrown, so expected box
// texts build the path with this and command-line texts write it literally.
QString Native(const char* path) { return QString::fromStdString(platform::PlatformPathText(path)); }

}  // namespace

class ErrorBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt calls cleanup after each test function and each data row; putting Chinese back keeps an
  // English row from leaking into the next, and coreSentencesSpeakTheInterfacesLanguage relies on
  // starting in Chinese without installing it.
  void cleanup() { desktop::InstallLanguage(*QCoreApplication::instance(), Language::Chinese); }

  // Columns: which error to throw, whether English is installed, what() as the command line prints
  // it, the box's main text, and the details text, empty when the error has none.
  void errorsSpeakTheInterfacesLanguage_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("details");
    // The folder with the platform's separator.
    QTest::newRow("a busy folder, Chinese")
        << 0 << false << "/work/out/ChangeLib is being written by another run"
        << "另一个任务正在写入 " + Native("/work/out/ChangeLib") + "，请等它结束后再试"
        << "";
    // In English the busy-folder sentence is still reworded for the box, unlike the not-a-PNG
    // rows, where the English box text equals what().
    QTest::newRow("a busy folder, English")
        << 0 << true << "/work/out/ChangeLib is being written by another run"
        << "Another run is writing into " + Native("/work/out/ChangeLib") + "; try again when it has ended"
        << "";
    QTest::newRow("not a PNG file, Chinese") << 1 << false << "bad.png: not a PNG file"
                                             << "bad.png：不是PNG文件"
                                             << "";
    QTest::newRow("not a PNG file, English") << 1 << true << "bad.png: not a PNG file"
                                             << "bad.png: not a PNG file"
                                             << "";
    // The main line keeps only the file and the image index; the position and the cause move into
    // the details, one labelled value per line.
    QTest::newRow("a damaged image, Chinese")
        << 2 << false << "hum.wzl: image 12 at 0x1F400: invalid stored block lengths"
        << "hum.wzl：第 12 张图片已损坏"
        << "文件：hum.wzl\n图片：12\n位置：0x1F400\n原因：invalid stored block lengths";
    QTest::newRow("a damaged image, English")
        << 2 << true << "hum.wzl: image 12 at 0x1F400: invalid stored block lengths"
        << "hum.wzl: image 12 is damaged"
        << "File: hum.wzl\nImage: 12\nPosition: 0x1F400\nCause: invalid stored block lengths";
    QTest::newRow("a system error, Chinese") << 3 << false << "a.jpk: cannot open: Permission denied"
                                             << "a.jpk：无法打开: 没有权限"
                                             << "";
  }
  // The what() check shows that the installed language never reaches the core's own text; only the
  // two desktop functions reword it.
  void errorsSpeakTheInterfacesLanguage() {
    QFETCH(int, which);
    QFETCH(bool, english);
    QFETCH(QString, commandLine);
    QFETCH(QString, shown);
    QFETCH(QString, details);
    QVERIFY(desktop::InstallLanguage(*QCoreApplication::instance(), english ? Language::English : Language::Chinese));
    const std::exception_ptr error = Thrown(which);
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
      QCOMPARE(QString::fromUtf8(thrown.what()), commandLine);
    }
    QCOMPARE(desktop::ErrorTextOf(error), shown);
    QCOMPARE(desktop::ErrorDetailsOf(error), details);
  }

  // Sentences of the core that the viewer shows after a save or a refused edit: the Chinese
  // interface words them in Chinese, the English one keeps them as the command line says them.
  void coreSentencesSpeakTheInterfacesLanguage_data() {
    QTest::addColumn<QString>("core");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("a journal set aside")
        << "hum.wzl.orvo-edit is not an edit journal of this system; it was set aside as "
           "hum.wzl.orvo-edit-set-aside and the library left as it is"
        << "hum.wzl.orvo-edit 不是本程序的修改日志；已改名为 hum.wzl.orvo-edit-set-aside 放在一边，资源库保持原样";
    QTest::newRow("a journal of changed files")
        << "hum.wzl.orvo-edit names an edit of files that are no longer there (the library was changed or "
           "restored since); it was set aside as hum.wzl.orvo-edit-set-aside and the library left as it is"
        << "hum.wzl.orvo-edit 记录的修改所针对的文件已不在（资源库在那之后被改动或恢复过）；已改名为 "
           "hum.wzl.orvo-edit-set-aside 放在一边，资源库保持原样";
    QTest::newRow("an edit finished") << "hum.wzl: an interrupted edit was finished"
                                      << "hum.wzl：上次中断的修改已完成";
    QTest::newRow("a failed compaction")
        << "hum.wzl: the edit is saved, but compacting the library failed: hum.wzl.orvo-new: cannot write"
        << "hum.wzl：修改已保存，但整理资源库（去掉不再使用的数据）失败：hum.wzl.orvo-new：无法写入";
    QTest::newRow("a read-only library") << "hum.wzl: the file is read-only; make it writable to edit the library"
                                         << "hum.wzl：文件是只读的，请先允许写入再修改资源库";
    // ": cannot write here" is not taken for ": cannot write" followed by "here".
    QTest::newRow("a folder that cannot be written") << "data: cannot write here"
                                                     << "data：无法在此写入";
  }
  // The Chinese check comes first because cleanup has left Chinese installed; once English is
  // installed, the same call must give the core sentence back unchanged.
  void coreSentencesSpeakTheInterfacesLanguage() {
    QFETCH(QString, core);
    QFETCH(QString, chinese);
    QCOMPARE(desktop::ErrorBoxText(core), chinese);
    QVERIFY(desktop::InstallLanguage(*QCoreApplication::instance(), Language::English));
    QCOMPARE(desktop::ErrorBoxText(core), core);
  }

  // The command throws instead of returning; the test expects RunCommand to hand the error to the
  // scratch's recording box, worded in Chinese as cleanup left the language, rather than let it
  // escape the test.
  void aCommandsErrorReachesTheBoxWorded() {
    test::DesktopScratch scratch;
    desktop::RunCommand(nullptr, [] { throw NotPngError("bad.png"); });
    QCOMPARE(scratch.errors, QStringList{"bad.png：不是PNG文件"});
  }
};

ORVO_REGISTER_QTEST(ErrorBoxTest)

}  // namespace orvo

#include "error_box_qtest.moc"

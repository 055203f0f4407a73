// Paths as the desktop program takes them (drops, choosers, its command line) and shows them:
// the system's own form, with "\" between folders on Windows, and Chinese names as they are.
#include <QDir>
#include <QTest>

#include "app/startup.h"
#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "desktop/widgets.h"

namespace orvo {

class LibraryPathTest : public QObject {
  Q_OBJECT

 private slots:
  void pathsInTheSystemsForm_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
#ifdef _WIN32
    // Drops and Qt's choosers give "/"; the user types and sees "\".
    QTest::newRow("a drop") << QStringLiteral(u"C:/游戏/Data/Hum.WZL") << QByteArray("C:\\游戏\\Data\\Hum.WZL")
                            << QStringLiteral(u"C:\\游戏\\Data\\Hum.WZL");
    QTest::newRow("as typed") << QStringLiteral(u"D:\\客户端\\hum.wzl") << QByteArray("D:\\客户端\\hum.wzl")
                              << QStringLiteral(u"D:\\客户端\\hum.wzl");
    QTest::newRow("a share") << QStringLiteral(u"//server/共享/a.wil") << QByteArray("\\\\server\\共享\\a.wil")
                             << QStringLiteral(u"\\\\server\\共享\\a.wil");
#else
    QTest::newRow("a drop") << QStringLiteral(u"/home/user/游戏/Data/Hum.WZL")
                            << QByteArray("/home/user/游戏/Data/Hum.WZL")
                            << QStringLiteral(u"/home/user/游戏/Data/Hum.WZL");
    // A backslash is a character of a Linux name.
    QTest::newRow("a backslash") << QStringLiteral(u"/tmp/a\\b.wzl") << QByteArray("/tmp/a\\b.wzl")
                                 << QStringLiteral(u"/tmp/a\\b.wzl");
#endif
  }
  void pathsInTheSystemsForm() {
    QFETCH(QString, given);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(QByteArray::fromStdString(desktop::PathBytes(given)), bytes);
    QCOMPARE(desktop::PathText(bytes.toStdString()), shown);
  }

  // `--view FILE` as a file manager passes it: the absolute path in the system's form.
  void viewerOpensALibraryNamedAsTheSystemPassesIt() {
    test::DesktopScratch scratch;
    test::MakeWzl("宝物.wzl", 2);
    const QString argument = QDir::toNativeSeparators(scratch.Folder() + QStringLiteral(u"/宝物.wzl"));
    const auto viewer = desktop::StartLibraryViewer(desktop::PathBytes(argument));
    QCOMPARE(viewer->Model().rowCount(), 2);
    QCOMPARE(viewer->windowTitle(), QStringLiteral(u"资源浏览 - ") + argument);
    QVERIFY(scratch.errors.isEmpty());
  }
};

ORVO_REGISTER_QTEST(LibraryPathTest)

}  // namespace orvo

#include "library_path_qtest.moc"

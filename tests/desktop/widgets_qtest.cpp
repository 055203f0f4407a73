// The choosers of folders and files, and the texts of the error box.
#include "desktop/widgets.h"

#include <QFileDialog>
#include <QStandardPaths>
#include <QTest>

#include "desktop/desktop_fixture.h"
#include "desktop/error_box.h"
#include "desktop/qtest_registry.h"
#include "desktop/run_progress.h"

namespace orvo {

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the time of a test.
class EnvironmentValue {
 public:
  // Takes the old value in the member list, before the body overwrites it, and records apart
  // whether the variable was set at all, because qgetenv gives an empty array both for an unset
  // variable and for one set to empty.
  EnvironmentValue(const char* name, const QByteArray& value) : m_name(name), m_previous(qgetenv(name)) {
    m_had = qEnvironmentVariableIsSet(name);
    qputenv(name, value);
  }
  // Puts back the earlier value, even an empty one, only if the variable existed; otherwise it
  // removes it, so each test leaves the environment as it found it.
  ~EnvironmentValue() {
    if (m_had) {
      qputenv(m_name, m_previous);
    } else {
      qunsetenv(m_name);
    }
  }
  // Copies are refused so that only one object restores the variable when it goes out of scope.
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* m_name;
  QByteArray m_previous;
  bool m_had = false;
};

}  // namespace

// Registered below, so the shared test main builds and runs it; each _data slot feeds the rows of
// the slot of the same name.
class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void theChoosersStartOnTheDesktop_data() {
    QTest::addColumn<QString>("made");  // the folders that exist below the scratch folder
    QTest::addColumn<QString>("start");
    QTest::newRow("the desktop folder") << "home/Desktop"
                                        << "home/Desktop";
    // An empty folder list creates nothing, and its expected start "." cleans down to the scratch
    // folder itself.
    QTest::newRow("the home folder without a desktop folder") << "home"
                                                              << "home";
    QTest::newRow("the working folder without a home folder") << ""
                                                              << ".";
  }
  void theChoosersStartOnTheDesktop() {
    QFETCH(QString, made);
    QFETCH(QString, start);
    test::DesktopScratch scratch;
    if (!made.isEmpty()) fs::create_directories(made.toStdString());
    const QString folder = scratch.Folder();
    // HOME and XDG_CONFIG_HOME point into the scratch folder; being declared before the dialogs,
    // they are restored only after the dialogs are destroyed.
    const EnvironmentValue home("HOME", (folder + "/home").toUtf8());
    const EnvironmentValue config("XDG_CONFIG_HOME", (folder + "/config").toUtf8());
#ifdef _WIN32
    // Windows takes the desktop of the user's profile, whatever HOME says.
    if (!made.startsWith("home/Desktop")) QSKIP("HOME does not name the folders on Windows");
    const QString expected = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
#else
    const QString expected = QDir::cleanPath(folder + "/" + start);
#endif
    // Both sides pass through cleanPath, so a trailing "/." or a doubled separator does not make
    // the comparison fail.
    QCOMPARE(QDir::cleanPath(desktop::ChooserStartFolder()), expected);

    const auto folders = desktop::NewFolderDialog(nullptr, QStringLiteral("请选择资源文件路径"));
    QCOMPARE(folders->windowTitle(), QStringLiteral("请选择资源文件路径"));
    QCOMPARE(folders->directory().absolutePath(), expected);
    QCOMPARE(folders->fileMode(), QFileDialog::Directory);
    // Qt's own dialog, which speaks the interface's language.
    QVERIFY(folders->testOption(QFileDialog::DontUseNativeDialog));

    const auto files = desktop::NewFilesDialog(nullptr, QStringLiteral("添加文件"), QStringLiteral("资源库 (*.wzl)"));
    QCOMPARE(files->directory().absolutePath(), expected);
    QCOMPARE(files->fileMode(), QFileDialog::ExistingFiles);
    // The dialog adds a catch-all filter after the one it is given.
    QCOMPARE(files->nameFilters(), (QStringList{"资源库 (*.wzl)", "所有文件 (*)"}));
    QVERIFY(!files->filter().testFlag(QDir::CaseSensitive));
    QVERIFY(files->testOption(QFileDialog::DontUseNativeDialog));
  }

  void errorTextsSpeakTheInterfacesLanguage_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a file that does not open") << "d/a.wzl: cannot open: No such file or directory"
                                               << "d/a.wzl：无法打开: 文件或目录不存在";
    QTest::newRow("the longer phrase wins") << "a.jpk: cannot read the size: Permission denied"
                                            << "a.jpk：无法读取大小: 没有权限";
    // The "filesystem error: " prefix is dropped, while the bracketed name at the end stays as
    // written.
    QTest::newRow("a folder that cannot be made")
        << "filesystem error: cannot create directories: Not a directory [ChangeLib]"
        << "无法创建目录: 不是文件夹 [ChangeLib]";
    QTest::newRow("the system's own texts stay") << "not Encrypt code 7"
                                                 << "not Encrypt code 7";
    QTest::newRow("a text already in Chinese stays") << "a.wil：缺少索引文件 a.WIX"
                                                     << "a.wil：缺少索引文件 a.WIX";
  }
  void errorTextsSpeakTheInterfacesLanguage() {
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QCOMPARE(desktop::ErrorBoxText(error), shown);
  }

  void progressTexts_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("before the first image") << 0 << 30000 << 0.0 << "hum.wzl  0 / 30,000 张";
    // Rate 1,234 / 0.526 s is about 2,345.9, shown as 2,346 a second; the 28,766 images left at
    // that rate take about 12.3 s, shown as 0:12.
    QTest::newRow("count, rate and time left")
        << 1234 << 30000 << 0.526 << "hum.wzl  1,234 / 30,000 张  2,346 张/秒  剩余 0:12";
    // One image a second leaves 99,990 s, which is 27 h 46 min 30 s, so hours appear once the time
    // passes an hour.
    QTest::newRow("over an hour left") << 10 << 100000 << 10.0 << "hum.wzl  10 / 100,000 张  1 张/秒  剩余 27:46:30";
    // At position 0 the first row shows neither rate nor time; here 40 images in 2 s give 20 a
    // second and nothing left.
    QTest::newRow("done") << 40 << 40 << 2.0 << "hum.wzl  40 / 40 张  20 张/秒  剩余 0:00";
  }
  void progressTexts() {
    QFETCH(int, position);
    QFETCH(int, maximum);
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(desktop::RunProgress::ImageText(QStringLiteral("hum.wzl"), position, maximum, seconds), text);
  }
};

// Pushes a factory for this class into the shared list while static objects are initialised,
// before the main runs.
ORVO_REGISTER_QTEST(WidgetsTest)

}  // namespace orvo

#include "widgets_qtest.moc"

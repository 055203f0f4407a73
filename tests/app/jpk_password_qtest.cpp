// A password typed with Chinese characters means the same bytes in every tool: the JPK that
// the conversion window writes under it opens in the generator and in the viewer.
#include <QAbstractItemModel>
#include <QAction>
#include <QTest>

#include "convert/window/changelib_form.h"
#include "desktop/desktop_fixture.h"
#include "desktop/library_viewer_form.h"
#include "desktop/qtest_registry.h"
#include "platform/codepage.h"
#include "wdat/window/makewdat_form.h"

namespace orvo {

namespace fs = std::filesystem;
using test::DesktopScratch;

namespace {

const QString kTyped = QStringLiteral("魔法密码");

// Builds a prompt that ignores the window and texts it is shown and always answers typed, so each
// tool gets the password without a dialog.
desktop::PasswordPrompt Answer(const QString& typed) {
  return [typed](QWidget*, const QString&, const QString&, const QString&) { return std::optional<QString>(typed); };
}

}  // namespace

class JpkPasswordTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DesktopScratch> scratch;

  // Converts a library of three images into ChangeLib/magic.jpk under the typed password.
  std::string ConvertUnder(const QString& typed) {
    // A three-image WZL in the scratch folder is the source; the count of 3 checked below comes
    // from here.
    test::MakeWzl("magic.wzl", 3);
    TFormChangeLib conversion(scratch->settings.Conversion, scratch->settings.Export.Passwords);
    conversion.passwordPrompt = Answer(typed);
    conversion.JPK2->trigger();
    conversion.DropFiles({scratch->Folder() + "/magic.wzl"});
    conversion.N4->trigger();
    return scratch->Path("ChangeLib/magic.jpk");
  }

 private slots:
  // Each test function gets a fresh scratch, which ConvertUnder and the checks on scratch->errors
  // read.
  void init() { scratch = std::make_unique<DesktopScratch>(); }
  void cleanup() { scratch.reset(); }

  void theConversionWindowWritesTheGbkBytes() {
    const std::string jpk = ConvertUnder(kTyped);
    QVERIFY(scratch->errors.isEmpty());
    // The typed text opens the JPK only as its GBK bytes: with those bytes it yields 3 images,
    // with the UTF-8 bytes of the same text 0.
    QCOMPARE(test::ImageCountOf(jpk, *platform::Utf8ToGbk(kTyped.toStdString())), 3);
    QCOMPARE(test::ImageCountOf(jpk, kTyped.toStdString()), 0);
  }

  void theSameTypedPasswordOpensItInTheOtherTools_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("images");
    QTest::newRow("the same Chinese password") << kTyped << 3;
    QTest::newRow("another password") << QStringLiteral("魔法") << 0;
  }
  void theSameTypedPasswordOpensItInTheOtherTools() {
    QFETCH(QString, typed);
    QFETCH(int, images);
    // The library is always written under kTyped; only the answer given to the generator and the
    // viewer changes between rows.
    const std::string jpk = ConvertUnder(kTyped);

    TFormMakeWdat generator(scratch->settings.Export);
    generator.passwordPrompt = Answer(typed);
    generator.DropFiles({QString::fromStdString(jpk)});
    generator.N4->trigger();
    QCOMPARE(test::ImageFilesIn("WClientdat/data/magic.jpk"), images);

    // A wrong password makes the viewer throw rather than open with no rows, so this row ends
    // here.
    if (images == 0) {
      QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                               MakeLibraryViewer(jpk, scratch->settings.Export.Passwords, Answer(typed)));
      return;
    }
    // With the right answer, the viewer's model has one row per image, 3 here.
    const auto viewer = MakeLibraryViewer(jpk, scratch->settings.Export.Passwords, Answer(typed));
    QCOMPARE(viewer->Model().rowCount(), images);
    QVERIFY(scratch->errors.isEmpty());
  }
};

ORVO_REGISTER_QTEST(JpkPasswordTest)

}  // namespace orvo

#include "jpk_password_qtest.moc"

// The interface's language: which one a start chooses, and that Qt's dialogs and the
// program's texts then speak it.
#include "desktop/language.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include "app/main_form.h"
#include "convert/window/changelib_form.h"
#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "desktop/widgets.h"

namespace orvo {

using desktop::Language;

namespace {

// Gives the Ok and Cancel texts in that order; QDialogButtonBox::button gives null for a button
// the box lacks, so the box must hold both.
QStringList ButtonTexts(const QDialogButtonBox& box) {
  return {box.button(QDialogButtonBox::Ok)->text(), box.button(QDialogButtonBox::Cancel)->text()};
}

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  // Restores Chinese after each function and each row, so a row that installs English leaves no
  // trace and the next starts from the program's default.
  void cleanup() { desktop::InstallLanguage(*QCoreApplication::instance(), Language::Chinese); }

  // requested is the --lang value, empty when none was given; system is the system's language list
  // in order of preference.
  void aStartChoosesTheLanguage_data() {
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<bool>("english");
    QTest::newRow("--lang en") << "en" << QStringList{"zh-CN"} << true;
    QTest::newRow("--lang en_GB") << "en_GB" << QStringList{} << true;
    QTest::newRow("--lang zh_CN on an English system") << "zh_CN" << QStringList{"en-US"} << false;
    // The row expects Chinese for an unknown request even though the system list alone would give
    // English.
    QTest::newRow("an unknown --lang") << "xx" << QStringList{"en-US"} << false;
    QTest::newRow("an English system") << "" << QStringList{"en-US", "en"} << true;
    QTest::newRow("a Chinese system") << "" << QStringList{"zh-Hans-CN", "zh-CN"} << false;
    // Without a request the system list is read in order and the first language the program has
    // wins: de-DE is passed over and en-GB is taken before zh-CN.
    QTest::newRow("the first language the program has") << "" << QStringList{"de-DE", "en-GB", "zh-CN"} << true;
    QTest::newRow("a system in another language falls back to Chinese") << "" << QStringList{"de-DE", "fr"} << false;
    QTest::newRow("no language at all") << "" << QStringList{} << false;
  }
  void aStartChoosesTheLanguage() {
    QFETCH(QString, requested);
    QFETCH(QStringList, system);
    QFETCH(bool, english);
    QCOMPARE(desktop::ChooseLanguage(requested, system), english ? Language::English : Language::Chinese);
  }

  void theLanguageOptionLeavesTheOtherArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("before another option") << QStringList{"orvo-desktop", "--lang", "en", "--view", "a.wzl"} << "en"
                                           << QStringList{"orvo-desktop", "--view", "a.wzl"};
    QTest::newRow("with an equals sign") << QStringList{"orvo-desktop", "--view", "a.wzl", "--lang=zh_CN"} << "zh_CN"
                                         << QStringList{"orvo-desktop", "--view", "a.wzl"};
    QTest::newRow("none") << QStringList{"orvo-desktop"} << "" << QStringList{"orvo-desktop"};
    // A --lang with nothing after it is not taken: the function gives an empty value and the
    // argument stays where it was.
    QTest::newRow("without its value") << QStringList{"orvo-desktop", "--lang"} << ""
                                       << QStringList{"orvo-desktop", "--lang"};
  }
  void theLanguageOptionLeavesTheOtherArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, language);
    QFETCH(QStringList, left);
    // TakeLanguageOption both returns the value and removes the option from arguments in place, so
    // the row checks the list afterwards as well.
    QCOMPARE(desktop::TakeLanguageOption(arguments), language);
    QCOMPARE(arguments, left);
  }

  void dialogsSpeakTheInterfacesLanguage_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("Chinese") << false << QStringList{"确定", "取消"};
    QTest::newRow("English") << true << QStringList{"OK", "Cancel"};
  }
  void dialogsSpeakTheInterfacesLanguage() {
    QFETCH(bool, english);
    QFETCH(QStringList, buttons);
    QVERIFY(desktop::InstallLanguage(*QCoreApplication::instance(), english ? Language::English : Language::Chinese));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(ButtonTexts(box), buttons);
    // The password prompt is such a dialog.
    QStringList promptButtons;
    // AskMaskedText blocks in the prompt's own event loop, so the reading has to be queued before
    // the call; it then runs inside that loop, copies the prompt's button texts and closes the
    // prompt.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          QWidget* prompt = QApplication::activeModalWidget();
          // With no modal widget up, nothing is read and promptButtons stays empty, so the
          // comparison below fails.
          if (prompt == nullptr) return;
          if (const auto* promptBox = prompt->findChild<QDialogButtonBox*>()) promptButtons = ButtonTexts(*promptBox);
          prompt->close();
        },
        Qt::QueuedConnection);
    // Closing the prompt without an answer makes AskMaskedText give an empty optional.
    QCOMPARE(desktop::AskMaskedText(nullptr, "提示", "输入JPK密码！", "x"), std::optional<QString>());
    QCOMPARE(promptButtons, buttons);
  }

  void theProgramsTextsFollowTheLanguage_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("Chinese, as designed")
        << false << QStringList{"Orvo微端工具", "资源格式转换 [JPK]", "全部转换", "第 1 / 2 个库", "操作未能完成。"};
    QTest::newRow("English") << true
                             << QStringList{"Orvo Micro-Client Tool", "Library Conversion [JPK]", "Convert All",
                                            "Library 1 / 2", "The command could not be completed."};
  }
  void theProgramsTextsFollowTheLanguage() {
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    test::DesktopScratch scratch;
    QVERIFY(desktop::InstallLanguage(*QCoreApplication::instance(), english ? Language::English : Language::Chinese));
    // Both windows are built after InstallLanguage, so the texts compared are those made under the
    // row's language.
    TMainForm mainForm(scratch.settings);
    TFormChangeLib conversion(scratch.settings.Conversion, scratch.settings.Export.Passwords);
    // translate with the ErrorBox context and the Chinese source text gives the source itself
    // under Chinese and its English translation under English; FileText(1, 2) is the progress text
    // for the first of two libraries.
    const QStringList shown{mainForm.windowTitle(), conversion.windowTitle(), conversion.N4->text(),
                            desktop::RunProgress::FileText(1, 2),
                            QCoreApplication::translate("orvo::desktop::ErrorBox", "操作未能完成。")};
    QCOMPARE(shown, texts);
  }
};

ORVO_REGISTER_QTEST(LanguageTest)

}  // namespace orvo

#include "language_qtest.moc"

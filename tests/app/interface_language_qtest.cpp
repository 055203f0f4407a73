// Each window speaks one language: no Chinese left in the English interface, no English in the
// Chinese one, the log of a run included.
#include <filesystem>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>

#include "app/main_form.h"
#include "convert/window/changelib_form.h"
#include "desktop/desktop_fixture.h"
#include "desktop/language.h"
#include "desktop/qtest_registry.h"
#include "wdat/window/makewdat_form.h"

namespace orvo {

using desktop::Language;
using test::DesktopScratch;

namespace {

// The captions a user reads in window: its title, the buttons, labels, group titles, commands
// and placeholders.
QStringList Captions(const QWidget& window) {
  QStringList texts{window.windowTitle()};
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) texts << button->text();
  for (const QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
  for (const QGroupBox* group : window.findChildren<QGroupBox*>()) texts << group->title();
  for (const QAction* action : window.findChildren<QAction*>()) texts << action->text();
  for (const QLineEdit* box : window.findChildren<QLineEdit*>()) texts << box->placeholderText();
  texts.removeAll(QString());
  return texts;
}

// What a run left to read: the log lines and the bars.
QStringList RunTexts(const QWidget& window) {
  QStringList texts;
  for (const QPlainTextEdit* log : window.findChildren<QPlainTextEdit*>()) {
    texts << log->toPlainText().split('\n', Qt::SkipEmptyParts);
  }
  for (const QProgressBar* bar : window.findChildren<QProgressBar*>()) texts << bar->text();
  texts.removeAll(QString());
  return texts;
}

bool HasChinese(const QString& text) {
  static const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
  return text.contains(chinese);
}

// A Chinese caption may name the formats and the program in Latin letters, nothing else.
bool HasEnglish(const QString& text) {
  static const QRegularExpression names(QStringLiteral("\\b(WIL|WIS|WZL|WZX|WIX|JPK|PNG|Orvo)\\b"));
  static const QRegularExpression letters(QStringLiteral("[A-Za-z]"));
  return QString(text).remove(names).contains(letters);
}

}  // namespace

class InterfaceLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { desktop::InstallLanguage(*QCoreApplication::instance(), Language::Chinese); }

  // The viewer joins these rows once its own texts speak one language.
  void everyWindowSpeaksOneLanguage_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("english");
    for (const char* window : {"main window", "conversion", "generator"}) {
      QTest::addRow("%s, Chinese", window) << window << false;
      QTest::addRow("%s, English", window) << window << true;
    }
  }
  void everyWindowSpeaksOneLanguage() {
    QFETCH(QString, window);
    QFETCH(bool, english);
    DesktopScratch scratch;
    QVERIFY(desktop::InstallLanguage(*QCoreApplication::instance(), english ? Language::English : Language::Chinese));
    test::MakeWzl("a.wzl", 2);
    const QStringList listed{QString::fromStdString((std::filesystem::current_path() / "a.wzl").string())};
    std::unique_ptr<QWidget> shown;
    if (window == "main window") {
      shown = std::make_unique<TMainForm>(scratch.settings);
    } else if (window == "conversion") {
      auto conversion =
          std::make_unique<TFormChangeLib>(scratch.settings.Conversion, scratch.settings.Export.Passwords);
      conversion->DropFiles(listed);
      conversion->N4->trigger();
      shown = std::move(conversion);
    } else {
      auto generator = std::make_unique<TFormMakeWdat>(scratch.settings.Export);
      generator->DropFiles(listed);
      generator->N4->trigger();
      shown = std::move(generator);
    }
    QVERIFY(scratch.errors.isEmpty());
    const QStringList captions = Captions(*shown);
    const QStringList run = RunTexts(*shown);
    QVERIFY(!captions.isEmpty());
    for (const QString& text : captions) {
      QVERIFY2(english ? !HasChinese(text) : !HasEnglish(text), qPrintable(text));
    }
    // Paths and the drivers' "ok" stand in both; the English log and bars hold no Chinese.
    if (english) {
      for (const QString& text : run) QVERIFY2(!HasChinese(text), qPrintable(text));
    }
    if (window != "main window") {
      const QString first = run.value(0);
      QVERIFY2(first.startsWith(english ? (window == "conversion" ? "Converting " : "Exporting ")
                                        : (window == "conversion" ? "正在转换资源 " : "正在导出资源 ")),
               qPrintable(first));
    }
  }
};

ORVO_REGISTER_QTEST(InterfaceLanguageTest)

}  // namespace orvo

#include "interface_language_qtest.moc"

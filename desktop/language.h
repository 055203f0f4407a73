// The language of the interface: Chinese, the program's own, or English. Qt's dialogs and
// standard buttons speak it through Qt's catalogues, the program's texts through its own.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace orvo::desktop {

enum class Language { Chinese, English };

// The language asked for ("en", "en_GB", "zh_CN", ...), or without one the first of the
// system's interface languages (QLocale::uiLanguages) that the program has; Chinese when none.
Language ChooseLanguage(const QString& requested, const QStringList& systemLanguages);

// The value of "--lang LANGUAGE" or "--lang=LANGUAGE" in arguments, which loses it; an
// empty text when there is none.
QString TakeLanguageOption(QStringList& arguments);

// Replaces the translators installed for another language with those of language: Qt's own
// catalogue from QLibraryInfo::TranslationsPath (Chinese only: Qt's source texts are English)
// and the program's catalogue (English only: its source texts are Chinese). Gives whether
// every catalogue the language needs was found.
bool InstallLanguage(QCoreApplication& application, Language language);

}  // namespace orvo::desktop

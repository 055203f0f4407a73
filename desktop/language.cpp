/*
 * Chooses the interface language and installs its Qt translators. TakeLanguageOption pulls a
 * requested name out of the arguments. ChooseLanguage maps that name, or else the system list,
 * through LanguageOf, with Chinese as the fallback. InstallLanguage first removes the translators
 * an earlier call installed, found by object name, then loads the one catalogue the language
 * needs.
 */
#include "desktop/language.h"

#include <optional>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvo::desktop {
namespace {

// Names the translators this module installs, so that a change of language finds them.
constexpr char kTranslatorName[] = "orvo-language";

std::optional<Language> LanguageOf(const QString& name) {
  // "EN-gb" becomes "en_gb" and counts as English; "eng" matches neither and gives nothing.
  const QString lowered = name.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
  if (lowered == QLatin1String("en") || lowered.startsWith(QLatin1String("en_"))) return Language::English;
  if (lowered == QLatin1String("zh") || lowered.startsWith(QLatin1String("zh_"))) return Language::Chinese;
  return std::nullopt;
}

bool Install(QCoreApplication& application, const QString& name, const QString& folder) {
  auto* translator = new QTranslator(&application);
  translator->setObjectName(QString::fromLatin1(kTranslatorName));
  // A catalogue that fails to load is deleted at once, so it is neither installed nor found by a
  // later removal.
  if (!translator->load(name, folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace

Language ChooseLanguage(const QString& requested, const QStringList& systemLanguages) {
  // An unknown request falls to Chinese without looking at the system list.
  if (!requested.isEmpty()) return LanguageOf(requested).value_or(Language::Chinese);
  for (const QString& name : systemLanguages) {
    if (const auto language = LanguageOf(name)) return *language;
  }
  return Language::Chinese;
}

QString TakeLanguageOption(QStringList& arguments) {
  QString language;
  // Starts after the program name. i stays put after a removal, so the argument that moved into
  // its place is checked. A later option wins, and a final bare --lang stays in arguments.
  for (int i = 1; i < arguments.size();) {
    if (arguments[i] == QLatin1String("--lang") && i + 1 < arguments.size()) {
      language = arguments[i + 1];
      arguments.remove(i, 2);
    } else if (arguments[i].startsWith(QLatin1String("--lang="))) {
      // 7 is the length of "--lang=".
      language = arguments[i].mid(7);
      arguments.remove(i);
    } else {
      ++i;
    }
  }
  return language;
}

bool InstallLanguage(QCoreApplication& application, Language language) {
  // Only translators created by Install carry this name and have the application as parent.
  for (QTranslator* old : application.findChildren<QTranslator*>(QString::fromLatin1(kTranslatorName))) {
    QCoreApplication::removeTranslator(old);
    delete old;
  }
  if (language == Language::Chinese) {
#ifdef _WIN32
    // The Windows program carries Qt's catalogue inside; it has no Qt installation to look in.
    return Install(application, QStringLiteral("qtbase_zh_CN"), QStringLiteral(":/i18n"));
#else
    return Install(application, QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
#endif
  }
  return Install(application, QStringLiteral("orvo_en"), QStringLiteral(":/i18n"));
}

}  // namespace orvo::desktop

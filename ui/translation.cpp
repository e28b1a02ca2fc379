/*
 * Turns the locale and language setting into one yes-or-no choice, which both loaders and the
 * installer take from the same function so that they can't disagree. The loaders hand over
 * ownership of a translator or give null. The installer keeps the loaded ones in a static list, so
 * a later call can replace them.
 */
#include "ui/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <vector>

namespace voriz {

bool WantsJapanese(const QLocale& locale, const std::string& languageSetting)
{
    // The match is exact and case-sensitive: "EN" falls through to Japanese.
    if (languageSetting == "en")
        return false;
    if (languageSetting == "system")
        return locale.language() == QLocale::Japanese;
    return true;   // "ja", and anything not understood: the program's own language
}

std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale, const std::string& languageSetting)
{
    if (!WantsJapanese(locale, languageSetting))
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    return translator;
}

std::unique_ptr<QTranslator> LoadProgramTranslation(const QLocale& locale, const std::string& languageSetting)
{
    if (!WantsJapanese(locale, languageSetting))
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/voriz_azivaz_ja.qm")))
        return nullptr;
    return translator;
}

bool InstallTranslations(const QLocale& locale, const std::string& languageSetting)
{
    // Qt doesn't take ownership of installed translators, so this list must keep them alive
    // between calls.
    static std::vector<std::unique_ptr<QTranslator>> installed;
    for (auto& t : installed)
        QCoreApplication::removeTranslator(t.get());
    installed.clear();
    const bool japanese = WantsJapanese(locale, languageSetting);
    // Qt's own first: the program's, installed last, is asked first.
    for (auto* load : {&LoadQtTranslation, &LoadProgramTranslation}) {
        // A failed load is skipped, so one translation can be installed without the other.
        if (std::unique_ptr<QTranslator> t = (*load)(locale, languageSetting)) {
            QCoreApplication::installTranslator(t.get());
            installed.push_back(std::move(t));
        }
    }
    // Without Japanese this puts back the caller's locale, undoing an earlier Japanese default.
    QLocale::setDefault(japanese ? QLocale(QLocale::Japanese, QLocale::Japan) : locale);
    return japanese;
}

} // namespace voriz

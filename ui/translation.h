#pragma once
// The language of the windows. The program is a Japanese program: its own texts (the
// inspector's captions, the message window, markers and questions; written in English in
// the sources) and Qt's own texts (standard buttons, file dialogs) are Japanese whatever the
// locale, C and C.UTF-8 included. The setting ui/language "en" asks for the English texts
// instead; "system" follows the locale (Japanese under a Japanese one, English otherwise).
//
// The program's translation is built from translations/voriz_azivaz_ja.ts at build time
// (lrelease) into the program's resources; Qt's is qtbase_ja from Qt's translations folder.
#include <QLocale>

#include <memory>
#include <string>

class QTranslator;

namespace voriz {

// Whether the windows speak Japanese under this locale and setting.
bool WantsJapanese(const QLocale& locale, const std::string& languageSetting);

// Qt's Japanese translation (qtbase_ja), loaded but not installed, when Japanese is wanted
// and the file is found; nullptr otherwise.
std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale, const std::string& languageSetting);
// The program's own Japanese translation, loaded but not installed, when Japanese is
// wanted; nullptr otherwise.
std::unique_ptr<QTranslator> LoadProgramTranslation(const QLocale& locale, const std::string& languageSetting);

// Installs both translations for the language (those this function installed before are
// removed first) and makes the default locale Japanese when Japanese is wanted, so that
// dates, numbers and file kinds shown by the windows read as the rest. Returns whether
// Japanese is in force.
bool InstallTranslations(const QLocale& locale, const std::string& languageSetting);

} // namespace voriz

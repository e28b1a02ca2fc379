#pragma once
// The application object: every error that an event handler does not catch reaches the
// default error display (a message box with the error's text) and the program goes on.
#include <QApplication>
#include <QIcon>
#include <QLocale>

#include <memory>
#include <string>

class QTranslator;

namespace voriz {

class VorizApplication : public QApplication {
public:
    VorizApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Process-wide settings of the windows: application font (the suite's proportional
// Japanese font), name, the program's icon on every window, and Qt's own texts (standard
// buttons, file dialogs) in Japanese when wanted. Window titles are the windows' own
// captions: no display name is set, so nothing is appended to them.
void SetUpApplicationLook();

// The program's icon (drawn for it, SVG in the program's resources).
QIcon ApplicationIcon();

// Whether Qt's own texts should be Japanese: the setting "ja" asks for Japanese whatever
// the locale; any other setting (e.g. "system") leaves it to the locale.
bool WantsJapaneseQtTexts(const QLocale& locale, const std::string& languageSetting);
// Qt's Japanese translation (qtbase_ja from Qt's translations folder), loaded but not
// installed, when it is wanted and found; nullptr otherwise.
std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale,
                                               const std::string& languageSetting);

} // namespace voriz

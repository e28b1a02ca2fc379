#include "app/windows/application.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

#include "platform/settings.h"
#include "ui/error_display.h"
#include "ui/fonts.h"
#include "ui/qt_prompter.h"

// The resources of app/icons/icons.qrc live in a static library: their initialiser is
// pulled in by name (outside any namespace, as Q_INIT_RESOURCE needs).
static void InitIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace voriz {

VorizApplication::VorizApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Questions are put to the operator in windows.
    SetDefaultPrompter(&WindowPrompter());
}

bool VorizApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowUnhandledError(std::current_exception());
    }
    return false;
}

QIcon ApplicationIcon()
{
    static const bool loaded = (InitIconResources(), true);
    (void)loaded;
    return QIcon(QStringLiteral(":/icons/voriz_azivaz.svg"));
}

bool WantsJapaneseQtTexts(const QLocale& locale, const std::string& languageSetting)
{
    return languageSetting == "ja" || locale.language() == QLocale::Japanese;
}

std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale,
                                               const std::string& languageSetting)
{
    if (!WantsJapaneseQtTexts(locale, languageSetting))
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    return translator;
}

void SetUpApplicationLook()
{
    QApplication::setApplicationName(QStringLiteral("voriz_azivaz"));
    QApplication::setFont(DefaultWindowFont());
    QApplication::setWindowIcon(ApplicationIcon());
    if (std::unique_ptr<QTranslator> t = LoadQtTranslation(QLocale::system(), AppSettings().language)) {
        t->setParent(qApp);
        QCoreApplication::installTranslator(t.release());
    }
}

} // namespace voriz

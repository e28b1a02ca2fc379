#include "app/windows/application.h"

#include <QIcon>

#include <exception>

#include "platform/settings.h"
#include "ui/error_display.h"
#include "ui/fonts.h"
#include "ui/qt_prompter.h"
#include "ui/translation.h"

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

void SetUpApplicationLook()
{
    QApplication::setApplicationName(QStringLiteral("voriz_azivaz"));
    QApplication::setFont(DefaultWindowFont());
    QApplication::setWindowIcon(ApplicationIcon());
    InstallTranslations(QLocale::system(), AppSettings().language);
    // Icons named by the freedesktop names (the inspector's navigator): a desktop without an
    // icon theme of its own (a bare X session) takes them from Adwaita where it is installed.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

} // namespace voriz

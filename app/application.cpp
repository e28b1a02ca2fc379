/*
 * Wraps Qt's event delivery in a catch-all, so an exception thrown by an event handler ends in the
 * error display instead of unwinding through the event loop.
 */
#include "app/application.h"

#include <exception>

#include "ui/error_display.h"
#include "ui/fonts.h"

namespace voriz {

VorizApplication::VorizApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VorizApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowUnhandledError(std::current_exception());
    }
    // Reached after a caught exception: the event then counts as not handled.
    return false;
}

void SetUpApplicationLook()
{
    QApplication::setApplicationName(QStringLiteral("voriz_azivaz"));
    QApplication::setApplicationDisplayName(QStringLiteral("voriz_azivaz"));
    QApplication::setFont(DefaultWindowFont());
}

} // namespace voriz

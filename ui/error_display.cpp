/*
 * Reports an uncaught exception in a message box owned by the window the user is in.
 */
#include "ui/error_display.h"

#include <QApplication>
#include <QWidget>

#include "common/prompter.h"

namespace voriz {

std::string ErrorCaptionFor(const QWidget* parent)
{
    const QString title = parent ? parent->window()->windowTitle() : QString();
    return title.isEmpty() ? std::string("エラー") : title.toStdString();
}

void ShowUnhandledError(std::exception_ptr e)
{
    QWidget* parent = QApplication::activeModalWidget();
    // With neither window active parent stays null, and ErrorCaptionFor falls back to its fixed
    // title.
    if (!parent)
        parent = QApplication::activeWindow();
    Prompter().Message(parent, ErrorCaptionFor(parent), ErrorText(e), MsgIcon::Error);
}

} // namespace voriz

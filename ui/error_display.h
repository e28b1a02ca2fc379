#pragma once
// The default error display: an error that no handler caught is shown in a message box
// with its text, and the program goes on.
#include <exception>
#include <string>

class QWidget;

namespace voriz {

// The text shown for an exception: for a database error a Japanese line saying what failed
// and the library's text; what() of any other std::exception; else a fixed text.
std::string ErrorText(std::exception_ptr e);
// The title of an error box owned by parent: the caption of parent's window, "エラー"
// when there is no parent or it has no caption.
std::string ErrorCaptionFor(const QWidget* parent);
// Shows the error through the prompter (error icon, titled with the caption of the active
// window).
void ShowUnhandledError(std::exception_ptr e);

} // namespace voriz

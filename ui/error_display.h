#pragma once
// The default error display: an error that no handler caught is shown in a message box
// with its text, and the program goes on.
#include <exception>
#include <string>

#include "common/db_failure.h"   // ErrorText

class QWidget;

namespace voriz {

// The title of an error box owned by parent: the caption of parent's window, "エラー"
// when there is no parent or it has no caption.
std::string ErrorCaptionFor(const QWidget* parent);
// Shows the error through the prompter (error icon, titled with the caption of the active
// window).
void ShowUnhandledError(std::exception_ptr e);

} // namespace voriz

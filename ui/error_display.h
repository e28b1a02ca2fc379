#pragma once
// The default error display: an error that no handler caught is shown in a message box
// with its text, and the program goes on.
#include <exception>
#include <string>

namespace voriz {

// The text shown for an exception (what() of a std::exception, else a fixed text).
std::string ErrorText(std::exception_ptr e);
// Shows the error through the prompter (error icon, the application's title).
void ShowUnhandledError(std::exception_ptr e);

} // namespace voriz

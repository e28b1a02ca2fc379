#pragma once
// The prompter of a run without a display: message boxes are written to standard error as
// text, questions take the answer an unattended run needs (Yes / OK), pickers are
// cancelled, and a modal window is closed at once (so its closing handlers run).
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/prompter.h"

namespace voriz {

class TfrmMessage;

// A numbered message window (the interpreter's failures) is not answered in silence: its
// number, summary and detail (the server's text, the statement) are written to standard
// error, passwords masked, and handed to onNumberedMessage (the run writes them to the log).
class BatchPrompter : public IPrompter {
public:
    explicit BatchPrompter(std::FILE* out = stderr) : out_(out) {}
    VORIZ_PROMPTER_OVERRIDES

    // The text written for a message box: "[caption] kind: text" with CR LF made LF.
    static std::string Format(const std::string& caption, const std::string& text, MsgIcon icon);
    // The lines written for a numbered message window: "[caption] No.number: summary", then
    // the detail's lines; passwords masked.
    static std::vector<std::string> NumberedMessageLines(const TfrmMessage& message);

    std::function<void(const std::vector<std::string>&)> onNumberedMessage;

private:
    std::FILE* out_;
};

} // namespace voriz

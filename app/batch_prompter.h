#pragma once
// The prompter of a run without a display: message boxes are written to standard error as
// text, questions take the answer an unattended run needs (Yes / OK), pickers are
// cancelled, and a modal window is closed at once (so its closing handlers run).
#include <cstdio>

#include "common/prompter.h"

namespace voriz {

class BatchPrompter : public IPrompter {
public:
    explicit BatchPrompter(std::FILE* out = stderr) : out_(out) {}
    VORIZ_PROMPTER_OVERRIDES

    // The text written for a message box: "[caption] kind: text" with CR LF made LF.
    static std::string Format(const std::string& caption, const std::string& text, MsgIcon icon);

private:
    std::FILE* out_;
};

} // namespace voriz

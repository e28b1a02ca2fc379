#pragma once
// The prompter of voriz-batch: the terminal face (common/prompter.h), with every password
// masked out of a numbered message before it is written.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/prompter.h"

namespace voriz {

// A numbered message (the interpreter's failures) is not answered in silence: its number,
// summary and detail (the server's text, the statement) are written to standard error,
// passwords masked, and handed to onNumberedMessage (the run writes them to the log).
class BatchPrompter : public TerminalPrompter {
public:
    explicit BatchPrompter(std::FILE* out = stderr) : TerminalPrompter(out) {}

    void NumberedMessage(const NumberedMessageText& message) override;
    // The lines written for a numbered message: "[caption] No.number: summary", then the
    // detail's lines; passwords masked.
    std::vector<std::string> NumberedMessageLines(const NumberedMessageText& message) const override;

    std::function<void(const std::vector<std::string>&)> onNumberedMessage;
};

} // namespace voriz

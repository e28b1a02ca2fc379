/*
 * Writes numbered messages with passwords masked. The stream and the callback get the same lines
 * from NumberedMessageLines, which masks what the base class has formatted.
 */
#include "app/batch_prompter.h"

#include "isql/masking.h"
#include "platform/settings.h"

namespace voriz {

namespace {

// Password values after PASSWORD keywords, and the configured password wherever it stands.
std::string Masked(const std::string& text)
{
    std::vector<std::string> secrets;
    std::string out = MaskSecrets(text, &secrets);
    const std::string& configured = AppSettings().dbPassword;
    // An empty password is no text to search for, so it is not added.
    if (!configured.empty())
        secrets.push_back(configured);
    return MaskTokens(out, secrets);
}

} // namespace

std::vector<std::string> BatchPrompter::NumberedMessageLines(const NumberedMessageText& message) const
{
    std::vector<std::string> lines = TerminalPrompter::NumberedMessageLines(message);
    for (std::string& line : lines)
        line = Masked(line);
    return lines;
}

void BatchPrompter::NumberedMessage(const NumberedMessageText& message)
{
    const std::vector<std::string> lines = NumberedMessageLines(message);
    for (const std::string& line : lines)
        std::fprintf(out_, "%s\n", line.c_str());
    // Flushed before the callback runs, so the message is out even if the callback throws.
    std::fflush(out_);
    if (onNumberedMessage)
        onNumberedMessage(lines);
}

} // namespace voriz

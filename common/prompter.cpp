/*
 * Keeps the process-wide choice of prompter and implements the face that needs no display.
 * Prompter() looks at the installed pointer, then the default pointer, then the built-in terminal
 * object, anew on each call. The terminal face writes messages and questions to its stream,
 * answers at once without reading input, and gives no file name to the pickers.
 */
#include "common/prompter.h"

#include <QMetaObject>
#include <QObject>

namespace voriz {

namespace {

// Both pointers are borrowed: an installed prompter has to outlive its use, or be taken out with
// nullptr before it is destroyed.
IPrompter* g_prompter = nullptr;
IPrompter* g_default = nullptr;

TerminalPrompter& TerminalFace()
{
    // Built on first use, so it is ready even for a call made while other static objects are still
    // being set up.
    static TerminalPrompter terminal;
    return terminal;
}

const char* KindText(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return "エラー";
    case MsgIcon::Warning: return "警告";
    case MsgIcon::Information: return "情報";
    case MsgIcon::Question: return "確認";
    case MsgIcon::None: break;
    }
    return "メッセージ";
}

// CR LF and CR made LF; no line break at the end.
std::string Lf(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Drops the CR of a CR LF pair, whose LF follows in the next round; a lone CR becomes LF
        // below. "a\r\nb\r" ends as "a\nb".
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;
        out += s[i] == '\r' ? '\n' : s[i];
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

IPrompter& Prompter()
{
    if (g_prompter)
        return *g_prompter;
    return g_default ? *g_default : TerminalFace();
}

void SetPrompter(IPrompter* p)
{
    g_prompter = p;
}

void SetDefaultPrompter(IPrompter* p)
{
    g_default = p;
}

void ShowNumberedMessage(int number, const std::string& detail)
{
    Prompter().NumberedMessage(MakeNumberedMessage(number, detail));
}

// ---- terminal ------------------------------------------------------------------------

std::string TerminalPrompter::Format(const std::string& caption, const std::string& text, MsgIcon icon)
{
    return "[" + caption + "] " + KindText(icon) + ": " + Lf(text);
}

void TerminalPrompter::Message(WindowRef, const std::string& caption, const std::string& text, MsgIcon icon)
{
    std::fprintf(out_, "%s\n", Format(caption, text, icon).c_str());
    std::fflush(out_);
}

bool TerminalPrompter::AskYesNo(WindowRef, const std::string& caption, const std::string& text, MsgIcon icon,
                                bool)
{
    // The answer is written behind the question, so the output shows what was decided; noByDefault
    // does not change it.
    std::fprintf(out_, "%s -> はい\n", Format(caption, text, icon).c_str());
    std::fflush(out_);
    return true;
}

bool TerminalPrompter::AskOkCancel(WindowRef, const std::string& caption, const std::string& text, MsgIcon icon)
{
    std::fprintf(out_, "%s -> OK\n", Format(caption, text, icon).c_str());
    std::fflush(out_);
    return true;
}

std::optional<std::string> TerminalPrompter::OpenFile(WindowRef, const std::string&, const std::string&,
                                                      const std::string&)
{
    return std::nullopt;
}

std::optional<std::string> TerminalPrompter::SaveFile(WindowRef, const std::string&, const std::string&,
                                                      const std::string&)
{
    return std::nullopt;
}

std::vector<std::string> TerminalPrompter::NumberedMessageLines(const NumberedMessageText& message) const
{
    std::vector<std::string> lines;
    lines.push_back("[" + message.caption + "] No." + std::to_string(message.number) + ": " + Lf(message.summary));
    const std::string detail = Lf(message.detail);
    // Both sides are compared after Lf, so texts that differ only in their kind of line break
    // count as equal.
    if (!detail.empty() && detail != Lf(message.summary)) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = detail.find('\n', start);
            // On the last line end is npos, and substr cuts the oversized length down to what is
            // left.
            lines.push_back("  " + detail.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return lines;
}

void TerminalPrompter::NumberedMessage(const NumberedMessageText& message)
{
    for (const std::string& line : NumberedMessageLines(message))
        std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

// Closed through its slot done(int), as the window's own OK would (a dialog's closing
// handlers run: the processing log saves its file).
int TerminalPrompter::ShowModal(WindowRef dialog)
{
    if (!dialog)
        return 0;
    // Called by name, as only QObject is known here. The result tells whether done could be
    // called, not what an operator chose.
    return QMetaObject::invokeMethod(dialog.object(), "done", Qt::DirectConnection, Q_ARG(int, 1)) ? 1 : 0;
}

} // namespace voriz

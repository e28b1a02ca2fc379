#include "isql/splitter.h"

#include "common/interfaces.h"
#include "isql/text_ops.h"

#include <optional>

namespace voriz {

namespace {

constexpr std::string_view kCommentOpen = "/*";
constexpr std::string_view kCommentClose = "*/";
constexpr std::string_view kLineComment = "--";
constexpr std::size_t npos = std::string_view::npos;

// Does a line end its statement? True when the first occurrence of the terminator is the
// last thing on the line, or a comment opens after that occurrence.
bool EndsStatement(const LeadBytes& lb, std::string_view line, std::string_view term)
{
    const std::size_t p = lb.Find(line, term);
    if (p == npos)
        return false;
    if (p == line.size() - term.size())
        return true;
    const std::size_t c = lb.Find(line, kCommentOpen);
    return c != npos && c > p;
}

// "SET TERM" as the interactive SQL tool reads it: the word SET, blanks, a word that
// abbreviates TERMINATOR to no fewer than four letters, then blanks or the line's end. The
// text after that word, or nullopt for any other line.
std::optional<std::string_view> SetTermRest(std::string_view t)
{
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    auto word = [&](std::size_t& p) {
        const std::size_t b = p;
        while (p < t.size() && !blank(t[p]))
            ++p;
        const std::string_view w = t.substr(b, p - b);
        while (p < t.size() && blank(t[p]))
            ++p;
        return w;
    };
    constexpr std::string_view kTerminator = "TERMINATOR";
    std::size_t p = 0;
    const std::string_view set = word(p);
    if (set.size() != 3 || UpperAnsi(set) != "SET")
        return std::nullopt;
    const std::string_view term = word(p);
    if (term.size() < 4 || term.size() > kTerminator.size() || UpperAnsi(term) != kTerminator.substr(0, term.size()))
        return std::nullopt;
    return t.substr(p);
}

// Removes the first occurrence of the terminator (at a character boundary), if any.
void RemoveFirst(const LeadBytes& lb, std::string& text, std::string_view term)
{
    const std::size_t p = lb.Find(text, term);
    if (p != npos)
        text.erase(p, term.size());
}

} // namespace

SplitOutcome SplitScript(const std::vector<std::string>& lines, const std::string& terminator,
                         std::vector<SplitStatement>& out, IEventPump* pump, std::string_view lineBreak,
                         const std::function<void(std::size_t)>& consumed)
{
    const LeadBytes lb;
    std::string term = terminator;
    std::string pending;
    std::size_t pendingFrom = 0;   // first line that contributed to the pending text
    const std::size_t count = lines.size();
    std::size_t i = 0;
    const std::size_t startSize = out.size();
    out.reserve(startSize + count);   // every statement takes at least one line

    auto pumpNow = [pump] {
        if (pump)
            pump->ProcessEvents();
    };

    while (i < count) {
        pumpNow();
        if (consumed)
            consumed(i);
        const std::string& line = lines[i];
        const std::string_view t = TrimView(line);

        // 1. Blank line.
        if (t.empty()) {
            ++i;
            continue;
        }

        // 2. A lone comment end belongs to the last statement.
        if (t == kCommentClose) {
            if (out.size() == startSize)
                return {SplitResult::LoneCommentEnd, i};
            out.back().text += line;
            out.back().lastLine = i;
            ++i;
            continue;
        }

        // 3. Comment block at the start of the line.
        if (StartsWith(t, kCommentOpen)) {
            if (lb.Find(line, kCommentClose) != npos) {
                ++i;
                continue;
            }
            const std::size_t opened = i;
            std::size_t j = i + 1;
            std::size_t close = npos;
            for (; j < count; ++j) {
                pumpNow();
                close = lb.Find(lines[j], kCommentClose);
                if (close != npos)
                    break;
            }
            if (j >= count)
                return {SplitResult::UnclosedComment, opened};
            std::string_view rest = std::string_view(lines[j]).substr(close + kCommentClose.size());
            if (TrimView(pending).empty())
                pendingFrom = j;
            pending += ' ';
            pending += rest;
            if (pending.size() > kMaxStatementBytes)
                return {SplitResult::TooLong, pendingFrom};
            i = j + 1;
            continue;
        }

        // A "--" line where a statement would begin is a comment of its own: skipped
        // whole, a terminator in it ends nothing. Inside a statement such lines are
        // statement text (the server reads them there).
        if (StartsWith(t, kLineComment) && TrimView(pending).empty()) {
            ++i;
            continue;
        }

        // 4. Terminator change (any blanks between the words, as the tool reads them).
        if (const std::optional<std::string_view> after = SetTermRest(t)) {
            std::string rest = TrimText(*after);
            if (!term.empty()) {
                const std::size_t p = rest.find(term);   // plain byte search
                if (p != std::string::npos)
                    rest.erase(p, term.size());
            }
            term = TrimText(rest);
            ++i;
            continue;
        }

        // 5. A statement starts here.
        const std::size_t first = TrimView(pending).empty() ? i : pendingFrom;
        if (pending.size() + line.size() > kMaxStatementBytes + term.size() + 1)
            return {SplitResult::TooLong, first};
        if (EndsStatement(lb, t, term)) {
            std::string joined = std::move(pending);
            joined += ' ';
            joined += line;
            std::string text = TrimText(joined);
            RemoveFirst(lb, text, term);
            text = TrimText(text);
            if (text.size() > kMaxStatementBytes)
                return {SplitResult::TooLong, first};
            if (!text.empty())
                out.push_back({std::move(text), first, i, {}});
            pending.clear();
            ++i;
            continue;
        }

        pending += ' ';
        pending += line;
        std::vector<std::size_t> textLines{first};
        std::size_t last = i;
        std::size_t j = i + 1;
        std::size_t endingLine = npos;   // where the line that ended the statement begins
        for (; j < count; ++j) {
            pumpNow();
            const std::string& next = lines[j];
            if (pending.size() + lineBreak.size() + next.size() > kMaxStatementBytes + term.size() + 1)
                return {SplitResult::TooLong, first};
            // A blank line inside the statement stays as it is in the file: the server keeps
            // the text of a procedure, trigger or view as it was sent.
            pending += lineBreak;
            const std::size_t from = pending.size();
            pending += next;
            textLines.push_back(j);
            if (TrimView(next).empty())
                continue;
            last = j;
            if (EndsStatement(lb, next, term)) {
                endingLine = from;
                break;
            }
        }
        // The terminator that ended the statement goes; one in an earlier line is inside a
        // text or a comment ('a;b') and stays as written.
        if (endingLine != npos) {
            const std::size_t p = lb.Find(pending, term, endingLine);
            if (p != npos)
                pending.erase(p, term.size());
        } else {
            RemoveFirst(lb, pending, term);
        }
        std::string text = TrimText(pending);
        if (text.size() > kMaxStatementBytes)
            return {SplitResult::TooLong, first};
        if (!text.empty())
            out.push_back({std::move(text), first, last, std::move(textLines)});
        pending.clear();
        i = (j < count) ? j + 1 : count;
    }
    return {SplitResult::Ok, 0};
}

bool ParseScript(const std::vector<std::string>& lines, const std::string& terminator,
                 std::vector<std::string>& statements, IEventPump* pump)
{
    std::vector<SplitStatement> found;
    const SplitOutcome r = SplitScript(lines, terminator, found, pump);
    for (auto& s : found)
        statements.push_back(std::move(s.text));
    return r.result == SplitResult::Ok;
}

} // namespace voriz

/*
 * Turns a failure's position in the statement's own text into its position in the script.
 * FirstLineColumn finds where the statement starts in its first script line, WithScriptLines uses
 * that offset to rewrite the positions in the server's message, and Located builds the exception
 * that carries the new text, script name and line.
 */
#include "isql/failure_place.h"

#include <algorithm>

namespace voriz {

std::size_t FirstLineColumn(const SplitStatement& st, const std::vector<std::string>& lines,
                            std::string_view lineBreak)
{
    if (st.firstLine >= lines.size())
        return std::string::npos;
    const std::string_view text(st.text);
    // In a one-line text find gives npos, and min then takes the whole text.
    return lines[st.firstLine].find(text.substr(0, std::min(text.find(lineBreak), text.size())));
}

std::string WithScriptLines(const std::string& message, const SplitStatement& st, std::size_t firstColumn)
{
    constexpr std::string_view kLine = "line ";
    constexpr std::string_view kColumn = ", column ";
    auto digits = [&](std::size_t at, std::size_t& end) {
        end = at;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9')
            ++end;
        // No digits, or nine and more, give 0, which keeps stoul within range.
        return end > at && end - at < 9 ? std::stoul(message.substr(at, end - at)) : 0ul;
    };
    std::string out;
    std::size_t from = 0;
    for (std::size_t p = message.find(kLine); p != std::string::npos; p = message.find(kLine, p + 1)) {
        std::size_t lineEnd = 0, colEnd = 0;
        const unsigned long line = digits(p + kLine.size(), lineEnd);
        const std::size_t scriptLine = st.ScriptLine(line);
        if (scriptLine == std::string::npos || message.compare(lineEnd, kColumn.size(), kColumn) != 0)
            continue;
        unsigned long column = digits(lineEnd + kColumn.size(), colEnd);
        if (column == 0)
            continue;
        // firstColumn counts from 0 and the server from 1: offset 4 and column 5 give column 9.
        if (line == 1 && firstColumn != std::string::npos)
            column += firstColumn;
        out += message.substr(from, p - from);
        out += "line " + std::to_string(scriptLine + 1) + ", column " + std::to_string(column);
        from = colEnd;
        // The loop's p + 1 then resumes right after the column's digits.
        p = colEnd - 1;
    }
    out += message.substr(from);
    return out;
}

EISQLException Located(const EISQLException& e, const std::string& scriptName, std::size_t line,
                       const std::string& message)
{
    EISQLException out(e.FailureCode, e.FailureKind, message, e.FailureSubject);
    out.ScriptName = scriptName;
    out.ScriptLine = line;
    out.Lead = e.Lead;
    return out;
}

} // namespace voriz

#pragma once
// The script splitter: a script (lines of code-page bytes, no line breaks) becomes the
// ordered list of its statements, following the terminator, "SET TERM" and comment-block
// rules of the interactive SQL tool. A line that begins with "--" where a statement would
// begin is a comment line and is skipped. A statement that spans several lines keeps every
// line between its first and its last as it is in the file, blank lines included.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

class IEventPump;

// One statement with the range of script lines (0-based, inclusive) it was made from.
struct SplitStatement {
    std::string text;
    std::size_t firstLine = 0;
    std::size_t lastLine = 0;
    // The script line of each line of a text of several lines, in order; empty for a text
    // of one line, which is script line firstLine.
    std::vector<std::size_t> textLines;

    // The script line of the server's "line L" of the statement; npos past its last line.
    std::size_t ScriptLine(std::size_t l) const
    {
        if (textLines.empty())
            return l == 1 ? firstLine : std::string::npos;
        return l >= 1 && l <= textLines.size() ? textLines[l - 1] : std::string::npos;
    }
};

enum class SplitResult {
    Ok,
    UnclosedComment,    // a comment block opened at the start of a line is never closed
    LoneCommentEnd,     // a line "*/" comes before the first statement
    TooLong,            // a statement is longer than the server accepts (kMaxStatementBytes)
};

// The longest statement text the server prepares (Firebird 3 refuses a longer one with
// "SQL statement is too long. Maximum size is 10485760 bytes."). The splitter stops at a
// statement that grows past it, so a huge statement costs no more memory than this.
constexpr std::size_t kMaxStatementBytes = 10485760;

struct SplitOutcome {
    SplitResult result = SplitResult::Ok;
    std::size_t line = 0;   // 0-based line where the split failed (TooLong: where the statement began)
};

// Splits lines starting with terminator. Completed statements are appended to out (also
// those found before a failure). pump, when given, runs pending window messages before
// every line read. The lines of a statement that spans several are joined with lineBreak,
// the line end of the script's file, so that a text literal over several lines holds the
// bytes the file holds. consumed, when given, is called with n whenever the lines before n
// are read for the last time; every statement of out but the last is then final (the last
// may still take a lone comment end).
SplitOutcome SplitScript(const std::vector<std::string>& lines, const std::string& terminator,
                         std::vector<SplitStatement>& out, IEventPump* pump = nullptr,
                         std::string_view lineBreak = "\r\n",
                         const std::function<void(std::size_t)>& consumed = {});

// The classic form: false when the script cannot be split.
bool ParseScript(const std::vector<std::string>& lines, const std::string& terminator,
                 std::vector<std::string>& statements, IEventPump* pump = nullptr);

} // namespace voriz

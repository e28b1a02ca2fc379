#pragma once
// The second split: the script as the interactive SQL tool itself reads it. That tool knows
// quoted texts, "--" and "/* */" comments anywhere and several statements on one line;
// the interpreter's own split is line-oriented (splitter.h). Release scripts are tried with
// the tool, so where the two splits give different statements the interpreter refuses the
// script before any statement runs, rather than run something else than was tried.
//
// Statements are compared with comments removed and blanks collapsed outside quoted texts;
// quoted texts are compared byte for byte (a line end or a terminator inside one counts).
// Text after the tool's last terminator is an error to the tool ("Expected end of
// statement"), which a release author has seen: there the interpreter's own rule stands
// (its last statement without a terminator runs).
#include "isql/splitter.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// Statement text with comments removed and blanks collapsed outside quoted texts.
std::string NormalisedStatement(std::string_view text);

// Where the two splits first differ.
struct SplitDifference {
    std::size_t line = 0;        // 0-based script line
    std::string isqlReads;       // normalised, UTF-8 for showing; "" when the tool reads none
    std::string ownReads;        // the same for the interpreter's split
    // The first line that is not text of the code page in force (a lead byte without a byte
    // that can follow it): the interpreter's split reads such bytes as the code page's, the
    // tool reads bytes. npos when every line is text of the code page.
    std::size_t notInCodePage = std::string::npos;
    bool utf8 = false;           // that line is UTF-8
};

// Compares the interpreter's split (own, from SplitScript on the same lines, terminator and
// lineBreak) with the tool's, statement by statement as the tool reads them (no list of the
// tool's statements is made). nullopt when they agree.
std::optional<SplitDifference> CompareWithIsqlSplit(const std::vector<std::string>& lines,
                                                    const std::string& terminator,
                                                    const std::vector<SplitStatement>& own,
                                                    std::string_view lineBreak = "\r\n");

// The same comparison made while the interpreter's split runs, so that the caller can let
// each line go once both have read it: the script's lines are fed in order, and the
// interpreter's statements are declared final (the split no longer changes them) as it goes.
class IsqlSplitComparer {
public:
    IsqlSplitComparer(const std::string& terminator, std::string_view lineBreak,
                      const std::vector<SplitStatement>& own);
    ~IsqlSplitComparer();
    IsqlSplitComparer(const IsqlSplitComparer&) = delete;
    IsqlSplitComparer& operator=(const IsqlSplitComparer&) = delete;

    void Feed(std::string_view line, std::size_t index);   // the script's next line
    void Final(std::size_t count);                          // own[0, count) no longer change
    // After the last line, with own complete: where the two splits first differ.
    std::optional<SplitDifference> Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The refusal's message (UTF-8), without the file and line (the caller names those). A
// script that is not text of the code page in force is named as such.
std::string SplitDifferenceText(const SplitDifference& d);

// For the preview of an update: the script file read, split and compared as a run does it
// (terminator from the interpreter's settings). "" when a run would not refuse it; otherwise
// the reason, naming the line (UTF-8).
std::string ScriptFileSplitRefusal(const std::string& path);

} // namespace voriz

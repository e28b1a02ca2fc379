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
};

// Compares the interpreter's split (own, from SplitScript on the same lines, terminator and
// lineBreak) with the tool's. nullopt when they agree.
std::optional<SplitDifference> CompareWithIsqlSplit(const std::vector<std::string>& lines,
                                                    const std::string& terminator,
                                                    const std::vector<SplitStatement>& own,
                                                    std::string_view lineBreak = "\r\n");

// The refusal's message (UTF-8), without the file and line (the caller names those).
std::string SplitDifferenceText(const SplitDifference& d);

// For the preview of an update: the script file read, split and compared as a run does it
// (terminator from the interpreter's settings). "" when a run would not refuse it; otherwise
// the reason, naming the line (UTF-8).
std::string ScriptFileSplitRefusal(const std::string& path);

} // namespace voriz

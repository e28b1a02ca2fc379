#pragma once
// A failure put at its place in the script: the line where its statement begins, and the
// server's "line L, column C" of the statement's own text turned into the script's.
#include "isql/isql_exception.h"
#include "isql/splitter.h"

#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// Where the statement's text begins in its first script line (npos when not found there).
std::size_t FirstLineColumn(const SplitStatement& st, const std::vector<std::string>& lines,
                            std::string_view lineBreak);

// The server counts the lines and columns of a statement's own text ("line 3, column 9").
// The split dropped blank lines and the blanks before the statement: the line becomes the
// script's line, and a column of the first line is counted from the start of the script line
// (firstColumn: where the text begins there, FirstLineColumn).
std::string WithScriptLines(const std::string& message, const SplitStatement& st, std::size_t firstColumn);

// A failure with the place of its statement in the script. A failure of a nested script
// already names its own.
EISQLException Located(const EISQLException& e, const std::string& scriptName, std::size_t line,
                       const std::string& message);

} // namespace voriz

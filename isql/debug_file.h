#pragma once
// "DEBUG.SQL": the copy of the script last started, in the current folder, every password
// it carries masked.
#include <string>
#include <vector>

namespace voriz {

constexpr const char* kDebugFile = "DEBUG.SQL";

// Writes "DEBUG.SQL" readable by its owner only (it may hold what a password was masked
// from in a form the masking does not know): the script's lines as masked, each ended by
// CR LF, written as they are masked. Returns errno, 0 on success.
int WriteDebugFile(const std::vector<std::string>& lines);

} // namespace voriz

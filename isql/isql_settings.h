#pragma once
// The process-wide table of named interpreter settings, filled when the console is
// created: ClearInput (true), CharacterSet ("None"), ISQLTerminator (";"),
// DefaultDialect (3).
#include <map>
#include <string>
#include <variant>

namespace voriz {

using IsqlValue = std::variant<bool, int, std::string>;

extern std::map<std::string, IsqlValue> IsqlSettings;

// Fills IsqlSettings with the four fixed values above (replacing what is there).
void FillIsqlSettings();

// Typed reads with a fallback for a missing entry or another type.
bool IsqlBool(const std::string& name, bool fallback);
int IsqlInt(const std::string& name, int fallback);
std::string IsqlText(const std::string& name, const std::string& fallback);

} // namespace voriz

#pragma once
// Small text helpers shared by the console, the interpreter's statistics and the
// inspector. They work on byte strings (UTF-8 inside the program) and touch nothing else.
#include <string>
#include <string_view>

namespace voriz {

// The two-character separator of field-separated rows.
inline constexpr const char* kFieldSeparator = "~|";

// Removes leading and trailing characters of code 32 or less.
std::string TrimControl(std::string_view text);

// Cuts the next field off text: everything before the first separator (byte comparison,
// an empty separator is never found), or the whole text when there is none. The field and
// the separator are removed from text; what is left is not trimmed. Returns the field
// trimmed (characters of code 32 or less).
std::string TakeNextField(std::string& text, const std::string& separator);

// Cleans a message detail: trimmed, runs of spaces thinned in one left-to-right pass
// (2 -> 1, 3 -> 2, 4 -> 2, 5 -> 3), first character upper-cased when it is a-z.
std::string TidyMessageText(const std::string& text);

// Whether UTF-8 text holds a Japanese character (hiragana, katakana, a CJK ideograph or a
// full-width form): what tells a Japanese line from a line of the server or the system.
bool HasJapanese(std::string_view utf8);

// Inspector image index for an object type code of RDB$DEPENDENCIES.
int DependencyTypeImage(int code);

} // namespace voriz

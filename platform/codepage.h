#pragma once
// Conversion between UTF-8 (inside the program) and the legacy code page of the suite's
// files and databases (setting text/codepage, default CP932), through iconv.
#include <stdexcept>
#include <string>
#include <string_view>

namespace voriz {

// Raised when bytes are not valid in the source encoding. what() names the position and,
// when given, the file.
class CodePageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The code page in force (from the settings), e.g. "CP932".
std::string CodePageName();

// Code page bytes -> UTF-8. Throws CodePageError on an invalid sequence; `source` (a file
// name, may be empty) is named in the message.
std::string ToUtf8(std::string_view bytes, std::string_view source = {});
// True when ToUtf8 would take bytes without an error.
bool IsCodePageText(std::string_view bytes);
// Same, but never throws: invalid bytes become U+FFFD. For showing database bytes.
std::string ToUtf8Lossy(std::string_view bytes);
// UTF-8 -> code page bytes. Throws CodePageError for a character the code page lacks.
std::string FromUtf8(std::string_view utf8);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF). Empty text is UTF-8.
bool IsUtf8(std::string_view bytes);
// Text from the database library, a file or the system, fit to show: kept when it is UTF-8
// already (paths, the library's own messages), else decoded from the code page with
// ToUtf8Lossy.
std::string ShownUtf8(std::string_view bytes);

// True when c is the first byte of a double-byte character in the code page in force
// (for CP932: 0x81-0x9F and 0xE0-0xFC). Always false for single-byte code pages.
bool IsLeadByte(unsigned char c);
// True when c can be the second byte of a double-byte character in the code page in force
// (for CP932: 0x40-0x7E and 0x80-0xFC). A lead byte followed by any other byte is a
// character of its own (an invalid sequence read as one byte): quotes, blanks, ";", "-",
// "/" and "*" are never taken into a character, whatever comes before them.
bool IsTrailByte(unsigned char c);

// Finds needle in hay from pos on, never matching at the second byte of a double-byte
// character (a lead byte followed by a trail byte). npos when absent. Comparison is exact
// (byte for byte). pos must be the start of a character (0, or a position this function or
// the caller's own scan returned).
std::size_t FindCharAware(std::string_view hay, std::string_view needle, std::size_t pos = 0);

// Text files of the suite: whole file read and decoded, CR LF line ends turned into LF
// (so the result splits on '\n'); and text split at its line breaks (LF or CR LF), each
// line encoded and written with CR LF after it (a final line break adds no empty line).
// Both throw CodePageError on a decoding/encoding fault (the file name is in its text;
// nothing is dropped) and std::runtime_error (with the system's text) on I/O failure.
// An encoding fault leaves an existing file untouched.
std::string ReadTextFileUtf8(const std::string& path);
void WriteTextFileUtf8(const std::string& path, const std::string& utf8Text);

} // namespace voriz

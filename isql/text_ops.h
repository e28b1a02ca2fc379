#pragma once
// Byte-string helpers of the interpreter. Script text stays in the code page of the
// suite's files (bytes, never decoded); upper-casing and searching respect double-byte
// characters of that code page.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// Leading and trailing bytes of code 32 or less removed.
std::string TrimText(std::string_view s);
std::string_view TrimView(std::string_view s);

// Lines of text appended to lines: CR, LF and CR LF all end a line.
void SplitLineEnds(std::string_view text, std::vector<std::string>& lines);

// The line end of a file's bytes: the first CR LF, LF or CR found; CR LF when there is none.
std::string LineBreakOf(std::string_view bytes);

// Lines of a script file as bytes (CR, LF or CR LF ends), up to the last line that holds more
// than white space. false with err set (errno) when the file cannot be read. lineBreak, when
// given, receives the file's line end (LineBreakOf).
bool ReadScriptFile(const std::string& path, std::vector<std::string>& lines, int& err,
                    std::string* lineBreak = nullptr);

// The lead and trail bytes of the code page in force, taken once for a long piece of work.
// A double-byte character is a lead byte followed by a byte that can trail it; a lead byte
// followed by anything else stands alone (see IsTrailByte), so text that is not in the code
// page (UTF-8, say) never hides a quote or a terminator inside a "character".
class LeadBytes {
public:
    LeadBytes();
    bool operator()(unsigned char c) const { return lead_[c]; }
    bool Trail(unsigned char c) const { return trail_[c]; }
    // Bytes of the character that begins at s[i]: 2 for a lead byte followed by a trail
    // byte, else 1.
    std::size_t Width(std::string_view s, std::size_t i) const
    {
        return lead_[static_cast<unsigned char>(s[i])] && i + 1 < s.size() &&
                       trail_[static_cast<unsigned char>(s[i + 1])]
                   ? 2
                   : 1;
    }
    // First occurrence of needle at a character boundary at or after pos (pos itself
    // must be a boundary); npos when absent. An empty needle is never found.
    std::size_t Find(std::string_view hay, std::string_view needle, std::size_t pos = 0) const;
    // ASCII letters upper-cased; double-byte characters left as they are.
    std::string Upper(std::string_view s) const;
private:
    std::array<bool, 256> lead_{};
    std::array<bool, 256> trail_{};
};

// Upper-casing with the code page in force (see LeadBytes::Upper).
std::string UpperAnsi(std::string_view s);

inline bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace voriz

#include "common/utility.h"

namespace voriz {

namespace {
bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }
} // namespace

std::string TrimControl(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && Blank(text[b]))
        ++b;
    while (e > b && Blank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string TakeNextField(std::string& text, const std::string& separator)
{
    std::size_t p = separator.empty() ? std::string::npos : text.find(separator);
    std::string field;
    if (p == std::string::npos) {
        field.swap(text);
        text.clear();
    } else {
        field = text.substr(0, p);
        text.erase(0, p + separator.size());
    }
    return TrimControl(field);
}

std::string TidyMessageText(const std::string& text)
{
    std::string s = TrimControl(text);
    // One pass over the positions of the trimmed text; a deletion does not make the pass
    // look at the same position again, so a run of k spaces keeps ceil(k/2) of them.
    const std::size_t n = s.size();
    for (std::size_t i = 0; n > 0 && i + 1 < n; ++i) {
        if (i + 1 < s.size() && s[i] == ' ' && s[i + 1] == ' ')
            s.erase(i, 1);
    }
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

int DependencyTypeImage(int code)
{
    switch (code) {
    case 0: return 7;    // table
    case 1: return 8;    // view
    case 2: return 20;   // trigger
    case 3: return 21;   // computed column
    case 4: return 19;   // check (validation)
    case 5: return 9;    // stored procedure
    case 6: return 21;   // expression index
    case 7: return 12;   // exception
    case 8: return 26;   // user
    case 9: return 15;   // column
    case 10: return 16;  // index
    default: return 21;  // anything else
    }
}

bool HasJapanese(std::string_view utf8)
{
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (n == 3 && i + 2 < utf8.size()) {
            const unsigned cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            if ((cp >= 0x3040 && cp <= 0x30FF) ||   // hiragana, katakana
                (cp >= 0x3400 && cp <= 0x9FFF) ||   // CJK ideographs
                (cp >= 0xFF01 && cp <= 0xFF9F))     // full-width forms, half-width katakana
                return true;
        }
        i += static_cast<size_t>(n);
    }
    return false;
}

} // namespace voriz

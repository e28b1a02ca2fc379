/*
 * Trims, searches and upper-cases code-page bytes, the last two stepping over double-byte
 * characters whole, and cuts text or a file into lines. LeadBytes takes its tables from the code
 * page in force when it is built, and Find and Upper walk with them. SplitLineEnds works on text
 * already in memory, while ReadScriptFile applies the same line-end rules to pieces of a file,
 * carrying a CR at a piece's end over to the next.
 */
#include "isql/text_ops.h"

#include "platform/codepage.h"
#include "platform/fileops.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace voriz {

std::string_view TrimView(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

std::string TrimText(std::string_view s)
{
    return std::string(TrimView(s));
}

LeadBytes::LeadBytes()
{
    // The table of the code page in force, built again only when the code page changes.
    thread_local std::string cachedName;
    thread_local std::array<bool, 256> cachedLead{};
    thread_local std::array<bool, 256> cachedTrail{};
    thread_local bool known = false;
    const std::string name = CodePageName();
    if (!known || name != cachedName) {
        for (int c = 0; c < 256; ++c) {
            cachedLead[c] = IsLeadByte(static_cast<unsigned char>(c));
            cachedTrail[c] = IsTrailByte(static_cast<unsigned char>(c));
        }
        cachedName = name;
        known = true;
    }
    // Copies, so this object keeps the same tables even if the code page changes while it is in
    // use.
    lead_ = cachedLead;
    trail_ = cachedTrail;
}

std::size_t LeadBytes::Find(std::string_view hay, std::string_view needle, std::size_t pos) const
{
    // The size test also keeps the subtraction for last from wrapping round when the needle is
    // longer than the text.
    if (needle.empty() || pos >= hay.size() || needle.size() > hay.size())
        return std::string_view::npos;
    const char first = needle[0];
    const std::size_t last = hay.size() - needle.size();
    const char* d = hay.data();
    std::size_t i = pos;
    while (i <= last) {
        const unsigned char c = static_cast<unsigned char>(d[i]);
        if (d[i] == first && std::memcmp(d + i, needle.data(), needle.size()) == 0)
            return i;
        // Skipping the trail byte keeps it from matching: with lead 0x81 and trail 0x5C, a search
        // for 0x5C in 81 5C 5C finds index 2, not 1.
        i += lead_[c] && i + 1 < hay.size() && trail_[static_cast<unsigned char>(d[i + 1])] ? 2 : 1;
    }
    return std::string_view::npos;
}

std::string LeadBytes::Upper(std::string_view s) const
{
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // A trail byte can have the value of a small letter; changing it would turn the character
        // into another.
        if (Width(out, i) == 2) {
            ++i;   // the trail byte is part of the character
            continue;
        }
        if (c >= 'a' && c <= 'z')
            out[i] = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string UpperAnsi(std::string_view s)
{
    return LeadBytes().Upper(s);
}

void SplitLineEnds(std::string_view text, std::vector<std::string>& lines)
{
    std::size_t ends = 0;
    // A CR counts only when no LF follows, so CR LF is one end: "a\r\nb\rc" counts 2 and reserves
    // room for 3 lines.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++ends;
    lines.reserve(lines.size() + ends + 1);
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text that ends in a line break adds no empty last line: "a\n" gives one line, "a\nb" two.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
}

std::string LineBreakOf(std::string_view bytes)
{
    const std::size_t p = bytes.find_first_of("\r\n");
    if (p == std::string_view::npos)
        return "\r\n";
    if (bytes[p] == '\n')
        return "\n";
    return (p + 1 < bytes.size() && bytes[p + 1] == '\n') ? "\r\n" : "\r";
}

// Lines of a text file as bytes, up to the last line that holds more than white space. The
// file is read in pieces: only its lines are held, never the whole text besides.
bool ReadScriptFile(const std::string& path, std::vector<std::string>& lines, int& err,
                    std::string* lineBreak)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno ? errno : EIO;
        return false;
    }
    std::string found;        // the file's line end, once one is seen
    std::string line;         // the line being read
    bool afterCr = false;     // the byte before was a CR (an LF next belongs to it)
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno ? errno : EIO;
            ::close(fd);
            // Lines read before the error stay in lines, so after false the caller must not take
            // them for the whole script.
            return false;
        }
        if (n == 0)
            break;
        const std::string_view piece(buf.data(), static_cast<std::size_t>(n));
        std::size_t i = 0;
        // The CR that ended the last piece has already closed its line; an LF at the start of this
        // one is its second half and must not close an empty line.
        if (afterCr) {
            afterCr = false;
            if (found.empty())
                found = piece[0] == '\n' ? "\r\n" : "\r";
            if (piece[0] == '\n')
                i = 1;
        }
        while (i < piece.size()) {
            const std::size_t end = piece.find_first_of("\r\n", i);
            if (end == std::string_view::npos) {
                line.append(piece.substr(i));
                break;
            }
            line.append(piece.substr(i, end - i));
            lines.push_back(std::move(line));
            line = std::string();
            i = end + 1;
            if (piece[end] == '\n') {
                if (found.empty())
                    found = "\n";
            } else if (i == piece.size()) {
                // The next byte is not read yet, so whether this end is CR or CR LF is settled at
                // the next piece, or after the loop when the file ends here.
                afterCr = true;
            } else {
                if (found.empty())
                    found = piece[i] == '\n' ? "\r\n" : "\r";
                if (piece[i] == '\n')
                    ++i;
            }
        }
    }
    ::close(fd);
    if (afterCr && found.empty())
        found = "\r";
    if (!line.empty())
        lines.push_back(std::move(line));
    if (lineBreak)
        *lineBreak = found.empty() ? "\r\n" : found;
    // Since lines is appended to, this also removes blank lines the caller already had at its end
    // when the file adds nothing but blank ones.
    while (!lines.empty() && TrimView(lines.back()).empty())
        lines.pop_back();
    return true;
}

} // namespace voriz

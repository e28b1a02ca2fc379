/*
 * Moves text between UTF-8 and the code page named in the settings, and answers byte questions for
 * code that scans undecoded text. Conversion goes through iconv, while character scanning uses
 * hand-written lead and trail byte ranges chosen by the page's name. Each thread keeps its own
 * cache for both, refreshed when the name in the settings differs from the one remembered. File
 * reading decodes first and then adjusts line ends; writing adjusts line ends, encodes, and then
 * opens the file.
 */
#include "platform/codepage.h"

#include "platform/fileops.h"
#include "platform/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <memory>
#include <unistd.h>

namespace voriz {

namespace {

// ---- code page kinds -------------------------------------------------------------------

enum class PageKind { SingleByte, ShiftJis, Gbk, Uhc, Big5, EucA1FE };

// Drops "-", "_" and blanks and raises ASCII letters without asking the locale, so "Shift_JIS" and
// "shift-jis" both become "SHIFTJIS". Entries in the tables of KindOf must be spelled in this
// reduced form to match.
std::string Normalised(const std::string& name)
{
    std::string n;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ')
            continue;
        n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return n;
}

// A name found in none of the tables counts as single-byte. This choice affects scanning alone:
// iconv gets the name as the settings spell it.
PageKind KindOf(const std::string& name)
{
    const std::string n = Normalised(name);
    static const char* const sjis[] = {"CP932", "MS932", "WINDOWS31J", "SJIS", "SHIFTJIS",
                                        "SJISWIN", "SJISOPEN", "CSSHIFTJIS", "IBM932",
                                        "IBM943", "CSIBM932", "MSKANJI"};
    for (const char* s : sjis)
        if (n == s)
            return PageKind::ShiftJis;
    static const char* const gbk[] = {"CP936", "GBK", "GB18030"};
    for (const char* s : gbk)
        if (n == s)
            return PageKind::Gbk;
    if (n == "CP949" || n == "UHC")
        return PageKind::Uhc;
    if (n == "CP950" || n == "BIG5" || n == "BIG5HKSCS")
        return PageKind::Big5;
    static const char* const euc[] = {"EUCKR", "EUCCN", "GB2312", "EUCTW"};
    for (const char* s : euc)
        if (n == s)
            return PageKind::EucA1FE;
    return PageKind::SingleByte;
}

bool IsLead(PageKind k, unsigned char c)
{
    switch (k) {
    // The gap 0xA0-0xDF matters: 0xA1-0xDF are half-width katakana, which are whole characters of
    // one byte.
    case PageKind::ShiftJis: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case PageKind::Gbk:
    case PageKind::Uhc:
    case PageKind::Big5: return c >= 0x81 && c <= 0xFE;
    case PageKind::EucA1FE: return c >= 0xA1 && c <= 0xFE;
    case PageKind::SingleByte: break;
    }
    return false;
}

// The bytes that can stand second in a double-byte character. A byte outside them after a
// lead byte ends the character: the lead byte stands alone (an invalid sequence), and the
// byte after it is read on its own, as a quote or a terminator there is one.
bool IsTrail(PageKind k, unsigned char c)
{
    switch (k) {
    // Trail bytes overlap ASCII from 0x40 up, so a plain byte search can hit half a character:
    // 0x95 0x5C is one character whose second byte equals a backslash. 0x7F is left out.
    case PageKind::ShiftJis: return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
    case PageKind::Gbk: return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
    case PageKind::Uhc: return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0x81 && c <= 0xFE);
    case PageKind::Big5: return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
    case PageKind::EucA1FE: return c >= 0xA1 && c <= 0xFE;
    case PageKind::SingleByte: break;
    }
    return false;
}

// The kind of the code page in force, remembered per thread for the last name seen.
PageKind CurrentKind()
{
    thread_local std::string lastName;
    thread_local PageKind lastKind = PageKind::SingleByte;
    thread_local bool known = false;
    const std::string& name = AppSettings().codepage;
    if (!known || name != lastName) {
        lastName = name;
        lastKind = KindOf(name);
        known = true;
    }
    return lastKind;
}

// ---- iconv -------------------------------------------------------------------------------

class Converter {
public:
    // A failed iconv_open does not throw. It leaves the (iconv_t)-1 mark in cd_, so callers must
    // test ok() before Run or Valid.
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter()
    {
        if (ok())
            iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts in. On an invalid or incomplete sequence stops and returns false with the
    // offset of the offending input byte in faultAt and errno's value in err; out holds
    // what was converted before it. With lossy, such bytes become `replacement` and the
    // conversion goes on.
    bool Run(std::string_view in, std::string& out, std::size_t& faultAt, int& err,
             bool lossy = false, std::string_view replacement = {})
    {
        // The descriptor is reused from call to call, so this puts it back into its initial state,
        // whatever an earlier call that stopped halfway left behind.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        char* inp = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buf[4096];
        while (inLeft > 0) {
            char* outp = buf;
            std::size_t outLeft = sizeof buf;
            std::size_t r = iconv(cd_, &inp, &inLeft, &outp, &outLeft);
            // Appended before the result is looked at, because iconv may have converted part of
            // the input before it reports an error.
            out.append(buf, static_cast<std::size_t>(outp - buf));
            if (r != static_cast<std::size_t>(-1))
                continue;
            // The output buffer is full. iconv has already moved inp and inLeft past what it
            // converted, so the next round goes on from there with an empty buffer.
            if (errno == E2BIG)
                continue;
            if (!lossy) {
                err = errno;
                // iconv leaves inp at the start of the sequence it refused, so the difference is
                // the offset of that sequence's first byte.
                faultAt = static_cast<std::size_t>(inp - in.data());
                return false;
            }
            out.append(replacement);
            // Skip the offending byte and go on (an incomplete sequence at the end: stop).
            if (errno == EINVAL)
                break;
            // One byte is skipped, not a pair, so that the byte after a bad lead byte is read
            // again on its own. In CP932, 0x81 0x22 gives the replacement followed by a quote,
            // which agrees with the rule at IsTrail.
            ++inp;
            --inLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        // A call without input makes iconv write what it still owes, such as the sequence that
        // returns a stateful encoding to its initial state.
        char* outp = buf;
        std::size_t outLeft = sizeof buf;
        iconv(cd_, nullptr, nullptr, &outp, &outLeft);
        out.append(buf, static_cast<std::size_t>(outp - buf));
        return true;
    }

    // True when in converts without an invalid or incomplete sequence (the output is not kept).
    bool Valid(std::string_view in)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inp = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buf[4096];
        while (inLeft > 0) {
            char* outp = buf;
            std::size_t outLeft = sizeof buf;
            // E2BIG just means that buf is full; the next round overwrites it. Other errors are
            // faults in the input.
            if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) && errno != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

// Both directions for one code page; name is the key that tells whether they still fit the
// settings.
struct ConverterPair {
    std::string name;
    std::unique_ptr<Converter> toUtf8;
    std::unique_ptr<Converter> fromUtf8;
};

// Converters for the code page in force, made once per thread and name.
ConverterPair& Converters()
{
    // An iconv descriptor carries conversion state and must not be used by two threads at once,
    // hence a pair for each thread.
    thread_local ConverterPair pair;
    const std::string& name = AppSettings().codepage;
    // A converter that failed to open is still a non-null object, so an unknown page is not tried
    // again until the name changes.
    if (!pair.toUtf8 || pair.name != name) {
        pair.name = name;
        pair.toUtf8 = std::make_unique<Converter>("UTF-8", name);
        pair.fromUtf8 = std::make_unique<Converter>(name, "UTF-8");
    }
    return pair;
}

// Stops at the end of bytes, so a fault in the last byte shows one value even when count is 2.
std::string Hex(std::string_view bytes, std::size_t at, std::size_t count)
{
    std::string s;
    for (std::size_t i = at; i < bytes.size() && i < at + count; ++i) {
        char b[4];
        // Without the cast, a signed char such as 0x81 would be widened to FFFFFF81 and cut off by
        // the small buffer.
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(bytes[i]));
        if (!s.empty())
            s += ' ';
        s += b;
    }
    return s;
}

// Counts from 1. Counting bytes is enough because 0x0A lies outside the trail ranges above.
std::size_t LineOf(std::string_view bytes, std::size_t at)
{
    std::size_t line = 1;
    for (std::size_t i = 0; i < at && i < bytes.size(); ++i)
        if (bytes[i] == '\n')
            ++line;
    return line;
}

std::string UnknownPage(const std::string& name)
{
    return "the code page \"" + name + "\" is not known to the system's converter";
}

std::string SysText(int code)
{
    char buf[256];
    // This is the GNU form of strerror_r, which may return a fixed string and leave buf unused, so
    // the returned pointer is what counts.
    const char* t = strerror_r(code, buf, sizeof buf);
    return t ? std::string(t) : std::string("error ") + std::to_string(code);
}

} // namespace

std::string CodePageName()
{
    return AppSettings().codepage;
}

std::string ToUtf8(std::string_view bytes, std::string_view source)
{
    ConverterPair& c = Converters();
    if (!c.toUtf8->ok())
        throw CodePageError(UnknownPage(c.name));
    std::string out;
    std::size_t at = 0;
    int err = 0;
    if (c.toUtf8->Run(bytes, out, at, err))
        return out;
    std::string msg;
    if (!source.empty())
        msg = "\"" + std::string(source) + "\": ";
    // EINVAL means the input ended inside a character. For "AB", a line feed and a lone 0x81 in
    // CP932, the fault is at offset 3, LineOf gives 2 and Hex gives "81", as no second byte
    // follows.
    msg += (err == EINVAL ? "incomplete " : "invalid ") + c.name + " byte sequence at line " +
           std::to_string(LineOf(bytes, at)) + ", byte offset " + std::to_string(at) + " (" +
           Hex(bytes, at, 2) + ")";
    throw CodePageError(msg);
}

// An unknown code page gives false here, where ToUtf8 would throw.
bool IsCodePageText(std::string_view bytes)
{
    ConverterPair& c = Converters();
    return c.toUtf8->ok() && c.toUtf8->Valid(bytes);
}

std::string ToUtf8Lossy(std::string_view bytes)
{
    ConverterPair& c = Converters();
    std::string out;
    if (!c.toUtf8->ok()) {
        // No converter: keep ASCII, mark everything else.
        for (char ch : bytes)
            out += static_cast<unsigned char>(ch) < 0x80 ? std::string(1, ch)
                                                         : std::string("\xEF\xBF\xBD");
        return out;
    }
    std::size_t at = 0;
    int err = 0;
    // The result is ignored because a lossy run returns true; at and err are not set by it.
    c.toUtf8->Run(bytes, out, at, err, true, "\xEF\xBF\xBD");
    return out;
}

std::string FromUtf8(std::string_view utf8)
{
    ConverterPair& c = Converters();
    if (!c.fromUtf8->ok())
        throw CodePageError(UnknownPage(c.name));
    std::string out;
    std::size_t at = 0;
    int err = 0;
    if (c.fromUtf8->Run(utf8, out, at, err))
        return out;
    // Name the character when the input is valid UTF-8 there.
    std::size_t len = 1;
    // Reading utf8[at] is within bounds: Run fails only while input is left, and at is the offset
    // of the first byte not converted.
    unsigned char b = static_cast<unsigned char>(utf8[at]);
    if (b >= 0xF0) len = 4;
    else if (b >= 0xE0) len = 3;
    else if (b >= 0xC0) len = 2;
    std::string msg;
    // EILSEQ can mean malformed UTF-8 or a character the page lacks, so the lead byte decides.
    // U+1F600 (F0 9F 98 80) in CP932 gives len 4 and is quoted whole; a stray 0x80 is below 0xC0
    // and is reported as an invalid sequence.
    if (err == EILSEQ && b >= 0xC0 && at + len <= utf8.size())
        msg = "the character \"" + std::string(utf8.substr(at, len)) + "\" at byte offset " +
              std::to_string(at) + " has no code in " + c.name;
    else
        msg = "invalid UTF-8 sequence at byte offset " + std::to_string(at) + " (" +
              Hex(utf8, at, len) + ")";
    throw CodePageError(msg);
}

// Judges the byte by itself. In CP932 0x83 can stand first or second, so the caller must already
// be at the start of a character.
bool IsLeadByte(unsigned char c)
{
    return IsLead(CurrentKind(), c);
}

bool IsTrailByte(unsigned char c)
{
    return IsTrail(CurrentKind(), c);
}

std::size_t FindCharAware(std::string_view hay, std::string_view needle, std::size_t pos)
{
    if (pos > hay.size())
        return std::string_view::npos;
    if (needle.empty())
        return pos;
    // Fetched once, so the whole search uses the same ranges.
    const PageKind kind = CurrentKind();
    std::size_t i = pos;
    while (i < hay.size()) {
        if (hay.size() - i >= needle.size() && hay.compare(i, needle.size(), needle) == 0)
            return i;
        // Steps over whole characters so that comparisons happen at their starts. Searching 0x95
        // 0x5C 0x5C for a backslash in CP932 goes from 0 to 2 and returns 2, not 1. A lead byte at
        // the very end counts as one byte.
        i += (IsLead(kind, static_cast<unsigned char>(hay[i])) && i + 1 < hay.size() &&
              IsTrail(kind, static_cast<unsigned char>(hay[i + 1])))
                 ? 2
                 : 1;
    }
    return std::string_view::npos;
}

bool IsUtf8(std::string_view s)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < n) {
        const unsigned char c = at(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The number of continuation bytes that must follow c.
        std::size_t more;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) lo = 0xA0;        // no overlong forms
            if (c == 0xED) hi = 0x9F;        // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;        // no overlong forms
            if (c == 0xF4) hi = 0x8F;        // nothing above U+10FFFF
        } else {
            // Reached by stray continuation bytes (0x80-0xBF), by 0xC0 and 0xC1, and by 0xF5 and
            // above.
            return false;
        }
        // i + more is the index of the last byte needed. For E3 81 alone that is 2 with n = 2, so
        // the cut character is refused before it is read.
        if (i + more >= n)
            return false;
        if (at(i + 1) < lo || at(i + 1) > hi)
            return false;
        for (std::size_t k = 2; k <= more; ++k)
            if ((at(i + k) & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

// The UTF-8 test wins when bytes fit both encodings: C3 BD stays one UTF-8 character, although
// CP932 would read two katakana.
std::string ShownUtf8(std::string_view bytes)
{
    return IsUtf8(bytes) ? std::string(bytes) : ToUtf8Lossy(bytes);
}

// Callers that treat the two failures differently must catch CodePageError first, since it derives
// from std::runtime_error.
std::string ReadTextFileUtf8(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        throw std::runtime_error("\"" + path + "\": " + SysText(errno));
    std::string text = ToUtf8(bytes, path);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only directly before LF; a lone CR stays in the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

// Existing CR LF ends are not doubled: "a\r\nb" becomes "a\r\nb\r\n". Empty text writes an empty
// file. Offsets in an encoding error count in the CR LF text built here, not in utf8Text.
void WriteTextFileUtf8(const std::string& path, const std::string& utf8Text)
{
    std::string crlf;
    crlf.reserve(utf8Text.size() + utf8Text.size() / 16 + 2);
    std::size_t start = 0;
    while (start < utf8Text.size()) {
        std::size_t nl = utf8Text.find('\n', start);
        std::size_t end = nl == std::string::npos ? utf8Text.size() : nl;
        std::size_t stop = end;
        // The test against start keeps an empty line from looking at the byte before it, which at
        // position 0 would lie outside the text.
        if (stop > start && utf8Text[stop - 1] == '\r')
            --stop;
        crlf.append(utf8Text, start, stop - start);
        crlf += "\r\n";
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    // Encoded before the file is touched: an encoding fault leaves the old file as it was.
    std::string bytes = FromUtf8(crlf);

    // The mode 0644, less the umask, applies to a newly created file; an existing one keeps its
    // owner and mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("\"" + path + "\": " + SysText(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked, so the loop goes on from done.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved because close may overwrite errno.
            int e = errno;
            ::close(fd);
            errno = e;
            throw std::runtime_error("\"" + path + "\": " + SysText(e));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so success is not assumed before it.
    if (::close(fd) != 0)
        throw std::runtime_error("\"" + path + "\": " + SysText(errno));
}

} // namespace voriz

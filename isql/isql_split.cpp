#include "isql/isql_split.h"

#include "isql/isql_settings.h"
#include "isql/masking.h"
#include "isql/text_ops.h"
#include "platform/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace voriz {

namespace {

// Reads text as the tool does: quoted texts, comments, blanks, and (when a terminator is
// given) the ends of statements. The normalised text of the statement being read grows in
// text_; a quoted text keeps its bytes, line ends included. The tool reads bytes, not
// characters of a code page: a terminator byte outside quotes and comments ends the
// statement also where it is the second byte of a Shift-JIS character (0x83 0x5E, "タ",
// with "^"); quotes, blanks and comment marks are never second bytes of a character.
class IsqlReader {
public:
    explicit IsqlReader(std::string terminator) : term_(std::move(terminator)) {}

    // Reads bytes of script line `line`; ended(text, firstLine) is called for every
    // terminator found outside quotes and comments.
    template <class Ended>
    void Feed(std::string_view s, std::size_t line, Ended&& ended)
    {
        std::size_t i = 0;
        while (i < s.size()) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            switch (mode_) {
            case Mode::Quote:
                text_ += s[i];
                if (s[i] == quote_)
                    mode_ = Mode::Plain;
                ++i;
                continue;
            case Mode::Block:
                if (s.compare(i, 2, "*/") == 0) {
                    mode_ = Mode::Plain;
                    i += 2;
                } else {
                    ++i;
                }
                continue;
            case Mode::Line:
                if (c == '\r' || c == '\n')
                    mode_ = Mode::Plain;
                i += 1;
                continue;
            case Mode::Plain:
                break;
            }
            if (!term_.empty() && s.compare(i, term_.size(), term_) == 0) {
                i += term_.size();   // before a SET TERM the statement holds changes it
                ended(text_, start_);
                text_.clear();
                blank_ = false;
                continue;
            }
            if (c <= ' ') {
                blank_ = !text_.empty();
                ++i;
                continue;
            }
            if (s.compare(i, 2, "/*") == 0 || s.compare(i, 2, "--") == 0) {
                mode_ = s[i] == '/' ? Mode::Block : Mode::Line;
                blank_ = !text_.empty();
                i += 2;
                continue;
            }
            if (text_.empty())
                start_ = line;
            else if (blank_)
                text_ += ' ';
            blank_ = false;
            if (s[i] == '\'' || s[i] == '"') {
                mode_ = Mode::Quote;
                quote_ = s[i];
            }
            text_ += s[i];
            ++i;
        }
    }

    // A line end: inside a quoted text its bytes belong to the text.
    template <class Ended>
    void EndLine(std::string_view lineBreak, std::size_t line, Ended&& ended)
    {
        if (mode_ == Mode::Quote)
            Feed(lineBreak, line, ended);
        else if (mode_ == Mode::Line)
            mode_ = Mode::Plain;
        if (mode_ == Mode::Plain)
            blank_ = !text_.empty();
    }

    void SetTerminator(std::string t) { term_ = std::move(t); }
    const std::string& Text() const { return text_; }
    std::size_t Start() const { return start_; }

private:
    enum class Mode { Plain, Quote, Block, Line };
    std::string term_;
    std::string text_;
    std::size_t start_ = 0;
    bool blank_ = false;
    Mode mode_ = Mode::Plain;
    char quote_ = '\'';
};

bool IsWord(std::string_view word, std::string_view full, std::size_t least)
{
    return word.size() >= least && word.size() <= full.size() &&
           UpperAnsi(word) == full.substr(0, word.size());
}

// The new terminator of a "SET TERM" command (normalised text), or nullopt for any other
// statement. The tool takes "SET TERM" and "SET TERMINATOR" with any blanks between.
std::optional<std::string> SetTermArgument(std::string_view text)
{
    const std::size_t b1 = text.find(' ');
    if (b1 == std::string_view::npos || !IsWord(text.substr(0, b1), "SET", 3))
        return std::nullopt;
    const std::string_view rest = text.substr(b1 + 1);
    const std::size_t b2 = rest.find(' ');
    if (!IsWord(rest.substr(0, b2), "TERMINATOR", 4))
        return std::nullopt;
    if (b2 == std::string_view::npos)
        return std::string();
    return TrimText(rest.substr(b2 + 1));
}

// A reading fit for the refusal: passwords masked, cut short, on one line, UTF-8.
// A script found to be UTF-8 shows its readings as they are.
std::string Shown(std::string_view bytes, bool utf8)
{
    constexpr std::size_t kLimit = 160;
    std::string s;
    if (utf8 && IsUtf8(bytes)) {
        s = MaskSecrets(bytes);
        if (s.size() > kLimit) {
            std::size_t cut = kLimit;
            while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
                --cut;
            s = s.substr(0, cut) + "\u2026 (" + std::to_string(bytes.size()) + " bytes)";
        }
    } else {
        s = ShownStatement(bytes, kLimit);
    }
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

} // namespace

std::string NormalisedStatement(std::string_view text)
{
    IsqlReader reader("");
    reader.Feed(text, 0, [](const std::string&, std::size_t) {});
    return reader.Text();
}

struct IsqlSplitComparer::Impl {
    Impl(const std::string& terminator, std::string_view lineBreak, const std::vector<SplitStatement>& own)
        : reader(terminator), lineBreak(lineBreak), own(own)
    {
    }

    // A statement the tool read: compared when the interpreter's of the same place is final.
    void Read(const std::string& text, std::size_t start)
    {
        if (text.empty())
            return;
        if (auto term = SetTermArgument(text)) {
            if (!term->empty())
                reader.SetTerminator(*term);
            return;
        }
        const std::size_t at = read++;
        if (difference)
            return;
        if (at < final)
            Compare(text, start, at);
        else
            waiting.push_back({text, start});
    }

    void Compare(const std::string& text, std::size_t start, std::size_t at)
    {
        if (at >= own.size() || NormalisedStatement(own[at].text) != text)
            Differ(&text, start, at);
    }

    // Notes the first line that is not text of the code page in force: one with a lead byte
    // that no byte can follow there, or (checked by the converter only then, as a line of
    // Shift-JIS text is seldom UTF-8) a line of UTF-8 with bytes beyond ASCII.
    void CheckCodePage(std::string_view line, std::size_t index)
    {
        if (notInCodePage != std::string::npos || !doubleByte)
            return;
        bool high = false;
        for (std::size_t i = 0; i < line.size(); i += lb.Width(line, i)) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            high = high || c >= 0x80;
            if (lb(c) && lb.Width(line, i) == 1) {
                notInCodePage = index;
                utf8 = IsUtf8(line);
                return;
            }
        }
        if (high && IsUtf8(line) && !IsCodePageText(line)) {
            notInCodePage = index;
            utf8 = true;
        }
    }

    void Differ(const std::string* theirs, std::size_t theirLine, std::size_t at)
    {
        SplitDifference& d = difference.emplace();
        d.notInCodePage = notInCodePage;
        d.utf8 = utf8;
        if (theirs) {
            d.line = theirLine;
            d.isqlReads = Shown(*theirs, utf8);
        }
        if (at < own.size()) {
            d.line = theirs ? std::min(d.line, own[at].firstLine) : own[at].firstLine;
            d.ownReads = Shown(NormalisedStatement(own[at].text), utf8);
        }
    }

    void Final(std::size_t count)
    {
        final = std::max(final, count);
        // waiting holds the tool's statements [read - waiting.size(), read).
        while (!waiting.empty() && read - waiting.size() < final) {
            if (!difference)
                Compare(waiting.front().first, waiting.front().second, read - waiting.size());
            waiting.pop_front();
        }
    }

    IsqlReader reader;
    const LeadBytes lb;
    // A code page of double-byte characters: only there do the two splits read bytes apart.
    const bool doubleByte = [this] {
        for (int c = 0x80; c < 0x100; ++c)
            if (lb(static_cast<unsigned char>(c)))
                return true;
        return false;
    }();
    std::size_t notInCodePage = std::string::npos;
    bool utf8 = false;
    std::string_view lineBreak;
    const std::vector<SplitStatement>& own;
    std::size_t read = 0;    // statements the tool has read
    std::size_t final = 0;   // own statements that do not change any more
    std::deque<std::pair<std::string, std::size_t>> waiting;
    std::optional<SplitDifference> difference;
};

IsqlSplitComparer::IsqlSplitComparer(const std::string& terminator, std::string_view lineBreak,
                                     const std::vector<SplitStatement>& own)
    : impl_(std::make_unique<Impl>(terminator, lineBreak, own))
{
}

IsqlSplitComparer::~IsqlSplitComparer() = default;

void IsqlSplitComparer::Feed(std::string_view line, std::size_t index)
{
    auto read = [this](const std::string& text, std::size_t start) { impl_->Read(text, start); };
    impl_->CheckCodePage(line, index);
    impl_->reader.Feed(line, index, read);
    impl_->reader.EndLine(impl_->lineBreak, index, read);
}

void IsqlSplitComparer::Final(std::size_t count)
{
    impl_->Final(count);
}

std::optional<SplitDifference> IsqlSplitComparer::Finish()
{
    Impl& m = *impl_;
    m.Final(m.own.size());
    // Statements the tool read beyond the interpreter's.
    if (!m.difference && !m.waiting.empty())
        m.Differ(&m.waiting.front().first, m.waiting.front().second, m.read - m.waiting.size());
    // After the tool's last complete statement its rule stands only where the tool failed.
    if (!m.difference && m.reader.Text().empty() && m.read < m.own.size())
        m.Differ(nullptr, 0, m.read);
    return m.difference;
}

std::optional<SplitDifference> CompareWithIsqlSplit(const std::vector<std::string>& lines,
                                                    const std::string& terminator,
                                                    const std::vector<SplitStatement>& own,
                                                    std::string_view lineBreak)
{
    IsqlSplitComparer compare(terminator, lineBreak, own);
    compare.Final(own.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        compare.Feed(lines[i], i);
    return compare.Finish();
}

std::string SplitDifferenceText(const SplitDifference& d)
{
    const std::string isql = d.isqlReads.empty() ? std::string("no statement")
                                                 : "\u00ab" + d.isqlReads + "\u00bb";
    const std::string own = d.ownReads.empty() ? std::string("no statement")
                                               : "\u00ab" + d.ownReads + "\u00bb";
    if (d.notInCodePage != std::string::npos) {
        const std::string page = CodePageName();
        return "Script refused before any of its statements ran: not " + page + " text at line " +
               std::to_string(d.notInCodePage + 1) + (d.utf8 ? " (it is UTF-8)" : "") +
               ", and read as " + page + " its statements are not the ones isql reads (isql reads " + isql +
               " here, this program would run " + own + "). " +
               (d.utf8 ? "Set [text] codepage=UTF-8 in the settings, or convert the file to " + page + "."
                       : "Convert the file to " + page + ", or set [text] codepage= in the settings to its code page.");
    }
    return "Script refused before any of its statements ran: isql reads " + isql + " here, this program would run " +
           own + ". Write one statement per line, ended by the terminator as the last thing on it.";
}

std::string ScriptFileSplitRefusal(const std::string& path)
{
    std::vector<std::string> lines;
    std::string lineBreak;
    int err = 0;
    if (!ReadScriptFile(path, lines, err, &lineBreak))
        return "Cannot read the script: " + ToUtf8Lossy(std::strerror(err));
    const std::string terminator = IsqlText("ISQLTerminator", ";");
    std::vector<SplitStatement> own;
    const SplitOutcome split = SplitScript(lines, terminator, own, nullptr, lineBreak);
    if (split.result != SplitResult::Ok)
        return "Unable to parse script: line " + std::to_string(split.line + 1) +
               (split.result == SplitResult::UnclosedComment ? ": a comment block is never closed"
                                                             : ": a comment end \"*/\" has no statement before it");
    if (const auto d = CompareWithIsqlSplit(lines, terminator, own, lineBreak))
        return "line " + std::to_string(d->line + 1) + ": " + SplitDifferenceText(*d);
    return std::string();
}

} // namespace voriz

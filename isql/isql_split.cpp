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
// text_; a quoted text keeps its bytes, line ends included.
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
            const std::size_t width = (lb_(c) && i + 1 < s.size()) ? 2 : 1;
            switch (mode_) {
            case Mode::Quote:
                text_.append(s.substr(i, width));
                if (width == 1 && s[i] == quote_)
                    mode_ = Mode::Plain;
                i += width;
                continue;
            case Mode::Block:
                if (s.compare(i, 2, "*/") == 0) {
                    mode_ = Mode::Plain;
                    i += 2;
                } else {
                    i += width;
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
            if (width == 1 && !term_.empty() && s.compare(i, term_.size(), term_) == 0) {
                i += term_.size();   // before a SET TERM the statement holds changes it
                ended(text_, start_);
                text_.clear();
                blank_ = false;
                continue;
            }
            if (width == 1 && c <= ' ') {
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
            if (width == 1 && (s[i] == '\'' || s[i] == '"')) {
                mode_ = Mode::Quote;
                quote_ = s[i];
            }
            text_.append(s.substr(i, width));
            i += width;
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
    const LeadBytes lb_;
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
std::string Shown(std::string_view bytes)
{
    std::string s = ShownStatement(bytes, 160);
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

    void Differ(const std::string* theirs, std::size_t theirLine, std::size_t at)
    {
        SplitDifference& d = difference.emplace();
        if (theirs) {
            d.line = theirLine;
            d.isqlReads = Shown(*theirs);
        }
        if (at < own.size()) {
            d.line = theirs ? std::min(d.line, own[at].firstLine) : own[at].firstLine;
            d.ownReads = Shown(NormalisedStatement(own[at].text));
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

#include "isql/masking.h"

#include "isql/text_ops.h"
#include "platform/codepage.h"

namespace voriz {

namespace {

constexpr std::string_view kMask = "****";
constexpr std::size_t npos = std::string_view::npos;
// Quoted texts inside quoted texts are looked into this deep.
constexpr int kMaxDepth = 8;
// Longer statements are masked only as far as they are shown.
constexpr std::size_t kMaskWhole = 1 << 20;

bool IsBlank(unsigned char c)
{
    return c <= 32;
}

bool IsWordChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

bool IsQuote(char c)
{
    return c == '\'' || c == '"';
}

bool IsPasswordWord(const LeadBytes& lb, std::string_view word)
{
    if (word.size() != 4 && word.size() != 8)
        return false;
    const std::string u = lb.Upper(word);
    return u == "PASSWORD" || u == "PASS";
}

// Word sequences that mark a text whose PASSWORD values are passwords even unquoted:
// the statements that carry one, and EXECUTE STATEMENT with its PASSWORD clause.
const std::vector<std::vector<std::string_view>>& SecretMarks()
{
    static const std::vector<std::vector<std::string_view>> marks = {
        {"CONNECT"},         {"CREATE", "DATABASE"}, {"CREATE", "SCHEMA"}, {"CREATE", "USER"},
        {"ALTER", "USER"},   {"CURRENT", "USER"},    {"EXECUTE", "STATEMENT"},
    };
    return marks;
}

// Case-blind: the word w at s[i], ending there (not followed by a word character).
bool WordAt(std::string_view s, std::size_t i, std::string_view w)
{
    if (i + w.size() > s.size())
        return false;
    for (std::size_t k = 0; k < w.size(); ++k) {
        char c = s[i + k];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != w[k])
            return false;
    }
    return i + w.size() == s.size() || !IsWordChar(static_cast<unsigned char>(s[i + w.size()]));
}

// Finds the secret marks as words (blanks of any kind between them) in text fed to it piece
// by piece. A word counts where it starts after a character that is not a word character,
// the second byte of a double-byte character being such a character too.
class SecretMarkScanner {
public:
    explicit SecretMarkScanner(const LeadBytes& lb) : lb_(lb) {}

    void Feed(std::string_view s)
    {
        for (std::size_t i = 0; i < s.size() && !found_; ++i)
            Byte(static_cast<unsigned char>(s[i]));
    }

    // After the last piece.
    bool Found()
    {
        EndWord();
        return found_;
    }

private:
    static constexpr std::size_t kLongest = 9;   // STATEMENT

    void Byte(unsigned char c)
    {
        if (trail_) {
            trail_ = false;
            if (lb_.Trail(c)) {
                prevWord_ = IsWordChar(c);
                return;
            }
            // Not a second byte: the lead byte stood alone, and c is read on its own.
            prevWord_ = false;
        }
        if (IsWordChar(c)) {
            if (inWord_) {
                Append(c);
            } else if (!prevWord_) {
                inWord_ = true;
                word_.clear();
                Append(c);
            } else {
                first_.clear();   // a word that began inside a double-byte character's bytes
            }
            prevWord_ = true;
            return;
        }
        EndWord();
        prevWord_ = false;
        if (lb_(c)) {
            trail_ = true;
            first_.clear();
        } else if (IsBlank(c)) {
            blanks_ = !first_.empty();
        } else {
            first_.clear();
        }
    }

    void Append(unsigned char c)
    {
        if (word_.size() <= kLongest)
            word_ += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }

    void EndWord()
    {
        if (!inWord_)
            return;
        inWord_ = false;
        const std::string_view w = word_.size() <= kLongest ? std::string_view(word_) : std::string_view();
        bool hit = false;
        for (const auto& words : SecretMarks())
            hit = hit || (words.size() == 1 && w == words[0]) ||
                  (words.size() == 2 && blanks_ && first_ == words[0] && w == words[1]);
        first_.clear();
        blanks_ = false;
        found_ = found_ || hit;
        for (const auto& words : SecretMarks())
            if (!hit && words.size() == 2 && w == words[0])
                first_ = std::string(w);
    }

    const LeadBytes& lb_;
    bool found_ = false;
    bool trail_ = false;      // the next byte is the second of a double-byte character
    bool prevWord_ = false;   // the byte before is a word character
    bool inWord_ = false;     // in a word that began where a word counts
    bool blanks_ = false;     // blanks since first_
    std::string word_;        // that word so far, upper case
    std::string first_;       // the word before, when it begins a mark of two words
};

// Does s hold one of the secret marks as words (blanks of any kind between them)?
bool HoldsSecretMark(const LeadBytes& lb, std::string_view s)
{
    SecretMarkScanner scan(lb);
    scan.Feed(s);
    return scan.Found();
}

// End of a quoted text whose opening quote is at s[i]: the position of its closing quote
// (a doubled quote stays inside), or npos when it is not closed.
std::size_t QuotedEnd(const LeadBytes& lb, std::string_view s, std::size_t i)
{
    const char q = s[i];
    std::size_t k = i + 1;
    while (k < s.size()) {
        if (lb.Width(s, k) == 2) {
            k += 2;
            continue;
        }
        if (s[k] == q) {
            if (k + 1 < s.size() && s[k + 1] == q) {
                k += 2;
                continue;
            }
            return k;
        }
        ++k;
    }
    return npos;
}

std::string Undoubled(std::string_view s, char q)
{
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        r += s[i];
        if (s[i] == q && i + 1 < s.size() && s[i + 1] == q)
            ++i;
    }
    return r;
}

std::string Doubled(std::string_view s, char q)
{
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        r += c;
        if (c == q)
            r += q;
    }
    return r;
}

class Masker {
public:
    Masker(const LeadBytes& lb, std::vector<std::string>* secrets) : lb_(lb), secrets_(secrets) {}

    void Code(std::string_view s, std::string& out, int depth, bool marked)
    {
        const bool unquoted = marked || HoldsSecretMark(lb_, s);
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const bool opensComment = i + 1 < n && ((c == '/' && s[i + 1] == '*') || (c == '-' && s[i + 1] == '-'));
            if (lb_.Width(s, i) == 2) {
                out.append(s, i, 2);
                i += 2;
                continue;
            }
            if (opensComment && c == '/') {
                const std::size_t end = lb_.Find(s, "*/", i + 2);
                out += "/*";
                Comment(s.substr(i + 2, end == npos ? npos : end - i - 2), out);
                if (end == npos)
                    return;
                out += "*/";
                i = end + 2;
                continue;
            }
            if (opensComment) {
                std::size_t end = s.find_first_of("\r\n", i + 2);
                if (end == npos)
                    end = n;
                out += "--";
                Comment(s.substr(i + 2, end - i - 2), out);
                i = end;
                continue;
            }
            if (IsQuote(s[i])) {
                const std::size_t end = QuotedEnd(lb_, s, i);
                const std::size_t stop = end == npos ? n : end;
                const std::string_view inner = s.substr(i + 1, stop - i - 1);
                out += s[i];
                if (depth < kMaxDepth) {
                    // A quoted text may itself be SQL (EXECUTE STATEMENT '...').
                    const std::string text = Undoubled(inner, s[i]);
                    std::string masked;
                    Code(text, masked, depth + 1, false);
                    if (masked != text)
                        out += Doubled(masked, s[i]);
                    else
                        out += inner;
                } else {
                    out += inner;
                }
                if (end != npos)
                    out += s[i];
                i = stop + (end == npos ? 0 : 1);
                continue;
            }
            if (IsWordChar(c)) {
                i = Word(s, i, out, unquoted);
                continue;
            }
            out += s[i++];
            if (c == '\n' && depth == 0 && cut_) {
                cut_->in = i;
                cut_->out = out.size();
            }
        }
    }

    // Where the text read so far may be cut: a line end that the reading of the whole text
    // reaches as a character of its own (outside any quoted text, comment or password value),
    // so that what is before it is masked as it would be with the rest of the text after it.
    struct Cut {
        std::size_t in = 0;    // bytes of the text before the cut
        std::size_t out = 0;   // bytes of the masked text before it
    };
    void RecordCuts(Cut* cut) { cut_ = cut; }

    // A comment is not SQL that runs: every value after PASSWORD or PASS is masked, and
    // quotes only delimit such values.
    void Comment(std::string_view s, std::string& out)
    {
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (lb_.Width(s, i) == 2) {
                out.append(s, i, 2);
                i += 2;
                continue;
            }
            if (IsWordChar(c)) {
                i = Word(s, i, out, true, true);
                continue;
            }
            out += s[i++];
        }
    }

private:
    // The word that starts at s[i], copied; after PASSWORD or PASS also its value (see
    // Value). Returns the position after what was consumed.
    std::size_t Word(std::string_view s, std::size_t i, std::string& out, bool unquoted, bool comment = false)
    {
        std::size_t j = i;
        while (j < s.size() && IsWordChar(static_cast<unsigned char>(s[j])))
            ++j;
        out.append(s, i, j - i);
        if (!IsPasswordWord(lb_, s.substr(i, j - i)))
            return j;
        // Prose in a comment puts a colon or an equals sign between the word and its value
        // ("admin password: x", "password=x").
        if (comment) {
            std::size_t k = j;
            while (k < s.size() && IsBlank(static_cast<unsigned char>(s[k])))
                ++k;
            if (k < s.size() && (s[k] == ':' || s[k] == '=')) {
                out.append(s, j, k + 1 - j);
                j = k + 1;
            }
        }
        return Value(s, j, out, unquoted);
    }

    // The value after a PASSWORD keyword that ends at s[i]: blanks copied, a quoted value
    // masked inside its quotes, an unquoted one masked when unquoted is set. Returns the
    // position after what was consumed.
    std::size_t Value(std::string_view s, std::size_t i, std::string& out, bool unquoted)
    {
        const std::size_t n = s.size();
        while (i < n && IsBlank(static_cast<unsigned char>(s[i])))
            out += s[i++];
        if (i >= n)
            return i;
        if (IsQuote(s[i])) {
            const std::size_t end = QuotedEnd(lb_, s, i);
            const std::size_t stop = end == npos ? n : end;
            Keep(Undoubled(s.substr(i + 1, stop - i - 1), s[i]));
            out += s[i];
            out += kMask;
            if (end == npos)
                return n;
            out += s[i];
            return end + 1;
        }
        if (!unquoted)
            return i;
        std::size_t k = i;
        while (k < n) {
            const unsigned char c = static_cast<unsigned char>(s[k]);
            if (lb_.Width(s, k) == 2) {
                k += 2;
                continue;
            }
            if (IsBlank(c) || c == ';' || c == ',' || c == '(' || c == ')' || c == '=' ||
                (k + 1 < n && ((c == '/' && s[k + 1] == '*') || (c == '-' && s[k + 1] == '-'))))
                break;
            ++k;
        }
        if (k == i)
            return i;
        Keep(std::string(s.substr(i, k - i)));
        out += kMask;
        return k;
    }

    void Keep(std::string value)
    {
        if (secrets_ && !value.empty())
            secrets_->push_back(std::move(value));
    }

    const LeadBytes& lb_;
    std::vector<std::string>* secrets_;
    Cut* cut_ = nullptr;
};

// Does any line hold PASS in any case? Without it, masking changes nothing.
bool AnyPasswordWord(const std::vector<std::string>& lines)
{
    for (const std::string& l : lines)
        for (std::size_t p = l.find_first_of("Pp"); p != std::string::npos; p = l.find_first_of("Pp", p + 1))
            if (l.size() - p >= 4 && WordAt(std::string_view(l).substr(p, 4), 0, "PASS"))
                return true;
    return false;
}

} // namespace

std::string MaskSecrets(std::string_view sql, std::vector<std::string>* secrets)
{
    const LeadBytes lb;
    std::string out;
    out.reserve(sql.size());
    Masker(lb, secrets).Code(sql, out, 0, false);
    return out;
}

void MaskScriptLines(const std::vector<std::string>& lines, const std::function<void(std::string_view)>& put)
{
    if (!AnyPasswordWord(lines)) {
        for (const std::string& l : lines) {
            put(l);
            put("\n");
        }
        return;
    }
    const LeadBytes lb;
    SecretMarkScanner scan(lb);
    for (const std::string& l : lines) {
        scan.Feed(l);
        scan.Feed("\n");
    }
    const bool marked = scan.Found();
    // The text is masked in pieces cut at line ends (see Masker::Cut); a piece that cannot
    // be cut yet is tried again when it has doubled.
    constexpr std::size_t kPiece = 1 << 16;
    std::string text, out;
    std::size_t tryAt = kPiece;
    for (const std::string& l : lines) {
        text += l;
        text += '\n';
        if (text.size() < tryAt)
            continue;
        Masker::Cut cut;
        Masker masker(lb, nullptr);
        masker.RecordCuts(&cut);
        out.clear();
        masker.Code(text, out, 0, marked);
        if (cut.in == 0) {
            tryAt = text.size() * 2;
            continue;
        }
        put(std::string_view(out).substr(0, cut.out));
        text.erase(0, cut.in);
        tryAt = text.size() + kPiece;
    }
    out.clear();
    Masker(lb, nullptr).Code(text, out, 0, marked);
    put(out);
}

std::string MaskTokens(std::string_view text, const std::vector<std::string>& secrets)
{
    std::string out(text);
    for (const std::string& s : secrets) {
        if (s.empty())
            continue;
        for (std::size_t p = out.find(s); p != std::string::npos; p = out.find(s, p + kMask.size()))
            out.replace(p, s.size(), kMask);
    }
    return out;
}

std::string ShownStatement(std::string_view statement, std::size_t limit)
{
    const LeadBytes lb;
    if (statement.size() <= limit)
        return ToUtf8Lossy(MaskSecrets(statement));
    // A long statement is masked as far as it is shown (a value cut off at the end is
    // masked to the end), with what the whole statement says about unquoted values.
    std::string masked;
    if (statement.size() <= kMaskWhole) {
        masked = MaskSecrets(statement);
    } else {
        masked.reserve(limit * 2);
        Masker(lb, nullptr).Code(statement.substr(0, limit * 2), masked, 0,
                                 HoldsSecretMark(lb, statement));
    }
    std::size_t cut = 0;
    while (cut < masked.size() && cut < limit)
        cut += lb.Width(masked, cut);
    cut = std::min(cut, masked.size());
    if (cut >= masked.size())
        return ToUtf8Lossy(masked);
    return ToUtf8Lossy(std::string_view(masked).substr(0, cut)) + "\u2026 (" +
           std::to_string(statement.size()) + " bytes)";
}

} // namespace voriz

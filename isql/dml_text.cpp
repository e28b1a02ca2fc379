/*
 * Reads SQL text by its lexical form alone, with no catalogue, to tell what a statement or a piece
 * of catalogue source contains. CodeOf reduces a text to upper-case code with emptied literals,
 * which Tokens splits and ShapeOfDml searches; Pieces instead gives offsets into the text it was
 * handed, for callers that need the literals themselves. ReadSource scans by itself and reports
 * findings instead of refusing. The functions share only constant word lists, and where a reading
 * is unclear the tests for statements and defaults answer no.
 */
#include "isql/dml_text.h"

#include <algorithm>

namespace voriz {

namespace dml {

namespace {

// Words that make a statement do otherwise in a block, wherever they stand (also in
// literals: 'NOW' is read as the time of day).
constexpr const char* kTimeWords[] = {"CURRENT_TIME", "CURRENT_DATE", "LOCALTIME", "NOW",
                                      "TODAY", "TOMORROW", "YESTERDAY"};
// Words outside literals and comments that keep a statement out of a block.
constexpr const char* kCodeWords[] = {"RETURNING", "ROW_COUNT", "SQLCODE", "GDSCODE",
                                      "SQLSTATE", "VZ$"};

bool Upper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}

// Knows capitals only, so a caller holding raw text passes each byte through AsciiUpper first.
// Bytes from 0x80 count, which keeps a name with non-ASCII letters in one piece.
bool WordByte(unsigned char c)
{
    return Upper(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c >= 0x80;
}

std::size_t Count(std::string_view hay, std::string_view needle)
{
    std::size_t n = 0;
    for (std::size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

// The next word of code at p (letters, digits, '_', '$'), p moved past it and one blank.
std::string_view Word(std::string_view code, std::size_t& p)
{
    const std::size_t b = p;
    while (p < code.size() && WordByte(static_cast<unsigned char>(code[p])))
        ++p;
    std::string_view w = code.substr(b, p - b);
    // One blank is enough, because CodeOf never leaves two in a row outside quotes.
    if (p < code.size() && code[p] == ' ')
        ++p;
    return w;
}

// The table name at p: a plain name, or a quoted one in dialect 3. Empty when neither.
std::string TableName(std::string_view code, std::size_t p, int dialect)
{
    if (p < code.size() && code[p] == '"') {
        // Outside dialect 3 double quotes enclose a string, not a name.
        if (dialect != 3)
            return {};
        std::string name;
        ++p;
        while (p < code.size()) {
            if (code[p] == '"') {
                if (p + 1 < code.size() && code[p + 1] == '"') {
                    name += '"';
                    p += 2;
                    continue;
                }
                return name;
            }
            name += code[p++];
        }
        return {};
    }
    if (p >= code.size() || !Upper(static_cast<unsigned char>(code[p])))
        return {};
    std::size_t e = p;
    while (e < code.size() && WordByte(static_cast<unsigned char>(code[e]))) {
        // A plain name holds ASCII only; giving up on the whole name is better than returning its
        // first half, which could be another table.
        if (static_cast<unsigned char>(code[e]) >= 0x80)
            return {};
        ++e;
    }
    return std::string(code.substr(p, e - p));
}

} // namespace

// Changes ASCII letters alone, whatever the locale, so the length and every offset of a text stay
// the same.
char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool CodeOf(std::string_view s, std::string& code)
{
    code.clear();
    code.reserve(s.size());
    // Adds a blank only after something that is not one, so code never starts with a blank and a
    // run of blanks and comments shrinks to one.
    auto blank = [&] {
        if (!code.empty() && code.back() != ' ')
            code += ' ';
    };
    std::size_t p = 0;
    const std::size_t n = s.size();
    while (p < n) {
        const char c = s[p];
        if (c == '\'') {
            // Q'{...}': a literal whose end the plain rule does not find.
            if (p > 0 && (s[p - 1] == 'q' || s[p - 1] == 'Q'))
                return false;
            ++p;
            for (;;) {
                if (p >= n)
                    return false;
                if (s[p] == '\0')
                    return false;
                if (s[p] == '\'') {
                    if (p + 1 < n && s[p + 1] == '\'') {
                        p += 2;
                        continue;
                    }
                    break;
                }
                ++p;
            }
            ++p;
            // The contents go, so that a word inside a literal is not taken for code; the empty
            // pair stays, so that Tokens still finds a literal there.
            code += "''";
            continue;
        }
        if (c == '"') {
            code += c;
            ++p;
            for (;;) {
                if (p >= n || s[p] == '\0')
                    return false;
                if (s[p] == '"') {
                    if (p + 1 < n && s[p + 1] == '"') {
                        code += "\"\"";
                        p += 2;
                        continue;
                    }
                    break;
                }
                code += s[p];
                ++p;
            }
            code += '"';
            ++p;
            continue;
        }
        if (c == '/' && p + 1 < n && s[p + 1] == '*') {
            const std::size_t e = s.find("*/", p + 2);
            if (e == std::string_view::npos || s.substr(p, e - p).find('\0') != std::string_view::npos)
                return false;
            blank();
            p = e + 2;
            continue;
        }
        if (c == '-' && p + 1 < n && s[p + 1] == '-') {
            std::size_t e = s.find('\n', p);
            if (e == std::string_view::npos)
                e = n;
            if (s.substr(p, e - p).find('\0') != std::string_view::npos)
                return false;
            blank();
            p = e;
            continue;
        }
        // Reached only outside literals, quoted names and comments, so a colon in '10:30' does no
        // harm. NUL has to be tested before the next step, which would take it for a blank.
        if (c == ':' || c == '?' || c == ';' || c == '\0')
            return false;
        if (static_cast<unsigned char>(c) <= ' ')
            blank();
        else
            code += AsciiUpper(c);
        ++p;
    }
    while (!code.empty() && code.back() == ' ')
        code.pop_back();
    return true;
}

// Searches the raw text for substrings, comments and literals included. CURRENT_TIME thereby
// covers CURRENT_TIMESTAMP, and a column called KNOWN counts too, since it contains NOW: the error
// is on the side of running a statement alone.
bool HasTimeWord(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    for (const char* w : kTimeWords)
        if (upper.find(w) != std::string::npos)
            return true;
    return false;
}

// Each piece spans [begin, end) of s, quotes included; blanks and comments give none. False for an
// unclosed quote or block comment and for a character outside the known marks, such as ':' or ';',
// with out then holding the pieces before it.
bool Pieces(std::string_view s, std::vector<Piece>& out)
{
    out.clear();
    std::size_t p = 0;
    const std::size_t n = s.size();
    while (p < n) {
        const unsigned char c = static_cast<unsigned char>(s[p]);
        const std::size_t b = p;
        if (c <= ' ') {
            ++p;
        } else if (c == '\'' || c == '"') {
            for (++p;; ++p) {
                if (p >= n)
                    return false;
                if (s[p] == static_cast<char>(c)) {
                    if (p + 1 < n && s[p + 1] == static_cast<char>(c)) {
                        // Steps onto the second quote of a pair and the loop steps past it, so
                        // 'it''s' is one piece of 7 bytes.
                        ++p;
                        continue;
                    }
                    break;
                }
            }
            ++p;
            out.push_back({c == '\'' ? Token::Literal : Token::Quoted, b, p});
        } else if (c == '/' && p + 1 < n && s[p + 1] == '*') {
            const std::size_t e = s.find("*/", p + 2);
            if (e == std::string_view::npos)
                return false;
            p = e + 2;
        } else if (c == '-' && p + 1 < n && s[p + 1] == '-') {
            p = s.find('\n', p);
            if (p == std::string_view::npos)
                p = n;
        } else if ((c >= '0' && c <= '9') || (c == '.' && p + 1 < n && s[p + 1] >= '0' && s[p + 1] <= '9')) {
            // Digits are word bytes too, so numbers must be tried before words. Letters and points
            // are taken along: 1.5E3 is one piece, but 1E+5 gives "1E", "+" and "5", and a leading
            // sign is a mark of its own.
            while (p < n && (WordByte(static_cast<unsigned char>(AsciiUpper(s[p]))) || s[p] == '.'))
                ++p;
            out.push_back({Token::Number, b, p});
        } else if (WordByte(static_cast<unsigned char>(AsciiUpper(static_cast<char>(c))))) {
            while (p < n && WordByte(static_cast<unsigned char>(AsciiUpper(s[p]))))
                ++p;
            out.push_back({Token::Word, b, p});
        } else if (std::string_view("(),.=<>+-*/|!^~").find(static_cast<char>(c)) != std::string_view::npos) {
            ++p;
            out.push_back({Token::Mark, b, p});
        } else {
            return false;
        }
    }
    return true;
}

// The tokens are views into code, which must outlive them and stay unchanged.
bool Tokens(std::string_view code, std::vector<Token>& out)
{
    std::vector<Piece> pieces;
    out.clear();
    if (!Pieces(code, pieces))
        return false;
    out.reserve(pieces.size());
    for (const Piece& p : pieces) {
        const bool quoted = p.kind == Token::Quoted;
        // Only a quoted name loses its outer quotes; a literal keeps them. Doubled quotes inside
        // remain doubled until NameOf.
        out.push_back({p.kind, code.substr(p.begin + quoted, p.end - p.begin - 2 * quoted)});
    }
    return true;
}

// Expects upper case. IsName and PieceName take a word missing here for a name, and a word added
// here can no longer be an unquoted name. LEFT and RIGHT are also in PlainFunction, so a caller
// must tell the join from the function by context.
bool Keyword(std::string_view w)
{
    static const std::set<std::string_view> words = {
        "ALL", "AND", "ANY", "AS", "ASC", "ASCENDING", "BETWEEN", "BIGINT", "BLOB", "BOOLEAN", "BOTH", "BY",
        "CASE", "CHAR", "CHARACTER", "CONTAINING", "CROSS", "DATE", "DAY", "DECIMAL", "DEFAULT", "DELETE",
        "DESC", "DESCENDING", "DISTINCT", "DOUBLE", "ELSE", "END", "ESCAPE", "EXISTS", "FALSE", "FIRST",
        "FLOAT", "FOR", "FROM", "FULL", "GROUP", "HAVING", "HOUR", "IN", "INNER", "INSERT", "INT", "INTEGER",
        "INTO", "IS", "JOIN", "LAST", "LEADING", "LEFT", "LIKE", "MILLISECOND", "MINUTE", "MONTH", "NATURAL",
        "NOT", "NULL", "NULLS", "NUMERIC", "ON", "OR", "ORDER", "OUTER", "PLACING", "PRECISION", "RIGHT",
        "ROWS", "SECOND", "SELECT", "SET", "SIMILAR", "SINGULAR", "SKIP", "SMALLINT", "SOME", "STARTING",
        "SUB_TYPE", "THEN", "TIME", "TIMESTAMP", "TO", "TRAILING", "TRUE", "UNION", "UNKNOWN", "UPDATE",
        "USING", "VALUES", "VARCHAR", "VARYING", "WEEK", "WEEKDAY", "WHEN", "WHERE", "WITH", "YEAR",
        "YEARDAY"};
    return words.count(w) != 0;
}

// A function belongs here only if its result follows from its arguments; RAND, for one, is absent.
// CAST can make the time of day out of 'NOW', which HasTimeWord has to catch separately.
bool PlainFunction(std::string_view w)
{
    static const std::set<std::string_view> words = {
        "ABS", "ACOS", "ASCII_CHAR", "ASCII_VAL", "ASIN", "ATAN", "ATAN2", "AVG", "BIN_AND", "BIN_NOT",
        "BIN_OR", "BIN_SHL", "BIN_SHR", "BIN_XOR", "BIT_LENGTH", "CAST", "CEIL", "CEILING",
        "CHARACTER_LENGTH", "CHAR_LENGTH", "CHAR_TO_UUID", "COALESCE", "COS", "COSH", "COT", "COUNT",
        "DATEADD", "DATEDIFF", "DECODE", "EXP", "EXTRACT", "FLOOR", "HASH", "IIF", "LEFT", "LIST", "LN",
        "LOG", "LOG10", "LOWER", "LPAD", "MAX", "MAXVALUE", "MIN", "MINVALUE", "MOD", "NULLIF",
        "OCTET_LENGTH", "OVERLAY", "PI", "POSITION", "POWER", "REPLACE", "REVERSE", "RIGHT", "ROUND", "RPAD",
        "SIGN", "SIN", "SINH", "SQRT", "SUBSTRING", "SUM", "TAN", "TANH", "TRIM", "TRUNC", "UPPER",
        "UUID_TO_CHAR"};
    return words.count(w) != 0;
}

bool PlainDefault(std::string_view source)
{
    std::string code;
    std::vector<Token> t;
    if (!CodeOf(source, code) || !Tokens(code, t))
        return false;
    if (t.empty())
        return true;
    // The time words are sought in source, not in code, where CodeOf has already made DEFAULT
    // 'NOW' into DEFAULT ''.
    if (t[0].kind != Token::Word || t[0].text != "DEFAULT" || HasTimeWord(source))
        return false;
    std::size_t k = 1;
    if (k < t.size() && t[k].kind == Token::Mark && (t[k].text == "-" || t[k].text == "+"))
        ++k;
    // Exactly one token may follow DEFAULT and its optional sign: "DEFAULT -1" has 3 tokens and k
    // = 2, which passes, while "DEFAULT 1 + 1" fails. A bare DEFAULT fails here too, which keeps
    // t[k] below within range.
    if (k + 1 != t.size())
        return false;
    // The user and role are those of the session, in a block as alone.
    return t[k].kind == Token::Literal || t[k].kind == Token::Number ||
           (t[k].kind == Token::Word && (t[k].text == "NULL" || t[k].text == "TRUE" || t[k].text == "FALSE" ||
                                         t[k].text == "USER" || t[k].text == "CURRENT_USER" ||
                                         t[k].text == "CURRENT_ROLE"));
}

// A quoted token is a name even when it spells a keyword, as "ORDER" does.
bool IsName(const Token& t)
{
    return t.kind == Token::Quoted || (t.kind == Token::Word && !Keyword(t.text));
}

std::string NameOf(const Token& t)
{
    if (t.kind != Token::Quoted)
        return std::string(t.text);
    std::string name;
    for (std::size_t i = 0; i < t.text.size(); ++i) {
        name += t.text[i];
        // Skips the twin of a doubled quote: A""B becomes A"B. Relies on quotes coming in pairs,
        // as Tokens and Pieces deliver them.
        if (t.text[i] == '"')
            ++i;
    }
    return name;
}

// The word to compare with must be given in upper case, and the piece must come from this same s.
// Lengths are compared first, so the loop stays inside both.
bool IsWord(std::string_view s, const Piece& t, std::string_view upper)
{
    if (t.kind != Token::Word || t.end - t.begin != upper.size())
        return false;
    for (std::size_t i = 0; i < upper.size(); ++i)
        if (AsciiUpper(s[t.begin + i]) != upper[i])
            return false;
    return true;
}

bool IsMark(std::string_view s, const Piece& t, char c)
{
    return t.kind == Token::Mark && s[t.begin] == c;
}

// An empty result means the piece is no name: a keyword, a literal, a number or a mark.
std::string PieceName(std::string_view s, const Piece& t)
{
    if (t.kind == Token::Quoted)
        return NameOf({Token::Quoted, s.substr(t.begin + 1, t.end - t.begin - 2)});
    std::string name;
    if (t.kind == Token::Word) {
        for (std::size_t i = t.begin; i < t.end; ++i)
            name += AsciiUpper(s[i]);
        if (Keyword(name))
            name.clear();
    }
    return name;
}

// Never refuses: an unclosed quote or comment simply runs to the end of the text. Names get every
// word as it occurs, keywords and numbers among them, so a caller has to look them up to learn
// which are tables or routines.
SourceReading ReadSource(std::string_view s)
{
    SourceReading r;
    // These are compared with whole words, unlike the list in HasTimeWord, so the longer TIMESTAMP
    // forms need entries of their own and a column called KNOWN does not count. Only the clock
    // texts below are sought as substrings, and only in literals.
    static const char* const kClock[] = {"CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_DATE", "LOCALTIME",
                                         "LOCALTIMESTAMP"};
    static const char* const kClockTexts[] = {"NOW", "TODAY", "TOMORROW", "YESTERDAY"};
    const std::size_t n = s.size();
    std::size_t p = 0;
    std::string previous;
    while (p < n) {
        const unsigned char c = static_cast<unsigned char>(s[p]);
        if (c == '\'' || c == '"') {
            std::string inside;
            for (++p; p < n; ++p) {
                if (s[p] == static_cast<char>(c)) {
                    if (p + 1 < n && s[p + 1] == static_cast<char>(c)) {
                        inside += s[p++];
                        continue;
                    }
                    break;
                }
                inside += s[p];
            }
            // After an unclosed quote this leaves p at n + 1, so the conditions must test p < n
            // and not p != n.
            ++p;
            if (c == '"') {
                r.names.push_back(inside);
                previous.clear();
                continue;
            }
            std::string upper(inside);
            std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
            for (const char* w : kClockTexts)
                r.timeOfDay = r.timeOfDay || upper.find(w) != std::string::npos;
            continue;
        }
        if (c == '/' && p + 1 < n && s[p + 1] == '*') {
            const std::size_t e = s.find("*/", p + 2);
            p = e == std::string_view::npos ? n : e + 2;
            continue;
        }
        if (c == '-' && p + 1 < n && s[p + 1] == '-') {
            const std::size_t e = s.find('\n', p);
            p = e == std::string_view::npos ? n : e;
            continue;
        }
        if (WordByte(static_cast<unsigned char>(AsciiUpper(static_cast<char>(c))))) {
            std::string word;
            while (p < n && WordByte(static_cast<unsigned char>(AsciiUpper(s[p]))))
                word += AsciiUpper(s[p++]);
            for (const char* w : kClock)
                r.timeOfDay = r.timeOfDay || word == w;
            r.unknowable = r.unknowable || word.compare(0, 4, "MON$") == 0 ||
                           (previous == "EXECUTE" && word == "STATEMENT");
            r.names.push_back(word);
            previous = word;
            continue;
        }
        ++p;
    }
    return r;
}

} // namespace dml

using namespace dml;

// Judges the text alone. Since batchable is set at the very end, a shape returned earlier may be
// partly filled, with contexts set but no table, and its other fields count only when batchable is
// true. With codeOut the caller also gets the reduced code and need not run CodeOf again.
DmlShape ShapeOfDml(std::string_view statement, int dialect, std::string* codeOut)
{
    DmlShape shape;
    std::string own;
    std::string& code = codeOut ? *codeOut : own;
    if (!CodeOf(statement, code))
        return shape;
    std::size_t p = code.empty() || code[0] != ' ' ? 0 : 1;
    const std::string_view verb = Word(code, p);
    if (verb == "INSERT") {
        if (Word(code, p) != "INTO")
            return shape;
        shape.contexts = 1;
    } else if (verb == "UPDATE") {
        // Looks ahead with a copy, because in UPDATE T the word after the verb is the table and p
        // must still stand on it.
        std::size_t q = p;
        if (Word(code, q) == "OR")
            return shape;
        shape.contexts = 2;
    } else if (verb == "DELETE") {
        if (Word(code, p) != "FROM")
            return shape;
        shape.contexts = 2;
    } else {
        return shape;
    }
    shape.table = TableName(code, p, dialect);
    if (shape.table.empty())
        return shape;
    // Also a substring search: a column RETURNING_DATE keeps the statement out, while the text
    // 'RETURNING' does not, its literal being empty in code.
    for (const char* w : kCodeWords)
        if (code.find(w) != std::string::npos)
            return shape;
    if (HasTimeWord(statement))
        return shape;
    // INSERT INTO T SELECT A FROM B JOIN C gives 1 + 3 * 2 = 7, so 34 of these (238) stay within
    // the kMaxContexts of 240 that Gather checks and a 35th does not. Names containing SELECT or
    // JOIN are counted as well, which only makes the block smaller.
    shape.contexts += 3 * static_cast<int>(Count(code, "SELECT") + Count(code, "JOIN"));
    shape.batchable = true;
    return shape;
}

} // namespace voriz

#include "isql/dml_batch.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace voriz {

namespace {

constexpr const char* kRowsVariable = "VZ$ROWS";
constexpr const char* kParameterPrefix = "VZ$P";
// A text value's declared length when its column is no text column, and the longest a
// VARCHAR may be in bytes.
constexpr std::size_t kTextWidth = 32;
constexpr std::size_t kMaxTextBytes = 32765;
// The most bytes of declared values a block takes (the server keeps a buffer of that size).
constexpr std::size_t kMaxMessage = 512 * 1024;
// Per statement in a block, besides its text: the line that records its ROW_COUNT.
constexpr std::size_t kStatementOverhead = 72;
constexpr std::size_t kBlockOverhead = 128;
// RDB$SYSTEM_FLAG of the triggers that check a CHECK constraint.
constexpr int64_t kCheckConstraintTrigger = 3;

// Words that make a statement do otherwise in a block, wherever they stand (also in
// literals: 'NOW' is read as the time of day).
constexpr const char* kTimeWords[] = {"CURRENT_TIME", "CURRENT_DATE", "LOCALTIME", "NOW",
                                      "TODAY", "TOMORROW", "YESTERDAY"};
// Words outside literals and comments that keep a statement out of a block.
constexpr const char* kCodeWords[] = {"RETURNING", "ROW_COUNT", "SQLCODE", "GDSCODE",
                                      "SQLSTATE", "GEN_ID", "NEXT VALUE", "VZ$"};

bool Upper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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

// The statement upper-cased with literals emptied, comments and runs of white space made
// one blank, and quoted names kept. False when the statement has something no block may
// carry (see dml_batch.h).
bool CodeOf(std::string_view s, std::string& code)
{
    code.clear();
    code.reserve(s.size());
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

// The next word of code at p (letters, digits, '_', '$'), p moved past it and one blank.
std::string_view Word(std::string_view code, std::size_t& p)
{
    const std::size_t b = p;
    while (p < code.size() && WordByte(static_cast<unsigned char>(code[p])))
        ++p;
    std::string_view w = code.substr(b, p - b);
    if (p < code.size() && code[p] == ' ')
        ++p;
    return w;
}

// The table name at p: a plain name, or a quoted one in dialect 3. Empty when neither.
std::string TableName(std::string_view code, std::size_t p, int dialect)
{
    if (p < code.size() && code[p] == '"') {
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
        if (static_cast<unsigned char>(code[e]) >= 0x80)
            return {};
        ++e;
    }
    return std::string(code.substr(p, e - p));
}

bool HasTimeWord(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    for (const char* w : kTimeWords)
        if (upper.find(w) != std::string::npos)
            return true;
    return false;
}

// One piece of a statement's code (see CodeOf).
struct Token {
    enum Kind { Word, Quoted, Literal, Number, Mark } kind;
    std::string_view text;   // a quoted name without its quotes, doubled quotes as written
};

// One piece of a statement's text, with where it stands.
struct Piece {
    Token::Kind kind;
    std::size_t begin, end;
};

// The statement's pieces, comments and white space left out. False for text no block holds.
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

// The pieces of code (see CodeOf: every literal left as two quotes), quoted names without
// their quotes.
bool Tokens(std::string_view code, std::vector<Token>& out)
{
    std::vector<Piece> pieces;
    out.clear();
    if (!Pieces(code, pieces))
        return false;
    out.reserve(pieces.size());
    for (const Piece& p : pieces) {
        const bool quoted = p.kind == Token::Quoted;
        out.push_back({p.kind, code.substr(p.begin + quoted, p.end - p.begin - 2 * quoted)});
    }
    return true;
}

// Words of the statements a block may hold that name no object and take nothing from the
// session, the time or a generator.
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

// Built-in functions whose value depends only on their arguments.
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

// A column default the block cannot evaluate otherwise: none, or DEFAULT followed by NULL,
// a number, TRUE, FALSE or a literal that names no time of day.
bool PlainDefault(std::string_view source)
{
    std::string code;
    std::vector<Token> t;
    if (!CodeOf(source, code) || !Tokens(code, t))
        return false;
    if (t.empty())
        return true;
    if (t[0].kind != Token::Word || t[0].text != "DEFAULT" || HasTimeWord(source))
        return false;
    std::size_t k = 1;
    if (k < t.size() && t[k].kind == Token::Mark && (t[k].text == "-" || t[k].text == "+"))
        ++k;
    if (k + 1 != t.size())
        return false;
    return t[k].kind == Token::Literal || t[k].kind == Token::Number ||
           (t[k].kind == Token::Word && (t[k].text == "NULL" || t[k].text == "TRUE" || t[k].text == "FALSE"));
}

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
        if (t.text[i] == '"')
            ++i;
    }
    return name;
}

// True when every word of t is a keyword, a built-in function of its arguments alone, or a
// name that nameOk takes. A function of the database that bears a built-in's name is the
// one called: such a call is never plain.
template <class NameOk>
bool PlainWords(const std::vector<Token>& t, const TDmlBatcher::Names& functions, NameOk nameOk)
{
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        if (k.kind != Token::Word && k.kind != Token::Quoted)
            continue;
        const bool call = i + 1 < t.size() && t[i + 1].kind == Token::Mark && t[i + 1].text == "(";
        const bool qualified = i > 0 && t[i - 1].kind == Token::Mark && t[i - 1].text == ".";
        const std::string name = NameOf(k);
        if (call && functions.count(name))
            return false;
        if (k.kind == Token::Word && !qualified && (Keyword(k.text) || (call && PlainFunction(k.text))))
            continue;
        if (!nameOk(std::string_view(name)))
            return false;
    }
    return true;
}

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

// The name a piece gives (upper-cased, or as quoted), empty for anything else.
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

// The literal or exact number (with a leading minus) at t[k], ending before t[e]. False
// when it is anything else, or a number whose type in the statement another one could
// take (an exponent, more than 18 digits; in dialect 1 anything but an INTEGER).
bool PlainValue(std::string_view s, const std::vector<Piece>& t, std::size_t k, std::size_t e, int dialect,
                BlockValue& v)
{
    v = BlockValue{};
    if (e == k + 1 && t[k].kind == Token::Literal) {
        v.text = true;
        v.begin = t[k].begin;
        v.end = t[k].end;
        for (std::size_t i = v.begin + 1; i + 1 < v.end; ++i) {
            v.bytes += s[i];
            if (s[i] == '\'')
                ++i;
        }
        return true;
    }
    const bool minus = e == k + 2 && IsMark(s, t[k], '-');
    if (!(e == k + 1 || minus) || t[e - 1].kind != Token::Number)
        return false;
    const std::string_view digits = s.substr(t[e - 1].begin, t[e - 1].end - t[e - 1].begin);
    uint64_t magnitude = 0;
    int significant = 0, scale = 0;
    bool point = false;
    for (const char c : digits) {
        if (c == '.') {
            if (point)
                return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        if (point)
            ++scale;
        if (significant > 0 || c != '0')
            ++significant;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (significant > 18)
            return false;
    }
    if (scale > 18 || (dialect != 3 && (point || magnitude > 0x7fffffffULL)))
        return false;
    v.begin = t[k].begin;
    v.end = t[e - 1].end;
    v.number = minus ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    v.scale = scale;
    v.width = magnitude > 0x7fffffffULL || scale > 9 ? 18 : 9;   // digits of its exact type
    return true;
}

// The type a block declares for a value: the literal's own.
std::string Declared(const BlockValue& v, std::string_view charset)
{
    if (v.text)
        return "VARCHAR(" + std::to_string(v.width) + ") CHARACTER SET " + std::string(charset);
    if (v.scale == 0)
        return v.width == 9 ? "INTEGER" : "BIGINT";
    return "NUMERIC(" + std::to_string(v.width) + "," + std::to_string(v.scale) + ")";
}

} // namespace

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
    for (const char* w : kCodeWords)
        if (code.find(w) != std::string::npos)
            return shape;
    if (HasTimeWord(statement))
        return shape;
    shape.contexts += 3 * static_cast<int>(Count(code, "SELECT") + Count(code, "JOIN"));
    shape.batchable = true;
    return shape;
}

std::string TDmlBatcher::BlockText(const std::vector<SplitStatement>& statements, std::size_t first,
                                   std::size_t count, const std::vector<BlockForm>* forms,
                                   std::string_view charset)
{
    const std::string rows = kRowsVariable;
    std::string sql = "EXECUTE BLOCK ";
    std::size_t n = 0;
    if (forms) {
        for (std::size_t k = 0; k < count; ++k)
            for (const BlockValue& v : (*forms)[k].values) {
                sql += ++n == 1 ? "(" : ", ";
                sql += kParameterPrefix + std::to_string(n) + " " + Declared(v, charset) + " = ?";
            }
        if (n > 0)
            sql += ") ";
    }
    sql += "RETURNS (" + rows + " VARCHAR(" + std::to_string(count * 12 + 1) + ")) AS BEGIN\n" + rows + " = '';\n";
    const std::string record = rows + " = " + rows + " || CAST(ROW_COUNT AS VARCHAR(11)) || ',';\n";
    n = 0;
    for (std::size_t k = first; k < first + count; ++k) {
        const std::string& text = statements[k].text;
        std::size_t done = 0;
        if (forms) {
            for (const BlockValue& v : (*forms)[k - first].values) {
                sql.append(text, done, v.begin - done);
                sql += ":" + std::string(kParameterPrefix) + std::to_string(++n);
                done = v.end;
            }
        }
        // The line break ends a "--" comment at the statement's end.
        sql.append(text, done, std::string::npos);
        sql += "\n;\n";
        sql += record;
    }
    // Reported as a query: the one row comes from a fetch.
    sql += "SUSPEND;\nEND";
    return sql;
}

BlockForm TDmlBatcher::FormOf(std::string_view statement, db::Transaction& catalogue)
{
    BlockForm form;
    std::vector<Piece> t;
    if (!Pieces(statement, t) || t.size() < 3) {
        form.key = statement;
        return form;
    }
    const std::string_view s = statement;
    const int dialect = db_.dialect();
    // The table: the name after INTO, UPDATE or FROM.
    const std::size_t at = IsWord(s, t[0], "UPDATE") ? 1 : 2;
    const TableFacts* facts = nullptr;
    if (const std::string table = PieceName(s, t[at]); !table.empty() && relations_.count(table))
        facts = &Table(table, catalogue);
    auto add = [&](std::size_t k, std::size_t e, const std::string& column) {
        BlockValue v;
        if (!PlainValue(s, t, k, e, dialect, v))
            return;
        if (v.text) {
            if (charset_.empty())
                return;
            // Characters: in UTF-8 the bytes that begin one, else at most one per byte.
            std::size_t chars = v.bytes.size();
            if (charset_ == "UTF8" || charset_ == "UNICODE_FSS")
                chars = static_cast<std::size_t>(std::count_if(v.bytes.begin(), v.bytes.end(), [](char c) {
                    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                }));
            const std::size_t most = kMaxTextBytes / static_cast<std::size_t>(charBytes_);
            if (chars > most)
                return;
            // As wide as its column, so that the same statement with another value takes
            // the same type.
            std::size_t width = kTextWidth;
            if (facts) {
                const auto c = facts->textLength.find(column);
                if (c != facts->textLength.end() && c->second > 0)
                    width = static_cast<std::size_t>(c->second);
            }
            while (width < chars)
                width *= 2;
            v.width = static_cast<int>(std::min(width, most));
        }
        form.values.push_back(std::move(v));
    };
    // Where a value ends: the next piece at depth 0 that is one of the given words or marks.
    auto valueEnd = [&](std::size_t k, std::initializer_list<std::string_view> words, std::string_view marks) {
        std::size_t e = k;
        int depth = 0;
        for (; e < t.size(); ++e) {
            if (IsMark(s, t[e], '('))
                ++depth;
            else if (IsMark(s, t[e], ')') && depth-- == 0)
                break;
            if (depth > 0)
                continue;
            if (t[e].kind == Token::Mark && marks.find(s[t[e].begin]) != std::string_view::npos)
                break;
            bool word = false;
            for (std::string_view w : words)
                word = word || IsWord(s, t[e], w);
            if (word)
                break;
        }
        return e;
    };
    std::size_t k = at + 1;
    if (IsWord(s, t[0], "INSERT")) {
        // INSERT INTO table [(columns)] VALUES (values), and nothing after it.
        std::vector<std::string> columns;
        if (k < t.size() && IsMark(s, t[k], '(')) {
            for (++k; k < t.size() && !IsMark(s, t[k], ')'); ++k)
                if (!IsMark(s, t[k], ','))
                    columns.push_back(PieceName(s, t[k]));
            ++k;
        } else if (facts) {
            columns = facts->ordered;
        }
        if (k + 1 < t.size() && IsWord(s, t[k], "VALUES") && IsMark(s, t[k + 1], '(') &&
            IsMark(s, t.back(), ')')) {
            std::size_t item = 0;
            for (k += 2; k + 1 < t.size(); ++item) {
                const std::size_t e = valueEnd(k, {}, ",");
                if (e >= t.size())
                    break;
                add(k, e, item < columns.size() ? columns[item] : std::string());
                k = e + 1;
            }
            // The values must have ended at the statement's last piece.
            if (k != t.size())
                form.values.clear();
        }
    } else {
        // UPDATE table [alias] SET column = value, ... [WHERE ...]; DELETE FROM table [alias]
        // [WHERE ...]. In the search condition: name = value, before AND, OR, ")" or the end.
        bool set = false;
        for (; k < t.size(); ++k) {
            if (IsWord(s, t[k], "SET"))
                set = true;
            else if (IsWord(s, t[k], "WHERE"))
                set = false;
            if (!IsMark(s, t[k], '=') || k + 1 >= t.size() || PieceName(s, t[k - 1]).empty())
                continue;
            const std::size_t e = set ? valueEnd(k + 1, {"WHERE"}, ",") : valueEnd(k + 1, {"AND", "OR"}, "");
            if (e == t.size() || IsMark(s, t[e], ')') || (set ? IsMark(s, t[e], ',') || IsWord(s, t[e], "WHERE")
                                                              : IsWord(s, t[e], "AND") || IsWord(s, t[e], "OR")))
                add(k + 1, e, PieceName(s, t[k - 1]));
        }
    }
    // The key: the text with each value replaced by its type.
    std::size_t done = 0;
    for (const BlockValue& v : form.values) {
        form.key.append(s.substr(done, v.begin - done));
        form.key += '\x01';
        form.key += Declared(v, charset_);
        form.key += '\x01';
        done = v.end;
    }
    form.key.append(s.substr(done));
    return form;
}

bool TDmlBatcher::ReadNames(db::Transaction& catalogue)
{
    if (namesRead_)
        return namesUsable_;
    namesRead_ = true;
    namesUsable_ = false;
    try {
        if (!catalogue.active())
            catalogue.start();
        db::Query q(db_, catalogue,
                    "SELECT 1, TRIM(TRAILING FROM RDB$RELATION_NAME) FROM RDB$RELATIONS "
                    "UNION ALL SELECT 2, TRIM(TRAILING FROM RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS "
                    "UNION ALL SELECT 3, TRIM(TRAILING FROM RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES");
        // The kind as a number: a text literal comes back padded to the connection's
        // bytes per character.
        for (q.open(); !q.eof(); q.next()) {
            const int64_t kind = q.field(0).asInt64();
            std::string name = q.field(1).asText();
            (kind == 1 ? relations_ : kind == 2 ? functions_ : procedures_).insert(std::move(name));
        }
        namesUsable_ = true;
    } catch (const db::Error&) {
        // Nothing is known: every statement runs on its own.
    }
    // The connection's character set: that of a literal without an introducer.
    try {
        db::Query q(db_, catalogue,
                    "SELECT TRIM(TRAILING FROM C.RDB$CHARACTER_SET_NAME), C.RDB$BYTES_PER_CHARACTER "
                    "FROM MON$ATTACHMENTS A JOIN RDB$CHARACTER_SETS C "
                    "ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID "
                    "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        q.open();
        if (!q.eof() && q.field(1).asInt64() > 0) {
            charset_ = q.field(0).asText();
            charBytes_ = static_cast<int>(q.field(1).asInt64());
        }
    } catch (const db::Error&) {
        charset_.clear();   // texts stay in the statements
    }
    return namesUsable_;
}

TDmlBatcher::TableFacts TDmlBatcher::ReadTable(const std::string& table, db::Transaction& catalogue)
{
    TableFacts facts;
    if (!catalogue.active())
        catalogue.start();
    db::Query q(db_, catalogue,
                "SELECT COALESCE(R.RDB$RELATION_TYPE, -1), COALESCE(R.RDB$SYSTEM_FLAG, 1), "
                "CASE WHEN R.RDB$VIEW_BLR IS NULL AND R.RDB$EXTERNAL_FILE IS NULL THEN 0 ELSE 1 END, "
                "(SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C "
                " JOIN RDB$REF_CONSTRAINTS K ON K.RDB$CONST_NAME_UQ = C.RDB$CONSTRAINT_NAME "
                " WHERE C.RDB$RELATION_NAME = R.RDB$RELATION_NAME "
                " AND (K.RDB$UPDATE_RULE NOT IN ('RESTRICT', 'NO ACTION') "
                "   OR K.RDB$DELETE_RULE NOT IN ('RESTRICT', 'NO ACTION'))) "
                "FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = ?");
    q.setParamCheck(false);
    q.param(0).setText(table);
    q.open();
    if (q.eof())
        return facts;
    const int64_t type = q.field(0).asInt64();
    // Ordinary and temporary tables of the database, no view, external or system table,
    // no foreign key of another table that carries changes on.
    if (!(type == 0 || type == 4 || type == 5 || type == -1) || q.field(1).asInt64() != 0 ||
        q.field(2).asInt64() != 0 || q.field(3).asInt64() != 0)
        return facts;
    q.close();

    // Columns: no computed column, no identity, no default but a constant, no domain check
    // but one of plain expressions on its value.
    std::vector<std::string> checks;
    q.setSql("SELECT TRIM(TRAILING FROM F.RDB$FIELD_NAME), "
             "CASE WHEN D.RDB$COMPUTED_BLR IS NULL AND F.RDB$GENERATOR_NAME IS NULL "
             " AND F.RDB$IDENTITY_TYPE IS NULL THEN 0 ELSE 1 END, "
             "COALESCE(F.RDB$DEFAULT_SOURCE, D.RDB$DEFAULT_SOURCE), D.RDB$VALIDATION_SOURCE, "
             "CASE WHEN D.RDB$FIELD_TYPE IN (14, 37, 40) THEN COALESCE(D.RDB$CHARACTER_LENGTH, 0) ELSE 0 END "
             "FROM RDB$RELATION_FIELDS F LEFT JOIN RDB$FIELDS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE "
             "WHERE F.RDB$RELATION_NAME = ? ORDER BY F.RDB$FIELD_POSITION");
    q.param(0).setText(table);
    bool plain = true;
    for (q.open(); !q.eof(); q.next()) {
        const std::string column = q.field(0).asText();
        facts.columns.insert(column);
        facts.ordered.push_back(column);
        facts.textLength[column] = static_cast<int>(q.field(4).asInt64());
        if (q.field(1).asInt64() != 0 || (!q.field(2).isNull() && !PlainDefault(q.field(2).asText())))
            plain = false;
        if (!q.field(3).isNull() && !PlainCheck(q.field(3).asText(), {"VALUE"}))
            plain = false;
    }
    // Triggers: only those of CHECK constraints, on plain expressions of the table's columns.
    q.setSql("SELECT COALESCE(RDB$SYSTEM_FLAG, 0), RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
             "WHERE RDB$RELATION_NAME = ?");
    q.param(0).setText(table);
    for (q.open(); plain && !q.eof(); q.next())
        plain = q.field(0).asInt64() == kCheckConstraintTrigger && !q.field(1).isNull() &&
                PlainCheck(q.field(1).asText(), facts.columns);
    facts.fits = plain;
    return facts;
}

const TDmlBatcher::TableFacts& TDmlBatcher::Table(const std::string& table, db::Transaction& catalogue)
{
    auto known = tables_.find(table);
    if (known != tables_.end())
        return known->second;
    TableFacts facts;
    try {
        facts = ReadTable(table, catalogue);
    } catch (const db::Error&) {
        facts = TableFacts{};   // a name the catalogue cannot take (not plain text): run on its own
    }
    return tables_.emplace(table, std::move(facts)).first->second;
}

// "CHECK (...)" of a constraint or a domain: a plain expression of the given names.
bool TDmlBatcher::PlainCheck(std::string_view source, const Names& names) const
{
    std::string code;
    std::vector<Token> t;
    if (HasTimeWord(source) || !CodeOf(source, code) || !Tokens(code, t) || t.empty() ||
        t[0].kind != Token::Word || t[0].text != "CHECK")
        return false;
    t.erase(t.begin());
    return PlainWords(t, functions_, [&](std::string_view name) { return names.count(name) != 0; });
}

bool TDmlBatcher::Fits(std::string_view statement, DmlShape& shape, db::Transaction& catalogue)
{
    std::string code;
    shape = ShapeOfDml(statement, db_.dialect(), &code);
    if (!shape.batchable || !ReadNames(catalogue))
        return false;
    // A table that keeps its changes out of blocks (the usual reason) ends the check here.
    if (relations_.count(shape.table) && !Table(shape.table, catalogue).fits)
        return false;
    std::vector<Token> t;
    if (!Tokens(code, t))
        return false;
    if (db_.dialect() == 1) {
        for (Token& k : t)
            if (k.kind == Token::Quoted)
                k.kind = Token::Literal;   // a text in double quotes
    }
    // The tables it reaches, with the names it gives them.
    Names aliases;
    std::vector<const TableFacts*> reached;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Words of the keyword list too: a table or procedure may bear a non-reserved one.
        if (t[i].kind != Token::Word && t[i].kind != Token::Quoted)
            continue;
        const std::string name = NameOf(t[i]);
        if (procedures_.count(name))
            return false;
        if (!relations_.count(name))
            continue;
        const TableFacts& facts = Table(name, catalogue);
        if (!facts.fits)
            return false;
        reached.push_back(&facts);
        std::size_t j = i + 1;
        if (j < t.size() && t[j].kind == Token::Word && t[j].text == "AS")
            ++j;
        if (j < t.size() && IsName(t[j]) && !(j + 1 < t.size() && t[j + 1].kind == Token::Mark &&
                                              (t[j + 1].text == "." || t[j + 1].text == "(")))
            aliases.insert(NameOf(t[j]));
    }
    return PlainWords(t, functions_, [&](std::string_view name) {
        if (relations_.count(name) || aliases.count(name))
            return true;
        for (const TableFacts* f : reached)
            if (f->columns.count(name))
                return true;
        return false;
    });
}

std::size_t TDmlBatcher::Gather(const std::vector<SplitStatement>& statements, std::size_t first,
                                const std::vector<char>& alone, db::Transaction& catalogue)
{
    const int dialect = db_.dialect();
    auto fits = [&](std::size_t k, DmlShape& shape) { return Fits(statements[k].text, shape, catalogue); };
    // A block needs two statements and one after it: the catalogue is asked only then.
    if (first + 3 > statements.size())
        return 0;
    if (textFitOf_ != statements.data() || textFitDialect_ != dialect || first < textFitFrom_ ||
        first > textFitTo_) {
        textFitOf_ = statements.data();
        textFitDialect_ = dialect;
        textFitFrom_ = textFitTo_ = first;
    }
    for (std::size_t k = std::max(first, textFitTo_); k < first + 3; ++k) {
        if (!ShapeOfDml(statements[k].text, dialect).batchable)
            return 0;
        textFitTo_ = k + 1;
    }
    std::size_t count = 0;
    std::size_t text = kBlockOverhead;
    std::size_t message = 0;
    int contexts = 0;
    DmlShape shape;
    // The forms of the block's statements and of the one after it.
    forms_.clear();
    formsFirst_ = first;
    while (first + count < statements.size() && count < maxStatements_) {
        const std::size_t k = first + count;
        if (alone[k] || !fits(k, shape))
            break;
        forms_.push_back(FormOf(statements[k].text, catalogue));
        text += statements[k].text.size() + kStatementOverhead;
        contexts += shape.contexts;
        for (const BlockValue& v : forms_.back().values)
            message += v.text ? static_cast<std::size_t>(v.width * charBytes_) + 2 : sizeof v.number;
        if (text > kMaxText || contexts > kMaxContexts || message > kMaxMessage)
            break;
        ++count;
    }
    // The statement after the block runs on its own and takes the statistics record; it
    // must be one the block could have held.
    const std::size_t next = first + count;
    if (count > 0 && (next >= statements.size() || (forms_.size() == count && !fits(next, shape))))
        --count;
    if (count < 2)
        return 0;
    forms_.resize(std::min(forms_.size(), count + 1));
    if (forms_.size() == count)
        forms_.push_back(FormOf(statements[first + count].text, catalogue));
    // Where the kind of statement changes in the second half, the block ends at the change
    // that the keys on both sides of it rank first: a run that repeats a pattern is then cut
    // at the same place in each repetition, and its blocks are prepared once.
    std::size_t cut = count;
    std::size_t best = 0;
    for (std::size_t c = std::max<std::size_t>(2, count / 2); c < count; ++c) {
        if (forms_[c].key == forms_[c - 1].key)
            continue;
        const std::size_t rank = std::hash<std::string>{}(forms_[c - 1].key) * 31 + std::hash<std::string>{}(forms_[c].key);
        if (cut == count || rank < best) {
            cut = c;
            best = rank;
        }
    }
    return cut;
}

bool TDmlBatcher::Run(const std::vector<SplitStatement>& statements, std::size_t first, std::size_t count,
                      db::Transaction& prepareIn, db::Transaction& runIn, std::vector<long long>& rows)
{
    if (formsFirst_ != first || forms_.size() < count) {
        forms_.clear();
        formsFirst_ = first;
        for (std::size_t k = first; k < first + count; ++k)
            forms_.push_back(FormOf(statements[k].text, prepareIn));
    }
    std::string text = BlockText(statements, first, count, &forms_, charset_);
    auto kept = std::find_if(prepared_.begin(), prepared_.end(), [&](const Prepared& p) { return p.text == text; });
    if (kept == prepared_.end()) {
        auto st = std::make_unique<db::Statement>(db_, prepareIn);
        st->setParamCheck(false);
        st->setSql(text);
        try {
            st->prepare();
        } catch (const db::Error&) {
            // A statement the server does not take, or a block beyond its limits: the next
            // blocks are smaller.
            maxStatements_ = std::max<std::size_t>(2, maxStatements_ / 2);
            return false;
        }
        if (prepared_.size() >= kKeptBlocks)
            prepared_.erase(std::min_element(prepared_.begin(), prepared_.end(),
                                             [](const Prepared& a, const Prepared& b) { return a.used < b.used; }));
        prepared_.push_back({std::move(text), std::move(st), 0});
        kept = prepared_.end() - 1;
    }
    kept->used = ++uses_;
    db::Statement& st = *kept->statement;
    st.setTransaction(runIn);
    if (!runIn.active())
        runIn.start();
    int n = 0;
    for (std::size_t k = 0; k < count; ++k) {
        for (const BlockValue& v : forms_[k].values) {
            db::Param p = st.param(n++);
            if (v.text) {
                p.setText(v.bytes);
            } else if (v.width == 9) {
                const auto value = static_cast<int32_t>(v.number);
                p.setRaw(SQL_LONG, std::string_view(reinterpret_cast<const char*>(&value), sizeof value), -v.scale);
            } else {
                p.setRaw(SQL_INT64, std::string_view(reinterpret_cast<const char*>(&v.number), sizeof v.number),
                         -v.scale);
            }
        }
    }
    try {
        st.execute();
    } catch (const db::Error&) {
        return false;
    }
    if (st.eof())
        throw db::Error("The block returned no row counts");
    const std::string counts = st.field(0).asText();
    st.close();
    rows.clear();
    std::size_t p = 0;
    while (p < counts.size()) {
        const std::size_t e = counts.find(',', p);
        if (e == std::string::npos)
            break;
        rows.push_back(std::strtoll(counts.c_str() + p, nullptr, 10));
        p = e + 1;
    }
    if (rows.size() != count)
        throw db::Error("The block of " + std::to_string(count) + " statements returned " +
                        std::to_string(rows.size()) + " row counts");
    return true;
}

} // namespace voriz

// Blocks: a statement's form (its plain values taken out as the block's input parameters)
// and the text of a block.
#include "isql/dml_batch.h"

#include "platform/codepage.h"

#include <algorithm>

namespace voriz {

using namespace dml;

namespace {

constexpr const char* kRowsVariable = "VZ$ROWS";
constexpr const char* kParameterPrefix = "VZ$P";
// A text value's declared length when its column is no text column, and the longest a
// VARCHAR may be in bytes.
constexpr std::size_t kTextWidth = 32;
constexpr std::size_t kMaxTextBytes = 32765;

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
    // One row for each statement that completed, with its rows affected: a statement that
    // fails stops the block there, and the rows fetched before tell which one it was.
    sql += "RETURNS (" + rows + " INTEGER) AS BEGIN\n";
    const std::string record = rows + " = ROW_COUNT;\nSUSPEND;\n";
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
    sql += "END";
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
            // The server checks a parameter's text against its character set when the block
            // runs, where it checks a literal when the statement is prepared: only a text that
            // passes for certain goes as a parameter (the block never fails on an input).
            const bool utf8 = charset_ == "UTF8" || charset_ == "UNICODE_FSS";
            const bool ascii = std::all_of(v.bytes.begin(), v.bytes.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (!(charset_ == "NONE" || charset_ == "OCTETS" || (utf8 && IsUtf8(v.bytes)) || ascii))
                return;
            // Characters: in UTF-8 the bytes that begin one, else at most one per byte.
            std::size_t chars = v.bytes.size();
            if (utf8)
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

} // namespace voriz

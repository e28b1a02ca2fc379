#include "isql/dml_batch.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace voriz {

namespace {

constexpr const char* kRowsVariable = "VZ$ROWS";
// Per statement in a block, besides its text: the line that records its ROW_COUNT.
constexpr std::size_t kStatementOverhead = 72;
constexpr std::size_t kBlockOverhead = 128;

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

std::string TimeCondition(const char* column)
{
    std::string c = "(";
    bool first = true;
    for (const char* w : kTimeWords) {
        if (!first)
            c += " OR ";
        first = false;
        c += std::string(column) + " CONTAINING '" + w + "'";
    }
    return c + ")";
}

} // namespace

DmlShape ShapeOfDml(std::string_view statement, int dialect)
{
    DmlShape shape;
    std::string code;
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
    std::string upper(statement);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    for (const char* w : kTimeWords)
        if (upper.find(w) != std::string::npos)
            return shape;
    shape.contexts += 3 * static_cast<int>(Count(code, "SELECT") + Count(code, "JOIN"));
    shape.batchable = true;
    return shape;
}

bool DmlHead(std::string_view statement)
{
    std::size_t p = 0;
    while (p < statement.size() && static_cast<unsigned char>(statement[p]) <= ' ')
        ++p;
    std::string head;
    for (; p < statement.size() && head.size() < 7; ++p)
        head += AsciiUpper(statement[p]);
    head.resize(7, ' ');
    const std::string verb = head.substr(0, 6);
    return (verb == "INSERT" || verb == "UPDATE" || verb == "DELETE") && !WordByte(static_cast<unsigned char>(head[6]));
}

std::string TDmlBatcher::BlockText(const std::vector<SplitStatement>& statements, std::size_t first,
                                   std::size_t count)
{
    const std::string rows = kRowsVariable;
    std::string sql = "EXECUTE BLOCK RETURNS (" + rows + " VARCHAR(" + std::to_string(count * 12 + 1) +
                      ")) AS BEGIN\n" + rows + " = '';\n";
    const std::string record = rows + " = " + rows + " || CAST(ROW_COUNT AS VARCHAR(11)) || ',';\n";
    for (std::size_t k = first; k < first + count; ++k) {
        // The line break ends a "--" comment at the statement's end.
        sql += statements[k].text;
        sql += "\n;\n";
        sql += record;
    }
    // Reported as a query: the one row comes from a fetch.
    sql += "SUSPEND;\nEND";
    return sql;
}

bool TDmlBatcher::TableFits(const std::string& table, db::Transaction& catalogue)
{
    auto known = tables_.find(table);
    if (known != tables_.end())
        return known->second;
    bool fits = false;
    try {
        if (!catalogue.active())
            catalogue.start();
        const std::string sql =
            "SELECT COALESCE(R.RDB$RELATION_TYPE, -1), COALESCE(R.RDB$SYSTEM_FLAG, 1), "
            "CASE WHEN R.RDB$VIEW_BLR IS NULL AND R.RDB$EXTERNAL_FILE IS NULL THEN 0 ELSE 1 END, "
            "(SELECT COUNT(*) FROM RDB$TRIGGERS T WHERE T.RDB$RELATION_NAME = R.RDB$RELATION_NAME "
            " AND (COALESCE(T.RDB$SYSTEM_FLAG, 0) = 0 OR " + TimeCondition("T.RDB$TRIGGER_SOURCE") + ")), "
            "(SELECT COUNT(*) FROM RDB$RELATION_FIELDS F "
            " LEFT JOIN RDB$FIELDS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE "
            " WHERE F.RDB$RELATION_NAME = R.RDB$RELATION_NAME AND (F.RDB$GENERATOR_NAME IS NOT NULL OR " +
            TimeCondition("F.RDB$DEFAULT_SOURCE") + " OR " + TimeCondition("D.RDB$DEFAULT_SOURCE") + ")), "
            "(SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C "
            " JOIN RDB$REF_CONSTRAINTS K ON K.RDB$CONST_NAME_UQ = C.RDB$CONSTRAINT_NAME "
            " WHERE C.RDB$RELATION_NAME = R.RDB$RELATION_NAME "
            " AND (K.RDB$UPDATE_RULE NOT IN ('RESTRICT', 'NO ACTION') "
            "   OR K.RDB$DELETE_RULE NOT IN ('RESTRICT', 'NO ACTION'))) "
            "FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = ?";
        db::Query q(db_, catalogue);
        q.setParamCheck(false);
        q.setSql(sql);
        q.param(0).setText(table);
        q.open();
        if (!q.eof()) {
            const int64_t type = q.field(0).asInt64();
            fits = (type == 0 || type == 4 || type == 5 || type == -1) && q.field(1).asInt64() == 0 &&
                   q.field(2).asInt64() == 0 && q.field(3).asInt64() == 0 && q.field(4).asInt64() == 0 &&
                   q.field(5).asInt64() == 0;
        }
        q.close();
    } catch (const db::Error&) {
        fits = false;   // a name the catalogue cannot take (not plain text): run on its own
    }
    tables_[table] = fits;
    return fits;
}

std::size_t TDmlBatcher::Gather(const std::vector<SplitStatement>& statements, std::size_t first,
                                const std::vector<char>& alone, db::Transaction& catalogue)
{
    const int dialect = db_.dialect();
    auto fits = [&](std::size_t k, DmlShape& shape) {
        shape = ShapeOfDml(statements[k].text, dialect);
        return shape.batchable && TableFits(shape.table, catalogue);
    };
    // A block needs two statements and one after it: the catalogue is asked only then.
    if (first + 3 > statements.size())
        return 0;
    for (std::size_t k = first; k < first + 3; ++k)
        if (!ShapeOfDml(statements[k].text, dialect).batchable)
            return 0;
    std::size_t count = 0;
    std::size_t text = kBlockOverhead;
    int contexts = 0;
    DmlShape shape;
    while (first + count < statements.size() && count < maxStatements_) {
        const std::size_t k = first + count;
        if (alone[k] || !fits(k, shape))
            break;
        text += statements[k].text.size() + kStatementOverhead;
        contexts += shape.contexts;
        if (text > kMaxText || contexts > kMaxContexts)
            break;
        ++count;
    }
    // The statement after the block runs on its own and takes the statistics record; it
    // must be one the block could have held.
    const std::size_t next = first + count;
    if (count > 0 && (next >= statements.size() || !fits(next, shape)))
        --count;
    return count >= 2 ? count : 0;
}

bool TDmlBatcher::Run(const std::vector<SplitStatement>& statements, std::size_t first, std::size_t count,
                      db::Transaction& trans, std::vector<long long>& rows)
{
    db::Statement st(db_, trans);
    st.setParamCheck(false);
    st.setSql(BlockText(statements, first, count));
    try {
        st.prepare();
    } catch (const db::Error&) {
        // A statement the server does not take, or a block beyond its limits: the next
        // blocks are smaller.
        maxStatements_ = std::max<std::size_t>(2, maxStatements_ / 2);
        return false;
    }
    try {
        st.execute();
    } catch (const db::Error&) {
        return false;
    }
    if (st.eof())
        throw db::Error("The block returned no row counts");
    const std::string counts = st.field(0).asText();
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

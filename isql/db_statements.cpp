#include "isql/db_statements.h"

#include "isql/text_ops.h"

namespace voriz {

namespace {

constexpr std::size_t npos = std::string::npos;

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::size_t FindBlank(std::string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        if (IsBlank(s[i]))
            return i;
    return npos;
}

// Reads a quoted name from the front of rest (rest[0] is the quote). A doubled quote
// inside the name disappears. On success rest holds what follows the closing quote.
// trimEach: the rest is trimmed before every search.
bool ReadQuotedName(const LeadBytes& lb, std::string& rest, std::string& name, bool trimEach)
{
    const char quote = rest[0];
    const std::string q(1, quote);
    std::size_t count = 1;
    std::size_t found = npos;
    for (;;) {
        rest.erase(0, std::min(count, rest.size()));
        if (trimEach)
            rest = TrimText(rest);
        found = lb.Find(rest, q);
        if (found == npos)
            break;
        name.append(rest, 0, found);
        count = found + 1;
        const std::size_t after = found + 1;
        if (after >= rest.size())
            break;
        const char c = rest[after];
        if (c == '\n' || c == '\r' || c == ' ')
            break;
    }
    if (found == npos)
        return false;
    rest.erase(0, found + 1);
    return true;
}

} // namespace

bool ParseCreateDatabase(std::string_view statement, CreateDatabaseParts& out)
{
    const LeadBytes lb;
    out = {};
    const std::string_view t = TrimView(statement);
    // CREATE, blanks of any kind, DATABASE or SCHEMA; the blanks after the keywords are
    // passed over (line breaks and doubled blanks too).
    std::size_t skip = std::min<std::size_t>(6, t.size());
    while (skip < t.size() && IsBlank(t[skip]))
        ++skip;
    skip += StartsWith(lb.Upper(t.substr(skip, 8)), "DATABASE") ? 8 : 6;
    std::string rest = TrimText(t.size() > skip ? t.substr(skip) : std::string_view());
    if (rest.empty())
        return false;
    std::string name;
    if (!ReadQuotedName(lb, rest, name, false))
        return false;
    out.name = std::move(name);
    // The blanks that part the name from the clauses become the one blank in front.
    std::size_t b = 0;
    while (b < rest.size() && IsBlank(rest[b]))
        ++b;
    out.clauses = " " + rest.substr(b);
    for (char& c : out.clauses)
        if (c == '"')
            c = '\'';
    return true;
}

bool ParseConnect(std::string_view statement, ConnectParts& out)
{
    const LeadBytes lb;
    out = {};
    const std::string_view t = TrimView(statement);
    std::string rest = TrimText(t.size() > 8 ? t.substr(8) : std::string_view());

    // The name.
    if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
        if (!ReadQuotedName(lb, rest, out.name, true))
            return false;
    } else {
        const std::size_t b = FindBlank(rest);
        if (b == npos) {
            out.name = rest;
            return true;
        }
        out.name = rest.substr(0, b);
        rest.erase(0, b + 1);
    }

    // The clauses, as keyword and value pairs.
    std::string buffer;
    bool roleSeen = false;
    rest = TrimText(rest);
    while (!rest.empty()) {
        const std::size_t b = FindBlank(rest);
        if (b == npos) {
            out.params.push_back(buffer + " " + rest);
            break;
        }
        const std::string keyword = lb.Upper(std::string_view(rest).substr(0, b));
        if (keyword == "USER" || keyword == "USERNAME") {
            buffer = "USER_NAME=";
        } else if (keyword == "PASS" || keyword == "PASSWORD") {
            buffer = "PASSWORD=";
        } else if (keyword == "ROLE") {
            buffer = "SQL_ROLE_NAME=";
            roleSeen = true;
        } else if (keyword == "CACHE") {
            buffer = "NUM_BUFFERS=";
        }
        rest = TrimText(std::string_view(rest).substr(b + 1));
        const std::size_t vb = FindBlank(rest);
        std::string value = vb == npos ? rest : rest.substr(0, vb);
        if (!roleSeen && !value.empty() && (value[0] == '\'' || value[0] == '"')) {
            const char q = value[0];
            value.erase(0, 1);
            const std::size_t close = lb.Find(value, std::string(1, q));
            if (close != npos)
                value.erase(close, 1);
        }
        rest = vb == npos ? std::string() : TrimText(std::string_view(rest).substr(vb + 1));
        buffer += value;
        out.params.push_back(buffer);
    }
    return true;
}

DatabaseStatement DatabaseStatementOf(std::string_view statement)
{
    // The first words upper-cased, any run of blanks between them read as one.
    std::string u;
    for (const char c : LeadBytes().Upper(TrimView(statement).substr(0, 64))) {
        if (!IsBlank(c))
            u += c;
        else if (!u.empty() && u.back() != ' ')
            u += ' ';
    }
    if (StartsWith(u, "DROP DATABASE"))
        return DatabaseStatement::Drop;
    if (StartsWith(u, "CREATE DATABASE") || StartsWith(u, "CREATE SCHEMA"))
        return DatabaseStatement::Create;
    if (StartsWith(u, "CONNECT"))
        return DatabaseStatement::Connect;
    return DatabaseStatement::None;
}

} // namespace voriz

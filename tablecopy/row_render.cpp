/*
 * Turns names, values and times into the text of INSERT statements, CSV lines and the progress
 * display. An INSERT is built in two parts, a head that depends only on table and columns and a
 * values part for each row, so one head can serve many rows. Both outputs share the same quoting
 * and hexadecimal helpers but differ on blank text, which is null in an INSERT and '' in CSV. No
 * state is kept between calls.
 */
#include "tablecopy/row_render.h"

#include <cstdio>

namespace voriz {

// Lower-case letters fail the test because Firebird folds unquoted names to upper case, so such a
// name keeps its spelling only in quotes.
bool IsPlainIdentifier(std::string_view n)
{
    if (n.empty() || !(n[0] >= 'A' && n[0] <= 'Z'))
        return false;
    for (char c : n) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        if (!ok)
            return false;
    }
    return true;
}

// ITEM_1 stays as it is, while My"Tab becomes "My""Tab". Trimming comes first, so padding alone
// does not cause quotes.
std::string SqlName(std::string_view name)
{
    std::string t = TrimControl(name);
    if (IsPlainIdentifier(t))
        return t;
    std::string q = "\"";
    for (char c : t) {
        q += c;
        if (c == '"')
            q += '"';
    }
    q += '"';
    return q;
}

// The casts matter: with a signed char, bytes from 0x80 up would be negative and trimmed as
// blanks. Control characters inside the value are kept.
static void AppendQuoted(std::string& out, std::string_view value)
{
    std::size_t b = 0, e = value.size();
    while (b < e && static_cast<unsigned char>(value[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(value[e - 1]) <= 32)
        --e;
    out += '\'';
    for (std::size_t i = b; i < e; ++i) {
        out += value[i];
        if (value[i] == '\'')
            out += '\'';
    }
    out += '\'';
}

static void AppendBinary(std::string& out, std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    out += "X'";
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    out += '\'';
}

std::string RenderValue(std::string_view value)
{
    std::string out;
    AppendQuoted(out, value);
    return out;
}

std::string RenderBinary(std::string_view bytes)
{
    std::string out;
    AppendBinary(out, bytes);
    return out;
}

// Column names are quoted here but the table is inserted as given, so it must already be in SQL
// form.
std::string BuildInsertHead(const std::string& table, const std::vector<std::string>& columns)
{
    std::string s = "insert into " + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i)
            s += ',';
        s += SqlName(columns[i]);
    }
    s += ") values (";
    return s;
}

bool InsertsAsNull(const CellValue& v)
{
    if (v.isNull)
        return true;
    // Decided before the blank scan, since bytes such as 00 20 are data. Empty binary gives X'',
    // not null.
    if (v.binary)
        return false;
    for (char c : v.bytes)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

void AppendInsertValues(std::string& out, const std::vector<CellValue>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        const CellValue& v = values[i];
        if (InsertsAsNull(v))
            out += "null";
        else if (v.binary)
            AppendBinary(out, v.bytes);
        else
            AppendQuoted(out, v.bytes);
    }
    // Closes the parenthesis that the head opened.
    out += ");";
}

std::string RenderInsertValues(const std::string& head, const std::vector<CellValue>& values)
{
    std::string s = head;
    AppendInsertValues(s, values);
    return s;
}

std::string BuildCsvHeader(const std::vector<std::string>& columns)
{
    std::string s;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i)
            s += ',';
        AppendQuoted(s, TrimControl(columns[i]));
    }
    return s;
}

std::string BuildCsvLine(const std::vector<CellValue>& values)
{
    std::string s;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            s += ',';
        const CellValue& v = values[i];
        // Only a real NULL gives null here, not InsertsAsNull, so blank text stays
        // distinguishable.
        if (v.isNull)
            s += "null";
        else if (v.binary)
            AppendBinary(s, v.bytes);
        else
            AppendQuoted(s, v.bytes);
    }
    return s;
}

// 3725042 ms gives "01:02:05:042". The largest input gives 1193 hours, which fits the buffer
// easily.
std::string FormatElapsed(std::uint32_t ms, bool withMs)
{
    unsigned h = ms / 3600000u, m = (ms % 3600000u) / 60000u, s = (ms % 60000u) / 1000u,
             f = ms % 1000u;
    char buf[64];
    if (withMs)
        std::snprintf(buf, sizeof buf, "%2.2u:%2.2u:%2.2u:%3.3u", h, m, s, f);
    else
        std::snprintf(buf, sizeof buf, "%2.2u:%2.2u:%2.2u", h, m, s);
    return buf;
}

} // namespace voriz

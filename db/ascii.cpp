// ASCII text helpers for names, parameter lines and the numbers in them.
#include "db/db_internal.h"

#include <charconv>

namespace voriz::db {

namespace {
// Changes only a to z, whatever the locale, so bytes from 0x80 up, as in multibyte text, pass
// through unchanged.
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string Upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = UpperChar(c);
    return r;
}

bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i]))
            return false;
    return true;
}

std::string_view TrimView(std::string_view s)
{
    // The cast keeps bytes from 0x80 up from counting as negative where char is signed, which
    // would trim them as blanks.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

bool ParseInt64(std::string_view s, int64_t& v)
{
    s = TrimView(s);
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up: "12a" returns false, though v already holds 12 by then.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

}  // namespace voriz::db

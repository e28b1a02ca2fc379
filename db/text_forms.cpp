// Exact text forms of values: scaled integers, floating values, dates and times, literals.
#include "db/db_internal.h"

#include <charconv>
#include <cmath>

namespace voriz::db {

namespace {

// ---- date arithmetic (ISC_DATE = days since 1858-11-17)

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += (m <= 2);
}

void Pad(std::string& out, int64_t v, int width)
{
    char buf[32];
    bool neg = v < 0;
    uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    int len = static_cast<int>(r.ptr - buf);
    if (neg) out += '-';
    for (int i = len; i < width; ++i) out += '0';
    out.append(buf, r.ptr);
}

}  // namespace

std::string FormatScaled(int64_t value, int scale)
{
    bool neg = value < 0;
    uint64_t u = neg ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    std::string digits(buf, r.ptr);
    if (scale > 0) {
        if (u != 0)
            digits.append(static_cast<size_t>(scale), '0');
    } else if (scale < 0) {
        size_t frac = static_cast<size_t>(-scale);
        if (digits.size() <= frac)
            digits.insert(0, frac + 1 - digits.size(), '0');
        digits.insert(digits.size() - frac, 1, '.');
    }
    return neg ? "-" + digits : digits;
}

namespace {
// An approximation of how the server turns a numeric text into a double: digits
// accumulated in a double (value * 10 + digit), then one division or multiplication by
// the power of ten. The server's conversion is not correctly rounded for 17 significant
// digits, so the shortest round-trip text is not always read back as the same double;
// measured against Firebird 3, a few in 1000 arbitrary doubles of ordinary size (and
// more with very large or small exponents) have no decimal text at all that the server
// reads back exactly. Short decimals (0.035, 123.45) are always exact.
double ServerTextToDouble(std::string_view s)
{
    double value = 0;
    int scale = 0;
    bool fraction = false, neg = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            if (fraction)
                ++scale;
            value = value * 10.0 + (c - '0');
        } else if (c == '.') {
            fraction = true;
        } else {
            break;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && s[i] == '+')
            ++i;
        int e = 0;
        std::from_chars(s.data() + i, s.data() + s.size(), e);
        scale -= e;
    }
    if (neg)
        value = -value;
    if (scale > 0)
        value /= std::pow(10.0, scale);
    else if (scale < 0)
        value *= std::pow(10.0, -scale);
    return value;
}
}  // namespace

std::string FormatDouble(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string shortest(buf, r.ptr);
    if (!std::isfinite(v) || ServerTextToDouble(shortest) == v)
        return shortest;
    // Nearby decimals of 17 to 19 digits.
    for (int prec = 16; prec <= 18; ++prec) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, prec);
        std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
        bool neg = sci[0] == '-';
        size_t e = sci.find('e');
        uint64_t m = 0;
        for (size_t i = neg ? 1 : 0; i < e; ++i)
            if (sci[i] != '.')
                m = m * 10 + static_cast<unsigned>(sci[i] - '0');
        int exp = 0;
        std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
        exp -= prec;
        for (unsigned k = 0; k <= 20; ++k) {
            for (int sign : {1, -1}) {
                if (k == 0 && sign < 0)
                    continue;
                uint64_t c = sign > 0 ? m + k : m - k;
                char digits[48];
                char* d = digits + sizeof digits;
                do {
                    *--d = static_cast<char>('0' + static_cast<int>(c % 10));
                    c /= 10;
                } while (c);
                std::string text = (neg ? "-" : "") +
                                   std::string(d, static_cast<size_t>(digits + sizeof digits - d)) +
                                   "e" + std::to_string(exp);
                if (ServerTextToDouble(text) == v)
                    return text;
            }
        }
    }
    // Look for a decimal the server reads as v: for each power of ten s that the server
    // applies exactly (10^s up to 10^22), take the doubles A near |v| * 10^s whose quotient
    // A / 10^s is v, and write A with its exact digits (A is a whole number there).
    const double a = std::fabs(v);
    const int e10 = static_cast<int>(std::floor(std::log10(a)));
    for (int digits = 17; digits <= 22; ++digits) {
        int scale = digits - 1 - e10;  // text = A "e" -scale, A has about `digits` digits
        if (scale < 1 || scale > 22)
            continue;
        const double p10 = std::pow(10.0, scale);
        double a0 = a * p10;
        if (!(a0 >= 9007199254740992.0) || !std::isfinite(a0))
            continue;  // A must be a whole number
        double lo = a0, hi = a0;
        for (int j = 0; j < 8; ++j) {
            for (double cand : {lo, hi}) {
                if (cand / p10 != a)
                    continue;
                r = std::to_chars(buf, buf + sizeof buf, cand, std::chars_format::fixed, 0);
                std::string text = (v < 0 ? "-" : "") + std::string(buf, r.ptr) + "e-" +
                                   std::to_string(scale);
                if (ServerTextToDouble(text) == v)
                    return text;
            }
            lo = std::nextafter(lo, 0.0);
            hi = std::nextafter(hi, HUGE_VAL);
        }
    }
    return shortest;
}

std::string FormatFloat(float v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatDate(ISC_DATE d)
{
    int64_t y;
    unsigned m, day;
    CivilFromDays(static_cast<int64_t>(d) - 40587, y, m, day);
    std::string s;
    Pad(s, y, 4);
    s += '-';
    Pad(s, m, 2);
    s += '-';
    Pad(s, day, 2);
    return s;
}

std::string FormatTime(ISC_TIME t)
{
    uint32_t frac = t % 10000;
    uint32_t secs = t / 10000;
    std::string s;
    Pad(s, secs / 3600, 2);
    s += ':';
    Pad(s, (secs / 60) % 60, 2);
    s += ':';
    Pad(s, secs % 60, 2);
    s += '.';
    Pad(s, frac, 4);
    return s;
}

std::string FormatTimestamp(const ISC_TIMESTAMP& ts)
{
    return FormatDate(ts.timestamp_date) + " " + FormatTime(ts.timestamp_time);
}

std::string QuoteLiteral(std::string_view text)
{
    std::string r;
    r.reserve(text.size());
    for (char c : text) {
        r += c;
        if (c == '\'')
            r += '\'';
    }
    return r;
}

}  // namespace voriz::db

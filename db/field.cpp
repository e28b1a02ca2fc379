// Output fields: names and types of a column and its value in the current row.
#include "db/db_internal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace voriz::db {

namespace {

// Reads one output column of the current row and turns it into text, a number, a truth value or
// raw bytes. Questions about the column itself go through OutVar, which needs a prepared
// statement; the value readers go through RowValue, which also needs a current row and gives
// nullptr for NULL. The readers then switch on sqltype without its low bit, which only marks the
// column as nullable. No reader keeps its result, so each asText on a blob calls ReadBlob again.
int64_t ScaledInt(const XSQLVAR& v)
{
    switch (v.sqltype & ~1) {
    case SQL_SHORT: { int16_t x; std::memcpy(&x, v.sqldata, 2); return x; }
    case SQL_LONG: { int32_t x; std::memcpy(&x, v.sqldata, 4); return x; }
    case SQL_INT64: { int64_t x; std::memcpy(&x, v.sqldata, 8); return x; }
    default: return 0;
    }
}

template <class T>
T ValueOf(const XSQLVAR& v)
{
    T x;
    // Copied rather than read through a cast pointer, since sqldata is a plain byte pointer and
    // this needs no alignment.
    std::memcpy(&x, v.sqldata, sizeof x);
    return x;
}

bool BoolOf(const XSQLVAR& v) { return *reinterpret_cast<const unsigned char*>(v.sqldata) != 0; }

std::string RawBytes(const XSQLVAR& v)
{
    // A VARYING value starts with a 2-byte count of the bytes in use: a count of 3 followed by
    // "abc" gives "abc". The other types fill sqllen bytes, so a fixed-length text keeps its
    // trailing blanks.
    if ((v.sqltype & ~1) == SQL_VARYING)
        return std::string(v.sqldata + 2, ValueOf<uint16_t>(v));
    return std::string(v.sqldata, static_cast<size_t>(v.sqllen));
}

int64_t Pow10(int n)
{
    // An n of 0 or less gives 1. int64_t holds powers up to 10^18, so n must not exceed 18.
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

}  // namespace

std::string Field::name() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    // The descriptor gives its names with a separate length, so they must not be read as
    // NUL-terminated strings.
    return std::string(v.aliasname, static_cast<size_t>(v.aliasname_length));
}
std::string Field::trimmedName() const { return std::string(TrimView(name())); }
std::string Field::columnName() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    return std::string(v.sqlname, static_cast<size_t>(v.sqlname_length));
}
std::string Field::relationName() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    return std::string(v.relname, static_cast<size_t>(v.relname_length));
}
int Field::sqlType() const { return OutVar(*s_, i_).sqltype & ~1; }
int Field::subType() const { return OutVar(*s_, i_).sqlsubtype; }
int Field::scale() const { return OutVar(*s_, i_).sqlscale; }
// sqllen is a signed short; without the cast a length of 40000 would come out as -25536.
int Field::length() const { return static_cast<unsigned short>(OutVar(*s_, i_).sqllen); }
bool Field::nullable() const { return OutVar(*s_, i_).sqltype & 1; }
bool Field::isBlob() const { return sqlType() == SQL_BLOB; }

int Field::charsetId() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    // The low byte of the subtype is the character set and the byte above it the collation, so
    // 0x0104 gives 4.
    case SQL_VARYING: return v.sqlsubtype & 0xFF;
    // A blob's character set is read from sqlscale, and only for subtype 1; other blobs report 0.
    case SQL_BLOB: return v.sqlsubtype == 1 ? (v.sqlscale & 0xFF) : 0;
    default: return 0;
    }
}

bool Field::isBinary() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: return (v.sqlsubtype & 0xFF) == 1;
    case SQL_BLOB: return v.sqlsubtype != 1 || (v.sqlscale & 0xFF) == 1;
    default: return false;
    }
}

bool Field::isNull() const { return RowValue(*s_, i_) == nullptr; }

std::string Field::asText() const
{
    const XSQLVAR* v = RowValue(*s_, i_);
    // NULL reads as empty text here, and as 0 or false in the other readers; isNull tells it from
    // a real empty value.
    if (!v)
        return std::string();
    switch (v->sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: return RawBytes(*v);
    case SQL_SHORT:
    case SQL_LONG:
    // The stored integer is formatted together with its scale: 12345 with scale -2 stands for
    // 123.45.
    case SQL_INT64: return FormatScaled(ScaledInt(*v), v->sqlscale);
    case SQL_FLOAT: return FormatFloat(ValueOf<float>(*v));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return FormatDouble(ValueOf<double>(*v));
    case SQL_TYPE_DATE: return FormatDate(ValueOf<ISC_DATE>(*v));
    case SQL_TYPE_TIME: return FormatTime(ValueOf<ISC_TIME>(*v));
    case SQL_TIMESTAMP: return FormatTimestamp(ValueOf<ISC_TIMESTAMP>(*v));
    case SQL_BOOLEAN: return BoolOf(*v) ? "TRUE" : "FALSE";
    // The row holds only the blob's id; the contents are read through the statement's database and
    // transaction.
    case SQL_BLOB: return ReadBlob(*s_, ValueOf<ISC_QUAD>(*v));
    case SQL_ARRAY: throw Error("Array fields cannot be read as text: " + name());
    default: throw Error("Unsupported field type " + std::to_string(v->sqltype & ~1) + ": " + name());
    }
}

std::string Field::asTrimmedText() const { return std::string(TrimView(asText())); }

int64_t Field::asInt64() const
{
    const XSQLVAR* v = RowValue(*s_, i_);
    if (!v)
        return 0;
    switch (v->sqltype & ~1) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        int64_t x = ScaledInt(*v);
        // Integer division drops the fraction towards zero: 1999 with scale -2 gives 19, and -1999
        // gives -19.
        if (v->sqlscale < 0) return x / Pow10(-v->sqlscale);
        if (v->sqlscale > 0) return x * Pow10(v->sqlscale);
        return x;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double d = asDouble();
        if (!(d > -9.3e18 && d < 9.3e18))
            throw Error("Value out of integer range: " + name());
        return static_cast<int64_t>(d);
    }
    case SQL_BOOLEAN: return BoolOf(*v) ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
        std::string t = asText();
        int64_t x = 0;
        if (!ParseInt64(t, x))
            throw Error("Value is not an integer: " + name() + " = " + t);
        return x;
    }
    default: throw Error("Field cannot be read as an integer: " + name());
    }
}

double Field::asDouble() const
{
    const XSQLVAR* v = RowValue(*s_, i_);
    if (!v)
        return 0;
    switch (v->sqltype & ~1) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        double x = static_cast<double>(ScaledInt(*v));
        // 250 with scale -1 gives 25. The result is binary floating point, so decimal fractions
        // may be inexact, unlike in asText.
        return v->sqlscale == 0 ? x : x * std::pow(10.0, v->sqlscale);
    }
    case SQL_FLOAT: return ValueOf<float>(*v);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return ValueOf<double>(*v);
    case SQL_BOOLEAN: return BoolOf(*v) ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
        std::string t(TrimView(asText()));
        double d = 0;
        const char* b = t.data();
        // from_chars accepts a minus sign but no plus sign, so a leading plus is skipped by hand.
        if (!t.empty() && t[0] == '+') ++b;
        auto r = std::from_chars(b, t.data() + t.size(), d);
        // The whole text must be used up: for "12abc" the parse stops after 12 and this throws. A
        // number too large for a double is reported in r.ec.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || t.empty())
            throw Error("Value is not a number: " + name() + " = " + t);
        return d;
    }
    default: throw Error("Field cannot be read as a number: " + name());
    }
}

std::string Field::asBytes() const
{
    const XSQLVAR* v = RowValue(*s_, i_);
    if (!v)
        return std::string();
    switch (v->sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
    // For these types the text is already the stored bytes; the rest give their machine form, such
    // as 4 bytes for SQL_LONG.
    case SQL_BLOB: return asText();
    default: return RawBytes(*v);
    }
}

bool Field::asBool() const
{
    const XSQLVAR* v = RowValue(*s_, i_);
    if (!v)
        return false;
    if ((v->sqltype & ~1) == SQL_BOOLEAN)
        return BoolOf(*v);
    return asInt64() != 0;
}

}  // namespace voriz::db

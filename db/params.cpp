// Input parameters: values bound with Param and their transfer to the input descriptor.
#include "db/db_internal.h"

#include <cstring>

namespace voriz::db {

namespace {

// Keeps the values bound to a statement's input parameters and hands them to the library for an
// execute. The setters of Param store bytes, type and null indicator under every index in idx_, so
// one Param can fill several places with the same value. BindInput then points the input
// descriptor at these buffers without copying, so they must stay unchanged until the execute is
// done.
InParam& In(StatementImpl* s, int i)
{
    if (!s || !s->prepared || i < 0 || i >= static_cast<int>(s->inp.size()))
        throw Error("Parameter index out of range: " + std::to_string(i));
    return s->inp[static_cast<size_t>(i)];
}

void SetValue(StatementImpl* s, const std::vector<int>& idx, short type, short scale, short sub,
              std::string_view bytes)
{
    for (int i : idx) {
        InParam& p = In(s, i);
        p.type = type;
        p.scale = scale;
        p.sub = sub;
        p.data.assign(bytes.data(), bytes.size());
        p.ind = 0;
    }
}

template <class T>
std::string_view BytesOf(const T& v)
{
    // The view refers to v itself, so v must outlive it; the setters pass a local or a parameter,
    // and SetValue copies the bytes before they return.
    return std::string_view(reinterpret_cast<const char*>(&v), sizeof v);
}

// Points v at the bytes, type and indicator of p.
void Describe(XSQLVAR& v, InParam& p, int type, short scale, short sub, size_t len)
{
    // The low bit makes the library look at sqlind; without it the -1 of a NULL would not count.
    v.sqltype = static_cast<ISC_SHORT>(type | 1);
    v.sqlscale = scale;
    v.sqlsubtype = sub;
    v.sqllen = static_cast<ISC_SHORT>(len);
    v.sqldata = p.data.data();
    v.sqlind = &p.ind;
}

}  // namespace

void BindInput(StatementImpl& s)
{
    for (int i = 0; i < s.in->sqld; ++i) {
        XSQLVAR& v = s.in->sqlvar[i];
        InParam& p = s.inp[i];
        if (p.ind < 0) {
            // NULL: keep the described type with a zeroed buffer of its size.
            size_t need = static_cast<size_t>(static_cast<unsigned short>(p.dlen)) + 2;
            // Type 0 marks a buffer already zeroed for NULL, which is reused; a bound value has
            // left its own type and is wiped. The 2 extra bytes leave room for a VARYING count, so
            // a described length of 10 needs 12.
            if (p.data.size() < need || p.type != 0) {
                p.data.assign(need, '\0');
                p.type = 0;
            }
            bool untyped = p.dtype == SQL_NULL;
            Describe(v, p, untyped ? SQL_TEXT : p.dtype, p.dscale, p.dsub,
                     untyped ? 1 : static_cast<unsigned short>(p.dlen));
            continue;
        }
        size_t len = p.data.size();
        // The data of a VARYING includes its 2-byte count, which sqllen must leave out: 7 bytes
        // give a length of 5.
        if (p.type == SQL_VARYING)
            len = len >= 2 ? len - 2 : 0;
        Describe(v, p, p.type, p.scale, p.sub, len);
    }
}

void Param::setText(std::string_view bytes)
{
    if (idx_.empty())
        return;
    // A blob parameter takes an id, not text, so the bytes are first written as a blob of the
    // described subtype.
    if (In(s_, idx_[0]).dtype == SQL_BLOB) {
        setBlob(bytes, In(s_, idx_[0]).dsub);
        return;
    }
    if (bytes.size() > 32767)
        throw Error("Text parameter longer than 32767 bytes");
    SetValue(s_, idx_, SQL_TEXT, 0, 0, bytes);
}

void Param::setInt64(int64_t v) { SetValue(s_, idx_, SQL_INT64, 0, 0, BytesOf(v)); }
void Param::setDouble(double v) { SetValue(s_, idx_, SQL_DOUBLE, 0, 0, BytesOf(v)); }

void Param::setBool(bool v)
{
    unsigned char b = v ? 1 : 0;
    SetValue(s_, idx_, SQL_BOOLEAN, 0, 0, BytesOf(b));
}

void Param::setNull()
{
    for (int i : idx_)
        In(s_, i).ind = -1;
}

void Param::setBlob(std::string_view bytes, int subType)
{
    if (idx_.empty())
        return;
    // Called for its check alone: a bad first index throws before a blob is written.
    In(s_, idx_[0]);
    ISC_QUAD id = WriteBlob(*s_, bytes);
    SetValue(s_, idx_, SQL_BLOB, 0, static_cast<short>(subType), BytesOf(id));
}

void Param::setRaw(int sqlType, std::string_view bytes, int scale, int subType)
{
    if (bytes.size() > 32767 + 2)
        throw Error("Parameter value too long");
    SetValue(s_, idx_, static_cast<short>(sqlType & ~1), static_cast<short>(scale),
             static_cast<short>(subType), bytes);
}

void Param::setFromField(const Field& f)
{
    const XSQLVAR* v = RowValue(*f.s_, f.i_);
    if (!v) {
        setNull();
        return;
    }
    int type = v->sqltype & ~1;
    switch (type) {
    case SQL_BLOB: {
        ISC_QUAD q;
        std::memcpy(&q, v->sqldata, sizeof q);
        // A blob id is valid only in its own database, so the contents are read through the source
        // statement and written anew through the target's.
        setBlob(ReadBlob(*f.s_, q), v->sqlsubtype);
        return;
    }
    case SQL_VARYING: {
        uint16_t n;
        std::memcpy(&n, v->sqldata, 2);
        // Passes the count and the n bytes in use, not the whole buffer, since BindInput takes the
        // length from the size.
        setRaw(SQL_VARYING, std::string_view(v->sqldata, n + 2u), 0, v->sqlsubtype);
        return;
    }
    case SQL_ARRAY:
        throw Error("Array fields cannot be copied: " + f.name());
    default:
        setRaw(type, std::string_view(v->sqldata, static_cast<unsigned short>(v->sqllen)),
               v->sqlscale, v->sqlsubtype);
    }
}

// The first index speaks for all places of the Param; with no places the answer is 0.
int Param::describedType() const { return idx_.empty() ? 0 : In(s_, idx_[0]).dtype; }
int Param::describedScale() const { return idx_.empty() ? 0 : In(s_, idx_[0]).dscale; }
int Param::describedSubType() const { return idx_.empty() ? 0 : In(s_, idx_[0]).dsub; }
int Param::describedLength() const
{
    return idx_.empty() ? 0 : static_cast<unsigned short>(In(s_, idx_[0]).dlen);
}

}  // namespace voriz::db

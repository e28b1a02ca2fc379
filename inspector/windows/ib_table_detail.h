#pragma once
// What the files of TIBTable share and nobody else needs: the kind of a column's values,
// binding a value to a statement, executing a change, showing a value as text.
#include <QString>

#include "db/db.h"
#include "inspector/windows/ib_table.h"
#include "platform/codepage.h"

namespace voriz::ibtable {

inline TIBTable::FieldKind KindOf(const db::Field& f)
{
    switch (f.sqlType()) {
    case SQL_TEXT:
    case SQL_VARYING: return TIBTable::FieldKind::Text;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TIBTable::FieldKind::Number;
    case SQL_TYPE_DATE: return TIBTable::FieldKind::Date;
    case SQL_TYPE_TIME: return TIBTable::FieldKind::Time;
    case SQL_TIMESTAMP: return TIBTable::FieldKind::Timestamp;
    case SQL_BOOLEAN: return TIBTable::FieldKind::Boolean;
    case SQL_BLOB: return f.subType() == 1 ? TIBTable::FieldKind::Memo : TIBTable::FieldKind::Blob;
    case SQL_ARRAY: return TIBTable::FieldKind::Array;
    default: return TIBTable::FieldKind::Other;
    }
}

inline bool IsBlob(TIBTable::FieldKind k)
{
    return k == TIBTable::FieldKind::Blob || k == TIBTable::FieldKind::Memo;
}

// Whether the grid can show and edit the column's values as text.
inline bool Readable(TIBTable::FieldKind k)
{
    return k != TIBTable::FieldKind::Array && k != TIBTable::FieldKind::Other;
}

inline void Bind(db::Param p, const TIBTable::Column& c, const TIBTable::Cell& v)
{
    if (v.null)
        p.setNull();
    else if (c.kind == TIBTable::FieldKind::Blob)
        p.setBlob(v.bytes, 0);
    else if (c.kind == TIBTable::FieldKind::Memo)
        p.setBlob(v.bytes, 1);
    else
        p.setText(v.bytes);
}

// Executes a change of the grid; on a failure the grid's transaction is rolled back (and
// kept open) and the failure travels on.
inline void ExecuteOrUndo(db::Statement& st, db::Transaction& tr)
{
    try {
        st.execute();
    } catch (...) {
        tr.rollbackRetaining();
        throw;
    }
}

inline QString Decoded(const TIBTable::Cell& c)
{
    return c.null ? QString() : QString::fromStdString(ToUtf8Lossy(c.bytes));
}

} // namespace voriz::ibtable

/*
 * Loads a whole database table into memory and serves it to a Qt view as an editable grid. Open
 * starts a transaction that stays open until Close, and Load fills the columns and rows through
 * it. An edit to an existing row is written and committed at once, using the row's RDB$DB_KEY to
 * find it, whereas a new row lives in memory until Post inserts it or Cancel drops it. Each
 * successful change commits with the transaction retained, so the next statement can use it
 * straight away.
 */
#include "inspector/ib_table.h"

#include "common/prompter.h"
#include "db/db.h"
#include "inspector/dm_main.h"
#include "platform/codepage.h"

namespace voriz {

namespace {

// Groups SQL types into the kinds that decide display, editing and binding. Blob subtype 1 is text
// and becomes Memo; other subtypes become Blob, and types not listed become Other.
TIBTable::FieldKind KindOf(const db::Field& f)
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

// Array and Other values are not fetched: the cell keeps its null flag but its bytes stay empty.
TIBTable::Cell ReadCell(const db::Field& f, TIBTable::FieldKind kind)
{
    TIBTable::Cell c;
    c.null = f.isNull();
    if (!c.null && kind != TIBTable::FieldKind::Array && kind != TIBTable::FieldKind::Other)
        c.bytes = f.asText();
    return c;
}

} // namespace

TIBTable::TIBTable(QObject* parent) : QAbstractTableModel(parent) {}

TIBTable::~TIBTable()
{
    // Close may throw from the commit, and an exception leaving a destructor would end the
    // program.
    try {
        Close();
    } catch (...) {
    }
}

void TIBTable::Close()
{
    // The model is emptied before the commit, so a commit that throws still leaves views with a
    // consistent, empty table.
    beginResetModel();
    rows_.clear();
    columns_.clear();
    active_ = false;
    keyed_ = false;
    endResetModel();
    if (tr_) {
        if (tr_->active())
            tr_->commit();
        tr_.reset();
    }
}

// Used for table and column names alike. Below dialect 3 double quotes delimit strings, not
// identifiers, so the name goes in as it is.
static std::string TableIdentifier(db::Database& db, const std::string& name)
{
    return DatabaseDialect(db) >= 3 ? QuoteIdentifier(name) : name;
}

void TIBTable::Open()
{
    if (active_)
        return;
    if (!db_)
        throw db::Error("The table has no database.");
    dialect_ = DatabaseDialect(*db_);
    // With nowait, a row locked by another transaction gives an error at once instead of blocking
    // the user interface.
    tr_ = std::make_unique<db::Transaction>(*db_, std::vector<std::string>{"read_committed", "rec_version", "nowait"});
    tr_->setDefaultAction(db::Transaction::Action::Commit);
    tr_->start();
    beginResetModel();
    try {
        Load();
    } catch (...) {
        // beginResetModel needs its matching end on the failure path too, or attached views would
        // stay in the middle of a reset.
        endResetModel();
        tr_->rollback();
        tr_.reset();
        throw;
    }
    // Set before the reset ends, so that views reacting to it already find the table active.
    active_ = true;
    endResetModel();
}

// Expects a started transaction and a model reset begun by the caller, since it replaces columns
// and rows without signals of its own.
void TIBTable::Load()
{
    rows_.clear();
    columns_.clear();
    const std::string ident = TableIdentifier(*db_, tableName_);
    std::unique_ptr<db::Query> q;
    int first = 1;
    try {
        // The key is selected as field 0 so that rows can be found again for update and delete. If
        // prepare refuses it, the plain select below is tried; an error there goes to the caller.
        q = std::make_unique<db::Query>(*db_, *tr_, "select t.RDB$DB_KEY, t.* from " + ident + " t");
        q->setParamCheck(false);
        q->prepare();
        keyed_ = true;
    } catch (const db::Error&) {
        q = std::make_unique<db::Query>(*db_, *tr_, "select * from " + ident);
        q->setParamCheck(false);
        q->prepare();
        keyed_ = false;
        first = 0;
    }
    const int n = q->fieldCount();
    for (int i = first; i < n; ++i) {
        db::Field f = q->field(i);
        Column c;
        // The raw name is kept for building SQL and for FieldIndex; the converted one may lose
        // characters and serves for display.
        c.name = f.trimmedName();
        c.displayName = QString::fromStdString(ToUtf8Lossy(c.name));
        c.kind = KindOf(f);
        c.sqlType = f.sqlType();
        columns_.push_back(c);
    }
    for (q->open(); !q->eof(); q->next()) {
        Row r;
        if (keyed_)
            r.dbKey = q->field(0).asBytes();
        // Skips the key field: with first = 1, query field 1 fills cell 0 and takes its kind from
        // columns_[0]; without a key both numbers are equal.
        for (int i = first; i < n; ++i)
            r.cells.push_back(ReadCell(q->field(i), columns_[i - first].kind));
        rows_.push_back(std::move(r));
    }
    q->close();
}

// Compares bytes exactly, case included, with the trimmed database name; returns -1 if no column
// matches.
int TIBTable::FieldIndex(const std::string& rawName) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == rawName)
            return static_cast<int>(i);
    return -1;
}

int TIBTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TIBTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Capital letters in a blob or memo marker mean there is content; small ones mean null or empty.
// Other null cells show as empty text, so NullRole is what tells them from an empty string.
QString TIBTable::DisplayText(int row, int col) const
{
    const Cell& c = CellAt(row, col);
    switch (columns_[col].kind) {
    case FieldKind::Blob: return c.null || c.bytes.empty() ? "(blob)" : "(BLOB)";
    case FieldKind::Memo: return c.null || c.bytes.empty() ? "(memo)" : "(MEMO)";
    case FieldKind::Array: return "(ARRAY)";
    default: break;
    }
    if (c.null)
        return QString();
    return QString::fromStdString(ToUtf8Lossy(c.bytes));
}

QVariant TIBTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const Cell& c = CellAt(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole: return DisplayText(index.row(), index.column());
    case Qt::EditRole:
        return c.null ? QString() : QString::fromStdString(ToUtf8Lossy(c.bytes));
    case NullRole: return c.null;
    case KindRole: return static_cast<int>(columns_[index.column()].kind);
    default: return QVariant();
    }
}

QVariant TIBTable::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (o == Qt::Horizontal)
        return section < columnCount() ? columns_[section].displayName : QVariant();
    // A star in the row header marks the row not yet posted.
    if (section < rowCount() && rows_[section].isNew)
        return QStringLiteral("*");
    return QVariant();
}

Qt::ItemFlags TIBTable::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    const FieldKind k = columns_[index.column()].kind;
    // A new row stays editable in a read-only table, because editing it changes memory, not the
    // database.
    const bool newRow = rows_[index.row()].isNew;
    if ((!ReadOnly() || newRow) && k != FieldKind::Blob && k != FieldKind::Memo &&
        k != FieldKind::Array && k != FieldKind::Other)
        f |= Qt::ItemIsEditable;
    return f;
}

void TIBTable::ShowError(const std::string& text) const
{
    Prompter().Message(nullptr, "Error", text, MsgIcon::Error);
}

// Returns true once the value is stored. Text that cannot be converted, or a database error, is
// shown to the user and the cell keeps its old value.
bool TIBTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int row = index.row(), col = index.column();
    Cell cell;
    const std::string utf8 = value.toString().toStdString();
    const FieldKind kind = columns_[col].kind;
    try {
        cell.bytes = FromUtf8(utf8);
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
    // Emptying a text cell stores an empty string, but emptying a number or date cell stores null,
    // as an empty string is no valid value there.
    cell.null = cell.bytes.empty() && kind != FieldKind::Text;
    if (rows_[row].isNew) {
        rows_[row].cells[col] = cell;
        emit dataChanged(index, index);
        return true;
    }
    if (ReadOnly())
        return false;
    try {
        WriteCell(row, col, cell);
    } catch (const db::Error& e) {
        ShowError(ToUtf8Lossy(e.what()));
        return false;
    }
    // The whole row is announced because WriteCell reads all its cells back, and a trigger may
    // have changed others.
    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    return true;
}

namespace {

// Kinds other than blob and memo are bound as text, numbers and dates included.
void Bind(db::Param p, const TIBTable::Column& c, const TIBTable::Cell& v)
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
void ExecuteOrUndo(db::Statement& st, db::Transaction& tr)
{
    try {
        st.execute();
    } catch (...) {
        // Earlier changes were each committed already, so just the failed statement's work is
        // undone.
        tr.rollbackRetaining();
        throw;
    }
}

} // namespace

// Updates one cell, commits, then rereads the row by its key. Throws if the update fails, before
// the cells in memory are touched.
void TIBTable::WriteCell(int row, int col, const Cell& value)
{
    const std::string ident = TableIdentifier(*db_, tableName_);
    {
        db::Statement st(*db_, *tr_,
                         "update " + ident + " set " + TableIdentifier(*db_, columns_[col].name) +
                             " = ? where RDB$DB_KEY = ?");
        st.setParamCheck(false);
        Bind(st.param(0), columns_[col], value);
        st.param(1).setText(rows_[row].dbKey);
        ExecuteOrUndo(st, *tr_);
    }
    tr_->commitRetaining();
    // Read the row back: the server's own form of the value, and what triggers changed.
    db::Query q(*db_, *tr_, "select * from " + ident + " where RDB$DB_KEY = ?");
    q.setParamCheck(false);
    q.param(0).setText(rows_[row].dbKey);
    q.open();
    // If the row is gone or the column count no longer matches, the cells in memory are left as
    // they were.
    if (!q.eof() && q.fieldCount() == columnCount())
        for (int i = 0; i < columnCount(); ++i)
            rows_[row].cells[i] = ReadCell(q.field(i), columns_[i].kind);
    q.close();
}

// Allows one pending row at a time and puts it last, which Post and Cancel rely on when they use
// the end of rows_.
void TIBTable::InsertRow()
{
    if (!active_ || HasPendingRow())
        return;
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    Row r;
    r.isNew = true;
    // Every column needs a cell now, because views read the row as soon as the insert ends.
    r.cells.resize(columns_.size());
    rows_.push_back(std::move(r));
    endInsertRows();
}

// Inserts the pending row. If the insert fails, the exception passes through and the row stays in
// the grid to be corrected or cancelled.
void TIBTable::Post()
{
    if (!HasPendingRow())
        return;
    const Row& r = rows_.back();
    std::string names, marks;
    std::vector<int> cols;
    for (int i = 0; i < columnCount(); ++i) {
        // Null cells are left out so that the column defaults can apply. With columns A, B, C and
        // B null, names is "A, C", marks is "?, ?" and cols is {0, 2}, so parameter 1 takes cell
        // 2.
        if (r.cells[i].null)
            continue;
        if (!cols.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += TableIdentifier(*db_, columns_[i].name);
        marks += "?";
        cols.push_back(i);
    }
    const std::string ident = TableIdentifier(*db_, tableName_);
    {
        db::Statement st(*db_, *tr_,
                         cols.empty() ? "insert into " + ident + " default values"
                                      : "insert into " + ident + " (" + names + ") values (" + marks + ")");
        st.setParamCheck(false);
        for (size_t k = 0; k < cols.size(); ++k)
            Bind(st.param(static_cast<int>(k)), columns_[cols[k]], r.cells[cols[k]]);
        ExecuteOrUndo(st, *tr_);
    }
    tr_->commitRetaining();
    // Reloading gives the new row its key and server-made values. It also clears rows_, so r must
    // not be used after this.
    Refresh();
}

void TIBTable::Cancel()
{
    if (!HasPendingRow())
        return;
    const int n = rowCount() - 1;
    beginRemoveRows(QModelIndex(), n, n);
    rows_.pop_back();
    endRemoveRows();
}

void TIBTable::DeleteRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // A pending row does not exist in the database, so dropping it from memory is enough, even in
    // a read-only table.
    if (rows_[row].isNew) {
        Cancel();
        return;
    }
    if (ReadOnly())
        return;
    {
        db::Statement st(*db_, *tr_,
                         "delete from " + TableIdentifier(*db_, tableName_) + " where RDB$DB_KEY = ?");
        st.setParamCheck(false);
        st.param(0).setText(rows_[row].dbKey);
        ExecuteOrUndo(st, *tr_);
    }
    tr_->commitRetaining();
    // The row leaves the grid after the commit, so a failed delete keeps it visible.
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

// Reads everything again in the same transaction; a pending row is lost, since Load clears all
// rows.
void TIBTable::Refresh()
{
    if (!active_)
        return;
    beginResetModel();
    try {
        Load();
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

} // namespace voriz

#include "inspector/windows/ib_table.h"

#include <unordered_set>

#include <QBrush>
#include <QColor>

#include <algorithm>

#include "common/prompter.h"
#include "db/db.h"
#include "inspector/dm_main.h"
#include "platform/codepage.h"

namespace voriz {

const char* const TIBTable::RowChangedText =
    "この行は読み込んだ後に他のユーザーによって変更されています。保存しませんでした。\n"
    "再表示して最新の内容を確認してから、もう一度編集してください。";
const char* const TIBTable::RowGoneText =
    "この行は読み込んだ後に他のユーザーによって削除されています。保存しませんでした。\n"
    "再表示して最新の内容を確認してください。";

namespace {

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

bool IsBlob(TIBTable::FieldKind k)
{
    return k == TIBTable::FieldKind::Blob || k == TIBTable::FieldKind::Memo;
}

// Whether the grid can show and edit the column's values as text.
bool Readable(TIBTable::FieldKind k)
{
    return k != TIBTable::FieldKind::Array && k != TIBTable::FieldKind::Other;
}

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
        tr.rollbackRetaining();
        throw;
    }
}

QString Decoded(const TIBTable::Cell& c)
{
    return c.null ? QString() : QString::fromStdString(ToUtf8Lossy(c.bytes));
}

} // namespace

TIBTable::TIBTable(QObject* parent) : QAbstractTableModel(parent) {}

TIBTable::~TIBTable()
{
    try {
        Close();
    } catch (...) {
    }
}

std::string TIBTable::Ident(const std::string& name) const
{
    return dialect_ >= 3 ? QuoteIdentifier(name) : name;
}

void TIBTable::ClearEdit()
{
    editRow_ = -1;
    editCells_.clear();
    original_.clear();
    changed_.clear();
}

void TIBTable::Close()
{
    beginResetModel();
    ClearEdit();
    newRow_ = false;
    newAt_ = -1;
    readRows_ = 0;
    keys_.clear();
    chunks_.clear();
    columns_.clear();
    insertedKeys_.clear();
    active_ = false;
    keyed_ = false;
    endResetModel();
    cursor_.reset();
    byKey_.reset();
    cursorDone_ = true;
    if (tr_) {
        if (tr_->active())
            tr_->commit();
        tr_.reset();
    }
}

void TIBTable::Open()
{
    if (active_)
        return;
    if (!db_)
        throw db::Error("The table has no database.");
    dialect_ = DatabaseDialect(*db_);
    tr_ = std::make_unique<db::Transaction>(*db_, std::vector<std::string>{"read_committed", "rec_version", "nowait"});
    tr_->setDefaultAction(db::Transaction::Action::Commit);
    tr_->start();
    beginResetModel();
    resetting_ = true;
    try {
        Load(0);
    } catch (...) {
        resetting_ = false;
        endResetModel();
        cursor_.reset();
        byKey_.reset();
        tr_->rollback();
        tr_.reset();
        throw;
    }
    resetting_ = false;
    active_ = true;
    endResetModel();
}

void TIBTable::Load(int minRows)
{
    ClearEdit();
    newRow_ = false;
    newAt_ = -1;
    readRows_ = 0;
    keys_.clear();
    keyLen_ = 0;
    chunks_.clear();
    loadFailed_ = false;
    columns_.clear();
    insertedKeys_.clear();
    cursor_.reset();
    byKey_.reset();
    keysPerRead_ = 0;
    cursorDone_ = true;
    const std::string ident = Ident(tableName_);
    // The columns, as the server describes them.
    int first = 1;
    {
        std::unique_ptr<db::Query> q;
        try {
            q = std::make_unique<db::Query>(*db_, *tr_, "select t.RDB$DB_KEY, t.* from " + ident + " t");
            q->setParamCheck(false);
            q->prepare();
            keyed_ = true;
            keyLen_ = static_cast<size_t>(q->field(0).length());
        } catch (const db::Error&) {
            q = std::make_unique<db::Query>(*db_, *tr_, "select * from " + ident + " t");
            q->setParamCheck(false);
            q->prepare();
            keyed_ = false;
            first = 0;
        }
        const int n = q->fieldCount();
        for (int i = first; i < n; ++i) {
            db::Field f = q->field(i);
            Column c;
            c.name = f.trimmedName();
            c.displayName = QString::fromStdString(ToUtf8Lossy(c.name));
            c.kind = KindOf(f);
            c.sqlType = f.sqlType();
            columns_.push_back(c);
        }
    }
    // The cursor: blobs by their length only (their contents are read when shown), unless
    // the rows have no key to find them again by.
    blobsInline_ = !keyed_;
    selectList_.clear();
    for (const Column& c : columns_) {
        if (!selectList_.empty())
            selectList_ += ", ";
        const std::string col = "t." + Ident(c.name);
        selectList_ += IsBlob(c.kind) && !blobsInline_ ? "octet_length(" + col + ")" : col;
    }
    cursor_ = std::make_unique<db::Query>(
        *db_, *tr_,
        std::string("select ") + (keyed_ ? "t.RDB$DB_KEY, " : "") + selectList_ + " from " + ident + " t");
    cursor_->setParamCheck(false);
    cursor_->prepare();
    cursor_->open();
    cursorDone_ = false;
    do
        FetchChunk();
    while (!cursorDone_ && readRows_ < minRows);
}

TIBTable::Cell TIBTable::ReadCell(db::Statement& q, int col) const
{
    const Column& c = columns_[col];
    db::Field f = q.field(col + (keyed_ ? 1 : 0));
    Cell cell;
    cell.null = f.isNull();
    if (cell.null || !Readable(c.kind))
        return cell;
    if (IsBlob(c.kind) && !blobsInline_) {
        cell.blobSize = f.asInt64();
    } else {
        cell.bytes = f.asText();
        if (IsBlob(c.kind))
            cell.blobSize = static_cast<long long>(cell.bytes.size());
    }
    return cell;
}

TIBTable::Row TIBTable::ReadRow(db::Statement& q) const
{
    Row r;
    if (keyed_)
        r.dbKey = q.field(0).asBytes();
    r.cells.reserve(columns_.size());
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i)
        r.cells.push_back(ReadCell(q, i));
    return r;
}

void TIBTable::FetchChunk()
{
    if (!cursor_ || cursorDone_)
        return;
    std::vector<Row> chunk;
    chunk.reserve(ChunkRows);
    while (static_cast<int>(chunk.size()) < ChunkRows) {
        if (cursor_->eof()) {
            cursorDone_ = true;
            break;
        }
        Row r = ReadRow(*cursor_);
        cursor_->next();
        // A row posted here may be met again by the cursor; it is already in the grid.
        if (!insertedKeys_.empty() && insertedKeys_.count(r.dbKey))
            continue;
        chunk.push_back(std::move(r));
    }
    if (cursorDone_) {
        cursor_->close();
        cursor_.reset();
    }
    if (chunk.empty())
        return;
    const int at = AppendAt();
    if (!resetting_)
        beginInsertRows(QModelIndex(), at, at + static_cast<int>(chunk.size()) - 1);
    for (Row& r : chunk)
        Append(r.dbKey, std::move(r.cells));
    AddRows(at, static_cast<int>(chunk.size()));
    if (!resetting_)
        endInsertRows();
}

// n rows were added at grid row at: the pending row below them moves down.
void TIBTable::AddRows(int at, int n)
{
    if (editRow_ >= at)
        editRow_ += n;
    if (newRow_ && newAt_ >= at)
        newAt_ += n;
}

void TIBTable::ReadToEnd()
{
    if (!active_ || cursorDone_)
        return;
    if (!keyed_) {
        // Rows without a key are all held anyway.
        while (!cursorDone_)
            FetchChunk();
        return;
    }
    // The rows the cursor has not delivered yet are those whose keys are not among the
    // rows read (nor posted here); the scan gives them in the cursor's order.
    std::unordered_set<std::string> have;
    have.reserve(static_cast<size_t>(readRows_) + insertedKeys_.size());
    for (int i = 0; i < readRows_; ++i)
        have.insert(KeyAt(i));
    have.insert(insertedKeys_.begin(), insertedKeys_.end());
    std::string rest;
    int n = 0;
    {
        db::Query q(*db_, *tr_, "select t.RDB$DB_KEY from " + Ident(tableName_) + " t");
        q.setParamCheck(false);
        for (q.open(); !q.eof(); q.next()) {
            std::string key = q.field(0).asBytes();
            if (key.size() != keyLen_ || have.count(key))
                continue;
            rest += key;
            ++n;
        }
    }
    cursor_.reset();
    cursorDone_ = true;
    if (n == 0)
        return;
    const int at = AppendAt();
    beginInsertRows(QModelIndex(), at, at + n - 1);
    // The chunk the new rows start in no longer holds all of its rows: read again when shown.
    chunks_.erase(readRows_ / ChunkRows);
    keys_ += rest;
    readRows_ += n;
    AddRows(at, n);
    endInsertRows();
}

void TIBTable::Append(const std::string& key, std::vector<Cell> cells)
{
    if (keyed_) {
        if (key.size() != keyLen_)
            throw db::Error("The key of a row has an unexpected length.");
        keys_ += key;
    }
    const int row = readRows_++;
    const int index = row / ChunkRows;
    auto it = chunks_.find(index);
    if (it != chunks_.end()) {
        it->second.rows.push_back(std::move(cells));
    } else if (row == index * ChunkRows) {
        Chunk& c = chunks_[index];
        c.rows.reserve(ChunkRows);
        c.rows.push_back(std::move(cells));
        c.used = ++useCount_;
        Trim(index);
    }
    // Otherwise the chunk was dropped: its rows, this one included, are read again by key.
}

void TIBTable::Replace(int row, std::vector<Cell> cells)
{
    const int stored = Stored(row);
    auto it = chunks_.find(stored / ChunkRows);
    if (it != chunks_.end())
        it->second.rows.at(stored % ChunkRows) = std::move(cells);
}

std::string TIBTable::KeyAt(int stored) const
{
    return keys_.substr(static_cast<size_t>(stored) * keyLen_, keyLen_);
}

void TIBTable::Trim(int keep) const
{
    if (!keyed_)
        return;   // rows without a key cannot be read again
    while (static_cast<int>(chunks_.size()) > HeldChunks) {
        auto oldest = chunks_.end();
        for (auto it = chunks_.begin(); it != chunks_.end(); ++it)
            if (it->first != keep && (oldest == chunks_.end() || it->second.used < oldest->second.used))
                oldest = it;
        if (oldest == chunks_.end())
            return;
        chunks_.erase(oldest);
    }
}

bool TIBTable::LoadChunk(int index) const
{
    if (!keyed_ || !tr_ || !tr_->active())
        return false;
    const int from = index * ChunkRows;
    const int to = std::min(from + ChunkRows, readRows_);
    Chunk c;
    c.rows.reserve(to - from);
    try {
        std::vector<std::string> keys;
        keys.reserve(to - from);
        for (int row = from; row < to; ++row)
            keys.push_back(KeyAt(row));
        std::map<std::string, std::vector<Cell>> found = ReadRowsByKey(keys);
        for (const std::string& key : keys) {
            auto it = found.find(key);
            if (it != found.end())
                c.rows.push_back(it->second);
            else
                c.rows.emplace_back(columns_.size());   // removed by someone else meanwhile
        }
    } catch (const db::Error& e) {
        // Shown once, after the drawing that asked for the rows.
        if (!loadFailed_) {
            loadFailed_ = true;
            const std::string text = ToUtf8Lossy(e.what());
            QMetaObject::invokeMethod(
                const_cast<TIBTable*>(this), [this, text] { ShowError(text); }, Qt::QueuedConnection);
        }
        return false;
    }
    loadFailed_ = false;
    c.used = ++useCount_;
    chunks_[index] = std::move(c);
    Trim(index);
    return true;
}

const std::vector<TIBTable::Cell>* TIBTable::Values(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (row == editRow_)
        return &editCells_;
    const int stored = Stored(row);
    const int index = stored / ChunkRows;
    auto it = chunks_.find(index);
    if (it == chunks_.end()) {
        if (!LoadChunk(index))
            return nullptr;
        it = chunks_.find(index);
    }
    it->second.used = ++useCount_;
    return &it->second.rows.at(stored - index * ChunkRows);
}

TIBTable::Cell TIBTable::CellAt(int row, int col) const
{
    const std::vector<Cell>* v = Values(row);
    return v ? v->at(col) : Cell();
}

int TIBTable::HeldRows() const
{
    int n = editRow_ >= 0 ? 1 : 0;
    for (const auto& c : chunks_)
        n += static_cast<int>(c.second.rows.size());
    return n;
}

bool TIBTable::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && active_ && !cursorDone_;
}

void TIBTable::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    try {
        FetchChunk();
    } catch (const db::Error& e) {
        cursorDone_ = true;
        cursor_.reset();
        ShowError(ToUtf8Lossy(e.what()));
    }
}

int TIBTable::FieldIndex(const std::string& rawName) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == rawName)
            return static_cast<int>(i);
    return -1;
}

std::string TIBTable::BlobBytes(int row, int col)
{
    const Cell c = CellAt(row, col);
    if (c.null || blobsInline_ || !IsBlob(columns_[col].kind) || IsNew(row))
        return c.bytes;
    db::Query q(*db_, *tr_, "select t." + Ident(columns_[col].name) + " from " + Ident(tableName_) +
                                " t where t.RDB$DB_KEY = ?");
    q.setParamCheck(false);
    q.prepare();
    q.param(0).setText(KeyOf(row));
    q.open();
    std::string bytes = q.eof() ? std::string() : q.field(0).asText();
    q.close();
    return bytes;
}

int TIBTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : readRows_ + (newRow_ ? 1 : 0);
}

int TIBTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

bool TIBTable::RowChanged(int row) const
{
    if (row < 0 || row != editRow_)
        return false;
    for (bool c : changed_)
        if (c)
            return true;
    return false;
}

QString TIBTable::DisplayText(int row, int col) const
{
    const Cell c = CellAt(row, col);
    switch (columns_[col].kind) {
    case FieldKind::Blob: return c.null || c.blobSize == 0 ? "(blob)" : "(BLOB)";
    case FieldKind::Memo: return c.null || c.blobSize == 0 ? "(memo)" : "(MEMO)";
    case FieldKind::Array: return "(ARRAY)";
    default: break;
    }
    return Decoded(c);
}

QVariant TIBTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const int row = index.row(), col = index.column();
    if (role == KindRole)
        return static_cast<int>(columns_[col].kind);
    const bool changed = row == editRow_ && col < static_cast<int>(changed_.size()) && changed_[col];
    if (role == ChangedRole)
        return changed;
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::BackgroundRole && role != NullRole)
        return QVariant();
    const std::vector<Cell>* values = Values(row);
    if (!values)
        return QVariant();
    const Cell& c = values->at(col);
    switch (role) {
    case Qt::DisplayRole: return DisplayText(row, col);
    case Qt::EditRole: return Decoded(c);
    case Qt::BackgroundRole:
        if (changed)
            return QBrush(QColor(255, 243, 176));   // a value that waits for Post
        return QVariant();
    case NullRole: return c.null;
    default: return QVariant();
    }
}

QVariant TIBTable::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section < columnCount())
            return columns_[section].displayName;
        return QVariant();
    }
    if (section >= rowCount())
        return QVariant();
    const bool isNew = IsNew(section);
    const bool changed = RowChanged(section);
    switch (role) {
    case Qt::DisplayRole:
        // Marks of the pending row: "*" a new row, "✎" a row with changes not yet posted.
        if (isNew)
            return QStringLiteral("*");
        return changed ? QStringLiteral("✎") : QVariant();
    case Qt::ToolTipRole:
        if (isNew)
            return QStringLiteral("新しい行（未保存）");
        return changed ? QStringLiteral("未保存の変更があります") : QVariant();
    case Qt::BackgroundRole:
        return isNew || changed ? QBrush(QColor(255, 243, 176)) : QVariant();
    default: return QVariant();
    }
}

Qt::ItemFlags TIBTable::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    const FieldKind k = columns_[index.column()].kind;
    const bool newRow = IsNew(index.row());
    if ((!ReadOnly() || (newRow && !readOnly_)) && !IsBlob(k) && Readable(k))
        f |= Qt::ItemIsEditable;
    return f;
}

void TIBTable::ShowError(const std::string& text) const
{
    Prompter().Message(nullptr, "Error", text, MsgIcon::Error);
}

void TIBTable::EmitRowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

bool TIBTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int row = index.row(), col = index.column();
    const QString typed = value.toString();
    const std::vector<Cell>* values = Values(row);
    if (!values)
        return false;
    std::vector<Cell> now = *values;
    // The cell's own text (NULL shows as an empty text): nothing changes, and the cell
    // keeps its bytes.
    if (typed == Decoded(now[col]))
        return true;
    if (editRow_ >= 0 && editRow_ != row) {
        if (RowChanged(editRow_))
            return false;   // another row holds changes: it is posted or cancelled first
        if (IsNew(editRow_))
            Cancel();       // a new row nothing was typed into
        else
            ClearEdit();
    }
    Cell cell;
    try {
        cell.bytes = FromUtf8(typed.toStdString());
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
    cell.null = cell.bytes.empty() && columns_[col].kind != FieldKind::Text;
    if (editRow_ != row) {
        editRow_ = row;
        original_ = now;
        editCells_ = std::move(now);
        changed_.assign(columns_.size(), false);
    }
    // Typed back to the value as read: the read bytes return, and the cell is unchanged.
    const Cell& was = original_[col];
    if (!IsNew(row) && typed == Decoded(was)) {
        editCells_[col] = was;
        changed_[col] = false;
    } else {
        editCells_[col] = std::move(cell);
        changed_[col] = true;
    }
    if (!IsNew(row) && !RowChanged(row))
        ClearEdit();
    EmitRowChanged(row);
    return true;
}

std::map<std::string, std::vector<TIBTable::Cell>> TIBTable::ReadRowsByKey(const std::vector<std::string>& keys) const
{
    // One statement reads keysPerRead_ rows at a time (a union of reads by key, each of
    // which finds its row directly), so that a chunk costs few round trips to a server.
    // It is prepared once; a text the server refuses (too long, or columns a union cannot
    // carry) is tried again with fewer keys, down to a plain read of one.
    const std::string one = "select t.RDB$DB_KEY, " + selectList_ + " from " + Ident(tableName_) +
                            " t where t.RDB$DB_KEY = ?";
    while (!byKey_) {
        if (keysPerRead_ == 0)
            keysPerRead_ = std::clamp(static_cast<int>(60000 / (one.size() + 11)), 1, 64);
        std::string sql = one;
        for (int i = 1; i < keysPerRead_; ++i)
            sql += " union all " + one;
        auto q = std::make_unique<db::Query>(*db_, *tr_);
        q->setParamCheck(false);
        q->setSql(sql);
        try {
            q->prepare();
            byKey_ = std::move(q);
        } catch (const db::Error&) {
            if (keysPerRead_ == 1)
                throw;
            keysPerRead_ /= 2;
        }
    }
    std::map<std::string, std::vector<Cell>> rows;
    for (size_t at = 0; at < keys.size(); at += keysPerRead_) {
        // The last read repeats its last key where it has fewer keys.
        for (int i = 0; i < keysPerRead_; ++i)
            byKey_->param(i).setText(keys[std::min(at + i, keys.size() - 1)]);
        byKey_->open();
        for (; !byKey_->eof(); byKey_->next()) {
            Row r = ReadRow(*byKey_);
            rows[r.dbKey] = std::move(r.cells);
        }
        byKey_->close();
    }
    return rows;
}

bool TIBTable::ReadRowByKey(const std::string& key, Row* out, bool lock) const
{
    if (!lock) {
        auto rows = ReadRowsByKey({key});
        if (rows.empty())
            return false;
        out->dbKey = key;
        out->cells = std::move(rows.begin()->second);
        return true;
    }
    const std::string sql = "select t.RDB$DB_KEY, " + selectList_ + " from " + Ident(tableName_) +
                            " t where t.RDB$DB_KEY = ?";
    db::Query q(*db_, *tr_);
    q.setParamCheck(false);
    q.setSql(sql + " with lock");
    try {
        q.prepare();
    } catch (const db::Error&) {
        q.setSql(sql);   // a source that cannot be locked (a view): read it plainly
        q.prepare();
    }
    q.param(0).setText(key);
    q.open();
    if (q.eof())
        return false;
    *out = ReadRow(q);
    q.close();
    return true;
}

void TIBTable::InsertRow(int at)
{
    if (!active_ || readOnly_ || (editRow_ >= 0 && (RowChanged(editRow_) || IsNew(editRow_))))
        return;
    ClearEdit();
    const int n = at < 0 || at > rowCount() ? rowCount() : at;
    beginInsertRows(QModelIndex(), n, n);
    newRow_ = true;
    newAt_ = n;
    editRow_ = n;
    editCells_.assign(columns_.size(), Cell());
    original_ = editCells_;
    changed_.assign(columns_.size(), false);
    endInsertRows();
}

void TIBTable::Post()
{
    if (!active_ || editRow_ < 0)
        return;
    if (IsNew(editRow_))
        PostNew();
    else if (RowChanged(editRow_))
        PostChanges();
    else
        ClearEdit();
}

void TIBTable::PostChanges()
{
    if (ReadOnly())
        return;
    const int row = editRow_;
    const std::string key = KeyOf(row);
    // The row must still be as it was read: otherwise somebody else's change would be
    // overwritten without anyone seeing it.
    // (Messages of db::Error are in the database's code page, as the server's are.)
    Row now;
    bool found = false;
    try {
        found = ReadRowByKey(key, &now, true);
    } catch (const db::Error& e) {
        // Locked by a change not yet committed elsewhere.
        tr_->rollbackRetaining();
        throw db::Error(FromUtf8(RowChangedText) + "\n\n" + e.what(), e.sqlCode(), e.gdsCode());
    }
    if (!found) {
        tr_->rollbackRetaining();
        throw db::Error(FromUtf8(RowGoneText));
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (Readable(columns_[i].kind) && !(now.cells[i] == original_[i])) {
            tr_->rollbackRetaining();
            throw db::Error(FromUtf8(RowChangedText));
        }
    }
    std::string sets;
    std::vector<int> cols;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!changed_[i])
            continue;
        if (!sets.empty())
            sets += ", ";
        sets += Ident(columns_[i].name) + " = ?";
        cols.push_back(static_cast<int>(i));
    }
    {
        db::Statement st(*db_, *tr_, "update " + Ident(tableName_) + " set " + sets + " where RDB$DB_KEY = ?");
        st.setParamCheck(false);
        for (size_t k = 0; k < cols.size(); ++k)
            Bind(st.param(static_cast<int>(k)), columns_[cols[k]], editCells_[cols[k]]);
        st.param(static_cast<int>(cols.size())).setText(key);
        ExecuteOrUndo(st, *tr_);
    }
    tr_->commitRetaining();
    std::vector<Cell> posted = std::move(editCells_);
    ClearEdit();
    // Read the row back: the server's own form of the values, and what triggers changed.
    Row back;
    Replace(row, ReadRowByKey(key, &back, false) ? std::move(back.cells) : std::move(posted));
    EmitRowChanged(row);
}

void TIBTable::PostNew()
{
    const int row = editRow_;
    std::string names, marks;
    std::vector<int> cols;
    for (int i = 0; i < columnCount(); ++i) {
        if (!changed_[i])
            continue;
        if (!cols.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += Ident(columns_[i].name);
        marks += "?";
        cols.push_back(i);
    }
    const std::string ident = Ident(tableName_);
    std::string key;
    {
        std::string sql = cols.empty() ? "insert into " + ident + " default values"
                                       : "insert into " + ident + " (" + names + ") values (" + marks + ")";
        db::Statement st(*db_, *tr_);
        st.setParamCheck(false);
        bool returning = keyed_;
        if (returning) {
            try {
                st.setSql(sql + " returning RDB$DB_KEY");
                st.prepare();
            } catch (const db::Error&) {
                returning = false;
            }
        }
        if (!returning) {
            st.setSql(sql);
            st.prepare();
        }
        for (size_t k = 0; k < cols.size(); ++k)
            Bind(st.param(static_cast<int>(k)), columns_[cols[k]], editCells_[cols[k]]);
        ExecuteOrUndo(st, *tr_);
        if (returning && st.fieldCount() > 0)
            key = st.field(0).asBytes();
    }
    tr_->commitRetaining();
    if (key.empty() || key.size() != keyLen_) {
        // No way to find the new row again: read the table anew.
        Refresh(row);
        return;
    }
    ClearEdit();
    insertedKeys_.insert(key);
    // The new row becomes a row read, where it stands; the rows after it move down a
    // place, so the chunks from its own on are read again (by key) when shown.
    const int stored = newAt_;
    newRow_ = false;
    newAt_ = -1;
    keys_.insert(static_cast<size_t>(stored) * keyLen_, key);
    ++readRows_;
    chunks_.erase(chunks_.lower_bound(stored / ChunkRows), chunks_.end());
    EmitRowChanged(row);
}

void TIBTable::Cancel()
{
    if (editRow_ < 0)
        return;
    const int row = editRow_;
    ClearEdit();
    if (IsNew(row)) {
        beginRemoveRows(QModelIndex(), row, row);
        newRow_ = false;
        newAt_ = -1;
        endRemoveRows();
        return;
    }
    // The row shows its values as read again (those of its chunk).
    EmitRowChanged(row);
}

void TIBTable::DeleteRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (IsNew(row)) {
        if (row == editRow_)
            Cancel();
        return;
    }
    if (ReadOnly())
        return;
    {
        db::Statement st(*db_, *tr_, "delete from " + Ident(tableName_) + " where RDB$DB_KEY = ?");
        st.setParamCheck(false);
        st.param(0).setText(KeyOf(row));
        ExecuteOrUndo(st, *tr_);
    }
    tr_->commitRetaining();
    if (row == editRow_)
        ClearEdit();
    beginRemoveRows(QModelIndex(), row, row);
    const int stored = Stored(row);
    keys_.erase(static_cast<size_t>(stored) * keyLen_, keyLen_);
    --readRows_;
    // The rows after it move up: the chunks from its own on are read again when shown.
    chunks_.erase(chunks_.lower_bound(stored / ChunkRows), chunks_.end());
    if (editRow_ > row)
        --editRow_;
    if (newRow_ && newAt_ > row)
        --newAt_;
    endRemoveRows();
}

void TIBTable::Refresh(int keepRows)
{
    if (!active_)
        return;
    beginResetModel();
    resetting_ = true;
    try {
        Load(keepRows);
    } catch (...) {
        resetting_ = false;
        endResetModel();
        throw;
    }
    resetting_ = false;
    endResetModel();
}

} // namespace voriz

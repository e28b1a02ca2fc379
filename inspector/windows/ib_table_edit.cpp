// TIBTable's changes: a value typed into a row, a new row, Post (only the changed columns,
// after checking that nobody else changed the row), Cancel and delete.
#include "inspector/windows/ib_table.h"

#include "db/db.h"
#include "inspector/windows/ib_table_detail.h"

namespace voriz {

using namespace ibtable;

const char* const TIBTable::RowChangedText =
    "この行は読み込んだ後に他のユーザーによって変更されています。保存しませんでした。\n"
    "再表示して最新の内容を確認してから、もう一度編集してください。";
const char* const TIBTable::RowGoneText =
    "この行は読み込んだ後に他のユーザーによって削除されています。保存しませんでした。\n"
    "再表示して最新の内容を確認してください。";

bool TIBTable::RowChanged(int row) const
{
    if (row < 0 || row != editRow_)
        return false;
    for (bool c : changed_)
        if (c)
            return true;
    return false;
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

} // namespace voriz

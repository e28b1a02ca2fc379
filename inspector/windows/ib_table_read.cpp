// TIBTable's reading: the cursor's chunks, the rest of the table's keys at once, rows
// read again by their keys, and blob contents.
#include "inspector/windows/ib_table.h"

#include <unordered_set>

#include <algorithm>

#include "db/db.h"
#include "inspector/windows/ib_table_detail.h"

namespace voriz {

using namespace ibtable;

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

} // namespace voriz

// TIBTable's rows held in memory: the keys of every row read, the chunks of values used
// last (read again by key when a dropped one is shown), and where a grid row stands among
// the rows read.
#include "inspector/windows/ib_table.h"

#include <QMetaObject>

#include <algorithm>

#include "common/db_failure.h"
#include "db/db.h"
#include "inspector/windows/ib_table_detail.h"

namespace voriz {

using namespace ibtable;

// n rows were added at grid row at: the pending row below them moves down.
void TIBTable::AddRows(int at, int n)
{
    if (editRow_ >= at)
        editRow_ += n;
    if (newRow_ && newAt_ >= at)
        newAt_ += n;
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
            const std::string text = DbFailureText(e, DbFailure::Read);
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

int TIBTable::FieldIndex(const std::string& rawName) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == rawName)
            return static_cast<int>(i);
    return -1;
}

} // namespace voriz

#pragma once
// TIBTable: the rows of one table (or view) as an editable model for the inspector's Data
// page. Rows are read in chunks of ChunkRows from a cursor that stays open while the grid
// scrolls (canFetchMore / fetchMore); blob contents are read only when asked for.
//
// Memory stays bounded however far the grid scrolls: of every row read only its
// RDB$DB_KEY is kept, the values of at most HeldChunks chunks (the ones used last) are
// held, and a chunk dropped is read again by its rows' keys when the grid shows it again
// (a key stays valid while the table's transaction is open). The pending row's values are
// held apart from the chunks and are never dropped. Rows without a key (a source that has
// none) cannot be read again and are all held.
//
// Changes to a row are held in the row until Post: the row's values as read are kept
// beside them, Cancel puts them back, and Post writes only the columns that were changed,
// keyed by the row's RDB$DB_KEY, after checking that nobody else changed the row since it
// was read. Cells that were not changed keep the database's bytes and are never written.
// All of it runs in a transaction of the table's own, committed (retaining) after each
// Post or delete and ended when the table closes.
//
// Values travel as the bytes the database holds; they are decoded with the code page only
// for showing, and a changed text is encoded back from what was typed.
#include <QAbstractTableModel>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace voriz::db {
class Database;
class Transaction;
class Statement;
}

namespace voriz {

class TIBTable : public QAbstractTableModel {
    Q_OBJECT
public:
    // Kind of a column's values, as the grid needs it.
    enum class FieldKind { Text, Number, Date, Time, Timestamp, Boolean, Blob, Memo, Array, Other };

    struct Column {
        std::string name;          // raw name
        QString displayName;
        FieldKind kind = FieldKind::Other;
        int sqlType = 0;
    };
    struct Cell {
        bool null = true;
        std::string bytes;         // Field::asText form; blobs: empty until read (see BlobBytes)
        long long blobSize = 0;    // blobs: length in bytes
        bool operator==(const Cell& o) const
        {
            return null == o.null && bytes == o.bytes && blobSize == o.blobSize;
        }
    };

    // Roles beyond Qt's: whether the value is NULL, the column's FieldKind, and whether the
    // cell holds a change that waits for Post.
    static constexpr int NullRole = Qt::UserRole + 1;
    static constexpr int KindRole = Qt::UserRole + 2;
    static constexpr int ChangedRole = Qt::UserRole + 3;
    // Rows read from the cursor at a time; also the unit in which values are held.
    static constexpr int ChunkRows = 1000;
    // Chunks whose values are held at most (see the class comment).
    static constexpr int HeldChunks = 8;

    explicit TIBTable(QObject* parent = nullptr);
    ~TIBTable() override;

    // Ends the table: pending changes are dropped, the transaction is committed.
    void Close();
    void SetDatabase(db::Database* db) { db_ = db; }
    db::Database* Database() const { return db_; }
    void SetTableName(const std::string& rawName) { tableName_ = rawName; }
    const std::string& TableName() const { return tableName_; }
    void SetReadOnly(bool ro) { readOnly_ = ro; }
    bool ReadOnly() const { return readOnly_ || !keyed_; }
    // Opens the cursor and reads the first chunk. Throws db::Error when the table cannot
    // be read.
    void Open();
    bool Active() const { return active_; }
    // SQL dialect of the database (for the timestamp drawing).
    int Dialect() const { return dialect_; }

    const Column& ColumnAt(int col) const { return columns_.at(col); }
    // The cell's value (read again by the row's key when its chunk is not held; NULL when
    // the row cannot be read).
    Cell CellAt(int row, int col) const;
    int FieldIndex(const std::string& rawName) const;
    // The whole value of a blob cell, read from the database when the row is stored.
    std::string BlobBytes(int row, int col);
    // Rows read from the database so far (a row being inserted not counted).
    int FetchedRows() const { return readRows_; }
    // Rows whose values are held in memory: those of the chunks held, and the pending row.
    int HeldRows() const;

    // Navigator operations. Errors of the database are thrown as db::Error (the window
    // shows them). InsertRow puts an empty new row at grid row `at` (the rows from there
    // move down; -1 or a row past the end: after the last row) that Post writes and Cancel
    // drops; it does nothing while another row holds changes. A posted row stays where it
    // was typed.
    void InsertRow(int at = -1);
    // Reads the rest of the table at once, so that the last row is the table's last: the
    // keys of the rows not read yet come in one query (values are read by key only for
    // the rows shown), so the values held stay within the chunk bound.
    void ReadToEnd();
    // Writes the pending row (see the class comment). On a failure the changes stay in the
    // row, so that they can be corrected or cancelled.
    void Post();
    // Puts the pending row back as it was read (a new row is dropped).
    void Cancel();
    void DeleteRow(int row);
    // Reads the table again from its first row (pending changes are dropped); at least
    // the rows up to keepRows are read, so that the grid's position can stay.
    void Refresh(int keepRows = 0);
    // The row whose changes wait for Post (an existing row with changes, or a new row),
    // -1 when none.
    int PendingRow() const { return editRow_; }
    bool HasPendingRow() const { return newRow_; }
    // Whether the row holds a typed value not yet posted (leaving it would lose something).
    bool RowChanged(int row) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Keeps the typed value in the row for Post. A text equal to the cell's own text
    // changes nothing. An empty text sets NULL for columns that are not text. A row other
    // than the pending one cannot take a value while the pending one holds changes.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The grid's own text of a cell: text values decoded, numbers as read, blobs
    // "(BLOB)"/"(blob)" and "(MEMO)"/"(memo)" (upper case when not empty), arrays "(ARRAY)".
    QString DisplayText(int row, int col) const;

    // Messages of a Post that finds the row changed or removed by someone else.
    static const char* const RowChangedText;
    static const char* const RowGoneText;

private:
    struct Row {
        std::string dbKey;
        std::vector<Cell> cells;
    };
    // The values of rows [index * ChunkRows, index * ChunkRows + rows.size()) of the rows
    // read: a chunk held always has all of its rows that were read.
    struct Chunk {
        std::vector<std::vector<Cell>> rows;
        unsigned long long used = 0;   // when it was last used
    };
    void Load(int minRows);
    void FetchChunk();
    Row ReadRow(db::Statement& q) const;
    Cell ReadCell(db::Statement& q, int col) const;
    bool ReadRowByKey(const std::string& key, Row* out, bool lock) const;
    // The values of the rows of keys that are still there, by key.
    std::map<std::string, std::vector<Cell>> ReadRowsByKey(const std::vector<std::string>& keys) const;
    // The values of a row (the pending row's own, or its chunk's, read again when
    // needed); nullptr when they cannot be read. Valid until the next call.
    const std::vector<Cell>* Values(int row) const;
    bool LoadChunk(int chunk) const;
    // Drops the chunks used longest ago while more than HeldChunks are held (never keep).
    void Trim(int keep) const;
    // A row read (or posted) becomes the last row read.
    void Append(const std::string& key, std::vector<Cell> cells);
    // Puts the values of a row as stored into its chunk, when the chunk is held.
    void Replace(int row, std::vector<Cell> cells);
    // The grid row's place among the rows read (the new row, when there is one, is not
    // among them), and the key of a row read.
    int Stored(int row) const { return newRow_ && row > newAt_ ? row - 1 : row; }
    std::string KeyAt(int stored) const;
    std::string KeyOf(int row) const { return KeyAt(Stored(row)); }
    bool IsNew(int row) const { return newRow_ && row == newAt_; }
    // The grid row where rows read next go: before a new row that waits at the end, after
    // one that waits in between.
    int AppendAt() const { return newRow_ && newAt_ < readRows_ ? readRows_ + 1 : readRows_; }
    void AddRows(int at, int n);
    void PostNew();
    void PostChanges();
    void ClearEdit();
    void ShowError(const std::string& text) const;
    std::string Ident(const std::string& name) const;
    void EmitRowChanged(int row);

    db::Database* db_ = nullptr;
    std::unique_ptr<db::Transaction> tr_;
    std::unique_ptr<db::Statement> cursor_;
    bool cursorDone_ = true;
    std::string tableName_;
    std::string selectList_;   // the columns as read (blobs by their length)
    bool readOnly_ = false;
    bool keyed_ = false;
    bool blobsInline_ = false; // without a key a blob cannot be read later: read at once
    bool active_ = false;
    bool resetting_ = false;   // inside a model reset: rows are added without signals
    int dialect_ = 3;
    std::vector<Column> columns_;
    // The rows read: their keys (keyLen_ bytes each) and the chunks of values held. A new
    // row waiting for Post follows them as the last row of the grid.
    int readRows_ = 0;
    size_t keyLen_ = 0;
    std::string keys_;
    mutable std::map<int, Chunk> chunks_;
    mutable unsigned long long useCount_ = 0;
    mutable std::unique_ptr<db::Statement> byKey_;   // rows' values by their keys
    mutable int keysPerRead_ = 0;                      // keys byKey_ takes
    mutable bool loadFailed_ = false;
    bool newRow_ = false;
    int newAt_ = -1;   // grid row of the new row
    std::set<std::string> insertedKeys_;   // rows posted here, skipped when the cursor meets them
    // The pending row: its values, its values as read and which cells were changed.
    int editRow_ = -1;
    std::vector<Cell> editCells_;
    std::vector<Cell> original_;
    std::vector<bool> changed_;
};

} // namespace voriz

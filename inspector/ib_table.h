#pragma once
// TIBTable: the rows of one table (or view) as an editable model for the inspector's Data
// page. All rows are read when the table opens; changes are written at once through
// statements keyed by the row's RDB$DB_KEY, in a transaction of the table's own that is
// committed (retaining) after each change and ended when the table closes.
//
// Values travel as the bytes the database holds; they are decoded with the code page only
// for showing, and edited text is encoded back with it.
#include <QAbstractTableModel>

#include <memory>
#include <string>
#include <vector>

namespace voriz::db {
class Database;
class Transaction;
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
        std::string bytes;         // Field::asText form (blobs: the whole blob)
    };

    // Roles beyond Qt's: whether the value is NULL, and the column's FieldKind.
    static constexpr int NullRole = Qt::UserRole + 1;
    static constexpr int KindRole = Qt::UserRole + 2;

    explicit TIBTable(QObject* parent = nullptr);
    ~TIBTable() override;

    void Close();
    void SetDatabase(db::Database* db) { db_ = db; }
    db::Database* Database() const { return db_; }
    void SetTableName(const std::string& rawName) { tableName_ = rawName; }
    const std::string& TableName() const { return tableName_; }
    void SetReadOnly(bool ro) { readOnly_ = ro; }
    bool ReadOnly() const { return readOnly_ || !keyed_; }
    // Reads every row. Throws db::Error when the table cannot be read.
    void Open();
    bool Active() const { return active_; }
    // SQL dialect of the database (for the timestamp drawing).
    int Dialect() const { return dialect_; }

    const Column& ColumnAt(int col) const { return columns_.at(col); }
    const Cell& CellAt(int row, int col) const { return rows_.at(row).cells.at(col); }
    int FieldIndex(const std::string& rawName) const;

    // Navigator operations. Errors of the database are thrown as db::Error (the grid shows
    // them). InsertRow appends an empty new row that Post writes and Cancel drops.
    void InsertRow();
    void Post();
    void Cancel();
    void DeleteRow(int row);
    void Refresh();
    bool HasPendingRow() const { return !rows_.empty() && rows_.back().isNew; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes the value at once (existing rows) or keeps it for Post (the new row). An
    // empty text sets NULL for columns that are not text. Database errors are shown in a
    // message box and give false.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The grid's own text of a cell: text values decoded, numbers as read, blobs
    // "(BLOB)"/"(blob)" and "(MEMO)"/"(memo)" (upper case when not empty), arrays "(ARRAY)".
    QString DisplayText(int row, int col) const;

private:
    struct Row {
        std::string dbKey;
        std::vector<Cell> cells;
        bool isNew = false;
    };
    void Load();
    void WriteCell(int row, int col, const Cell& value);
    void ShowError(const std::string& text) const;

    db::Database* db_ = nullptr;
    std::unique_ptr<db::Transaction> tr_;
    std::string tableName_;
    bool readOnly_ = false;
    bool keyed_ = false;
    bool active_ = false;
    int dialect_ = 3;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

} // namespace voriz

// TIBTable as the grid's model: rows and columns, what a cell and a row header show,
// which cells can be edited, fetching more rows as the grid scrolls.
#include "inspector/windows/ib_table.h"

#include <QBrush>
#include <QColor>

#include "common/prompter.h"
#include "common/db_failure.h"
#include "db/db.h"
#include "inspector/windows/ib_table_detail.h"

namespace voriz {

using namespace ibtable;

// Only the invisible root can have more rows, and only while the table is active and its cursor is
// unfinished. FetchChunk, ReadToEnd and a failed fetchMore set cursorDone_, which ends the view's
// requests.
bool TIBTable::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && active_ && !cursorDone_;
}

void TIBTable::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    // After a failed read the cursor is dropped and cursorDone_ is set, so canFetchMore answers
    // false and scrolling does not repeat the error box. FetchChunk gathers its rows before it
    // calls beginInsertRows, so an error from the cursor leaves no insert half open.
    try {
        FetchChunk();
    } catch (const db::Error& e) {
        cursorDone_ = true;
        cursor_.reset();
        ShowError(DbFailureText(e, DbFailure::Read));
    }
}

int TIBTable::rowCount(const QModelIndex& parent) const
{
    // The pending new row counts on top of the rows read: 200 read rows and a new one give 201.
    // Cells have no children, hence 0 below a valid parent.
    return parent.isValid() ? 0 : readRows_ + (newRow_ ? 1 : 0);
}

int TIBTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QString TIBTable::DisplayText(int row, int col) const
{
    const Cell c = CellAt(row, col);
    switch (columns_[col].kind) {
    // Lower case marks a null or zero-length value, upper case one with content: blobSize 0 shows
    // "(blob)", 12 shows "(BLOB)".
    case FieldKind::Blob: return c.null || c.blobSize == 0 ? tr("(blob)") : tr("(BLOB)");
    case FieldKind::Memo: return c.null || c.blobSize == 0 ? tr("(memo)") : tr("(MEMO)");
    case FieldKind::Array: return tr("(ARRAY)");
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
    // changed_ describes editRow_ alone and may be shorter than the column list, so both are
    // tested before it is indexed.
    const bool changed = row == editRow_ && col < static_cast<int>(changed_.size()) && changed_[col];
    if (role == ChangedRole)
        return changed;
    // Other roles, such as font or alignment, leave here without asking Values for the row's
    // cells.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::BackgroundRole && role != NullRole)
        return QVariant();
    const std::vector<Cell>* values = Values(row);
    if (!values)
        return QVariant();
    const Cell& c = values->at(col);
    switch (role) {
    // The two roles differ for blobs, memos and arrays: display gives a placeholder, edit gives
    // the decoded cell.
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
    // A new row stays editable where ReadOnly() is true, as long as readOnly_ itself is not set.
    // Blob and unreadable kinds never get the flag, whichever row they are in.
    if ((!ReadOnly() || (newRow && !readOnly_)) && !IsBlob(k) && Readable(k))
        f |= Qt::ItemIsEditable;
    return f;
}

void TIBTable::ShowError(const std::string& text) const
{
    Prompter().Message(nullptr, tr("Error").toStdString(), text, MsgIcon::Error);
}

void TIBTable::EmitRowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    // The row's mark and tooltip come from headerData, so the header needs a signal of its own
    // beside the cells' one.
    emit headerDataChanged(Qt::Vertical, row, row);
}

} // namespace voriz

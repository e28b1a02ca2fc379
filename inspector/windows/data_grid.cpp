// TDataGrid: the Data page's grid, which knows its open editor and reports leaving a row
// that holds changes.
#include "inspector/windows/data_grid.h"

#include <QHeaderView>

#include <algorithm>

#include "inspector/windows/data_cell_delegate.h"
#include "inspector/windows/ib_table.h"

namespace voriz {

QWidget* TDataGrid::OpenEditor() const
{
    if (!Editing())
        return nullptr;
    auto* d = qobject_cast<TDataCellDelegate*>(itemDelegate());
    return d ? d->OpenEditor() : nullptr;
}

void TDataGrid::CommitEditor()
{
    if (QWidget* ed = OpenEditor()) {
        commitData(ed);
        closeEditor(ed, QAbstractItemDelegate::NoHint);
    }
}

void TDataGrid::DropEditor()
{
    if (QWidget* ed = OpenEditor())
        closeEditor(ed, QAbstractItemDelegate::NoHint);
}

void TDataGrid::SetCurrentQuietly(const QModelIndex& index)
{
    quiet_ = true;
    setCurrentIndex(index);
    quiet_ = false;
}

void TDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base commits an editor of the cell left into the row before anything is asked.
    QTableView::currentChanged(current, previous);
    if (quiet_ || !previous.isValid() || current.row() == previous.row())
        return;
    auto* table = qobject_cast<TIBTable*>(model());
    if (table && previous.row() < table->rowCount() && table->PendingRow() == previous.row())
        emit leftPendingRow(previous, current);
}

namespace {

// The rest of the table read, so that its last row is the table's.
void ReadRest(QAbstractItemModel* model)
{
    if (auto* table = qobject_cast<TIBTable*>(model)) {
        try {
            table->ReadToEnd();
        } catch (const std::exception&) {
            // The rows read so far stay; the move goes to the last of them.
        }
    }
}

} // namespace

QModelIndex TDataGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveEnd && (modifiers & Qt::ControlModifier)) {
        ReadRest(model());
        // Without a current cell the base would go to the first cell.
        const int rows = model() ? model()->rowCount() : 0;
        if (rows > 0 && model()->columnCount() > 0) {
            const QModelIndex cur = currentIndex();
            return model()->index(rows - 1, cur.isValid() ? cur.column() : 0);
        }
    }
    return QTableView::moveCursor(action, modifiers);
}

void TDataGrid::GoToLastRow()
{
    if (!model())
        return;
    ReadRest(model());
    const int rows = model()->rowCount();
    if (rows == 0 || model()->columnCount() == 0)
        return;
    const QModelIndex cur = currentIndex();
    const QModelIndex last = model()->index(rows - 1, cur.isValid() ? cur.column() : 0);
    setCurrentIndex(last);
    scrollTo(last, QAbstractItemView::PositionAtBottom);
    FitColumns(true);   // the last rows' values may be wider than the first ones'
}

void TDataGrid::FitColumns(bool growOnly)
{
    if (!model())
        return;
    for (int c = 0; c < model()->columnCount(); ++c) {
        const int was = columnWidth(c);
        const int fit = std::min(std::max(sizeHintForColumn(c), horizontalHeader()->sectionSizeHint(c)), kMaxColumnWidth);
        setColumnWidth(c, growOnly ? std::max(was, fit) : fit);
    }
}

} // namespace voriz

// TDataGrid: the Data page's grid, which knows its open editor and reports leaving a row
// that holds changes.
#include "inspector/windows/data_grid.h"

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

QModelIndex TDataGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveEnd && (modifiers & Qt::ControlModifier)) {
        if (auto* table = qobject_cast<TIBTable*>(model())) {
            try {
                table->ReadToEnd();
            } catch (const std::exception&) {
                // The rows read so far stay; the move goes to the last of them.
            }
        }
    }
    return QTableView::moveCursor(action, modifiers);
}

} // namespace voriz

#pragma once
// TDataGrid: the Data page's grid, which knows its open editor and reports leaving a row
// that holds changes.
#include <QTableView>

namespace voriz {

// The navigator's buttons take no focus, so a value being typed is still in the grid's
// editor when one of them is pressed: CommitEditor puts it into the row first (as leaving
// the cell would), DropEditor throws it away. A move of the current cell away from the
// row that waits for Post (a new row, or one with changes) is reported with
// leftPendingRow; the window answers it (post, discard, or back to the row).
class TDataGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDataGrid(QWidget* parent = nullptr) : QTableView(parent) {}
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
    // The open editor's text goes into the model; the editor closes.
    void CommitEditor();
    // The open editor closes; what it holds is dropped.
    void DropEditor();
    // Makes index current without reporting the row left.
    void SetCurrentQuietly(const QModelIndex& index);
    // The table's last row made current (the rest of the table read first), in the current
    // cell's column, or the first column when there is no current cell.
    void GoToLastRow();
    // Every column as wide as its caption and the values of the rows shown, at most
    // kMaxColumnWidth; growOnly keeps a column that is wider already.
    void FitColumns(bool growOnly = false);
    static constexpr int kMaxColumnWidth = 320;
signals:
    void leftPendingRow(const QModelIndex& from, const QModelIndex& to);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Ctrl+End goes to the table's last row (GoToLastRow), with or without a current cell.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    QWidget* OpenEditor() const;
    bool quiet_ = false;
};

} // namespace voriz

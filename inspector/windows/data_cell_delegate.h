#pragma once
// TDataCellDelegate: how the inspector's Data page draws its cells and their ellipsis buttons.
#include <QPointer>
#include <QStyledItemDelegate>

#include <set>

namespace voriz {

// Draws the Data page's cells: "<null>" in blue for NULL values, times as "hh:nn:ss.zzz",
// timestamps as "yyyy-mm-dd hh:nn:ss.zzz" (dialect 3) or the locale's short date and long
// time (dialect 1, the time left out at exactly midnight), each at the cell's top-left
// corner; other cells keep the grid's own drawing. Columns marked by a cell click that
// hold blobs show an ellipsis button; pressing it asks the window to show the blob.
class TDataCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TDataCellDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    // The text the cell is drawn with, and whether it is drawn by us (with its colour).
    // Returns false for cells that keep the grid's own drawing.
    static bool DrawnText(const QModelIndex& index, QString* text, QColor* color);
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
    // As wide as the text the cell is drawn with (ours where we draw it).
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& opt,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& opt,
                          const QModelIndex& index) const override;
    // The editor made last (null once it is gone); the grid asks whether it is still open.
    QWidget* OpenEditor() const { return openEditor_; }
    std::set<int> ellipsisColumns;
signals:
    void editButtonClicked(const QModelIndex& index);

private:
    mutable QPointer<QWidget> openEditor_;
};

} // namespace voriz

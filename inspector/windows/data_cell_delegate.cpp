// TDataCellDelegate: how the inspector's Data page draws its cells and their ellipsis buttons.
#include "inspector/windows/data_cell_delegate.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include "inspector/windows/ib_table.h"
#include "inspector/windows/object_view_parts.h"

namespace voriz {

using objview::FromDb;

// Shared by paint and sizeHint, so that a column is measured with the same text that is drawn. The
// index must belong directly to a TIBTable: with another model, a proxy included, the result is
// false and the base draws.
bool TDataCellDelegate::DrawnText(const QModelIndex& index, QString* text, QColor* color)
{
    auto* table = qobject_cast<const TIBTable*>(index.model());
    if (!table)
        return false;
    const auto& cell = table->CellAt(index.row(), index.column());
    const auto kind = table->ColumnAt(index.column()).kind;
    // Tested before the kind, so a NULL in a blob or number column is drawn as "<null>" too.
    if (cell.null) {
        *text = TIBTable::tr("<null>");
        *color = Qt::blue;
        return true;
    }
    *color = QColor();
    const QString v = FromDb(cell.bytes);   // "HH:MM:SS.ffff" / "YYYY-MM-DD HH:MM:SS.ffff"
    // Four fraction digits are cut to three, not rounded: "12:34:56.7899" becomes "12:34:56.789".
    if (kind == TIBTable::FieldKind::Time) {
        *text = v.left(12);
        return true;
    }
    if (kind == TIBTable::FieldKind::Timestamp) {
        if (table->Dialect() == 3) {
            *text = v.left(23);
            return true;
        }
        const QDateTime dt = QDateTime::fromString(v.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QLocale loc;
        *text = loc.toString(dt.date(), QLocale::ShortFormat);
        // Compared after the cut to milliseconds, so a time of 00:00:00.0005 counts as midnight
        // and only the date is shown.
        if (dt.time() != QTime(0, 0))
            *text += QLatin1Char(' ') + loc.toString(dt.time(), QLocale::LongFormat);
        return true;
    }
    return false;
}

void TDataCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    QString text;
    QColor color;
    const bool ours = DrawnText(index, &text, &color);
    if (!ours) {
        QStyledItemDelegate::paint(p, opt, index);
    } else {
        // The grid's own drawing without its text, then ours at the top-left corner.
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, index);
        // Cleared after initStyleOption, which fills in the model's text; the style then draws
        // background, selection and focus only, and the value does not appear twice.
        o.text.clear();
        const QWidget* w = o.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, w);
        p->save();
        p->setClipRect(opt.rect);
        if (color.isValid())
            p->setPen(color);
        else
            p->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        p->drawText(opt.rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
        p->restore();
    }
    // Drawn last so that it covers the end of a long text, and only in the focused cell. With a
    // right edge of 199 the button spans x 183 to 199, the same left edge that editorEvent tests.
    if (ellipsisColumns.count(index.column()) && (opt.state & QStyle::State_HasFocus)) {
        const QRect r(opt.rect.right() - 16, opt.rect.top(), 17, opt.rect.height());
        p->save();
        p->fillRect(r, opt.palette.button());
        p->setPen(opt.palette.color(QPalette::ButtonText));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->drawText(r, Qt::AlignCenter, QStringLiteral("..."));
        p->restore();
    }
}

QSize TDataCellDelegate::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(opt, index);
    QString text;
    QColor color;
    // Only the width is replaced, the height stays the base's. The grid's FitColumns gets its
    // widths from here: a text 60 pixels wide asks for 68, which leaves room for paint's indent of
    // 2.
    if (DrawnText(index, &text, &color))
        size.setWidth(opt.fontMetrics.horizontalAdvance(text) + 8);
    return size;
}

QWidget* TDataCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& opt,
                                        const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, opt, index);
    // Remembered so that the grid can commit or close it by pointer. The QPointer turns null by
    // itself when the view deletes the editor, and it is mutable because this method is const.
    openEditor_ = editor;
    return editor;
}

bool TDataCellDelegate::editorEvent(QEvent* e, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& opt, const QModelIndex& index)
{
    // Acting on the release alone gives one signal per click; the press still goes to the base.
    // Returning true marks the release as handled, so the base does not see it.
    if (e->type() == QEvent::MouseButtonRelease && ellipsisColumns.count(index.column())) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->position().toPoint().x() >= opt.rect.right() - 16) {
            emit editButtonClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(e, model, opt, index);
}

} // namespace voriz

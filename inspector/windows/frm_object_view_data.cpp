// The inspector's Data page: the table's rows in an editable grid, its navigator and blob buttons.
#include "inspector/windows/frm_object_view.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "common/prompter.h"
#include "inspector/windows/blob_windows.h"
#include "inspector/windows/data_cell_delegate.h"
#include "inspector/windows/data_grid.h"
#include "inspector/windows/ib_table.h"
#include "inspector/windows/object_view_parts.h"
#include "platform/codepage.h"

namespace voriz {

namespace {

// A button picture drawn for a symbol the style has none for: "+" insert, "-" delete,
// "^" edit (a pencil).
QIcon DrawnIcon(const char* symbol)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    const std::string s = symbol;
    if (s == "+") {
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
    } else if (s == "-") {
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
    } else {
        // Any symbol other than "+" and "-" ends here. The thick pen used for the strokes gives
        // way to a thin outline around a filled shape.
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(240, 190, 60));
        QPolygonF pencil;
        pencil << QPointF(3, 13) << QPointF(4, 10) << QPointF(11, 3) << QPointF(13, 5) << QPointF(6, 12);
        p.drawPolygon(pencil);
    }
    return QIcon(pm);
}

// The desktop theme's icon (also its "-symbolic" form, all a theme such as Adwaita has);
// without one, the style's picture, else one drawn here.
QIcon NavigatorIcon(const char* theme, int standard, const char* symbol, QStyle* style)
{
    // The theme is asked before anything is loaded, so a missing name falls through to the next
    // choice. For "list-add" the order is "list-add", then "list-add-symbolic", and as its
    // standard is -1, the drawn "+".
    for (const QString& name : {QString::fromLatin1(theme), QString::fromLatin1(theme) + QStringLiteral("-symbolic")})
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    if (standard >= 0)
        return style->standardIcon(static_cast<QStyle::StandardPixmap>(standard));
    return DrawnIcon(symbol);
}

} // namespace

using objview::ShownError;

void TfrmObjectView::BuildDataPage()
{
    auto* l = new QVBoxLayout(tabData);
    lblReadOnly = new QLabel(QString::fromUtf8("このデータベースファイルは読み取り専用です。"
                                               "コピーを表示しているため、データは編集できません。"),
                             tabData);
    lblReadOnly->setObjectName(QStringLiteral("lblReadOnly"));
    lblReadOnly->setWordWrap(true);
    // Hidden until AdoptDatabase is given the copy of a read-only file.
    lblReadOnly->setVisible(false);
    l->addWidget(lblReadOnly);
    // A child of the window, so it is deleted only after the destructor's body has run; that is
    // why the destructor closes it explicitly before the connection goes.
    IBTable = new TIBTable(this);
    IBTable->setObjectName(QStringLiteral("IBTable"));
    dbgData = new TDataGrid(tabData);
    dbgData->setObjectName(QStringLiteral("dbgData"));
    dbgData->setModel(IBTable);
    QFont title(QStringLiteral("ＭＳ Ｐゴシック"));
    title.setPixelSize(12);
    dbgData->horizontalHeader()->setFont(title);
    // setItemDelegate does not take ownership, so the grid is made the delegate's parent.
    dbgDataDelegate = new TDataCellDelegate(dbgData);
    dbgData->setItemDelegate(dbgDataDelegate);
    dbgData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    connect(dbgData, &QTableView::clicked, this, [this](const QModelIndex& i) { dbgDataCellClick(i); });
    connect(dbgDataDelegate, &TDataCellDelegate::editButtonClicked, this, [this](const QModelIndex& i) {
        // dbgDataEditButtonClick works on the current cell, so the clicked one is made current
        // first. That move can itself raise leftPendingRow, and if the operator goes back to the
        // pending row, that row's cell is the one opened.
        dbgData->setCurrentIndex(i);
        dbgDataEditButtonClick();
    });
    connect(dbgData, &TDataGrid::leftPendingRow, this,
            [this](const QModelIndex& from, const QModelIndex& to) { dbgDataRowLeft(from, to); });
    l->addWidget(dbgData, 1);
    DBNavigator1 = new QToolBar(tabData);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setFocusPolicy(Qt::NoFocus);
    // Icons from the desktop theme; where it has none, Qt's own picture or one drawn here.
    const struct {
        const char* name;
        const char* symbol;
        const char* theme;
        int standard;   // QStyle::StandardPixmap, -1 for none
        const char* hint;
    } buttons[] = {
        {"nbFirst", "|<", "go-first", QStyle::SP_MediaSkipBackward, "先頭"},
        {"nbPrior", "<", "go-previous", QStyle::SP_ArrowBack, "前"},
        {"nbNext", ">", "go-next", QStyle::SP_ArrowForward, "次"},
        {"nbLast", ">|", "go-last", QStyle::SP_MediaSkipForward, "最後"},
        {"nbInsert", "+", "list-add", -1, "挿入"},
        {"nbDelete", "-", "list-remove", -1, "削除"},
        {"nbEdit", "^", "document-edit", -1, "編集"},
        {"nbPost", "v", "document-save", QStyle::SP_DialogSaveButton, "保存"},
        {"nbCancel", "x", "edit-undo", QStyle::SP_DialogCancelButton, "取消"},
        {"nbRefresh", "R", "view-refresh", QStyle::SP_BrowserReload, "再表示"},
    };
    for (const auto& b : buttons) {
        QAction* a = DBNavigator1->addAction(NavigatorIcon(b.theme, b.standard, b.symbol, style()),
                                             QString::fromUtf8(b.hint));
        // ShowDataPage finds the actions by this name, and NavigatorAction compares against the
        // same text, so a rename must be made in all three places.
        a->setObjectName(QString::fromLatin1(b.name));
        a->setToolTip(QString::fromUtf8(b.hint));
        a->setStatusTip(QString::fromUtf8(b.hint));
        // The toolbar's own focus policy does not reach its buttons; each needs the setting, or
        // pressing one would take the focus from an open editor.
        if (QWidget* w = DBNavigator1->widgetForAction(a))
            w->setFocusPolicy(Qt::NoFocus);
        // Copied into the lambda because b and the buttons array are gone by the time the action
        // is triggered.
        const std::string what = b.name;
        connect(a, &QAction::triggered, this, [this, what] { NavigatorAction(what.c_str()); });
    }
    l->addWidget(DBNavigator1);
}

// Reopens the table each time the page dispatch lands here, so the rows are read afresh. Callers
// must have settled a pending row through ConfirmLeaveRow before, as Close comes first and nothing
// is asked here.
void TfrmObjectView::ShowDataPage()
{
    try {
        IBTable->Close();
        IBTable->SetDatabase(Database);
        IBTable->SetTableName(CurrentName);
        IBTable->SetReadOnly(ReadOnlyDatabase());
        for (const char* name : {"nbInsert", "nbDelete", "nbEdit", "nbPost", "nbCancel"})
            if (auto* a = DBNavigator1->findChild<QAction*>(QString::fromLatin1(name)))
                a->setEnabled(!ReadOnlyDatabase());
        // The set holds column numbers of the table shown before, which would mark unrelated
        // columns in the new one.
        dbgDataDelegate->ellipsisColumns.clear();
        IBTable->Open();
        dbgData->FitColumns();
    } catch (const std::exception& e) {
        Message(ShownError(e));
    }
}

void TfrmObjectView::dbgDataCellClick(const QModelIndex& index)
{
    if (!index.isValid() || !IBTable->Active())
        return;
    const auto kind = IBTable->ColumnAt(index.column()).kind;
    if (kind == TIBTable::FieldKind::Blob || kind == TIBTable::FieldKind::Memo) {
        // The mark is for the whole column, not the clicked cell, and stays until ShowDataPage
        // clears it. The view does not notice a change in the delegate's set, hence the explicit
        // repaint.
        dbgDataDelegate->ellipsisColumns.insert(index.column());
        dbgData->viewport()->update();
    }
}

void TfrmObjectView::dbgDataEditButtonClick()
{
    const QModelIndex index = dbgData->currentIndex();
    if (!index.isValid() || !IBTable->Active())
        return;
    const auto& column = IBTable->ColumnAt(index.column());
    const std::string name = column.displayName.toStdString();
    try {
        if (column.kind == TIBTable::FieldKind::Blob)
            ShowBlobPicture(this, name, IBTable->BlobBytes(index.row(), index.column()));
        else if (column.kind == TIBTable::FieldKind::Memo)
            ShowBlobText(this, name, IBTable->BlobBytes(index.row(), index.column()));
        else
            Message(tr("%1 is unknown").arg(column.displayName).toStdString());
    } catch (const std::exception& e) {
        Message(ShownError(e));
    }
}

int TfrmObjectView::AskPostRow()
{
    // The answer is used as a position in this list, so the order is fixed: dbgDataRowLeft and
    // ConfirmLeaveRow post on 0, discard on 1 and treat everything else as staying.
    return Prompter().AskChoice(this, windowTitle().toStdString(),
                                "この行の変更はまだ保存されていません。\n"
                                "保存しますか、変更を破棄しますか、それともこの行に戻りますか？",
                                {"保存", "破棄", "この行に戻る"}, 0, 2);
}

void TfrmObjectView::dbgDataRowLeft(const QModelIndex& from, const QModelIndex& to)
{
    // The current cell has already moved on, so the row in question comes from the index that was
    // left.
    const int row = from.row();
    if (!IBTable->RowChanged(row)) {
        IBTable->Cancel();   // a new row nothing was typed into goes without a word
        return;
    }
    switch (AskPostRow()) {
    case 0:
        try {
            IBTable->Post();
        } catch (const std::exception& e) {
            Message(ShownError(e));
            // A failed post leaves the changes unsaved, so the operator is taken back to the row
            // without another report. std::max turns a missing column, -1, into the first.
            dbgData->SetCurrentQuietly(IBTable->index(row, std::max(from.column(), 0)));
        }
        break;
    case 1: IBTable->Cancel(); break;
    default: dbgData->SetCurrentQuietly(IBTable->index(row, std::max(from.column(), 0))); break;
    }
}

bool TfrmObjectView::ConfirmLeaveRow()
{
    if (!IBTable->Active())
        return true;
    // Has to come before RowChanged, or a value still being typed would not count as a change.
    dbgData->CommitEditor();
    const int row = IBTable->PendingRow();
    if (row < 0)
        return true;
    if (!IBTable->RowChanged(row)) {
        IBTable->Cancel();
        return true;
    }
    const int col = std::max(dbgData->currentIndex().column(), 0);
    // Brings the operator to the row the question is about. When the answer is to stay, or the
    // post fails, the grid is already in the right place.
    dbgData->SetCurrentQuietly(IBTable->index(row, col));
    switch (AskPostRow()) {
    case 0:
        try {
            IBTable->Post();
            return true;
        } catch (const std::exception& e) {
            Message(ShownError(e));
            return false;
        }
    case 1: IBTable->Cancel(); return true;
    default: return false;
    }
}

void TfrmObjectView::NavigatorAction(const char* what)
{
    const std::string w = what;
    const QModelIndex cur = dbgData->currentIndex();
    const int col = cur.isValid() ? cur.column() : 0;
    // Moves within the rows read so far, fetching one more batch when the target lies just past
    // them: with 100 rows read, "next" on row 99 asks for row 100 and triggers the fetch. Targets
    // still out of range are ignored. Without a current cell cur.row() is -1, so "next" goes to
    // row 0 and "prior" does nothing. setCurrentIndex lets leftPendingRow be reported as usual.
    auto go = [&](int row) {
        if (row >= IBTable->rowCount() && IBTable->canFetchMore(QModelIndex()))
            IBTable->fetchMore(QModelIndex());
        if (row >= 0 && row < IBTable->rowCount())
            dbgData->setCurrentIndex(IBTable->index(row, col));
    };
    try {
        if (w == "nbFirst") go(0);
        else if (w == "nbPrior") go(cur.row() - 1);
        else if (w == "nbNext") go(cur.row() + 1);
        else if (w == "nbLast") {
            dbgData->GoToLastRow();
        } else if (w == "nbInsert") {
            if (!ConfirmLeaveRow())
                return;
            // The new row goes where the operator is, above the current row.
            const QModelIndex at = dbgData->currentIndex();
            // The current cell is read again after ConfirmLeaveRow, which may have moved it or
            // dropped a new row; cur can be out of date.
            IBTable->InsertRow(at.isValid() ? at.row() : -1);
            if (IBTable->PendingRow() >= 0) {
                const QModelIndex n = IBTable->index(IBTable->PendingRow(), col);
                dbgData->SetCurrentQuietly(n);
                dbgData->scrollTo(n);
            }
        } else if (w == "nbDelete") {
            if (!cur.isValid())
                return;
            // Closed before the question, so no editor is open on the row when it is deleted; what
            // was typed is dropped whatever the answer.
            dbgData->DropEditor();
            if (Prompter().AskYesNo(this, windowTitle().toStdString(), tr("Delete record?").toStdString(),
                                    MsgIcon::Question, true))
                IBTable->DeleteRow(cur.row());
        } else if (w == "nbEdit") {
            if (cur.isValid())
                dbgData->edit(cur);
        } else if (w == "nbPost") {
            // The typed value must be in the row before Post, or it would be missing from what is
            // saved.
            dbgData->CommitEditor();
            IBTable->Post();
        } else if (w == "nbCancel") {
            // Dropped first, so the editor cannot put its text back into the row after the cancel.
            dbgData->DropEditor();
            IBTable->Cancel();
        } else if (w == "nbRefresh") {
            if (!ConfirmLeaveRow())
                return;
            const QModelIndex at = dbgData->currentIndex();
            // Passes the number of rows needed to reach the current one: row 41 gives 42, no
            // current cell gives 0. Afterwards only the row and column numbers of the old index
            // are used, to build a fresh one if that row still exists.
            IBTable->Refresh(at.row() + 1);
            if (at.isValid() && at.row() < IBTable->rowCount())
                dbgData->setCurrentIndex(IBTable->index(at.row(), at.column()));
        }
    } catch (const std::exception& e) {
        // Failures from posting, deleting, fetching and refreshing all end here as a message; an
        // exception must not escape into Qt's event loop.
        Message(ShownError(e));
    }
}

} // namespace voriz

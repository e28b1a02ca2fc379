// The inspector's Data page: the table's rows in an editable grid, its navigator and blob buttons.
#include "inspector/frm_object_view.h"

#include <QAction>
#include <QHeaderView>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/prompter.h"
#include "inspector/blob_windows.h"
#include "inspector/data_cell_delegate.h"
#include "inspector/ib_table.h"
#include "platform/codepage.h"

namespace voriz {

void TfrmObjectView::BuildDataPage()
{
    auto* l = new QVBoxLayout(tabData);
    // setModel does not take ownership, so the form is the model's parent and frees it; the grid
    // and toolbar are children of the tab instead.
    IBTable = new TIBTable(this);
    IBTable->setObjectName(QStringLiteral("IBTable"));
    dbgData = new QTableView(tabData);
    dbgData->setObjectName(QStringLiteral("dbgData"));
    dbgData->setModel(IBTable);
    QFont title(QStringLiteral("ＭＳ Ｐゴシック"));
    title.setPixelSize(12);
    dbgData->horizontalHeader()->setFont(title);
    dbgDataDelegate = new TDataCellDelegate(dbgData);
    dbgData->setItemDelegate(dbgDataDelegate);
    // A single click is left out because dbgDataCellClick uses it; the triggers start an editor
    // just where TIBTable::flags marks the cell editable.
    dbgData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    connect(dbgData, &QTableView::clicked, this, [this](const QModelIndex& i) { dbgDataCellClick(i); });
    // The clicked cell is made current first because dbgDataEditButtonClick takes its cell from
    // currentIndex, not from an argument.
    connect(dbgDataDelegate, &TDataCellDelegate::editButtonClicked, this, [this](const QModelIndex& i) {
        dbgData->setCurrentIndex(i);
        dbgDataEditButtonClick();
    });
    l->addWidget(dbgData, 1);
    DBNavigator1 = new QToolBar(tabData);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    // Each name is both the action's object name and the command that NavigatorAction compares, so
    // a name changed here must change there too, or the button does nothing.
    const struct {
        const char* name;
        const char* text;
        const char* hint;
    } buttons[] = {
        {"nbFirst", "|<", "First record"},   {"nbPrior", "<", "Prior record"},
        {"nbNext", ">", "Next record"},      {"nbLast", ">|", "Last record"},
        {"nbInsert", "+", "Insert record"},  {"nbDelete", "-", "Delete record"},
        {"nbEdit", "^", "Edit record"},      {"nbPost", "v", "Post edit"},
        {"nbCancel", "x", "Cancel edit"},    {"nbRefresh", "R", "Refresh data"},
    };
    for (const auto& b : buttons) {
        QAction* a = DBNavigator1->addAction(QString::fromLatin1(b.text));
        a->setObjectName(QString::fromLatin1(b.name));
        a->setToolTip(QString::fromLatin1(b.hint));
        const std::string what = b.name;
        connect(a, &QAction::triggered, this, [this, what] { NavigatorAction(what.c_str()); });
    }
    l->addWidget(DBNavigator1);
}


// ---- Data -------------------------------------------------------------------------------

void TfrmObjectView::ShowDataPage()
{
    // Close comes first because Open returns at once on an active table and would keep showing the
    // old one. It also ends the old transaction before the database is switched.
    try {
        IBTable->Close();
        IBTable->SetDatabase(Database);
        IBTable->SetTableName(CurrentName);
        IBTable->SetReadOnly(false);
        // The set holds column numbers of the table shown before, which mean nothing for the next
        // one.
        dbgDataDelegate->ellipsisColumns.clear();
        IBTable->Open();
    } catch (const std::exception& e) {
        Message(ToUtf8Lossy(e.what()));
    }
}

// Marks a whole blob or memo column, not just the clicked cell, as having the edit button. The
// model does not change, so the repaint has to be asked for here.
void TfrmObjectView::dbgDataCellClick(const QModelIndex& index)
{
    if (!index.isValid() || !IBTable->Active())
        return;
    const auto kind = IBTable->ColumnAt(index.column()).kind;
    if (kind == TIBTable::FieldKind::Blob || kind == TIBTable::FieldKind::Memo) {
        dbgDataDelegate->ellipsisColumns.insert(index.column());
        dbgData->viewport()->update();
    }
}

// Opens the current cell's raw bytes as a picture for a blob or as text for a memo. The null flag
// is not passed on, so a null cell arrives as empty bytes.
void TfrmObjectView::dbgDataEditButtonClick()
{
    const QModelIndex index = dbgData->currentIndex();
    if (!index.isValid() || !IBTable->Active())
        return;
    const auto& column = IBTable->ColumnAt(index.column());
    const auto& cell = IBTable->CellAt(index.row(), index.column());
    const std::string name = column.displayName.toStdString();
    if (column.kind == TIBTable::FieldKind::Blob)
        ShowBlobPicture(this, name, cell.bytes);
    else if (column.kind == TIBTable::FieldKind::Memo)
        ShowBlobText(this, name, cell.bytes);
    else
        Message(name + " is unknown");
}

// Runs one navigator command by name; an unknown name does nothing. Exceptions from the table's
// database work end here as a message.
void TfrmObjectView::NavigatorAction(const char* what)
{
    const std::string w = what;
    const int rows = IBTable->rowCount();
    const QModelIndex cur = dbgData->currentIndex();
    const int col = cur.isValid() ? cur.column() : 0;
    // Moves within the current column and ignores rows out of range, so the callers need no
    // checks. With no current cell, cur.row() is -1: prior asks for row -2 and is ignored, while
    // next asks for row 0 and selects the first record.
    auto go = [&](int row) {
        if (row >= 0 && row < IBTable->rowCount())
            dbgData->setCurrentIndex(IBTable->index(row, col));
    };
    try {
        if (w == "nbFirst") go(0);
        else if (w == "nbPrior") go(cur.row() - 1);
        else if (w == "nbNext") go(cur.row() + 1);
        else if (w == "nbLast") go(rows - 1);
        else if (w == "nbInsert") {
            // InsertRow adds nothing if a new row is already pending, but that row is the last
            // one, so the move below lands on it either way.
            IBTable->InsertRow();
            go(IBTable->rowCount() - 1);
        } else if (w == "nbDelete") {
            if (cur.isValid() && Prompter().AskOkCancel(this, windowTitle().toStdString(), "Delete record?"))
                IBTable->DeleteRow(cur.row());
        } else if (w == "nbEdit") {
            if (cur.isValid())
                dbgData->edit(cur);
        } else if (w == "nbPost") IBTable->Post();
        else if (w == "nbCancel") IBTable->Cancel();
        else if (w == "nbRefresh") IBTable->Refresh();
    } catch (const std::exception& e) {
        Message(ToUtf8Lossy(e.what()));
    }
}


} // namespace voriz

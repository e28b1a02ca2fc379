// The inspector's Data page driven as a user drives it: typing into the grid's editor and
// pressing the navigator's buttons, against a copy of the fixture database.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <functional>

#include "ui/qt_prompter.h"
#include "fixture.h"
#include "inspector/windows/data_cell_delegate.h"
#include "inspector/windows/data_grid.h"
#include "inspector/windows/frm_object_view.h"
#include "inspector/windows/ib_table.h"
#include "inspector/windows/object_opener.h"

using namespace voriz;

namespace {

// Statements run on the fixture copy before the inspector opens it.
using Prepare = std::function<void(db::Database&)>;

void Exec(db::Database& db, const std::string& sql)
{
    db::Transaction tr(db);
    tr.start();
    db.executeImmediate(sql, tr);
    tr.commit();
}

// One value of the database, read on a connection of its own (bytes as stored; "<null>").
std::string Value(const std::string& path, const std::string& sql)
{
    db::Database d(path);
    d.open();
    db::Transaction tr(d);
    tr.start();
    db::Query q(d, tr, sql);
    q.open();
    std::string v = q.eof() ? "<no row>" : q.field(0).isNull() ? "<null>" : q.field(0).asText();
    q.close();
    tr.commit();
    return v;
}

// The inspector on the tables of a fixture copy, shown offscreen on the Data page of one
// table, with a scripted prompter and a settings file of its own.
struct DataPage {
    std::unique_ptr<inspector_test::FixtureDb> f = inspector_test::OpenFixture();
    testenv::TempDir settingsDir;
    ScriptedPrompter prompter;
    std::unique_ptr<TfrmObjectView> w;
    TIBTable* t = nullptr;

    explicit DataPage(const std::string& table, const Prepare& prepare = nullptr)
    {
        setenv("VORIZ_SETTINGS", settingsDir.file("settings.ini").c_str(), 1);
        SetPrompter(&prompter);
        if (prepare)
            prepare(f->db);
        f->db.close();
        w = std::make_unique<TfrmObjectView>();
        auto db = OpenInspectedDatabase(f->path);
        const auto names = ListObjectNames(*db, kKindTable, false);
        SetupObjectView(*w, std::move(db), kKindTable, false, names, 0);
        w->resize(800, 500);
        w->show();
        Choose(table);
        w->pgcProperties->setCurrentWidget(w->tabData);
        t = w->IBTable;
    }
    ~DataPage()
    {
        w.reset();
        SetPrompter(nullptr);
        unsetenv("VORIZ_SETTINGS");
    }
    void Choose(const std::string& name)
    {
        const int i = w->cbObjectList->findText(QString::fromStdString(name));
        ASSERT_GE(i, 0) << name;
        w->cbObjectList->setCurrentIndex(i);
    }
    int Col(const char* name) const { return t->FieldIndex(name); }
    int RowOf(const char* id) const
    {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->DisplayText(r, t->FieldIndex("ID")) == id)
                return r;
        return -1;
    }
    // Opens the cell's editor as a double click would and types text over its contents.
    void Type(int row, int col, const QString& text)
    {
        const QModelIndex i = t->index(row, col);
        w->dbgData->setCurrentIndex(i);
        w->dbgData->edit(i);
        QWidget* ed = w->dbgDataDelegate->OpenEditor();
        ASSERT_NE(ed, nullptr);
        ASSERT_TRUE(w->dbgData->Editing());
        QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(ed, Qt::Key_Delete);
        } else if (text.toLatin1() == text.toUtf8()) {
            QTest::keyClicks(ed, text);
        } else {
            // Text an input method would deliver (QTest types only ASCII keys).
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(ed, &press);
        }
    }
    // Presses a navigator button with the mouse.
    void Press(const char* name)
    {
        QAction* a = w->DBNavigator1->findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        QWidget* b = w->DBNavigator1->widgetForAction(a);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    std::string Db(const std::string& sql) const { return Value(f->path, sql); }
};

} // namespace

TEST(DataPage, TypedValueIsHeldUntilPostAndPostTakesTheOpenEditor)
{
    DataPage p("EMP");
    const int row = p.RowOf("2"), sal = p.Col("SAL");
    ASSERT_GE(row, 0);
    p.Type(row, sal, "3.25");
    // Still in the editor, nothing written.
    EXPECT_TRUE(p.w->dbgData->Editing());
    EXPECT_EQ(p.Db("select SAL from EMP where ID = 2"), "0.00");
    p.Press("nbPost");
    EXPECT_FALSE(p.w->dbgData->Editing());
    EXPECT_EQ(p.Db("select SAL from EMP where ID = 2"), "3.25");
    EXPECT_EQ(p.t->DisplayText(row, sal), "3.25");
    EXPECT_EQ(p.t->PendingRow(), -1);
    EXPECT_TRUE(p.prompter.calls.empty());

    // A value the check refuses: the message, and the value stays in the row to be fixed
    // or cancelled.
    const int qty = p.Col("QTY");
    p.Type(row, qty, "-1");
    p.Press("nbPost");
    ASSERT_EQ(p.prompter.CallsOf("message").size(), 1u);
    EXPECT_EQ(p.t->DisplayText(row, qty), "-1");
    EXPECT_TRUE(p.t->RowChanged(row));
    p.Press("nbCancel");
    EXPECT_EQ(p.t->DisplayText(row, qty), "3");
    EXPECT_EQ(p.Db("select QTY from EMP where ID = 2"), "3");

    // Empty text sets NULL for a column that is not text.
    p.Type(row, sal, "");
    p.Press("nbPost");
    EXPECT_EQ(p.Db("select SAL from EMP where ID = 2"), "<null>");
}

TEST(DataPage, CancelRevertsTheRowAndTheOpenEditor)
{
    DataPage p("EMP");
    const int row = p.RowOf("1"), label = p.Col("LABEL"), sal = p.Col("SAL");
    p.Type(row, label, "changed");
    p.w->dbgData->setCurrentIndex(p.t->index(row, sal));   // same row: the value stays held
    EXPECT_EQ(p.t->DisplayText(row, label), "changed");
    EXPECT_TRUE(p.t->RowChanged(row));
    EXPECT_EQ(p.t->headerData(row, Qt::Vertical, Qt::DisplayRole).toString(), "✎");
    p.Type(row, sal, "99");
    p.Press("nbCancel");
    EXPECT_FALSE(p.w->dbgData->Editing());
    EXPECT_EQ(p.t->DisplayText(row, label), "first");
    EXPECT_EQ(p.t->DisplayText(row, sal), "12.50");
    EXPECT_FALSE(p.t->RowChanged(row));
    EXPECT_TRUE(p.t->headerData(row, Qt::Vertical, Qt::DisplayRole).toString().isEmpty());
    p.Press("nbPost");
    EXPECT_EQ(p.Db("select LABEL || '/' || SAL from EMP where ID = 1"), "first/12.50");
}

TEST(DataPage, InsertThroughTheNavigator)
{
    DataPage p("EMP");
    ASSERT_EQ(p.t->rowCount(), 2);
    p.Press("nbInsert");
    ASSERT_EQ(p.t->rowCount(), 3);
    EXPECT_TRUE(p.t->HasPendingRow());
    EXPECT_EQ(p.w->dbgData->currentIndex().row(), 2);
    EXPECT_EQ(p.t->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(), "*");
    p.Type(2, p.Col("ID"), "7");
    p.Press("nbPost");
    EXPECT_FALSE(p.t->HasPendingRow());
    ASSERT_EQ(p.t->rowCount(), 3);
    EXPECT_EQ(p.t->DisplayText(2, p.Col("ID")), "7");
    EXPECT_EQ(p.t->DisplayText(2, p.Col("QTY")), "1");           // the domain's default
    EXPECT_EQ(p.t->DisplayText(2, p.Col("CODE")), "AB ");        // the trigger's upper case
    EXPECT_EQ(p.Db("select CODE from EMP where ID = 7"), "AB ");
    // Scrolling on does not bring the posted row a second time.
    p.w->dbgData->scrollToBottom();
    EXPECT_EQ(p.t->rowCount(), 3);

    // A new row nothing was typed into goes without a question when left.
    p.Press("nbInsert");
    ASSERT_EQ(p.t->rowCount(), 4);
    p.Press("nbFirst");
    EXPECT_EQ(p.t->rowCount(), 3);
    EXPECT_TRUE(p.prompter.CallsOf("choice").empty());

    // Insert then cancel; delete only after the operator confirms.
    p.Press("nbInsert");
    p.Type(p.t->PendingRow(), p.Col("ID"), "8");
    p.Press("nbCancel");
    EXPECT_EQ(p.t->rowCount(), 3);
    EXPECT_EQ(p.Db("select count(*) from EMP"), "3");
    p.w->dbgData->setCurrentIndex(p.t->index(2, 0));
    p.prompter.answers = {false};
    p.Press("nbDelete");
    EXPECT_EQ(p.t->rowCount(), 3);
    // A question with はい/いいえ (Qt's Yes and No), いいえ the default.
    ASSERT_FALSE(p.prompter.CallsOf("yesno").empty());
    EXPECT_EQ(p.prompter.CallsOf("yesno").back().text, "Delete record?");
    EXPECT_TRUE(p.prompter.CallsOf("yesno").back().noByDefault);
    p.Press("nbDelete");
    EXPECT_EQ(p.t->rowCount(), 2);
    EXPECT_EQ(p.Db("select count(*) from EMP"), "2");
}

// A row the server refuses (a key already there): the box opens with a Japanese line that
// names the table, the key and the constraint; the server's own text follows below it.
TEST(DataPage, AKeyViolationIsToldInJapaneseFirst)
{
    DataPage p("DEPT");
    p.Press("nbInsert");
    p.Type(p.t->PendingRow(), p.Col("ID"), "1");
    p.Press("nbPost");
    const auto boxes = p.prompter.CallsOf("message");
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].text;
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first.rfind("テーブル「DEPT」に同じキーの行がすでにあります（キー (\"ID\" = 1)）。", 0), 0u) << text;
    EXPECT_NE(text.find("violation of PRIMARY or UNIQUE KEY constraint", first.size()), std::string::npos) << text;
    EXPECT_TRUE(p.t->HasPendingRow());   // the typed row stays, to be corrected or cancelled
}

void MakeBig(db::Database& d);

// ⏭ and Ctrl+End on a page just opened, with no current cell: the table's last row.
TEST(DataPage, LastRowWithoutACurrentCell)
{
    DataPage p("BIG", MakeBig);
    const int id = p.Col("ID");
    ASSERT_FALSE(p.w->dbgData->currentIndex().isValid());
    p.Press("nbLast");
    ASSERT_EQ(p.t->rowCount(), 100000);
    EXPECT_EQ(p.w->dbgData->currentIndex().row(), 99999);
    QApplication::processEvents();
    const QRect cell = p.w->dbgData->visualRect(p.w->dbgData->currentIndex());
    EXPECT_TRUE(p.w->dbgData->viewport()->rect().intersects(cell)) << cell.y();
    EXPECT_EQ(p.t->data(p.t->index(99999, id), Qt::DisplayRole).toString(), "99999");

    p.Choose("EMP");
    p.Choose("BIG");
    p.w->pgcProperties->setCurrentWidget(p.w->tabData);
    p.t = p.w->IBTable;
    ASSERT_FALSE(p.w->dbgData->currentIndex().isValid());
    ASSERT_TRUE(p.t->canFetchMore(QModelIndex()));
    QTest::keyClick(p.w->dbgData, Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(p.t->rowCount(), 100000);
    EXPECT_EQ(p.w->dbgData->currentIndex().row(), 99999);
}

// The grid's columns are as wide as their values, within a bound: a timestamp and a long
// number are not cut.
TEST(DataPage, ColumnsFitTheirValuesWithinABound)
{
    DataPage p("EMP");
    const QFontMetrics fm(p.w->dbgData->font());
    for (int c = 0; c < p.t->columnCount(); ++c) {
        const int width = p.w->dbgData->columnWidth(c);
        EXPECT_LE(width, TDataGrid::kMaxColumnWidth) << c;
        for (int r = 0; r < p.t->rowCount(); ++r) {
            QString text;
            QColor color;
            if (!TDataCellDelegate::DrawnText(p.t->index(r, c), &text, &color))
                text = p.t->DisplayText(r, c);
            const int need = fm.horizontalAdvance(text);
            if (need + 8 <= TDataGrid::kMaxColumnWidth)
                EXPECT_GE(width, need) << p.t->ColumnAt(c).name << " " << text.toStdString();
        }
    }
}

// Every way of leaving a changed row asks once; each answer does what it says.
TEST(DataPage, LeavingAChangedRowAsks)
{
    enum Answer { Post = 0, Discard = 1, Stay = 2 };
    struct Way {
        const char* name;
        std::function<void(DataPage&)> leave;
        std::function<bool(DataPage&)> left;   // whether the row was left
    };
    const Way ways[] = {
        {"another row", [](DataPage& p) { p.Press("nbNext"); },
         [](DataPage& p) { return p.w->dbgData->currentIndex().row() == 1; }},
        {"refresh", [](DataPage& p) { p.Press("nbRefresh"); }, [](DataPage& p) { return !p.t->RowChanged(0); }},
        {"another object", [](DataPage& p) { p.Choose("DEPT"); },
         [](DataPage& p) { return p.w->CurrentName == "DEPT"; }},
        {"page hidden", [](DataPage& p) { p.w->pgcProperties->setCurrentWidget(p.w->tabProperties); },
         [](DataPage& p) { return p.w->pgcProperties->currentWidget() == p.w->tabProperties; }},
        {"window closed", [](DataPage& p) { p.w->close(); }, [](DataPage& p) { return !p.w->isVisible(); }},
    };
    for (const Way& way : ways) {
        for (Answer answer : {Post, Discard, Stay}) {
            SCOPED_TRACE(std::string(way.name) + " / answer " + std::to_string(answer));
            DataPage p("EMP");
            const int row = p.RowOf("1");
            ASSERT_EQ(row, 0);
            p.Type(row, p.Col("LABEL"), "typed");   // still in the editor when leaving
            p.prompter.choices = {answer};
            way.leave(p);
            ASSERT_EQ(p.prompter.CallsOf("choice").size(), 1u);
            const std::string stored = p.Db("select LABEL from EMP where ID = 1");
            switch (answer) {
            case Post:
                EXPECT_EQ(stored, "typed");
                EXPECT_TRUE(way.left(p));
                break;
            case Discard:
                EXPECT_EQ(stored, "first");
                EXPECT_TRUE(way.left(p));
                break;
            case Stay:
                EXPECT_EQ(stored, "first");
                EXPECT_FALSE(way.left(p));
                EXPECT_TRUE(p.w->isVisible());
                EXPECT_EQ(p.w->pgcProperties->currentWidget(), p.w->tabData);
                EXPECT_EQ(p.w->CurrentName, "EMP");
                EXPECT_EQ(p.w->cbObjectList->currentText(), "EMP");
                EXPECT_TRUE(p.t->RowChanged(0));
                EXPECT_EQ(p.t->DisplayText(0, p.Col("LABEL")), "typed");
                EXPECT_EQ(p.w->dbgData->currentIndex().row(), 0);
                break;
            }
            if (answer != Stay) {
                EXPECT_EQ(p.t->PendingRow(), -1);
            }
        }
    }
}

TEST(DataPage, UnchangedEditsWriteNothing)
{
    DataPage p("EMP", [](db::Database& d) {
        Exec(d, "create generator G_UPDATES");
        Exec(d, "create trigger TR_EMP_COUNT for EMP after update as declare n bigint; begin"
                " n = gen_id(G_UPDATES, 1); end");
    });
    auto updates = [&] { return p.Db("select gen_id(G_UPDATES, 0) from RDB$DATABASE"); };
    const int label = p.Col("LABEL"), sal = p.Col("SAL");
    // The editor opened and closed without typing; the same text typed again; a value
    // typed and then typed back.
    p.w->dbgData->setCurrentIndex(p.t->index(0, label));
    p.w->dbgData->edit(p.t->index(0, label));
    p.Press("nbPost");
    p.Type(0, label, "first");
    p.Press("nbPost");
    p.Type(0, sal, "1");
    p.w->dbgData->setCurrentIndex(p.t->index(0, label));
    p.Type(0, sal, "12.50");
    p.w->dbgData->CommitEditor();
    EXPECT_FALSE(p.t->RowChanged(0));
    p.Press("nbPost");
    // A timestamp typed as shown, and a NULL left empty.
    const int hired = p.Col("HIRED");
    p.Type(0, hired, p.t->data(p.t->index(0, hired), Qt::EditRole).toString());
    p.Press("nbNext");
    p.Type(1, hired, "");
    p.Press("nbFirst");
    EXPECT_EQ(p.Db("select count(*) from EMP where ID = 2 and HIRED is null"), "1");
    EXPECT_EQ(updates(), "0");
    EXPECT_TRUE(p.prompter.calls.empty());
    // A real change writes once.
    p.Type(0, sal, "13");
    p.Press("nbPost");
    EXPECT_EQ(updates(), "1");
}

TEST(DataPage, BytesOfCellsNotEditedStayAsStored)
{
    // CP932 codes with two forms: NEC row 13 "∵" (87 9A, also 81 E6) and the NEC-selected
    // IBM extension "纊" (ED 40, also FA 5C).
    const std::string necDup("\x87\x9A", 2), ibmDup("\xED\x40", 2);
    DataPage p("K_TEXT", [&](db::Database& d) {
        Exec(d, "create table K_TEXT (ID integer not null primary key, A varchar(10), B varchar(10))");
        db::Transaction tr(d);
        tr.start();
        db::Statement ins(d, tr, "insert into K_TEXT values (1, ?, 'b')");
        ins.param(0).setText(necDup + ibmDup);
        ins.execute();
        tr.commit();
    });
    ASSERT_EQ(p.t->rowCount(), 1);
    p.Type(0, p.Col("B"), "x");
    p.Press("nbPost");
    EXPECT_EQ(p.Db("select A from K_TEXT"), necDup + ibmDup);
    EXPECT_EQ(p.Db("select B from K_TEXT"), "x");
    // A text typed is written in the code page's form of what was typed.
    p.Type(0, p.Col("B"), QString::fromUtf8("∵"));
    p.Press("nbPost");
    EXPECT_EQ(p.Db("select B from K_TEXT"), std::string("\x81\xE6", 2));
    EXPECT_EQ(p.Db("select A from K_TEXT"), necDup + ibmDup);
    // The cell shown keeps the stored bytes after the read back.
    EXPECT_EQ(p.t->CellAt(0, p.Col("A")).bytes, necDup + ibmDup);
}

TEST(DataPage, ARowChangedBySomeoneElseIsNotOverwritten)
{
    DataPage p("EMP");
    const int label = p.Col("LABEL");
    p.Type(0, label, "mine");
    {
        db::Database other(p.f->path);
        other.open();
        Exec(other, "update EMP set RATE = 2 where ID = 1");
        Exec(other, "delete from EMP where ID = 2");
    }
    p.Press("nbPost");
    auto msgs = p.prompter.CallsOf("message");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, TIBTable::RowChangedText);
    EXPECT_EQ(p.Db("select LABEL || '/' || RATE from EMP where ID = 1"), "first/2.0000");
    EXPECT_TRUE(p.t->RowChanged(0));   // the typed value is still there
    p.Press("nbCancel");

    // A row removed meanwhile.
    p.Type(1, label, "gone");
    p.Press("nbPost");
    msgs = p.prompter.CallsOf("message");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].text, TIBTable::RowGoneText);
    p.Press("nbCancel");

    // After a refresh the row can be edited again.
    p.Press("nbRefresh");
    // A change of the row that another transaction has not committed yet.
    {
        db::Database other(p.f->path);
        other.open();
        db::Transaction tr(other, {"read_committed", "rec_version", "nowait"});
        tr.start();
        other.executeImmediate("update EMP set RATE = 3 where ID = 1", tr);
        p.Type(0, label, "locked");
        p.Press("nbPost");
        msgs = p.prompter.CallsOf("message");
        ASSERT_EQ(msgs.size(), 3u);
        EXPECT_EQ(msgs[2].text.rfind(TIBTable::RowChangedText, 0), 0u) << msgs[2].text;
        tr.rollback();
    }
    p.Press("nbCancel");
    p.Type(0, label, "mine");
    p.Press("nbPost");
    EXPECT_EQ(p.Db("select LABEL || '/' || RATE from EMP where ID = 1"), "mine/2.0000");
}

// A table of 100,000 rows: ID i, T "row i", a blob in the first row only.
void MakeBig(db::Database& d)
{
    Exec(d, "create table BIG (ID integer not null, T varchar(20), B blob sub_type 0)");
    Exec(d, "execute block as declare i integer = 0; begin"
            " while (i < 100000) do begin"
            " insert into BIG values (:i, 'row ' || :i, case when :i = 0 then 'blob bytes' end);"
            " i = i + 1; end end");
}

TEST(DataPage, LargeTableIsReadInChunksAndBlobsWhenShown)
{
    DataPage p("BIG", MakeBig);
    EXPECT_EQ(p.t->FetchedRows(), TIBTable::ChunkRows);
    EXPECT_TRUE(p.t->canFetchMore(QModelIndex()));
    // Blob contents are not read with the rows, only their length.
    const int b = p.Col("B");
    EXPECT_TRUE(p.t->CellAt(0, b).bytes.empty());
    EXPECT_EQ(p.t->CellAt(0, b).blobSize, 10);
    EXPECT_EQ(p.t->DisplayText(0, b), "(BLOB)");
    EXPECT_EQ(p.t->BlobBytes(0, b), "blob bytes");
    // Scrolling to the end of what was read reads the next chunk.
    p.w->dbgData->scrollToBottom();
    QApplication::processEvents();
    EXPECT_EQ(p.t->FetchedRows(), 2 * TIBTable::ChunkRows);
    EXPECT_EQ(p.t->DisplayText(1500, p.Col("T")), "row 1500");
}

// Scrolling through a large table holds the values of a bounded number of rows; the rows
// dropped are read again by their keys when shown, and edits, posted rows and deletes keep
// every row in its place.
TEST(DataPage, ScrollingALargeTableHoldsABoundedNumberOfRows)
{
    DataPage p("BIG", MakeBig);
    const int id = p.Col("ID"), text = p.Col("T");
    const int bound = TIBTable::HeldChunks * TIBTable::ChunkRows + 1;
    auto idAt = [&](int row) { return p.t->data(p.t->index(row, id), Qt::DisplayRole).toString(); };
    auto scrollTo = [&](int row) {
        p.w->dbgData->scrollTo(p.t->index(row, id), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
    };

    // A row posted while the cursor is still open: the cursor meets it again and skips it.
    p.Press("nbInsert");
    ASSERT_TRUE(p.t->HasPendingRow());
    p.Type(p.t->PendingRow(), id, "100000");
    p.Press("nbPost");
    ASSERT_EQ(p.t->PendingRow(), -1);
    ASSERT_TRUE(p.t->canFetchMore(QModelIndex()));
    const int posted = p.t->FetchedRows() - 1;   // the last row read
    ASSERT_LT(posted, 50000);
    ASSERT_EQ(idAt(posted), "100000");
    EXPECT_EQ(p.Db("select count(*) from BIG where ID = 100000"), "1");
    // A change typed into row 3 and not posted stays while its chunk is dropped.
    p.Type(3, text, "typed");
    p.w->dbgData->CommitEditor();
    ASSERT_TRUE(p.t->RowChanged(3));

    int most = 0;
    while (p.t->canFetchMore(QModelIndex())) {
        p.w->dbgData->scrollToBottom();
        QApplication::processEvents();
        most = std::max(most, p.t->HeldRows());
    }
    EXPECT_LE(most, bound);
    ASSERT_EQ(p.t->rowCount(), 100001);
    const QTableView* grid = p.w->dbgData;
    EXPECT_EQ(idAt(grid->rowAt(grid->viewport()->height() - 1)), "99999");
    EXPECT_EQ(idAt(p.t->rowCount() - 1), "99999");
    EXPECT_EQ(idAt(posted), "100000");
    EXPECT_EQ(idAt(posted + 1), QString::number(posted));
    EXPECT_TRUE(p.t->RowChanged(3));
    EXPECT_EQ(p.t->DisplayText(3, text), "typed");
    EXPECT_EQ(p.t->headerData(3, Qt::Vertical, Qt::DisplayRole).toString(), "✎");

    // Back at the top the rows are read again by their keys.
    p.w->dbgData->scrollToTop();
    QApplication::processEvents();
    EXPECT_LE(p.t->HeldRows(), bound);
    EXPECT_EQ(grid->rowAt(0), 0);
    EXPECT_EQ(idAt(0), "0");
    EXPECT_EQ(p.t->DisplayText(4, text), "row 4");
    EXPECT_EQ(p.t->DisplayText(3, text), "typed");
    p.Press("nbPost");
    EXPECT_EQ(p.Db("select T from BIG where ID = 3"), "typed");
    EXPECT_FALSE(p.t->RowChanged(3));

    // An edit of a row whose chunk was dropped and read back.
    const int far = 50000 + 1;   // ID 50000, after the posted row
    scrollTo(far);
    EXPECT_EQ(idAt(far), "50000");
    p.Type(far, text, "far");
    p.Press("nbPost");
    EXPECT_EQ(p.Db("select T from BIG where ID = 50000"), "far");
    for (int row = 70000; row < 100000; row += 3000)   // more chunks than are held
        scrollTo(row);
    EXPECT_EQ(p.t->DisplayText(far, text), "far");
    EXPECT_LE(p.t->HeldRows(), bound);

    // A row deleted: the rows after it move up.
    const int gone = 60000 + 1;   // ID 60000
    scrollTo(gone);
    p.w->dbgData->setCurrentIndex(p.t->index(gone, id));
    p.Press("nbDelete");
    EXPECT_EQ(p.Db("select count(*) from BIG where ID = 60000"), "0");
    ASSERT_EQ(p.t->rowCount(), 100000);
    EXPECT_EQ(idAt(gone - 1), "59999");
    EXPECT_EQ(idAt(gone), "60001");
    EXPECT_EQ(idAt(60999), "60999");
    EXPECT_EQ(idAt(61000), "61000");
    EXPECT_EQ(idAt(p.t->rowCount() - 1), "99999");
}

// Last (the button and Ctrl+End) reaches the table's last row in one step, holding a bounded
// number of rows; a row inserted in the middle appears where the operator is and is posted.
TEST(DataPage, LastReachesTheEndAndInsertStaysWhereTheOperatorIs)
{
    DataPage p("BIG", MakeBig);
    const int id = p.Col("ID");
    const int bound = TIBTable::HeldChunks * TIBTable::ChunkRows + 1;
    auto idAt = [&](int row) { return p.t->data(p.t->index(row, id), Qt::DisplayRole).toString(); };
    p.w->dbgData->setCurrentIndex(p.t->index(5, id));
    p.Press("nbLast");
    EXPECT_FALSE(p.t->canFetchMore(QModelIndex()));
    ASSERT_EQ(p.t->rowCount(), 100000);
    EXPECT_EQ(p.w->dbgData->currentIndex().row(), 99999);
    EXPECT_EQ(idAt(99999), "99999");
    QApplication::processEvents();
    EXPECT_LE(p.t->HeldRows(), bound);
    EXPECT_EQ(idAt(50000), "50000");

    // Insert at row 70000: the new row is there, and the current row.
    p.w->dbgData->setCurrentIndex(p.t->index(70000, id));
    p.Press("nbInsert");
    ASSERT_EQ(p.t->PendingRow(), 70000);
    EXPECT_EQ(p.w->dbgData->currentIndex().row(), 70000);
    EXPECT_EQ(p.t->headerData(70000, Qt::Vertical, Qt::DisplayRole).toString(), "*");
    EXPECT_EQ(idAt(70001), "70000");
    p.Type(70000, id, "123456");
    p.Press("nbPost");
    EXPECT_FALSE(p.t->HasPendingRow());
    EXPECT_EQ(p.Db("select count(*) from BIG where ID = 123456"), "1");
    EXPECT_EQ(p.Db("select count(*) from BIG"), "100001");
    ASSERT_EQ(p.t->rowCount(), 100001);
    EXPECT_EQ(idAt(69999), "69999");
    EXPECT_EQ(idAt(70000), "123456");
    EXPECT_EQ(idAt(70001), "70000");
    EXPECT_EQ(idAt(100000), "99999");

    // Ctrl+End on a table opened anew goes to the last row as well.
    p.Choose("EMP");
    p.Choose("BIG");
    p.w->pgcProperties->setCurrentWidget(p.w->tabData);
    p.t = p.w->IBTable;
    ASSERT_TRUE(p.t->canFetchMore(QModelIndex()));
    p.w->dbgData->setCurrentIndex(p.t->index(0, id));
    QTest::keyClick(p.w->dbgData, Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(p.t->rowCount(), 100001);
    EXPECT_EQ(p.w->dbgData->currentIndex().row(), 100000);
    EXPECT_EQ(idAt(100000), "123456");   // read by a cursor of its own: the posted row is last
}

// A database file its owner may not write is shown from a copy of its own, read-only: the
// pages are there, edits are disabled with a note, and the copy goes with the window.
TEST(DataPage, AReadOnlyDatabaseFileOpensReadOnly)
{
    auto f = inspector_test::OpenFixture();
    f->db.close();
    const std::string before = testenv::ReadBytes(f->path);
    ASSERT_EQ(::chmod(f->path.c_str(), 0444), 0);
    ScriptedPrompter prompter;
    SetPrompter(&prompter);
    testenv::TempDir settingsDir;
    setenv("VORIZ_SETTINGS", settingsDir.file("settings.ini").c_str(), 1);
    EXPECT_THROW(OpenInspectedDatabase(f->path), db::Error);
    std::string copy;
    auto db = OpenInspectedDatabase(f->path, &copy);
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy, f->path);
    const auto names = ListObjectNames(*db, kKindTable, false);
    ASSERT_FALSE(names.empty());
    {
        TfrmObjectView w;
        SetupObjectView(w, std::move(db), kKindTable, false, names, 0, copy);
        w.show();
        const int i = w.cbObjectList->findText(QStringLiteral("EMP"));
        ASSERT_GE(i, 0);
        w.cbObjectList->setCurrentIndex(i);
        w.pgcProperties->setCurrentWidget(w.tabData);
        EXPECT_TRUE(w.ReadOnlyDatabase());
        EXPECT_TRUE(w.lblReadOnly->isVisible());
        ASSERT_GT(w.IBTable->rowCount(), 0);
        EXPECT_TRUE(w.IBTable->ReadOnly());
        EXPECT_FALSE(w.IBTable->flags(w.IBTable->index(0, 0)) & Qt::ItemIsEditable);
        for (const char* name : {"nbInsert", "nbDelete", "nbPost"}) {
            auto* a = w.DBNavigator1->findChild<QAction*>(QString::fromLatin1(name));
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->isEnabled()) << name;
        }
        w.IBTable->InsertRow();
        EXPECT_FALSE(w.IBTable->HasPendingRow());
        EXPECT_TRUE(std::filesystem::exists(copy));
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(testenv::ReadBytes(f->path), before);
    ::chmod(f->path.c_str(), 0644);
    SetPrompter(nullptr);
    unsetenv("VORIZ_SETTINGS");
}

TEST(DataPage, NavigatorAndListsReadable)
{
    DataPage p("EMP");
    const char* const names[] = {"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert",
                                 "nbDelete", "nbEdit", "nbPost", "nbCancel", "nbRefresh"};
    const char* const tips[] = {"先頭", "前", "次", "最後", "挿入", "削除", "編集", "保存", "取消", "再表示"};
    for (int i = 0; i < 10; ++i) {
        QAction* a = p.w->DBNavigator1->findChild<QAction*>(names[i]);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(tips[i])) << names[i];
        EXPECT_EQ(p.w->DBNavigator1->widgetForAction(a)->focusPolicy(), Qt::NoFocus);
    }
    // The property list's columns fit their contents and can still be resized.
    p.w->pgcProperties->setCurrentWidget(p.w->tabProperties);
    QTreeWidget* lv = p.w->lvTableObjects;
    ASSERT_GT(lv->topLevelItemCount(), 0);
    const QFontMetrics fm(lv->font());
    for (int c = 0; c < 2; ++c) {
        int widest = 0;
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(lv->topLevelItem(i)->text(c)));
        EXPECT_GE(lv->columnWidth(c), widest) << c;
        EXPECT_EQ(lv->header()->sectionResizeMode(c), QHeaderView::Interactive);
    }
}

TEST(DataPage, PlacementRestoredWhenOpenedAgain)
{
    testenv::TempDir dir;
    const std::string ini = dir.file("settings.ini");
    QRect first;
    {
        DataPage p("EMP");
        setenv("VORIZ_SETTINGS", ini.c_str(), 1);
        p.w->setGeometry(70, 90, 520, 410);
        first = p.w->frameGeometry();
        p.w->close();
    }
    setenv("VORIZ_SETTINGS", ini.c_str(), 1);
    TfrmObjectView again;
    again.show();
    EXPECT_EQ(again.frameGeometry(), first);
    again.close();
    unsetenv("VORIZ_SETTINGS");
}

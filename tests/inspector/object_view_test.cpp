// The inspector window driven offscreen against the fixture database.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <QComboBox>
#include <QDateTime>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>

#include "ui/frm_message.h"
#include "ui/qt_prompter.h"
#include "fixture.h"
#include "inspector/windows/blob_windows.h"
#include "inspector/windows/frm_object_view.h"
#include "inspector/windows/ib_table.h"
#include "inspector/windows/object_opener.h"

using namespace voriz;
using inspector_test::OpenFixture;

namespace {

// A fixture database, an inspector set up for one kind, and a scripted prompter.
struct Inspector {
    // Members are destroyed in reverse order, so the fixture, declared first, outlives the window
    // and the database file stays in place until the window has let go of it.
    std::unique_ptr<inspector_test::FixtureDb> f = OpenFixture();
    ScriptedPrompter prompter;
    std::unique_ptr<TfrmObjectView> w = std::make_unique<TfrmObjectView>();
    std::vector<std::string> names;

    // Opens the fixture file the way the program does and shows the object at index 0. The
    // fixture's own connection stays closed afterwards, so a test that needs to look at stored
    // data must open one of its own.
    explicit Inspector(int kind, bool showSystem = false)
    {
        // Installed before the window is set up, so that a question or message raised during setup
        // already reaches the script.
        SetPrompter(&prompter);
        f->db.close();
        auto db = OpenInspectedDatabase(f->path);
        names = ListObjectNames(*db, kind, showSystem);
        // The names have to be read before this call, because the move hands the connection over
        // to the window.
        SetupObjectView(*w, std::move(db), kind, showSystem, names, 0);
    }
    // The window goes first, while the prompter is still installed. The global pointer is then
    // cleared here because the prompter member dies right after this body, and a later prompt
    // would otherwise reach a dead object.
    ~Inspector()
    {
        w.reset();
        SetPrompter(nullptr);
    }
    // Picks an object through the combo box, as an operator would. Choosing the object that is
    // already current changes no index, so Qt sends no change signal and nothing is reloaded.
    void Choose(const std::string& name)
    {
        const int i = w->cbObjectList->findText(QString::fromStdString(name));
        // findText gives -1 for an unknown name. The assertion leaves only this helper, so the
        // test carries on with the previous object still shown and its later checks may fail too.
        ASSERT_GE(i, 0) << name;
        w->cbObjectList->setCurrentIndex(i);
    }
    // The tab widget signals a change only when the page differs from the current one. A test that
    // wants a page redrawn must therefore go to another page and come back.
    void Page(QWidget* page) { w->pgcProperties->setCurrentWidget(page); }
};

QStringList Headers(QTreeWidget* lv)
{
    QStringList out;
    for (int i = 0; i < lv->columnCount(); ++i)
        out << lv->headerItem()->text(i);
    return out;
}

QStringList Column0(QTreeWidget* lv)
{
    QStringList out;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        out << lv->topLevelItem(i)->text(0);
    return out;
}

// Finds a top-level node by its exact text and gives nullptr when there is none. Tests that use
// the node directly assert on it first; others pass it straight to Children.
QTreeWidgetItem* Root(QTreeWidget* tv, const QString& name)
{
    for (int i = 0; i < tv->topLevelItemCount(); ++i)
        if (tv->topLevelItem(i)->text(0) == name)
            return tv->topLevelItem(i);
    return nullptr;
}

// Accepts a null item and returns an empty list for it, so a missing root shows up as a failed
// comparison instead of a crash.
QStringList Children(QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

} // namespace

// The order differs by kind, so each list is compared whole. E_TWO comes before E_ONE and GEN_EMP
// before G'x"y, which is not name order; domains, tables and procedures do follow the characters
// of their names, with the quote in P'Q"R sorting before the underscore in P_ARGS.
TEST(ObjectOpener, ListsInTheOrderOfTheKindQueries)
{
    auto f = OpenFixture();
    using V = std::vector<std::string>;
    EXPECT_EQ(ListObjectNames(f->db, kKindDomain, false), (V{"D_ARR", "D_NAME", "D_POSITIVE"}));
    EXPECT_EQ(ListObjectNames(f->db, kKindTable, false), (V{"DEPT", "EMP", "NOTHING_MUCH", "O'Brien \"Q\""}));
    EXPECT_EQ(ListObjectNames(f->db, kKindView, false), (V{"V_EMP", "V_QUOTE"}));
    EXPECT_EQ(ListObjectNames(f->db, kKindProcedure, false), (V{"P'Q\"R", "P_ARGS", "P_NOARGS"}));
    EXPECT_EQ(ListObjectNames(f->db, kKindGenerator, false), (V{"GEN_EMP", "G'x\"y"}));
    EXPECT_EQ(ListObjectNames(f->db, kKindException, false), (V{"E_TWO", "E_ONE"}));
    EXPECT_EQ(ListObjectNames(f->db, kKindRole, false), (V{"R_EMPTY", "R_READER"}));
    // A server may refuse the declaration, in which case the fixture has no functions to list. The
    // filter below is handled the same way.
    if (f->udfDeclared) {
        EXPECT_EQ(ListObjectNames(f->db, kKindFunction, false), (V{"MYLOWER", "MYSTRLEN"}));
    }
    if (f->filterDeclared) {
        EXPECT_EQ(ListObjectNames(f->db, kKindFilter, false), (V{"DESC_FILTER"}));
    }
    // With system objects included, the system generators come first and the fixture's own stay at
    // the end, so checking both ends shows the order without fixing how many the server has.
    const auto sysGens = ListObjectNames(f->db, kKindGenerator, true);
    EXPECT_EQ(sysGens.front(), "RDB$SECURITY_CLASS");
    EXPECT_EQ(sysGens.back(), "G'x\"y");
    // Only membership is checked, so the test does not depend on how many system tables there are
    // or where this one is placed.
    const auto sysTables = ListObjectNames(f->db, kKindTable, true);
    EXPECT_NE(std::find(sysTables.begin(), sysTables.end(), "RDB$RELATIONS"), sysTables.end());
}

TEST(ObjectView, SetupShowsTheFirstObject)
{
    Inspector in(kKindTable);
    EXPECT_TRUE(in.w->isVisible());
    EXPECT_EQ(in.w->windowTitle(), "Properties for: DEPT");
    EXPECT_EQ(in.w->pgcProperties->currentWidget(), in.w->tabProperties);
    EXPECT_EQ(in.w->objControl->currentWidget(), in.w->tabTables);
    EXPECT_EQ(in.w->CurrentIndex, 0);
    EXPECT_EQ(in.w->CurrentName, "DEPT");
    // One flag for each listed name: the fixture has four user tables.
    EXPECT_EQ(in.w->PropertiesStale.size(), 4u);
    EXPECT_EQ(Column0(in.w->lvTableObjects), (QStringList{"ID", "NAME", "CODE"}));
    EXPECT_EQ(in.w->pgcProperties->tabText(0), "Properties");
    EXPECT_EQ(in.w->pgcProperties->tabText(4), "Dependencies");
}

TEST(ObjectView, DomainPageShowsTypeAndCheck)
{
    Inspector in(kKindDomain);
    in.Choose("D_POSITIVE");
    EXPECT_EQ(in.w->windowTitle(), "Properties for: D_POSITIVE");
    EXPECT_EQ(Headers(in.w->lvDomains),
              (QStringList{"Type", "Character Set", "Collation", "Default Value", "Allow Nulls"}));
    // An assertion rather than an expectation, because the row is dereferenced next.
    ASSERT_EQ(in.w->lvDomains->topLevelItemCount(), 1);
    QTreeWidgetItem* item = in.w->lvDomains->topLevelItem(0);
    EXPECT_EQ(item->text(0), "INTEGER");
    // The column holds the whole clause, keyword included, and not just the value 1.
    EXPECT_EQ(item->text(3), "DEFAULT 1");
    EXPECT_EQ(item->text(4), "No");
    EXPECT_EQ(in.w->reConstraint->toPlainText(), "CHECK (VALUE > 0)");
    // A domain without a check: an empty box, not the nullability text.
    in.Choose("D_NAME");
    // The collation column carries the full clause with the character set in front, not the bare
    // collation name.
    EXPECT_EQ(in.w->lvDomains->topLevelItem(0)->text(2), "CHARACTER SET ISO8859_1 COLLATE DE_DE");
    EXPECT_EQ(in.w->reConstraint->toPlainText(), "");
}

TEST(ObjectView, TableActionsAndLayouts)
{
    Inspector in(kKindTable);
    in.Choose("EMP");
    auto* w = in.w.get();
    EXPECT_TRUE(w->ShowColumns->isChecked());
    // isHidden tells whether this widget itself was hidden, whatever its parents do, so it is the
    // right test for a box that the layout switches on and off.
    EXPECT_TRUE(w->reTriggerSource->isHidden());
    EXPECT_FALSE(w->SourceLayout());
    EXPECT_EQ(Headers(w->lvTableObjects),
              (QStringList{"Name", "Type", "Character Set", "Collation", "Default Value", "Allow Nulls"}));
    EXPECT_EQ(w->lvTableObjects->topLevelItemCount(), 14);
    EXPECT_EQ(w->lvTableObjects->currentItem(), w->lvTableObjects->topLevelItem(0));

    // The action is triggered rather than the tool button clicked. The buttons must follow it,
    // with Triggers down and Columns up, since the button state later decides the layout for the
    // next object.
    w->ShowTriggers->trigger();
    EXPECT_TRUE(w->tbTriggers->isChecked());
    EXPECT_FALSE(w->tbCols->isChecked());
    EXPECT_TRUE(w->SourceLayout());
    EXPECT_FALSE(w->reTriggerSource->isHidden());
    EXPECT_EQ(Headers(w->lvTableObjects), (QStringList{"Name", "Type", "Active"}));
    EXPECT_EQ(Column0(w->lvTableObjects), (QStringList{"TR_EMP_AU", "TR_EMP_BI", "TR_EMP_BIU"}));
    // The first row becomes current on its own, so the box already shows the answer for TR_EMP_AU:
    // a fixed text where there is no source to show.
    EXPECT_EQ(w->reTriggerSource->toPlainText(), "Not Available");
    // The source layout splits the height evenly between list and source box. The tolerance of 8
    // pixels leaves room for the splitter handle and rounding.
    const int h = w->SplitterWnd->height();
    EXPECT_NEAR(w->lvTableObjects->height(), h / 2, 8);
    // In the source layout, moving the selection is enough to refill the box; row 1 is TR_EMP_BI.
    w->lvTableObjects->setCurrentItem(w->lvTableObjects->topLevelItem(1));
    EXPECT_TRUE(w->reTriggerSource->toPlainText().startsWith("AS\nBEGIN")) << w->reTriggerSource->toPlainText().toStdString();

    w->ShowCheckConstraints->trigger();
    EXPECT_EQ(Column0(w->lvTableObjects), (QStringList{"CK_SAL"}));
    // The first constraint's source appears without a selection being made, replacing the trigger
    // text left from before.
    EXPECT_EQ(w->reTriggerSource->toPlainText(), "CHECK (SAL >= 0)");

    w->ShowIndexes->trigger();
    EXPECT_TRUE(w->reTriggerSource->isHidden());
    EXPECT_EQ(Column0(w->lvTableObjects).size(), 6);
    // Selection no longer feeds the (hidden) source box.
    const QString before = w->reTriggerSource->toPlainText();
    w->lvTableObjects->setCurrentItem(w->lvTableObjects->topLevelItem(2));
    EXPECT_EQ(w->reTriggerSource->toPlainText(), before);

    w->ShowUniqueConstraints->trigger();
    EXPECT_EQ(Column0(w->lvTableObjects), (QStringList{"UQ_EMP_LABEL"}));
    w->ShowReferentialConstraints->trigger();
    EXPECT_EQ(Column0(w->lvTableObjects), (QStringList{"FK_EMP_DEPT"}));
    // The last of the eight columns, index 7, names the table the foreign key refers to.
    EXPECT_EQ(w->lvTableObjects->topLevelItem(0)->text(7), "DEPT");

    // The button that is down decides what the next object shows.
    in.Choose("NOTHING_MUCH");
    // Eight headers are those of the referential layout, kept from EMP. This table has no foreign
    // keys, so the headers appear with no rows under them.
    EXPECT_EQ(Headers(w->lvTableObjects).size(), 8);
    EXPECT_EQ(w->lvTableObjects->topLevelItemCount(), 0);
    w->ShowTriggers->trigger();
    EXPECT_EQ(Headers(w->lvTableObjects), (QStringList{"Name", "Type", "Active"}));
    EXPECT_EQ(w->lvTableObjects->topLevelItemCount(), 0);
    // With no trigger to select, the box is cleared, unlike the fixed text shown for a trigger
    // without source. It still stays visible, because visibility follows the layout and not the
    // number of rows.
    EXPECT_EQ(w->reTriggerSource->toPlainText(), "");
    EXPECT_FALSE(w->reTriggerSource->isHidden());
}

// A name with both kinds of quote has to survive as a string literal in the metadata queries and
// as a quoted identifier in the select of the Data page. Either one escaped wrongly would give
// missing rows or an error.
TEST(ObjectView, NamesWithQuotes)
{
    Inspector in(kKindTable);
    in.Choose("O'Brien \"Q\"");
    EXPECT_EQ(Column0(in.w->lvTableObjects), (QStringList{"a'b", "c\"d"}));
    in.Page(in.w->tabData);
    ASSERT_TRUE(in.w->IBTable->Active());
    EXPECT_EQ(in.w->IBTable->rowCount(), 1);
    EXPECT_EQ(in.w->IBTable->DisplayText(0, 1), "x");
    in.Page(in.w->tabPermissions);
    EXPECT_NE(in.w->lvPermissions->findItems("BOB", Qt::MatchExactly).size(), 0);
    // No message at all means that no page had a failure to report on the way here.
    EXPECT_TRUE(in.prompter.CallsOf("message").empty());
}

TEST(ObjectView, ViewShowsColumnsAndSource)
{
    Inspector in(kKindView);
    auto* w = in.w.get();
    EXPECT_EQ(w->windowTitle(), "Properties for: V_EMP");
    EXPECT_EQ(Column0(w->lvTableObjects), (QStringList{"ID", "SAL"}));
    // For a view the source box belongs to the Columns layout, while for a table that same layout
    // hides it.
    EXPECT_FALSE(w->reTriggerSource->isHidden());
    EXPECT_EQ(w->reTriggerSource->toPlainText(), "SELECT ID, SAL FROM EMP");
    in.Choose("V_QUOTE");
    // The source is shown as it was written, so the quotes inside the identifier remain doubled
    // here, although the name in the list has them single.
    EXPECT_EQ(w->reTriggerSource->toPlainText(), "SELECT \"a'b\" FROM \"O'Brien \"\"Q\"\"\"");
    w->ShowIndexes->trigger();
    EXPECT_TRUE(w->reTriggerSource->isHidden());
    w->ShowColumns->trigger();
    EXPECT_FALSE(w->reTriggerSource->isHidden());
    // Coming back to Columns must both show the box again and fill it with the current view's
    // text.
    EXPECT_EQ(w->reTriggerSource->toPlainText(), "SELECT \"a'b\" FROM \"O'Brien \"\"Q\"\"\"");
    // A view's rows on the Data page.
    in.Choose("V_EMP");
    in.Page(w->tabData);
    ASSERT_TRUE(w->IBTable->Active());
    EXPECT_EQ(w->IBTable->rowCount(), 2);
    EXPECT_TRUE(in.prompter.CallsOf("message").empty());
}

TEST(ObjectView, ProcedurePage)
{
    Inspector in(kKindProcedure);
    in.Choose("P_ARGS");
    auto* w = in.w.get();
    EXPECT_EQ(Headers(w->lvParams), (QStringList{"Parameter", "Type", "Input/Output"}));
    EXPECT_EQ(w->lvParams->topLevelItemCount(), 3);
    EXPECT_EQ(w->reProcSource->toPlainText(), "BEGIN\n  C = A;\n  SUSPEND;\nEND");
    in.Choose("P_NOARGS");
    // The three parameters of P_ARGS must be gone: the list is emptied even when the new procedure
    // has nothing to put in it.
    EXPECT_EQ(w->lvParams->topLevelItemCount(), 0);
    EXPECT_EQ(w->reProcSource->toPlainText(), "BEGIN\n  EXIT;\nEND");
    in.Choose("P'Q\"R");
    // A procedure with no source to show leaves the box empty, and the text of the previous one
    // must not linger.
    EXPECT_EQ(w->reProcSource->toPlainText(), "");
}

TEST(ObjectView, FunctionPage)
{
    Inspector in(kKindFunction);
    if (!in.f->udfDeclared)
        GTEST_SKIP() << "the server refused DECLARE EXTERNAL FUNCTION";
    in.Choose("MYSTRLEN");
    auto* w = in.w.get();
    EXPECT_EQ(w->edModName->text(), "ib_udf");
    EXPECT_EQ(w->edEntrypoint->text(), "IB_UDF_strlen");
    // The trailing space is part of the text and is compared exactly.
    EXPECT_EQ(w->edReturnVal->text(), "RETURNS INTEGER ");
    EXPECT_EQ(Headers(w->lvFuncView), (QStringList{"Parameter", "Type"}));
    ASSERT_EQ(w->lvFuncView->topLevelItemCount(), 1);
    EXPECT_EQ(w->lvFuncView->topLevelItem(0)->text(1), "CSTRING(32767)");
}

// Each inspector lives in its own block, so its window and connection are gone before the next
// fixture is opened.
TEST(ObjectView, GeneratorExceptionFilterAndRolePages)
{
    {
        Inspector in(kKindGenerator);
        EXPECT_EQ(in.w->edNextValue->text(), "41");
        // The number itself is not fixed here, since the server's own generators take numbers too.
        // The two user generators only have to be consecutive, which also agrees with their order
        // in the list.
        const QString firstId = in.w->edGenID->text();
        in.Choose("G'x\"y");
        EXPECT_EQ(in.w->edNextValue->text(), "7");
        EXPECT_EQ(in.w->edGenID->text().toInt(), firstId.toInt() + 1);
    }
    {
        Inspector in(kKindGenerator, true);
        EXPECT_EQ(in.w->edGenID->text(), "1");   // RDB$SECURITY_CLASS
        in.Choose("GEN_EMP");
        EXPECT_EQ(in.w->edNextValue->text(), "41");
    }
    {
        Inspector in(kKindException);
        // E_TWO is first in the list and has number 1, so exceptions are listed by number and not
        // by name.
        EXPECT_EQ(in.w->edExceptionNumber->text(), "1");
        EXPECT_EQ(in.w->edMessage->text(), "Second failure");
        in.Choose("E_ONE");
        EXPECT_EQ(in.w->edMessage->text(), "First failure");
    }
    {
        Inspector in(kKindFilter);
        if (in.f->filterDeclared) {
            EXPECT_EQ(in.w->edFilterModule->text(), "FILTERLIB");
            EXPECT_EQ(in.w->edFilterEntry->text(), "desc_filter");
            EXPECT_EQ(in.w->edFilterInput->text(), "1");
            EXPECT_EQ(in.w->edFilterOutput->text(), "-4");
        }
    }
    {
        Inspector in(kKindRole);
        // A role has no property page of its own, so the whole page control is hidden. The rows
        // are still read: the first holds the column titles, with "~|" between the fields.
        EXPECT_FALSE(in.w->RoleRows.empty());
        EXPECT_EQ(in.w->RoleRows[0], "Owner~|Member");
        EXPECT_TRUE(in.w->objControl->isHidden());
    }
}

TEST(ObjectView, RefreshRuleAndStaleFlags)
{
    Inspector in(kKindGenerator);
    auto* w = in.w.get();
    // Kind-wide rows are not re-read for another object while its flag is clear.
    w->GeneratorRows = {"100~|1", "200~|2"};
    // Row i of the planted list belongs to object i, and the part before "~|" is the number.
    // Object 1 therefore takes "200~|2" and shows 200; a fresh read would have shown the real
    // number instead.
    in.Choose("G'x\"y");
    EXPECT_EQ(w->edGenID->text(), "200");
    w->PropertiesStale[1] = true;
    // The flag set on object 1 must have no effect while object 0 is shown. Only the flag of the
    // object being displayed is looked at, so the planted 100 still appears.
    in.Choose("GEN_EMP");
    EXPECT_EQ(w->edGenID->text(), "100");   // index 0 is not stale
    in.Choose("G'x\"y");
    EXPECT_EQ(w->edNextValue->text(), "7");  // re-read
    // Reading the rows again clears the flag, so the next visit can use what was read.
    EXPECT_FALSE(w->PropertiesStale[1]);

    Inspector t(kKindTable);
    t.Choose("EMP");
    auto* tw = t.w.get();
    const int emp = tw->CurrentIndex;
    // Each table keeps its own store. The first entry of a list holds the titles and the rest are
    // rows, so this plants a single row named "marker" that no read from the database could
    // produce.
    tw->TableStores[emp]->columns = {"Name", "marker"};
    // Leaving and returning makes the page fill itself again. With the flag clear it must do so
    // from the store, so the marker shows.
    t.Page(tw->tabMetadata);
    t.Page(tw->tabProperties);
    EXPECT_EQ(Column0(tw->lvTableObjects), (QStringList{"marker"}));
    tw->PropertiesStale[emp] = true;
    t.Page(tw->tabMetadata);
    t.Page(tw->tabProperties);
    // The stale flag forces a new read, so EMP's fourteen real columns replace the marker.
    EXPECT_EQ(tw->lvTableObjects->topLevelItemCount(), 14);
    EXPECT_FALSE(tw->PropertiesStale[emp]);
}

TEST(ObjectView, MetadataPageStaysEmpty)
{
    Inspector in(kKindTable);
    in.w->MetadataStale[0] = true;
    in.Page(in.w->tabMetadata);
    EXPECT_EQ(in.w->reMetadata->toPlainText(), "");
    // Showing the page uses up the flag, although there is no text to put in the box.
    EXPECT_FALSE(in.w->MetadataStale[0]);
}

TEST(ObjectView, DependencyTrees)
{
    Inspector in(kKindTable);
    auto* w = in.w.get();
    in.Choose("EMP");
    in.Page(w->tabDependencies);
    // The page opens on the side chosen for the kind: a table starts with what depends on it, a
    // view or domain with what it depends on.
    EXPECT_TRUE(w->rbDependent->isChecked());
    EXPECT_FALSE(w->pnlDependents->isHidden());
    EXPECT_TRUE(w->pnlDependencies->isHidden());
    QTreeWidgetItem* view = Root(w->tvDependents, "V_EMP");
    ASSERT_NE(view, nullptr);
    // The item data tells node kinds apart: 8 on a view, 15 on a column under it, 20 on a trigger
    // and 7 on a table.
    EXPECT_EQ(view->data(0, Qt::UserRole).toInt(), 8);
    EXPECT_EQ(Children(view), (QStringList{"ID", "SAL"}));
    EXPECT_EQ(view->child(0)->data(0, Qt::UserRole).toInt(), 15);
    EXPECT_TRUE(view->isExpanded());
    QTreeWidgetItem* trigger = Root(w->tvDependents, "TR_EMP_BI");
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->data(0, Qt::UserRole).toInt(), 20);
    // Only the columns the trigger really uses are listed under it, not all those of EMP.
    EXPECT_EQ(Children(trigger), (QStringList{"ID"}));
    // The other radio shows the other tree.
    w->rbDependedOn->click();
    // The trees sit on separate panels and exactly one is shown, so the first must go when the
    // second appears.
    EXPECT_FALSE(w->pnlDependencies->isHidden());
    EXPECT_TRUE(w->pnlDependents->isHidden());

    Inspector v(kKindView);
    v.Page(v.w->tabDependencies);
    EXPECT_TRUE(v.w->rbDependedOn->isChecked());
    EXPECT_FALSE(v.w->pnlDependencies->isHidden());
    QTreeWidgetItem* emp = Root(v.w->tvDependencies, "EMP");
    ASSERT_NE(emp, nullptr);
    EXPECT_EQ(emp->data(0, Qt::UserRole).toInt(), 7);
    EXPECT_EQ(Children(emp), (QStringList{"ID", "SAL"}));
    // While two inspectors are alive, the prompter of the later one is installed, so v's record is
    // the one that counts.
    EXPECT_TRUE(v.prompter.CallsOf("message").empty());
}

TEST(ObjectView, DomainDependencies)
{
    Inspector in(kKindDomain);
    auto* w = in.w.get();
    in.Choose("D_POSITIVE");
    // A marker row in the other tree: if the domain page cleared or refilled that tree, the marker
    // would be lost. The tree widget owns the item.
    w->tvDependents->addTopLevelItem(new QTreeWidgetItem(QStringList("kept")));
    in.Page(w->tabDependencies);
    EXPECT_TRUE(w->rbDependedOn->isChecked());
    // For a domain this tree lists the relations whose columns are declared with it, each with
    // those columns as children.
    QTreeWidgetItem* t = Root(w->tvDependencies, "NOTHING_MUCH");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->data(0, Qt::UserRole).toInt(), 7);
    EXPECT_EQ(Children(t), (QStringList{"P1", "P2"}));
    EXPECT_EQ(Children(Root(w->tvDependencies, "EMP")), (QStringList{"QTY"}));
    EXPECT_EQ(Children(Root(w->tvDependencies, "O'Brien \"Q\"")), (QStringList{"a'b"}));
    // The view column on the domain's column counts too.
    EXPECT_EQ(Children(Root(w->tvDependencies, "V_QUOTE")), (QStringList{"a'b"}));
    // NOTHING_MUCH, EMP, the quoted table and V_QUOTE: one root for each relation, even where two
    // columns use the domain, as P1 and P2 do.
    EXPECT_EQ(w->tvDependencies->topLevelItemCount(), 4);
    EXPECT_NE(Root(w->tvDependents, "kept"), nullptr);   // left as it was
}

TEST(ObjectView, PermissionGrid)
{
    Inspector in(kKindTable);
    auto* w = in.w.get();
    in.Choose("EMP");
    in.Page(w->tabPermissions);
    EXPECT_EQ(Headers(w->lvPermissions), (QStringList{"Object", "Select", "Delete", "Insert", "Update",
                                                      "Reference", "Execute", "Member Of"}));
    auto alice = w->lvPermissions->findItems("ALICE", Qt::MatchExactly);
    ASSERT_EQ(alice.size(), 1);
    // "Alice" (another letter case, next in order) joins ALICE's row.
    EXPECT_TRUE(w->lvPermissions->findItems("Alice", Qt::MatchExactly).isEmpty());
    QTreeWidgetItem* a = alice[0];
    // The data in the first column tells the grantee's kind: 26 for this user, 14 for the role
    // further down.
    EXPECT_EQ(a->data(0, Qt::UserRole).toInt(), 26);
    EXPECT_EQ(a->text(1), "Y");
    // A privilege cell shows the same "Y" with or without the grant option. The difference is only
    // in its data, 46 against -1.
    EXPECT_EQ(a->data(1, Qt::UserRole).toInt(), 46);   // with grant option
    EXPECT_EQ(a->text(4), "Y");
    EXPECT_EQ(a->data(4, Qt::UserRole).toInt(), -1);   // without
    EXPECT_EQ(a->text(2), "Y");                          // Delete, granted to "Alice"
    EXPECT_EQ(a->text(3), "");
    auto role = w->lvPermissions->findItems("R_READER", Qt::MatchExactly);
    ASSERT_EQ(role.size(), 1);
    EXPECT_EQ(role[0]->data(0, Qt::UserRole).toInt(), 14);

    Inspector r(kKindRole);
    r.Choose("R_READER");
    r.Page(r.w->tabPermissions);
    auto bob = r.w->lvPermissions->findItems("BOB", Qt::MatchExactly);
    ASSERT_EQ(bob.size(), 1);
    // For a role the grid lists its members, and the mark stands in the last column instead of
    // under a table privilege.
    EXPECT_EQ(bob[0]->text(7), "Y");
}

TEST(ObjectView, DataPageDrawingAndEditing)
{
    Inspector in(kKindTable);
    auto* w = in.w.get();
    in.Choose("EMP");
    in.Page(w->tabData);
    TIBTable* t = w->IBTable;
    ASSERT_TRUE(t->Active());
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->columnCount(), 14);
    const int hired = t->FieldIndex("HIRED"), tm = t->FieldIndex("T"), d = t->FieldIndex("D");
    const int sal = t->FieldIndex("SAL"), qty = t->FieldIndex("QTY"), pic = t->FieldIndex("PIC");
    QString text;
    QColor color;
    // DrawnText returns true when the delegate supplies its own text and colour. False, as for the
    // DATE column below, leaves the cell to the ordinary display text.
    ASSERT_TRUE(TDataCellDelegate::DrawnText(t->index(0, hired), &text, &color));
    EXPECT_EQ(text, "2024-03-05 13:45:07.123");
    ASSERT_TRUE(TDataCellDelegate::DrawnText(t->index(0, tm), &text, &color));
    EXPECT_EQ(text, "08:09:10.456");
    ASSERT_TRUE(TDataCellDelegate::DrawnText(t->index(1, hired), &text, &color));
    EXPECT_EQ(text, "<null>");
    EXPECT_EQ(color, QColor(Qt::blue));
    EXPECT_FALSE(TDataCellDelegate::DrawnText(t->index(0, d), &text, &color));  // a DATE
    EXPECT_EQ(t->data(t->index(0, d), Qt::DisplayRole).toString(), "2024-03-05");
    EXPECT_EQ(t->data(t->index(0, pic), Qt::DisplayRole).toString(), "(BLOB)");
    // The grid paints without trouble offscreen.
    w->resize(800, 600);
    // Grabbing makes the grid render at once, so the delegate's painting runs without a visible
    // screen.
    EXPECT_FALSE(w->dbgData->grab().isNull());

    // An edit is held in the row until Post.
    auto stored = [&] {
        // A separate connection with a new transaction on each call sees only committed data. That
        // is what lets the checks below tell an edit held in the grid from one that has been
        // stored.
        db::Database check(in.f->path);
        check.open();
        db::Transaction tr(check);
        tr.start();
        db::Query q(check, tr, "select SAL from EMP where ID = 2");
        q.open();
        return q.field(0).isNull() ? std::string("<null>") : q.field(0).asText();
    };
    EXPECT_TRUE(t->setData(t->index(1, sal), "3.25", Qt::EditRole));
    EXPECT_EQ(t->DisplayText(1, sal), "3.25");
    // The grid already shows 3.25 while the database still has the old value, so setData alone has
    // written nothing that others can see.
    EXPECT_EQ(stored(), "0.00");
    t->Post();
    EXPECT_EQ(stored(), "3.25");
    // A value the check refuses: Post fails, the value stays in the row until cancelled.
    EXPECT_TRUE(t->setData(t->index(1, qty), "-1", Qt::EditRole));
    // QTY is declared with D_POSITIVE, whose check demands VALUE > 0, so the server refuses -1.
    // The operator can then correct the value or cancel it.
    EXPECT_THROW(t->Post(), db::Error);
    EXPECT_EQ(t->DisplayText(1, qty), "-1");
    t->Cancel();
    EXPECT_EQ(t->DisplayText(1, qty), "3");
    // Empty text sets NULL for a column that is not text.
    EXPECT_TRUE(t->setData(t->index(1, sal), "", Qt::EditRole));
    // The null flag is checked rather than the text, since an empty text and a null are different
    // values.
    EXPECT_TRUE(t->CellAt(1, sal).null);
    t->Post();
    EXPECT_EQ(stored(), "<null>");

    // Insert, post, delete.
    t->InsertRow();
    EXPECT_TRUE(t->HasPendingRow());
    // The new row is added after the two existing ones, hence index 2. It can be edited like the
    // others before it is posted.
    EXPECT_TRUE(t->setData(t->index(2, t->FieldIndex("ID")), "7", Qt::EditRole));
    t->Post();
    EXPECT_FALSE(t->HasPendingRow());
    ASSERT_EQ(t->rowCount(), 3);
    // The posted row is looked up by its ID, so the test does not rely on where it ends up after
    // the post.
    int row7 = -1;
    for (int r = 0; r < 3; ++r)
        if (t->DisplayText(r, 0) == "7")
            row7 = r;
    ASSERT_GE(row7, 0);
    // Neither value was entered here; both came from the server. They can appear only because the
    // posted row is read back, and without that the grid would show a row unlike the stored one.
    EXPECT_EQ(t->DisplayText(row7, qty), "1");        // the domain's default
    EXPECT_EQ(t->DisplayText(row7, t->FieldIndex("CODE")), "AB ");  // the trigger's upper case
    t->DeleteRow(row7);
    EXPECT_EQ(t->rowCount(), 2);
    t->InsertRow();
    t->Cancel();
    // Cancelling an insert removes the pending row altogether, where cancelling an edit puts the
    // old values back.
    EXPECT_EQ(t->rowCount(), 2);

    // The navigator: moving, and deleting only after the operator confirms.
    auto nav = [&](const char* name) {
        // The navigator's actions are found by object name, so renaming one breaks this lookup. A
        // failed assertion leaves only the lambda, and the test goes on without the action.
        QAction* a = w->DBNavigator1->findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    };
    w->dbgData->setCurrentIndex(t->index(0, 0));
    nav("nbLast");
    EXPECT_EQ(w->dbgData->currentIndex().row(), 1);
    nav("nbFirst");
    EXPECT_EQ(w->dbgData->currentIndex().row(), 0);
    // One scripted refusal: the question must be asked and the row must survive it.
    in.prompter.answers = {false};
    nav("nbDelete");
    EXPECT_EQ(t->rowCount(), 2);
    ASSERT_FALSE(in.prompter.CallsOf("yesno").empty());
    EXPECT_EQ(in.prompter.CallsOf("yesno").back().text, "Delete record?");
}

TEST(ObjectView, BlobWindows)
{
    Inspector in(kKindTable);
    auto* w = in.w.get();
    std::string summary;
    // Runs for each modal dialog and keeps the summary of message windows; other dialogs are
    // ignored.
    in.prompter.onModal = [&](QDialog* dlg) {
        if (auto* m = qobject_cast<TfrmMessage*>(dlg))
            summary = m->SummaryText();
    };
    in.Choose("EMP");
    in.Page(w->tabData);
    TIBTable* t = w->IBTable;
    const int pic = t->FieldIndex("PIC"), note = t->FieldIndex("NOTE");

    w->dbgDataCellClick(t->index(0, pic));
    // Clicking a blob cell gives its column the ellipsis button, while a click in the ID column
    // must not.
    EXPECT_EQ(w->dbgDataDelegate->ellipsisColumns.count(pic), 1u);
    w->dbgDataCellClick(t->index(0, 0));
    EXPECT_EQ(w->dbgDataDelegate->ellipsisColumns.count(0), 0u);

    // Not a picture: message 59, the window stays hidden.
    w->dbgData->setCurrentIndex(t->index(1, pic));
    w->dbgDataEditButtonClick();
    EXPECT_EQ(summary, "Unable to display blob.  The format is not graphical.");
    // The window has been created by now even though the blob could not be shown, so both its
    // existence and its hidden state are checked.
    ASSERT_NE(frmDisplayBlob, nullptr);
    EXPECT_FALSE(frmDisplayBlob->isVisible());

    // A picture.
    w->dbgData->setCurrentIndex(t->index(0, pic));
    w->dbgDataEditButtonClick();
    ASSERT_NE(frmDisplayBlob, nullptr);
    EXPECT_TRUE(frmDisplayBlob->isVisible());
    EXPECT_EQ(frmDisplayBlob->windowTitle(), "PIC");
    // The pixmap has the fixture picture's own size, so it was decoded and not scaled to the
    // window.
    EXPECT_EQ(frmDisplayBlob->Image->pixmap().size(), QSize(6, 4));

    // A text blob; the second press reuses the window.
    w->dbgData->setCurrentIndex(t->index(0, note));
    w->dbgDataEditButtonClick();
    ASSERT_NE(frmDispMemo, nullptr);
    TfrmDispMemo* memo = frmDispMemo;
    EXPECT_TRUE(memo->isVisible());
    EXPECT_EQ(memo->windowTitle(), "NOTE");
    EXPECT_EQ(memo->Memo->toPlainText(), "line one\nline two");
    w->dbgDataEditButtonClick();
    // The same pointer proves that the second press reused the window and did not open another.
    EXPECT_EQ(frmDispMemo, memo);

    // Closing releases the windows and clears their references.
    frmDispMemo->close();
    frmDisplayBlob->close();
    EXPECT_EQ(frmDispMemo, nullptr);
    EXPECT_EQ(frmDisplayBlob, nullptr);
    // No event loop runs in the test, so the deferred deletion has to be carried out by hand.
    // After this the local memo pointer must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Any other field.
    w->dbgData->setCurrentIndex(t->index(0, 0));
    w->dbgDataEditButtonClick();
    auto msgs = in.prompter.CallsOf("message");
    // Exactly one: the failed picture above came as a modal message window and is not counted
    // among these calls.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, "ID is unknown");
}

TEST(ObjectView, TimestampsOfADialect1Database)
{
    testenv::TempDir dir;
    {
        db::Database d(dir.file("d1.fdb"));
        // The dialect must be set before the file is created. In dialect 1 a DATE column also
        // holds a time of day, which is what this test is about.
        d.setDialect(1);
        d.create("PAGE_SIZE 4096");
        db::Transaction tr(d);
        tr.start();
        d.executeImmediate("create table T1 (ID integer, WHEN_ date)", tr);
        d.executeImmediate("create generator G1", tr);
        // The table has to be committed before rows are inserted into it, so the work is split
        // over two transactions.
        tr.commit();
        tr.start();
        d.executeImmediate("insert into T1 values (1, '2024-03-05 13:45:07')", tr);
        d.executeImmediate("insert into T1 values (2, '2024-03-06 00:00:00')", tr);
        d.executeImmediate("set generator G1 to 5", tr);
        tr.commit();
    }
    ScriptedPrompter p;
    SetPrompter(&p);
    {
        TfrmObjectView w;
        auto db = OpenInspectedDatabase(dir.file("d1.fdb"));
        // The test passes no dialect when opening, so the 1 has to come from the database itself.
        EXPECT_EQ(db->dialect(), 1);
        TdmMain dm;
        EXPECT_EQ(dm.ReadGeneratorValue(*db, "G1"), "5");   // a plain identifier in dialect 1
        auto names = ListObjectNames(*db, kKindTable, false);
        SetupObjectView(w, std::move(db), kKindTable, false, names, 0);
        w.pgcProperties->setCurrentWidget(w.tabData);
        ASSERT_EQ(w.IBTable->rowCount(), 2);
        // The expected texts are built with the same default locale, so the test passes whatever
        // the machine's regional settings are.
        const QLocale loc;
        QString text;
        QColor color;
        ASSERT_TRUE(TDataCellDelegate::DrawnText(w.IBTable->index(0, 1), &text, &color));
        EXPECT_EQ(text, loc.toString(QDate(2024, 3, 5), QLocale::ShortFormat) + " " +
                            loc.toString(QTime(13, 45, 7), QLocale::LongFormat));
        ASSERT_TRUE(TDataCellDelegate::DrawnText(w.IBTable->index(1, 1), &text, &color));
        // At exactly midnight the time is dropped and only the date is drawn; the first row, at
        // 13:45:07, shows both.
        EXPECT_EQ(text, loc.toString(QDate(2024, 3, 6), QLocale::ShortFormat));
    }
    SetPrompter(nullptr);
    EXPECT_TRUE(p.calls.empty());
}

TEST(ObjectView, PlacementStoredOnClose)
{
    testenv::TempDir dir;
    const std::string ini = dir.file("settings.ini");
    setenv("VORIZ_SETTINGS", ini.c_str(), 1);
    {
        Inspector in(kKindException);
        in.w->resize(500, 400);
        in.w->close();
        // The connection it was given is released with the close.
        EXPECT_EQ(in.w->Database, nullptr);
        // This part needs a running server and is passed over without one.
        if (testenv::ServerListening()) {
            // The server can open the file: no embedded attachment holds it any more.
            testenv::GiveToServer(in.f->path);
            db::Database served("127.0.0.1:" + in.f->path);
            EXPECT_NO_THROW(served.open());
        }
    }
    // Cleared only after the window is gone, so that anything it stores goes to the temporary
    // file, and later tests do not inherit the setting.
    unsetenv("VORIZ_SETTINGS");
    QSettings s(QString::fromStdString(ini), QSettings::IniFormat);
    const QByteArray b = s.value("frmObjectView/ObjState").toByteArray();
    // The reads below use fixed offsets, so the length is asserted first.
    ASSERT_EQ(b.size(), 20);
    // Reads four bytes, lowest first: 500 is stored as F4 01 00 00, giving 244 + 256. The casts to
    // uint8_t keep a byte above 127 from turning negative and spoiling the sum. The offset may be
    // at most 16 here.
    auto i32 = [&](int off) {
        return static_cast<int32_t>(static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8 |
                                    static_cast<uint8_t>(b[off + 2]) << 16 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(b[off + 3])) << 24);
    };
    // At least, not equal: the outer size includes the window frame, whose thickness depends on
    // the platform.
    EXPECT_GE(i32(8), 400);   // outer height
    EXPECT_GE(i32(12), 500);  // outer width
    EXPECT_EQ(b[16], 0);
    EXPECT_EQ(b[17], 1);
}

TEST(ObjectOpener, AsksForDatabaseAndKind)
{
    auto f = OpenFixture();
    f->db.close();
    ScriptedPrompter p;
    std::string shownDefault;
    // Stands in for the operator: it runs when the dialog would be shown, fills it in and accepts
    // it.
    p.onModal = [&](QDialog* dlg) {
        auto* o = qobject_cast<TfrmOpenInspector*>(dlg);
        ASSERT_NE(o, nullptr);
        // The suggested path is noted before it is overwritten, so it can be compared once the
        // dialog is gone.
        shownDefault = o->edDatabase->text().toStdString();
        o->edDatabase->setText(QString::fromStdString(f->path));
        // The kind is found by the value attached to the entry, so the wording and order of the
        // list do not matter.
        o->cbKind->setCurrentIndex(o->cbKind->findData(kKindGenerator));
        o->accept();
    };
    SetPrompter(&p);
    EXPECT_TRUE(OpenObjectInspector(nullptr, "/default/db.gdb"));
    EXPECT_EQ(shownDefault, "/default/db.gdb");
    ASSERT_NE(frmObjectView, nullptr);
    EXPECT_TRUE(frmObjectView->isVisible());
    EXPECT_EQ(frmObjectView->windowTitle(), "Properties for: GEN_EMP");
    EXPECT_EQ(frmObjectView->objControl->currentWidget(), frmObjectView->tabGenerators);
    EXPECT_EQ(frmObjectView->edNextValue->text(), "41");
    delete frmObjectView;
    // Deleting the window must clear the global pointer too, or the checks for "no inspector"
    // further down would be meaningless.
    EXPECT_EQ(frmObjectView, nullptr);

    // A database that cannot be opened: a message, no inspector.
    p.onModal = [&](QDialog* dlg) {
        auto* o = qobject_cast<TfrmOpenInspector*>(dlg);
        o->edDatabase->setText(QString::fromStdString(f->dir.file("missing.fdb")));
        o->accept();
    };
    EXPECT_FALSE(OpenObjectInspector(nullptr, ""));
    // Calls add up over the whole test, so a count of one also shows that the successful opening
    // above raised no message.
    EXPECT_EQ(p.CallsOf("message").size(), 1u);
    EXPECT_EQ(frmObjectView, nullptr);

    // Cancelled.
    p.onModal = [&](QDialog* dlg) { dlg->reject(); };
    // Cancelling gives the same false as a failed opening.
    EXPECT_FALSE(OpenObjectInspector(nullptr, ""));
    // The prompter is a local object, so it must be uninstalled before the test returns.
    SetPrompter(nullptr);
}

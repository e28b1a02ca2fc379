// The inspector's Dependencies page: the trees of what the object depends on and what depends on it.
#include "inspector/windows/frm_object_view.h"

#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/utility.h"
#include "db/db.h"
#include "inspector/windows/object_view_parts.h"
#include "platform/codepage.h"

namespace voriz {

using namespace objview;

// Builds the Dependencies page and fills its two trees from the Firebird system tables. Two radio
// buttons switch between a panel of dependents and a panel of depended-on objects, which share one
// place in the layout. FillDependencyTrees picks the panel that suits the kind of object, runs the
// queries in one read transaction and passes the rows to FillTree, which groups them into object
// roots with column children. The page has to be built before it is filled, since the fill uses
// the tree and radio pointers set here.
void TfrmObjectView::BuildDependenciesPage()
{
    auto* l = new QVBoxLayout(tabDependencies);
    rbDependent = new QRadioButton(tr("Show &Dependent Objects"), tabDependencies);
    rbDependent->setObjectName(QStringLiteral("rbDependent"));
    rbDependent->setToolTip(tr("Displays objects which depend on the currently selected object"));
    rbDependedOn = new QRadioButton(tr("Show Depended &On Objects"), tabDependencies);
    rbDependedOn->setObjectName(QStringLiteral("rbDependedOn"));
    rbDependedOn->setToolTip(tr("Shows the objects the current object depends on"));
    auto* radios = new QHBoxLayout;
    radios->addWidget(rbDependent);
    radios->addWidget(rbDependedOn);
    radios->addStretch();
    l->addLayout(radios);
    // Panel and tree are taken as references to the member pointers, so each call sets two
    // members. The lambda captures by reference and is used only while this method runs.
    auto makeTree = [&](QWidget*& panel, QTreeWidget*& tree, const char* pname, const char* tname) {
        panel = new QWidget(tabDependencies);
        panel->setObjectName(QString::fromLatin1(pname));
        auto* pl = new QVBoxLayout(panel);
        pl->setContentsMargins(0, 0, 0, 0);
        tree = new QTreeWidget(panel);
        tree->setObjectName(QString::fromLatin1(tname));
        tree->setHeaderHidden(true);
        tree->setIndentation(23);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        pl->addWidget(tree);
        l->addWidget(panel, 1);
    };
    makeTree(pnlDependents, tvDependents, "pnlDependents", "tvDependents");
    makeTree(pnlDependencies, tvDependencies, "pnlDependencies", "tvDependencies");
    // Both panels sit in the same layout with stretch 1, so one is hidden to give the other the
    // whole height.
    pnlDependencies->hide();
    // QRadioButton::clicked is not emitted by setChecked, so the handlers can check their own
    // button without calling themselves again.
    connect(rbDependent, &QRadioButton::clicked, this, [this] { rbDependentClick(); });
    connect(rbDependedOn, &QRadioButton::clicked, this, [this] { rbDependedOnClick(); });
}


// ---- Dependencies -----------------------------------------------------------------------

void TfrmObjectView::rbDependentClick()
{
    // Needed for calls from FillDependencyTrees, where nobody clicked. The two buttons share a
    // parent and are auto-exclusive, so checking one unchecks the other.
    rbDependent->setChecked(true);
    pnlDependents->show();
    pnlDependencies->hide();
}

void TfrmObjectView::rbDependedOnClick()
{
    rbDependedOn->setChecked(true);
    pnlDependencies->show();
    pnlDependents->hide();
}

namespace {

// Fills one dependency tree from the rows of the query: a root per run of rows naming
// the same object (when the row names a column or the object is no table), the columns as
// its children.
void FillTree(QTreeWidget* tree, db::Query& q, int nameCol, int typeCol)
{
    QString previous;
    // An empty name compares equal to the null previous, so this flag is what makes the very first
    // row start a run.
    bool first = true;
    QTreeWidgetItem* root = nullptr;
    QString rootName;
    for (; !q.eof(); q.next()) {
        const QString name = FromDb(q.field(nameCol).asTrimmedText());
        const int type = static_cast<int>(q.field(typeCol).asInt64());
        // Column 2 is fixed, so a query handed to this function must select RDB$FIELD_NAME third,
        // whatever nameCol and typeCol are.
        const db::Field field = q.field(2);
        if (first || name.compare(previous, Qt::CaseInsensitive) != 0) {
            first = false;
            previous = name;
            // A row with no column and type 0 makes no root here. If the next row of that run does
            // name a column, the check below creates the root then.
            if (!field.isNull() || type != 0) {
                root = new QTreeWidgetItem(tree, QStringList(name));
                SetImage(root, 0, DependencyTypeImage(type));
                rootName = name;
            }
        }
        if (!field.isNull()) {
            // A column of an object that got no root node of its own (its earlier rows
            // named no column) gets one here, rather than hanging under another object.
            if (!root || rootName.compare(name, Qt::CaseInsensitive) != 0) {
                root = new QTreeWidgetItem(tree, QStringList(name));
                SetImage(root, 0, DependencyTypeImage(type));
                rootName = name;
            }
            auto* child = new QTreeWidgetItem(root, QStringList(FromDb(field.asTrimmedText())));
            SetImage(child, 0, 15);
            root->setExpanded(true);
        }
    }
}

} // namespace

// Name is matched exactly by the queries. The panel is chosen first, so it switches even when
// there is no database and the trees are left alone.
void TfrmObjectView::FillDependencyTrees(const std::string& name, int kind)
{
    if (kind == kKindTable || kind == kKindFunction || kind == kKindGenerator || kind == kKindException)
        rbDependentClick();
    else
        rbDependedOnClick();
    if (!Database)
        return;
    try {
        // Read only, sees committed data, takes the last committed version of a record that
        // another transaction is changing, and fails at once instead of waiting on a lock.
        db::Transaction tr(*Database, {"read", "read_committed", "rec_version", "nowait"});
        tr.start();
        db::Query q(*Database, tr);
        q.setParamCheck(false);
        tvDependencies->setUpdatesEnabled(false);
        tvDependencies->clear();
        // Turns repainting back on however the block is left. On an exception it runs before the
        // handler, so the trees are live again when the message appears.
        struct Resume {
            QTreeWidget* a;
            QTreeWidget* b;
            ~Resume()
            {
                a->setUpdatesEnabled(true);
                b->setUpdatesEnabled(true);
            }
        } resume{tvDependencies, tvDependents};
        // RDB$DEPENDENCIES is not consulted for a domain; the columns declared with it are listed
        // instead, in the tree whose panel was just shown.
        if (kind == kKindDomain) {
            q.setSql("select RDB$RELATION_NAME, RDB$FIELD_NAME from RDB$RELATION_FIELDS"
                     " where RDB$FIELD_SOURCE = ? order by RDB$RELATION_NAME, RDB$FIELD_NAME");
            q.prepare();
            q.param(0).setText(name);
            q.execute();
            QString previous;
            bool first = true;
            QTreeWidgetItem* root = nullptr;
            for (; !q.eof(); q.next()) {
                const QString table = FromDb(q.field(0).asTrimmedText());
                // Rows come sorted by table, so a change of name starts the next root: ORDERS.QTY,
                // ORDERS.TOTAL, STOCK.QTY give ORDERS with two children and STOCK with one.
                if (first || table.compare(previous, Qt::CaseInsensitive) != 0) {
                    first = false;
                    previous = table;
                    root = new QTreeWidgetItem(tvDependencies, QStringList(table));
                    SetImage(root, 0, 7);
                }
                auto* child = new QTreeWidgetItem(root, QStringList(FromDb(q.field(1).asTrimmedText())));
                SetImage(child, 0, 15);
                root->setExpanded(true);
            }
        } else {
            // Sorting by column first means one object can return in several runs. Rows A without
            // column, B without column, A.ID give the roots A, B and a second A holding ID.
            q.setSql("select RDB$DEPENDENT_NAME, RDB$DEPENDED_ON_NAME, RDB$FIELD_NAME,"
                     " RDB$DEPENDENT_TYPE, RDB$DEPENDED_ON_TYPE from RDB$DEPENDENCIES"
                     " where RDB$DEPENDENT_NAME = ? order by RDB$FIELD_NAME, RDB$DEPENDED_ON_NAME");
            q.prepare();
            q.param(0).setText(name);
            q.execute();
            FillTree(tvDependencies, q, 1, 4);
            // The same query object carries the next statement, so its cursor is closed first.
            q.close();
            // Here the dependent name leads the sort, so the rows of one dependent are adjacent
            // and share a root.
            q.setSql("select RDB$DEPENDENT_NAME, RDB$DEPENDED_ON_NAME, RDB$FIELD_NAME,"
                     " RDB$DEPENDENT_TYPE, RDB$DEPENDED_ON_TYPE from RDB$DEPENDENCIES"
                     " where RDB$DEPENDED_ON_NAME = ?"
                     " order by RDB$DEPENDENT_NAME, RDB$FIELD_NAME, RDB$DEPENDED_ON_NAME");
            q.prepare();
            q.param(0).setText(name);
            tvDependents->setUpdatesEnabled(false);
            tvDependents->clear();
            q.execute();
            FillTree(tvDependents, q, 0, 3);
        }
        q.close();
        tr.commit();
    } catch (const std::exception& e) {
        Message(ShownError(e));
    }
}


} // namespace voriz

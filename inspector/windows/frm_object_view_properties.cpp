// The inspector's Properties page (one inner page per kind of object) and its Metadata page.
#include "inspector/windows/frm_object_view.h"

#include <QAction>
#include <QActionGroup>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/utility.h"
#include "inspector/windows/image_list.h"
#include "inspector/windows/object_view_parts.h"
#include "inspector/windows/row_texts.h"

namespace voriz {

using namespace objview;

// Builds the Properties page, an inner tab for each kind of object, and fills the tab of the
// current object from cached rows. Each Show page method asks whether its cache is empty or marked
// stale for CurrentIndex, reads through Dm() if so, and then cuts the separator-joined rows into
// widgets. Domains, views, generators, exceptions, filters and roles keep one list for all
// objects, indexed by CurrentIndex; tables, procedures and functions keep a record per object. The
// table tab adds six exclusive actions that share one list and one source box.
void TfrmObjectView::BuildPropertiesPage()
{
    auto* pl = new QVBoxLayout(tabProperties);
    objControl = new QTabWidget(tabProperties);
    objControl->setObjectName(QStringLiteral("objControl"));
    pl->addWidget(objControl);
    // Created without a parent; addTab below hands each page to objControl, which then owns it.
    tabDomains = new QWidget;
    tabTables = new QWidget;
    tabProcedures = new QWidget;
    tabFunctions = new QWidget;
    tabExceptions = new QWidget;
    tabGenerators = new QWidget;
    tabFilters = new QWidget;
    objControl->addTab(tabDomains, tr("Domains"));
    objControl->addTab(tabTables, tr("Tables"));
    objControl->addTab(tabProcedures, tr("Procedures"));
    objControl->addTab(tabFunctions, tr("Functions"));
    objControl->addTab(tabExceptions, tr("Exceptions"));
    objControl->addTab(tabGenerators, tr("Generators"));
    objControl->addTab(tabFilters, tr("Filters"));

    // Domains
    {
        auto* l = new QVBoxLayout(tabDomains);
        lvDomains = NewReportList(tabDomains, "lvDomains");
        lvDomains->setFixedHeight(103);
        l->addWidget(lvDomains);
        reConstraint = NewSourceBox(tabDomains, "reConstraint");
        reConstraint->setFont(font());
        auto* label = new QLabel(tr("&Check Constraint:"), tabDomains);
        // The buddy makes the label's Alt+C shortcut move the focus to the constraint box.
        label->setBuddy(reConstraint);
        l->addWidget(label);
        l->addWidget(reConstraint, 1);
    }
    // Tables
    {
        auto* l = new QVBoxLayout(tabTables);
        ToolBar2 = new QToolBar(tabTables);
        ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
        ToolBar2->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Exclusive, so one action at a time is checked. ShowTablePage relies on that to know
        // which list to show for the next table.
        TableActions = new QActionGroup(this);
        TableActions->setExclusive(true);
        // Creates one action, stores it in the given member and ties it to its handler. Captions
        // and hints arrive as plain literals marked with QT_TR_NOOP and are translated here by tr.
        auto make = [this](QAction*& a, const char* name, const char* caption, const char* hint,
                           int image, QKeySequence key, void (TfrmObjectView::*handler)()) {
            a = new QAction(InspectorImage(image), tr(caption), this);
            a->setObjectName(QString::fromLatin1(name));
            a->setToolTip(tr(hint));
            a->setStatusTip(tr(hint));
            a->setData(image);
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            a->setCheckable(true);
            TableActions->addAction(a);
            ToolBar2->addAction(a);
            // The action is added to the form as well as the tool bar, so its shortcut does not
            // depend on the tool bar being visible.
            addAction(a);
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        };
        make(ShowColumns, "ShowColumns", QT_TR_NOOP("Columns"), QT_TR_NOOP("Show Columns for the table"), 15,
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C), &TfrmObjectView::ShowColumnsExecute);
        make(ShowTriggers, "ShowTriggers", QT_TR_NOOP("Triggers"), QT_TR_NOOP("Show triggers for the table"), 20,
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), &TfrmObjectView::ShowTriggersExecute);
        make(ShowCheckConstraints, "ShowCheckConstraints", QT_TR_NOOP("Check Constraints"),
             QT_TR_NOOP("Show Check Constraints"), 19, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H),
             &TfrmObjectView::ShowCheckConstraintsExecute);
        make(ShowIndexes, "ShowIndexes", QT_TR_NOOP("Indexes"), QT_TR_NOOP("Show indexes"), 16,
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), &TfrmObjectView::ShowIndexesExecute);
        make(ShowUniqueConstraints, "ShowUniqueConstraints", QT_TR_NOOP("Unique Constraints"),
             QT_TR_NOOP("Show unique constraints for the table"), 18,
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_U), &TfrmObjectView::ShowUniqueConstraintsExecute);
        make(ShowReferentialConstraints, "ShowReferentialConstraints", QT_TR_NOOP("Referential Constraints"),
             QT_TR_NOOP("Show referential constraints"), 17, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R),
             &TfrmObjectView::ShowReferentialConstraintsExecute);
        // The tool bar creates a button when an action is added, so this works only after make has
        // run for that action.
        auto button = [this](QAction* a, const char* name) {
            auto* b = qobject_cast<QToolButton*>(ToolBar2->widgetForAction(a));
            b->setObjectName(QString::fromLatin1(name));
            return b;
        };
        tbCols = button(ShowColumns, "tbCols");
        tbTriggers = button(ShowTriggers, "tbTriggers");
        tbChkConst = button(ShowCheckConstraints, "tbChkConst");
        tbIndexes = button(ShowIndexes, "tbIndexes");
        tbUnique = button(ShowUniqueConstraints, "tbUnique");
        tbRef = button(ShowReferentialConstraints, "tbRef");
        // setChecked does not emit triggered, so no handler runs here. That matters because the
        // list and the source box do not exist yet.
        ShowColumns->setChecked(true);
        l->addWidget(ToolBar2);
        SplitterWnd = new QSplitter(Qt::Vertical, tabTables);
        SplitterWnd->setObjectName(QStringLiteral("SplitterWnd"));
        SplitterWnd->setChildrenCollapsible(false);
        lvTableObjects = NewReportList(SplitterWnd, "lvTableObjects");
        reTriggerSource = NewSourceBox(SplitterWnd, "reTriggerSource");
        SplitterWnd->addWidget(lvTableObjects);
        SplitterWnd->addWidget(reTriggerSource);
        l->addWidget(SplitterWnd, 1);
        // Has to follow both addWidget calls, as PlainLayout hides handle 1, which belongs to the
        // second widget.
        PlainLayout();
    }
    // Procedures
    {
        auto* l = new QVBoxLayout(tabProcedures);
        Splitter2 = new QSplitter(Qt::Vertical, tabProcedures);
        Splitter2->setObjectName(QStringLiteral("Splitter2"));
        lvParams = NewReportList(Splitter2, "lvParams");
        reProcSource = NewSourceBox(Splitter2, "reProcSource");
        reProcSource->setLineWrapMode(QTextEdit::WidgetWidth);
        Splitter2->addWidget(lvParams);
        Splitter2->addWidget(reProcSource);
        Splitter2->setSizes({144, 300});
        l->addWidget(Splitter2);
        connect(lvParams, &QTreeWidget::currentItemChanged, this, [this] { ShowProcSource(); });
    }
    // Functions
    {
        auto* l = new QVBoxLayout(tabFunctions);
        auto* form = new QFormLayout;
        edModName = NewReadOnlyEdit(tabFunctions, "edModName");
        edEntrypoint = NewReadOnlyEdit(tabFunctions, "edEntrypoint");
        edReturnVal = NewReadOnlyEdit(tabFunctions, "edReturnVal");
        AddLabelled(form, tr("&Module Name:"), edModName);
        AddLabelled(form, tr("&Entrypoint:"), edEntrypoint);
        AddLabelled(form, tr("&Returns:"), edReturnVal);
        l->addLayout(form);
        lvFuncView = NewReportList(tabFunctions, "lvFuncView");
        l->addWidget(lvFuncView, 1);
    }
    // Exceptions
    {
        auto* form = new QFormLayout(tabExceptions);
        edExceptionNumber = NewReadOnlyEdit(tabExceptions, "edExceptionNumber");
        edMessage = NewReadOnlyEdit(tabExceptions, "edMessage");
        AddLabelled(form, tr("Exception &Number:"), edExceptionNumber);
        AddLabelled(form, tr("Exception &Message:"), edMessage);
    }
    // Generators
    {
        auto* form = new QFormLayout(tabGenerators);
        edGenID = NewReadOnlyEdit(tabGenerators, "edGenID");
        edNextValue = NewReadOnlyEdit(tabGenerators, "edNextValue");
        AddLabelled(form, tr("Generator &ID:"), edGenID);
        AddLabelled(form, tr("Current &Value:"), edNextValue);
    }
    // Filters
    {
        auto* form = new QFormLayout(tabFilters);
        edFilterModule = NewReadOnlyEdit(tabFilters, "edFilterModule");
        edFilterEntry = NewReadOnlyEdit(tabFilters, "edFilterEntry");
        edFilterInput = NewReadOnlyEdit(tabFilters, "edFilterInput");
        edFilterOutput = NewReadOnlyEdit(tabFilters, "edFilterOutput");
        AddLabelled(form, tr("&Module Name:"), edFilterModule);
        AddLabelled(form, tr("&Entrypoint:"), edFilterEntry);
        AddLabelled(form, tr("&Input SubType:"), edFilterInput);
        AddLabelled(form, tr("&Output SubType:"), edFilterOutput);
    }
}


// Tells a page whether to read its rows again: yes when the list is empty or the current object is
// marked stale. The answer uses up the mark, so with a filled list and a mark at index 3, the
// first call returns true and the second false. The caller must then clear and refill the list. A
// list that was read but came back empty is read again on the next visit.
bool TfrmObjectView::NeedsFill(const RowList& rows) const
{
    auto* self = const_cast<TfrmObjectView*>(this);
    const bool stale = CurrentIndex >= 0 && static_cast<size_t>(CurrentIndex) < PropertiesStale.size() &&
                       PropertiesStale[CurrentIndex];
    if (!rows.empty() && !stale)
        return false;
    if (stale)
        self->PropertiesStale[CurrentIndex] = false;
    return true;
}

// Row position equals CurrentIndex, so these lists hold no header row and must keep the order of
// the objects they describe. Out of range gives an empty string.
std::string TfrmObjectView::RowAt(const RowList& rows) const
{
    if (CurrentIndex < 0 || static_cast<size_t>(CurrentIndex) >= rows.size())
        return std::string();
    return rows[CurrentIndex];
}

// Shows separator-joined rows as a table. Row 0 is the header: its field names become captions,
// and the raw names are kept because RowValue uses them to format the values below. No rows at all
// leaves a list without columns.
void TfrmObjectView::FillListFromRows(QTreeWidget* list, const RowList& rows)
{
    list->setUpdatesEnabled(false);
    list->clear();
    list->setColumnCount(0);
    if (!rows.empty()) {
        std::string header = rows[0];
        std::vector<std::string> heads;
        QStringList captions;
        // TakeNextField removes the field it returns from the string, which is what ends the loop.
        while (!header.empty()) {
            heads.push_back(TakeNextField(header, kFieldSeparator));
            captions << RowCaption(heads.back());
        }
        list->setColumnCount(static_cast<int>(captions.size()));
        list->setHeaderLabels(captions);
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<int>(rows.size()));
        for (size_t r = 1; r < rows.size(); ++r) {
            // A copy, since cutting the fields consumes the string and the cached row must stay
            // whole.
            std::string row = rows[r];
            auto* item = new QTreeWidgetItem;
            // Fields beyond the captions (a trigger's or check's source) are shown as they are.
            auto text = [&heads](size_t col, const std::string& value) {
                return col < heads.size() ? RowValue(heads[col], value) : RowValue(std::string(), value);
            };
            // Taken outside the loop so that even an empty row fills column 0. With two captions
            // and a row of three fields, the item keeps three texts while the list shows two;
            // ShowObjectSource reads that extra one.
            item->setText(0, text(0, TakeNextField(row, kFieldSeparator)));
            int col = 1;
            while (!row.empty()) {
                item->setText(col, text(col, TakeNextField(row, kFieldSeparator)));
                ++col;
            }
            items << item;
        }
        // The list takes ownership of the items, which were created without a parent so they could
        // be added in one go.
        list->addTopLevelItems(items);
        // Columns as wide as their contents; the operator can still drag them.
        for (int i = 0; i < captions.size(); ++i)
            list->resizeColumnToContents(i);
    }
    list->setUpdatesEnabled(true);
    // Making the first row current emits currentItemChanged, so a handler connected to this list
    // can run from here.
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
}

// ---- Properties pages -------------------------------------------------------------------

void TfrmObjectView::ShowDomainPage()
{
    if (NeedsFill(DomainRows)) {
        DomainRows.clear();
        // The domains of a large database take a moment: the hourglass meanwhile.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Pops the override cursor even when the read throws; otherwise the hourglass would stay
        // on for the whole application.
        struct Restore {
            ~Restore() { QGuiApplication::restoreOverrideCursor(); }
        } restore;
        Dm().ReadDomainRows(*Database, ShowSystem, DomainRows);
    }
    const std::string row = RowAt(DomainRows);
    // Domain rows carry no header, so one is supplied. It has to use the separator that
    // FillListFromRows cuts by.
    FillListFromRows(lvDomains, {"Type~|Character Set~|Collation~|Default Value~|Allow Nulls", row});
    std::string rest = row;
    // The constraint is the last field, past the five captions. A row of six fields gives an item
    // with six columns, so five fields are skipped and the sixth is shown.
    const int skip = lvDomains->topLevelItemCount() > 0 ? lvDomains->topLevelItem(0)->columnCount() - 1 : 0;
    for (int i = 0; i < skip; ++i)
        TakeNextField(rest, kFieldSeparator);
    reConstraint->setPlainText(Q(TakeNextField(rest, kFieldSeparator)));
}

// Runs the handler of the checked action, so moving to another table keeps the kind of list the
// user last chose.
void TfrmObjectView::ShowTablePage()
{
    QAction* order[] = {ShowColumns, ShowTriggers, ShowCheckConstraints, ShowIndexes,
                        ShowUniqueConstraints, ShowReferentialConstraints};
    for (QAction* a : order) {
        if (!a->isChecked())
            continue;
        if (a == ShowColumns) ShowColumnsExecute();
        else if (a == ShowTriggers) ShowTriggersExecute();
        else if (a == ShowCheckConstraints) ShowCheckConstraintsExecute();
        else if (a == ShowIndexes) ShowIndexesExecute();
        else if (a == ShowUniqueConstraints) ShowUniqueConstraintsExecute();
        else ShowReferentialConstraintsExecute();
    }
}

// Returns the record of the current table, creating it on first use. With two slots and index 4
// the vector grows to five, the new ones null until visited. Records live on the heap, so a
// reference stays valid when the vector grows again. CurrentIndex must not be negative;
// TableAction checks that before calling.
TfrmObjectView::TableRecord& TfrmObjectView::CurrentTable()
{
    if (TableStores.size() <= static_cast<size_t>(CurrentIndex))
        TableStores.resize(CurrentIndex + 1);
    auto& slot = TableStores[CurrentIndex];
    if (!slot)
        slot = std::make_unique<TableRecord>();
    return *slot;
}

// Layout for lists without source text: box and splitter bar hidden, and the row handler
// disconnected so that selecting a row no longer writes to the hidden box.
void TfrmObjectView::PlainLayout()
{
    reTriggerSource->hide();
    SplitterWnd->handle(1)->hide();
    disconnect(sourceHandler_);
    sourceLayout_ = false;
}

void TfrmObjectView::SourceLayoutOn()
{
    reTriggerSource->clear();
    reTriggerSource->show();
    SplitterWnd->handle(1)->show();
    const int h = SplitterWnd->height();
    // The second part is the remainder, so an odd height loses no pixel: 301 splits into 150 and
    // 151.
    SplitterWnd->setSizes({h / 2, h - h / 2});
    sourceLayout_ = true;
}

// Common body of the six table actions. The member pointers choose which list of the record is the
// cache and which TdmMain reader fills it, so a new kind of list needs only a field, a reader and
// a call.
void TfrmObjectView::TableAction(QAction* own, RowList TableRecord::*list,
                                 void (TdmMain::*read)(db::Database&, const std::string&, RowList&),
                                 bool withSource)
{
    // Keeps the button in step when the call did not come from it. It does not emit triggered, so
    // the handler is not entered again.
    own->setChecked(true);
    // The columns of a view are shown together with the view's source, so that case does not
    // collapse the box. It still drops the row handler, or selecting a column would overwrite the
    // view source.
    const bool viewColumns = own == ShowColumns && ObjectType == kKindView;
    if (withSource)
        SourceLayoutOn();
    else if (!viewColumns)
        PlainLayout();
    else
        disconnect(sourceHandler_);
    if (!Database || CurrentIndex < 0)
        return;
    // A reference into the stored record, so the rows read below stay cached for the next visit.
    RowList& rows = CurrentTable().*list;
    if (NeedsFill(rows)) {
        rows.clear();
        (Dm().*read)(*Database, CurrentName, rows);
    }
    FillListFromRows(lvTableObjects, rows);
    if (withSource) {
        reTriggerSource->clear();
        // The old connection is dropped before a new one is made; otherwise each visit would add
        // another handler to the same signal.
        disconnect(sourceHandler_);
        sourceHandler_ = connect(lvTableObjects, &QTreeWidget::currentItemChanged, this,
                                 [this](QTreeWidgetItem* cur) { ShowObjectSource(cur); });
        if (lvTableObjects->topLevelItemCount() > 0) {
            lvTableObjects->setCurrentItem(lvTableObjects->topLevelItem(0));
            // Called directly because FillListFromRows has already made this row current, and
            // setting it again emits no signal.
            ShowObjectSource(lvTableObjects->topLevelItem(0));
        }
    }
    if (viewColumns)
        ShowViewSource();
}

void TfrmObjectView::ShowColumnsExecute()
{
    TableAction(ShowColumns, &TableRecord::columns, &TdmMain::ReadColumnRows, false);
}
// Trigger rows, like check constraint rows, end with their source text, so these two actions ask
// for the source box.
void TfrmObjectView::ShowTriggersExecute()
{
    TableAction(ShowTriggers, &TableRecord::triggers, &TdmMain::ReadTriggerRows, true);
}
void TfrmObjectView::ShowCheckConstraintsExecute()
{
    TableAction(ShowCheckConstraints, &TableRecord::checkConstraints,
                &TdmMain::ReadCheckConstraintRows, true);
}
void TfrmObjectView::ShowIndexesExecute()
{
    TableAction(ShowIndexes, &TableRecord::indexes, &TdmMain::ReadIndexRows, false);
}
void TfrmObjectView::ShowUniqueConstraintsExecute()
{
    TableAction(ShowUniqueConstraints, &TableRecord::uniqueConstraints,
                &TdmMain::ReadUniqueConstraintRows, false);
}
void TfrmObjectView::ShowReferentialConstraintsExecute()
{
    TableAction(ShowReferentialConstraints, &TableRecord::refConstraints,
                &TdmMain::ReadForeignKeyRows, false);
}

// Shows the item's last text, the field FillListFromRows stored beyond the captions. An item with
// fewer than two columns has no such field and leaves the box unchanged.
void TfrmObjectView::ShowObjectSource(QTreeWidgetItem* item)
{
    if (!item || lvTableObjects->topLevelItemCount() == 0 || item->columnCount() < 2)
        return;
    reTriggerSource->setPlainText(item->text(item->columnCount() - 1));
}

void TfrmObjectView::ShowViewSource()
{
    if (NeedsFill(ViewRows)) {
        ViewRows.clear();
        Dm().ReadViewRows(*Database, ViewRows);
    }
    // Clears the box as well as showing it, so it must come before the text is set.
    SourceLayoutOn();
    std::string row = RowAt(ViewRows);
    // Drops the first field; the source is the second.
    TakeNextField(row, kFieldSeparator);
    reTriggerSource->setPlainText(Q(TakeNextField(row, kFieldSeparator)));
}

// Keeps a record per procedure. The source decides whether it counts as read, so a procedure whose
// source came back empty is read again on each visit.
void TfrmObjectView::ShowProcedurePage()
{
    if (ProcedureStores.size() <= static_cast<size_t>(CurrentIndex))
        ProcedureStores.resize(CurrentIndex + 1);
    auto& slot = ProcedureStores[CurrentIndex];
    if (!slot)
        slot = std::make_unique<ProcedureRecord>();
    ProcedureRecord& rec = *slot;
    const bool stale = static_cast<size_t>(CurrentIndex) < PropertiesStale.size() && PropertiesStale[CurrentIndex];
    if (rec.source.empty() || stale) {
        rec.params.clear();
        rec.source.clear();
        if (stale)
            PropertiesStale[CurrentIndex] = false;
        Dm().ReadProcedureRows(*Database, CurrentName, rec.params, rec.source);
        // One row is the header alone, meaning no parameters; the source is then fetched by its
        // own call.
        if (rec.params.size() == 1)
            Dm().ReadProcedureSource(*Database, CurrentName, rec.source);
    }
    // Fewer than two rows means nothing to list, so the parameter list is emptied and only the
    // source is shown.
    if (rec.params.size() < 2) {
        lvParams->clear();
        ShowProcSource();
    } else {
        FillListFromRows(lvParams, rec.params);
        ShowProcSource();
    }
}

// Also runs as the row handler of lvParams, so it checks that a record exists for the current
// index. The selected parameter plays no part: the whole source is shown each time.
void TfrmObjectView::ShowProcSource()
{
    if (CurrentIndex < 0 || static_cast<size_t>(CurrentIndex) >= ProcedureStores.size() ||
        !ProcedureStores[CurrentIndex])
        return;
    QStringList lines;
    for (const auto& s : ProcedureStores[CurrentIndex]->source)
        lines << Q(s);
    reProcSource->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmObjectView::ShowFunctionPage()
{
    if (FunctionStores.size() <= static_cast<size_t>(CurrentIndex))
        FunctionStores.resize(CurrentIndex + 1);
    auto& slot = FunctionStores[CurrentIndex];
    if (!slot)
        slot = std::make_unique<FunctionRecord>();
    FunctionRecord& rec = *slot;
    const bool stale = static_cast<size_t>(CurrentIndex) < PropertiesStale.size() && PropertiesStale[CurrentIndex];
    // The module name serves as the sign that the record was read. All four parts are emptied
    // before reading, so nothing from the earlier read remains.
    if (rec.moduleName.empty() || stale) {
        rec.args.clear();
        if (stale)
            PropertiesStale[CurrentIndex] = false;
        rec.moduleName.clear();
        rec.entryPoint.clear();
        rec.returnText.clear();
        Dm().ReadFunctionRows(*Database, CurrentName, rec.args, rec.moduleName, rec.entryPoint,
                              rec.returnText);
    }
    FillListFromRows(lvFuncView, rec.args);
    edModName->setText(Q(rec.moduleName));
    edEntrypoint->setText(Q(rec.entryPoint));
    edReturnVal->setText(Q(rec.returnText));
}

// The value comes from the cached rows, so it is as of the last read and does not follow the
// generator until the object is marked stale.
void TfrmObjectView::ShowGeneratorPage()
{
    if (NeedsFill(GeneratorRows)) {
        GeneratorRows.clear();
        Dm().ReadGeneratorRows(*Database, ShowSystem, GeneratorRows);
    }
    std::string row = RowAt(GeneratorRows);
    edGenID->setText(Q(TakeNextField(row, kFieldSeparator)));
    edNextValue->setText(Q(TakeNextField(row, kFieldSeparator)));
}

void TfrmObjectView::ShowExceptionPage()
{
    if (NeedsFill(ExceptionRows)) {
        ExceptionRows.clear();
        Dm().ReadExceptionRows(*Database, ExceptionRows);
    }
    // A copy is cut up here, number first and message second, so the order of these calls must
    // follow the order of the fields.
    std::string row = RowAt(ExceptionRows);
    edExceptionNumber->setText(Q(TakeNextField(row, kFieldSeparator)));
    edMessage->setText(Q(TakeNextField(row, kFieldSeparator)));
}

void TfrmObjectView::ShowFilterPage()
{
    if (NeedsFill(FilterRows)) {
        FilterRows.clear();
        Dm().ReadFilterRows(*Database, FilterRows);
    }
    std::string row = RowAt(FilterRows);
    // Each call consumes one field, so these four lines must keep the row's order: module, entry
    // point, input, output.
    edFilterModule->setText(Q(TakeNextField(row, kFieldSeparator)));
    edFilterEntry->setText(Q(TakeNextField(row, kFieldSeparator)));
    edFilterInput->setText(Q(TakeNextField(row, kFieldSeparator)));
    edFilterOutput->setText(Q(TakeNextField(row, kFieldSeparator)));
}

// Only brings the cached role list up to date; it writes to no widget.
void TfrmObjectView::RefreshRoleRows()
{
    if (NeedsFill(RoleRows)) {
        RoleRows.clear();
        Dm().ReadRoleRows(*Database, RoleRows);
    }
}

void TfrmObjectView::ShowMetadataPage()
{
    // The Metadata page has its own marks, so showing it does not use up the mark that NeedsFill
    // checks for the Properties page.
    const bool stale = CurrentIndex >= 0 && static_cast<size_t>(CurrentIndex) < MetadataStale.size() &&
                       MetadataStale[CurrentIndex];
    if (reMetadata->toPlainText().isEmpty() || stale) {
        if (stale)
            MetadataStale[CurrentIndex] = false;
        BusyCursor busy;
        // No definition text is extracted: the page shows an empty text.
        reMetadata->setPlainText(QString());
    }
}


} // namespace voriz

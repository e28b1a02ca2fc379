/*
 * Builds and drives the object inspector window, where a combo box picks one database object and
 * tabs show its properties, metadata, permissions, data and dependencies. The connection comes in
 * through AdoptDatabase and the names through SetObjects; ResetStores then sizes the caches from
 * the filled combo box. A change of object or of tab ends in pgcPropertiesChange, which loads the
 * visible page only. Property pages keep the rows they read through TdmMain and read again when
 * these are empty or the object is marked stale, while permissions, dependencies and data are
 * queried on each visit. CurrentIndex, CurrentName and Database are the state all pages share, and
 * closing the window gives up a connection it owns.
 */
#include "inspector/frm_object_view.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLocale>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

#include "common/prompter.h"
#include "common/utility.h"
#include "db/db.h"
#include "inspector/blob_windows.h"
#include "inspector/ib_table.h"
#include "inspector/image_list.h"
#include "platform/codepage.h"

namespace voriz {

TfrmObjectView* frmObjectView = nullptr;

namespace {

// Gives the shared query module, or a function-local one when none has been created, so the pages
// can call it without a null check.
TdmMain& Dm()
{
    if (dmMain)
        return *dmMain;
    // Constructed on the first call that finds dmMain null and kept until the program ends; its
    // onError is whatever the TdmMain constructor sets.
    static TdmMain fallback;
    return fallback;
}

// For text that is already UTF-8, such as the rows from TdmMain and the literals in this program.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
// For raw database bytes, such as object names, cells and query fields. Rows from TdmMain must go
// through Q instead, because they were decoded when they were read and a second decoding would
// garble them.
QString FromDb(const std::string& bytes) { return Q(ToUtf8Lossy(bytes)); }

// Common set-up of the read-only lists. The parent owns the result, and the object name lets the
// widget be found by findChild or a style sheet.
QTreeWidget* NewReportList(QWidget* parent, const char* name)
{
    auto* lv = new QTreeWidget(parent);
    lv->setObjectName(QString::fromLatin1(name));
    lv->setRootIsDecorated(false);
    // Lets the view measure one row and use that height for the rest, which also keeps a row flat
    // when one of its fields holds text of several lines.
    lv->setUniformRowHeights(true);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    lv->setAllColumnsShowFocus(true);
    return lv;
}

// Common set-up of the read-only text boxes that show SQL source. A fixed-pitch font and no
// wrapping keep the indentation and line breaks of the source as written; a caller that wants
// wrapping turns it on afterwards.
QTextEdit* NewSourceBox(QWidget* parent, const char* name)
{
    auto* re = new QTextEdit(parent);
    re->setObjectName(QString::fromLatin1(name));
    re->setReadOnly(true);
    re->setAcceptRichText(false);
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(13);
    re->setFont(f);
    re->setLineWrapMode(QTextEdit::NoWrap);
    re->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return re;
}

QLineEdit* NewReadOnlyEdit(QWidget* parent, const char* name)
{
    auto* ed = new QLineEdit(parent);
    ed->setObjectName(QString::fromLatin1(name));
    ed->setReadOnly(true);
    return ed;
}

// Adds a caption and its field as one form row. The buddy link makes the mnemonic work: in
// "&Module Name:" Alt+M moves the focus to the field.
void AddLabelled(QFormLayout* form, const char* caption, QWidget* field)
{
    auto* label = new QLabel(QString::fromLatin1(caption), field->parentWidget());
    label->setBuddy(field);
    form->addRow(label, field);
}

// Stores an image index on a tree item column and shows its picture.
void SetImage(QTreeWidgetItem* item, int column, int image)
{
    // The index is kept next to the icon because an icon cannot be turned back into its index; -1
    // stands for a cell without a picture.
    item->setData(column, Qt::UserRole, image);
    item->setIcon(column, InspectorImage(image));
}

// Picture of a permission grid row by RDB$USER_TYPE.
int UserTypeImage(int type)
{
    // Codes 3, 4 and 11 and all codes not listed share picture 21, so an unfamiliar code still
    // gives a row with an icon.
    switch (type) {
    case 0: return 7;
    case 1: return 8;
    case 2: return 20;
    case 3:
    case 4:
    case 11: return 21;
    case 5: return 9;
    case 6: return 999;
    case 7: return 12;
    case 8:
    case 12: return 26;
    case 9: return 15;
    case 10: return 16;
    case 13: return 14;
    default: return 21;
    }
}

// Shows the wait cursor for the lifetime of a local object. Qt keeps override cursors on a stack,
// so each set needs its restore; the destructor gives it on early returns and exceptions too.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Data cells

bool TDataCellDelegate::DrawnText(const QModelIndex& index, QString* text, QColor* color)
{
    // Decides whether a cell needs its own drawing, and with which text and colour. False leaves
    // the cell to the standard delegate, as happens for a model that is not a TIBTable and for the
    // kinds not handled below.
    auto* table = qobject_cast<const TIBTable*>(index.model());
    if (!table)
        return false;
    const auto& cell = table->CellAt(index.row(), index.column());
    const auto kind = table->ColumnAt(index.column()).kind;
    // Tested before the kind, so a null of any type is drawn as a marker and cannot be mistaken
    // for an empty string.
    if (cell.null) {
        *text = QStringLiteral("<null>");
        *color = Qt::blue;
        return true;
    }
    *color = QColor();
    // An invalid colour, set just above, tells paint to take the text colour from the palette, so
    // that selected cells stay readable.
    const QString v = FromDb(cell.bytes);   // "HH:MM:SS.ffff" / "YYYY-MM-DD HH:MM:SS.ffff"
    // Twelve characters cut the fourth fraction digit: "13:05:09.1230" becomes "13:05:09.123".
    if (kind == TIBTable::FieldKind::Time) {
        *text = v.left(12);
        return true;
    }
    if (kind == TIBTable::FieldKind::Timestamp) {
        // In dialect 3 the full value is shown to the millisecond. The date takes 10 characters,
        // the blank 1 and the time 12, so 23 in all: "2024-02-03 13:05:09.1230" becomes
        // "2024-02-03 13:05:09.123".
        if (table->Dialect() == 3) {
            *text = v.left(23);
            return true;
        }
        // The format has three fraction digits, so the fourth must be cut off first or the parse
        // would fail.
        const QDateTime dt = QDateTime::fromString(v.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QLocale loc;
        *text = loc.toString(dt.date(), QLocale::ShortFormat);
        // In the other dialects the value follows the user's locale, and a time of exactly
        // midnight is left out, so a pure date reads as a date.
        if (dt.time() != QTime(0, 0))
            *text += QLatin1Char(' ') + loc.toString(dt.time(), QLocale::LongFormat);
        return true;
    }
    return false;
}

// Draws in two layers: the cell itself, by the standard delegate or by the code below, and then
// the "..." button over its right edge where the column has one.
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
        // Fills the copy with the model's data for this index; the text is cleared after this call
        // because the call would set it again.
        initStyleOption(&o, index);
        // With no text the style still draws background, selection and focus frame, and the cell's
        // own text is not drawn twice.
        o.text.clear();
        const QWidget* w = o.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, w);
        p->save();
        // Keeps long text from running into the neighbouring cells; save and restore around it
        // keep the clip and the pen from reaching the next cell.
        p->setClipRect(opt.rect);
        if (color.isValid())
            p->setPen(color);
        else
            p->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        // The offset of 2 pixels from the left and 1 from the top keeps the text off the grid
        // lines.
        p->drawText(opt.rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
        p->restore();
    }
    // The button appears only in the focused cell of a column that dbgDataCellClick has
    // registered.
    if (ellipsisColumns.count(index.column()) && (opt.state & QStyle::State_HasFocus)) {
        // QRect::right() is the last pixel inside the cell, so a button 17 wide starts at right()
        // - 16. For a cell at x 100 with width 80, right() is 179 and the button covers 163 to
        // 179. The hit test in editorEvent uses the same 16, so change both together.
        const QRect r(opt.rect.right() - 16, opt.rect.top(), 17, opt.rect.height());
        p->save();
        p->fillRect(r, opt.palette.button());
        p->setPen(opt.palette.color(QPalette::ButtonText));
        // A one-pixel pen draws the outline one pixel beyond the rectangle's right and bottom, so
        // the rectangle is made smaller by one to stay inside the cell.
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->drawText(r, Qt::AlignCenter, QStringLiteral("..."));
        p->restore();
    }
}

bool TDataCellDelegate::editorEvent(QEvent* e, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& opt, const QModelIndex& index)
{
    // Reacts to the release, not the press, so the press can first select the cell in the usual
    // way.
    if (e->type() == QEvent::MouseButtonRelease && ellipsisColumns.count(index.column())) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->position().toPoint().x() >= opt.rect.right() - 16) {
            // Reports the click by signal, since the delegate knows nothing of the window.
            // Returning true marks the event as handled, so it does not go on to the standard
            // handling.
            emit editButtonClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(e, model, opt, index);
}

// ---------------------------------------------------------------------------------------
// Window

TfrmObjectView::TfrmObjectView(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Creates the widgets and links them, and reads nothing from a database. The child widgets
    // have Qt parents, which delete them, so the raw pointers in the members are not deleted by
    // hand.
    setObjectName(QStringLiteral("frmObjectView"));
    setWindowTitle(QStringLiteral("frmObjectView"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    resize(639, 479);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    cbObjectList = new QComboBox(ToolBar1);
    cbObjectList->setObjectName(QStringLiteral("cbObjectList"));
    cbObjectList->setEditable(false);
    cbObjectList->setFixedWidth(270);
    ToolBar1->addWidget(cbObjectList);
    lay->addWidget(ToolBar1);
    // Fires for user choices and for changes in code alike; SetObjects blocks it while it fills
    // the list.
    connect(cbObjectList, &QComboBox::currentIndexChanged, this, [this] { cbObjectListChange(); });

    pgcProperties = new QTabWidget(this);
    pgcProperties->setObjectName(QStringLiteral("pgcProperties"));
    // The pages are created without a parent because addTab below hands them to the tab widget.
    tabProperties = new QWidget;
    tabMetadata = new QWidget;
    tabPermissions = new QWidget;
    tabData = new QWidget;
    tabDependencies = new QWidget;
    pgcProperties->addTab(tabProperties, QStringLiteral("Properties"));
    pgcProperties->addTab(tabMetadata, QStringLiteral("Metadata"));
    pgcProperties->addTab(tabPermissions, QStringLiteral("Permissions"));
    pgcProperties->addTab(tabData, QStringLiteral("Data"));
    pgcProperties->addTab(tabDependencies, QStringLiteral("Dependencies"));
    lay->addWidget(pgcProperties, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // Two panels of fixed width, created without text.
    for (int i = 0; i < 2; ++i) {
        auto* panel = new QLabel(StatusBar);
        panel->setFixedWidth(200);
        StatusBar->addWidget(panel);
    }
    lay->addWidget(StatusBar);

    BuildPropertiesPage();
    {
        auto* ml = new QVBoxLayout(tabMetadata);
        reMetadata = NewSourceBox(tabMetadata, "reMetadata");
        ml->addWidget(reMetadata);
    }
    BuildPermissionsPage();
    BuildDataPage();
    BuildDependenciesPage();

    // Comes after all pages are built and before the signal is connected, so choosing the start
    // page loads nothing.
    pgcProperties->setCurrentWidget(tabData);   // the designed active page
    connect(pgcProperties, &QTabWidget::currentChanged, this, [this] { pgcPropertiesChange(); });
}

// Builds one inner tab per group of object kinds. Views have no tab of their own:
// pgcPropertiesChange sends them through the table page code.
void TfrmObjectView::BuildPropertiesPage()
{
    auto* pl = new QVBoxLayout(tabProperties);
    objControl = new QTabWidget(tabProperties);
    objControl->setObjectName(QStringLiteral("objControl"));
    pl->addWidget(objControl);
    tabDomains = new QWidget;
    tabTables = new QWidget;
    tabProcedures = new QWidget;
    tabFunctions = new QWidget;
    tabExceptions = new QWidget;
    tabGenerators = new QWidget;
    tabFilters = new QWidget;
    objControl->addTab(tabDomains, QStringLiteral("Domains"));
    objControl->addTab(tabTables, QStringLiteral("Tables"));
    objControl->addTab(tabProcedures, QStringLiteral("Procedures"));
    objControl->addTab(tabFunctions, QStringLiteral("Functions"));
    objControl->addTab(tabExceptions, QStringLiteral("Exceptions"));
    objControl->addTab(tabGenerators, QStringLiteral("Generators"));
    objControl->addTab(tabFilters, QStringLiteral("Filters"));

    // Domains
    {
        auto* l = new QVBoxLayout(tabDomains);
        lvDomains = NewReportList(tabDomains, "lvDomains");
        lvDomains->setFixedHeight(103);
        l->addWidget(lvDomains);
        reConstraint = NewSourceBox(tabDomains, "reConstraint");
        // Undoes the fixed-pitch font that NewSourceBox sets, so the constraint is shown in the
        // window's own font.
        reConstraint->setFont(font());
        auto* label = new QLabel(QStringLiteral("&Check Constraint:"), tabDomains);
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
        TableActions = new QActionGroup(this);
        // The actions act as radio buttons: checking one unchecks the others. ShowTablePage relies
        // on this to find the one list to show.
        TableActions->setExclusive(true);
        // Creates one of the six table actions. It takes the action member by reference to fill it
        // in, and the handler as a member pointer, so each call below is a plain row of data.
        auto make = [this](QAction*& a, const char* name, const char* caption, const char* hint,
                           int image, QKeySequence key, void (TfrmObjectView::*handler)()) {
            a = new QAction(InspectorImage(image), QString::fromLatin1(caption), this);
            a->setObjectName(QString::fromLatin1(name));
            a->setToolTip(QString::fromLatin1(hint));
            a->setStatusTip(QString::fromLatin1(hint));
            a->setData(image);
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            a->setCheckable(true);
            TableActions->addAction(a);
            ToolBar2->addAction(a);
            // The action is added to the window as well as to the toolbar, because Qt ignores a
            // shortcut whose only widget is hidden, as the toolbar is while another tab is open.
            addAction(a);
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        };
        make(ShowColumns, "ShowColumns", "Columns", "Show Columns for the table", 15,
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C), &TfrmObjectView::ShowColumnsExecute);
        make(ShowTriggers, "ShowTriggers", "Triggers", "Show triggers for the table", 20,
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), &TfrmObjectView::ShowTriggersExecute);
        make(ShowCheckConstraints, "ShowCheckConstraints", "Check Constraints",
             "Show Check Constraints", 19, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H),
             &TfrmObjectView::ShowCheckConstraintsExecute);
        make(ShowIndexes, "ShowIndexes", "Indexes", "Show indexes", 16,
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), &TfrmObjectView::ShowIndexesExecute);
        make(ShowUniqueConstraints, "ShowUniqueConstraints", "Unique Constraints",
             "Show unique constraints for the table", 18,
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_U), &TfrmObjectView::ShowUniqueConstraintsExecute);
        make(ShowReferentialConstraints, "ShowReferentialConstraints", "Referential Constraints",
             "Show referential constraints", 17, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R),
             &TfrmObjectView::ShowReferentialConstraintsExecute);
        // A toolbar makes the button for an action by itself; this fetches that button to name it,
        // so the action must have been added to ToolBar2 before.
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
        // setChecked does not emit triggered, so this sets the start choice without running a
        // query.
        ShowColumns->setChecked(true);
        l->addWidget(ToolBar2);
        SplitterWnd = new QSplitter(Qt::Vertical, tabTables);
        SplitterWnd->setObjectName(QStringLiteral("SplitterWnd"));
        // Stops the user from dragging the list or the source box down to nothing.
        SplitterWnd->setChildrenCollapsible(false);
        lvTableObjects = NewReportList(SplitterWnd, "lvTableObjects");
        reTriggerSource = NewSourceBox(SplitterWnd, "reTriggerSource");
        SplitterWnd->addWidget(lvTableObjects);
        SplitterWnd->addWidget(reTriggerSource);
        l->addWidget(SplitterWnd, 1);
        // Must follow both addWidget calls, since it hides the splitter handle between the two
        // widgets.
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
        // The source belongs to the whole procedure, so choosing another parameter shows the same
        // text again.
        connect(lvParams, &QTreeWidget::currentItemChanged, this, [this] { ShowProcSource(); });
    }
    // Functions
    {
        auto* l = new QVBoxLayout(tabFunctions);
        auto* form = new QFormLayout;
        edModName = NewReadOnlyEdit(tabFunctions, "edModName");
        edEntrypoint = NewReadOnlyEdit(tabFunctions, "edEntrypoint");
        edReturnVal = NewReadOnlyEdit(tabFunctions, "edReturnVal");
        AddLabelled(form, "&Module Name:", edModName);
        AddLabelled(form, "&Entrypoint:", edEntrypoint);
        AddLabelled(form, "&Returns:", edReturnVal);
        l->addLayout(form);
        lvFuncView = NewReportList(tabFunctions, "lvFuncView");
        l->addWidget(lvFuncView, 1);
    }
    // Exceptions
    {
        auto* form = new QFormLayout(tabExceptions);
        edExceptionNumber = NewReadOnlyEdit(tabExceptions, "edExceptionNumber");
        edMessage = NewReadOnlyEdit(tabExceptions, "edMessage");
        AddLabelled(form, "Exception &Number:", edExceptionNumber);
        AddLabelled(form, "Exception &Message:", edMessage);
    }
    // Generators
    {
        auto* form = new QFormLayout(tabGenerators);
        edGenID = NewReadOnlyEdit(tabGenerators, "edGenID");
        edNextValue = NewReadOnlyEdit(tabGenerators, "edNextValue");
        AddLabelled(form, "Generator &ID:", edGenID);
        AddLabelled(form, "Current &Value:", edNextValue);
    }
    // Filters
    {
        auto* form = new QFormLayout(tabFilters);
        edFilterModule = NewReadOnlyEdit(tabFilters, "edFilterModule");
        edFilterEntry = NewReadOnlyEdit(tabFilters, "edFilterEntry");
        edFilterInput = NewReadOnlyEdit(tabFilters, "edFilterInput");
        edFilterOutput = NewReadOnlyEdit(tabFilters, "edFilterOutput");
        AddLabelled(form, "&Module Name:", edFilterModule);
        AddLabelled(form, "&Entrypoint:", edFilterEntry);
        AddLabelled(form, "&Input SubType:", edFilterInput);
        AddLabelled(form, "&Output SubType:", edFilterOutput);
    }
}

// Builds two trees that share one place, one for each direction of dependency; the radio buttons
// choose which of the two panels is visible.
void TfrmObjectView::BuildDependenciesPage()
{
    auto* l = new QVBoxLayout(tabDependencies);
    rbDependent = new QRadioButton(QStringLiteral("Show &Dependent Objects"), tabDependencies);
    rbDependent->setObjectName(QStringLiteral("rbDependent"));
    rbDependent->setToolTip(QStringLiteral("Displays objects which depend on the currently selected object"));
    rbDependedOn = new QRadioButton(QStringLiteral("Show Depended &On Objects"), tabDependencies);
    rbDependedOn->setObjectName(QStringLiteral("rbDependedOn"));
    rbDependedOn->setToolTip(QStringLiteral("Shows the objects the current object depends on"));
    auto* radios = new QHBoxLayout;
    radios->addWidget(rbDependent);
    radios->addWidget(rbDependedOn);
    radios->addStretch();
    l->addLayout(radios);
    // Creates a panel with its tree and stores both through the reference parameters, so the two
    // members set by each call below are valid only after it.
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
    // Only one panel shows at a time; rbDependentClick and rbDependedOnClick swap them.
    pnlDependencies->hide();
    // clicked is emitted for user clicks only, so the setChecked calls in the handlers do not call
    // them again.
    connect(rbDependent, &QRadioButton::clicked, this, [this] { rbDependentClick(); });
    connect(rbDependedOn, &QRadioButton::clicked, this, [this] { rbDependedOnClick(); });
}

// Builds the privilege grid. Column 0 names the grantee and columns 1 to 7 each stand for one
// privilege.
void TfrmObjectView::BuildPermissionsPage()
{
    auto* l = new QVBoxLayout(tabPermissions);
    lvPermissions = NewReportList(tabPermissions, "lvPermissions");
    // The order is tied to the letter table in FillPermissionList, which writes to column sub + 1;
    // a caption moved or inserted here needs the same change there.
    const QStringList captions = {"Object", "Select", "Delete", "Insert", "Update", "Reference",
                                  "Execute", "Member Of"};
    lvPermissions->setHeaderLabels(captions);
    for (int i = 1; i < captions.size(); ++i)
        lvPermissions->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    lvPermissions->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));
    l->addWidget(lvPermissions, 1);
    auto* legend = new QHBoxLayout;
    Image1 = new QLabel(tabPermissions);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(InspectorImage(46).pixmap(16, 16));
    legend->addWidget(Image1);
    legend->addWidget(new QLabel(QStringLiteral("This permission includes GRANT OPTION"), tabPermissions));
    legend->addStretch();
    l->addLayout(legend);
}

// Builds the data grid over IBTable, its delegate and the navigation bar. The table object belongs
// to the window and the view only refers to it.
void TfrmObjectView::BuildDataPage()
{
    auto* l = new QVBoxLayout(tabData);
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
    dbgData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    connect(dbgData, &QTableView::clicked, this, [this](const QModelIndex& i) { dbgDataCellClick(i); });
    // The clicked cell is made current first, because dbgDataEditButtonClick takes its cell from
    // the grid's current index and not from the signal.
    connect(dbgDataDelegate, &TDataCellDelegate::editButtonClicked, this, [this](const QModelIndex& i) {
        dbgData->setCurrentIndex(i);
        dbgDataEditButtonClick();
    });
    l->addWidget(dbgData, 1);
    DBNavigator1 = new QToolBar(tabData);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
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
        // The name is copied into the lambda, which outlives the local button table and its loop
        // variable.
        const std::string what = b.name;
        connect(a, &QAction::triggered, this, [this, what] { NavigatorAction(what.c_str()); });
    }
    l->addWidget(DBNavigator1);
}

// Releases in order of dependence: the table first, then the cached records, the transaction and
// at last the connection. After closeEvent the owned connection is already gone and the tests for
// null skip what is done.
TfrmObjectView::~TfrmObjectView()
{
    // The global pointer is cleared only if it still refers to this window, so destroying one
    // window leaves a newer one registered.
    if (frmObjectView == this)
        frmObjectView = nullptr;
    // An exception leaving a destructor ends the program, so errors from closing and committing
    // are dropped here.
    try {
        IBTable->Close();
    } catch (...) {
    }
    TableStores.clear();
    ProcedureStores.clear();
    FunctionStores.clear();
    if (Transaction) {
        try {
            if (Transaction->active())
                Transaction->commit();
        } catch (...) {
        }
        Transaction.reset();
    }
    ownedDb_.reset();
}

// Takes ownership of a connection and drops the one owned before. Errors from closing or
// committing pass to the caller, and since the old connection is replaced last, it is then still
// in place.
void TfrmObjectView::AdoptDatabase(std::unique_ptr<db::Database> db)
{
    IBTable->Close();
    // Only a transaction on the old owned connection is ended; one that belongs to another
    // database stays as it is. It must go before the move below destroys the connection it runs
    // on.
    if (Transaction && Transaction->database() == ownedDb_.get()) {
        if (Transaction->active())
            Transaction->commit();
        Transaction.reset();
    }
    ownedDb_ = std::move(db);
    // A plain alias for the pages. With a null argument it becomes null, and pgcPropertiesChange
    // then loads nothing.
    Database = ownedDb_.get();
}

// Fills the combo box with the objects to inspect. The order matters, because cached row lists are
// later indexed with the combo index.
void TfrmObjectView::SetObjects(const std::vector<std::string>& rawNames, int selected)
{
    // Keeps clear and setCurrentIndex from starting a page load for each step. CurrentIndex and
    // CurrentName are therefore not updated by this call.
    QSignalBlocker block(cbObjectList);
    cbObjectList->clear();
    // The item shows decoded text but carries the raw bytes as its data, since lossy decoding
    // cannot be reversed and queries need the name exactly as the database holds it.
    for (const auto& n : rawNames)
        cbObjectList->addItem(FromDb(n), QByteArray::fromStdString(n));
    cbObjectList->setCurrentIndex(selected);
}

// Forgets everything cached and makes room for one entry per combo item, so it has to run after
// SetObjects.
void TfrmObjectView::ResetStores()
{
    const size_t n = static_cast<size_t>(cbObjectList->count());
    TableStores.clear();
    ProcedureStores.clear();
    FunctionStores.clear();
    // The slots start out null; a record is created when its object is first shown.
    TableStores.resize(n);
    ProcedureStores.resize(n);
    FunctionStores.resize(n);
    PropertiesStale.assign(n, false);
    MetadataStale.assign(n, false);
    DomainRows.clear();
    ViewRows.clear();
    GeneratorRows.clear();
    FilterRows.clear();
    ExceptionRows.clear();
    RoleRows.clear();
    // With -1 no page loads until an object is chosen again.
    CurrentIndex = -1;
    CurrentName.clear();
}

// ---- choosing an object and pages -------------------------------------------------------

void TfrmObjectView::cbObjectListChange()
{
    // Takes over the chosen object as the current one and reloads the visible page. The other
    // pages follow when their tab is opened.
    setWindowTitle(QStringLiteral("Properties for: %1").arg(cbObjectList->currentText()));
    CurrentIndex = cbObjectList->currentIndex();
    // The raw bytes stored by SetObjects, not the displayed text, because this name is bound as a
    // query parameter.
    CurrentName = cbObjectList->currentData().toByteArray().toStdString();
    // ShowMetadataPage takes an empty box as not loaded, so the previous object's text has to go
    // before the page is asked again.
    reMetadata->clear();
    pgcPropertiesChange();
}

void TfrmObjectView::FormShow()
{
    // Picks up the selection that SetObjects made while signals were blocked.
    CurrentIndex = cbObjectList->currentIndex();
}

void TfrmObjectView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A spontaneous event comes from the window system, for example when a minimized window is
    // restored. Skipping it leaves the window where the user put it.
    if (!e->spontaneous()) {
        if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            // Centres the frame in the area that the task bar leaves free. For an area of 1920 x
            // 1040 at the origin the centre is (959, 519), and a 640 x 480 frame goes to (639,
            // 279).
            move(s->availableGeometry().center() - QPoint(r.width() / 2, r.height() / 2));
        }
        FormShow();
    }
}

// Loads the visible page for the current object; both the tab signal and cbObjectListChange end
// here.
void TfrmObjectView::pgcPropertiesChange()
{
    // Establishes what the page methods rely on: a connection and an index that is not negative.
    // Several of them use CurrentIndex without a test of their own.
    if (!Database || CurrentIndex < 0)
        return;
    QWidget* page = pgcProperties->currentWidget();
    if (page == tabMetadata) {
        ShowMetadataPage();
    } else if (page == tabData) {
        ShowDataPage();
    } else if (page == tabPermissions) {
        FillPermissionList(CurrentName);
    } else if (page == tabDependencies) {
        FillDependencyTrees(CurrentName, ObjectType);
    } else if (page == tabProperties) {
        // The property page depends on the kind; a kind without a case loads nothing.
        switch (ObjectType) {
        case kKindDomain: ShowDomainPage(); break;
        case kKindTable: ShowTablePage(); break;
        case kKindView:
            // A view shows its defining source together with the lists of the table page.
            ShowViewSource();
            ShowTablePage();
            break;
        case kKindProcedure: ShowProcedurePage(); break;
        case kKindFunction: ShowFunctionPage(); break;
        case kKindGenerator: ShowGeneratorPage(); break;
        case kKindException: ShowExceptionPage(); break;
        case kKindFilter: ShowFilterPage(); break;
        case kKindRole: RefreshRoleRows(); break;
        default: break;
        }
    }
}

// Says whether a cached list must be read, which is so when it is empty or when the current object
// is marked stale. The answer clears the stale mark, so a caller that gets true has to read at
// once.
bool TfrmObjectView::NeedsFill(const RowList& rows) const
{
    // The method is const for its callers, but consuming the mark changes PropertiesStale.
    auto* self = const_cast<TfrmObjectView*>(this);
    // The range test covers index -1 and an index beyond the flags, both of which count as not
    // stale.
    const bool stale = CurrentIndex >= 0 && static_cast<size_t>(CurrentIndex) < PropertiesStale.size() &&
                       PropertiesStale[CurrentIndex];
    if (!rows.empty() && !stale)
        return false;
    if (stale)
        self->PropertiesStale[CurrentIndex] = false;
    return true;
}

// Gives the current object's row from a list that holds one row per object. Such a list must have
// no caption row and the same order as the combo box. An index out of range gives an empty string,
// which the pages show as empty fields.
std::string TfrmObjectView::RowAt(const RowList& rows) const
{
    if (CurrentIndex < 0 || static_cast<size_t>(CurrentIndex) >= rows.size())
        return std::string();
    return rows[CurrentIndex];
}

// Rebuilds a list from separator-joined rows: the first row gives the captions, each later one an
// item. With no rows at all the list ends up without columns.
void TfrmObjectView::FillListFromRows(QTreeWidget* list, const RowList& rows)
{
    // Repainting is held back until the list is complete, which avoids flicker.
    list->setUpdatesEnabled(false);
    list->clear();
    list->setColumnCount(0);
    if (!rows.empty()) {
        // A copy, because TakeNextField removes each field from the string it reads; the cached
        // row has to stay whole for the next visit.
        std::string header = rows[0];
        QStringList captions;
        while (!header.empty())
            captions << Q(TakeNextField(header, kFieldSeparator));
        list->setColumnCount(static_cast<int>(captions.size()));
        list->setHeaderLabels(captions);
        const QFontMetrics fm(list->header()->font());
        // Each column starts as wide as its caption plus 24 pixels of room, whatever its contents.
        for (int i = 0; i < captions.size(); ++i)
            list->header()->resizeSection(i, fm.horizontalAdvance(captions[i]) + 24);
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<int>(rows.size()));
        for (size_t r = 1; r < rows.size(); ++r) {
            std::string row = rows[r];
            auto* item = new QTreeWidgetItem;
            // The first field is set outside the loop, so even an empty row yields an item with
            // one column.
            item->setText(0, Q(TakeNextField(row, kFieldSeparator)));
            int col = 1;
            // An item takes as many columns as its row has fields, also beyond the captions. The
            // extra ones are not displayed, but ShowObjectSource and ShowDomainPage make use of
            // them.
            while (!row.empty())
                item->setText(col++, Q(TakeNextField(row, kFieldSeparator)));
            items << item;
        }
        list->addTopLevelItems(items);
    }
    list->setUpdatesEnabled(true);
    // Selecting the first row emits currentItemChanged, so a handler connected to this list runs
    // before the method returns.
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
}

// ---- Properties pages -------------------------------------------------------------------

void TfrmObjectView::ShowDomainPage()
{
    // One read covers all domains, so moving to another domain only picks another row from the
    // cache.
    if (NeedsFill(DomainRows)) {
        DomainRows.clear();
        Dm().ReadDomainRows(*Database, ShowSystem, DomainRows);
    }
    const std::string row = RowAt(DomainRows);
    // The captions are supplied here because the cached rows have none, and RowAt counts on that.
    FillListFromRows(lvDomains, {"Type~|Character Set~|Collation~|Default Value~|Allow Nulls", row});
    std::string rest = row;
    // The item has one column per field of the row, so this skips all fields but the last, which
    // goes to the constraint box. With six fields, five are skipped and the sixth is shown, though
    // only five have a caption.
    const int skip = lvDomains->topLevelItemCount() > 0 ? lvDomains->topLevelItem(0)->columnCount() - 1 : 0;
    for (int i = 0; i < skip; ++i)
        TakeNextField(rest, kFieldSeparator);
    reConstraint->setPlainText(Q(TakeNextField(rest, kFieldSeparator)));
}

// Runs the list whose action is checked, so the chosen kind of list stays the same when the user
// moves to another table.
void TfrmObjectView::ShowTablePage()
{
    QAction* order[] = {ShowColumns, ShowTriggers, ShowCheckConstraints, ShowIndexes,
                        ShowUniqueConstraints, ShowReferentialConstraints};
    // The action group is exclusive, so at most one pass gets beyond the test.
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

// Gives the cache record of the current object, made on first use. CurrentIndex must not be
// negative, as it is used as a position without a test.
TfrmObjectView::TableRecord& TfrmObjectView::CurrentTable()
{
    if (TableStores.size() <= static_cast<size_t>(CurrentIndex))
        TableStores.resize(CurrentIndex + 1);
    // The vector holds pointers, so growing it later moves the pointers but leaves a record, and
    // references into it, where they are.
    auto& slot = TableStores[CurrentIndex];
    if (!slot)
        slot = std::make_unique<TableRecord>();
    return *slot;
}

// Shows the list alone and stops the source box from following the selection.
void TfrmObjectView::PlainLayout()
{
    reTriggerSource->hide();
    // Handle 1 is the bar between the two widgets; Qt keeps handle 0 hidden.
    SplitterWnd->handle(1)->hide();
    disconnect(sourceHandler_);
    sourceLayout_ = false;
}

// Shows the source box, emptied, below the list, each with half of the height. The caller fills in
// the text afterwards.
void TfrmObjectView::SourceLayoutOn()
{
    reTriggerSource->clear();
    reTriggerSource->show();
    SplitterWnd->handle(1)->show();
    const int h = SplitterWnd->height();
    // The second size is the remainder, so no pixel is lost on odd heights: 301 splits into 150
    // and 151.
    SplitterWnd->setSizes({h / 2, h - h / 2});
    sourceLayout_ = true;
}

// Common path of the six table actions. The member pointers name the cache list in TableRecord and
// the TdmMain routine that fills it; withSource adds the box that shows the source of the selected
// row.
void TfrmObjectView::TableAction(QAction* own, RowList TableRecord::*list,
                                 void (TdmMain::*read)(db::Database&, const std::string&, RowList&),
                                 bool withSource)
{
    // Needed when a handler is called directly and not by a click. It emits toggled but not
    // triggered, so the handler does not run again.
    own->setChecked(true);
    // The column list of a view is a case of its own: the source box stays open, but it shows the
    // view's definition and not text from the selected row.
    const bool viewColumns = own == ShowColumns && ObjectType == kKindView;
    // The layout is set before the test for a connection, so it matches the checked action even
    // when nothing can be read.
    if (withSource)
        SourceLayoutOn();
    else if (!viewColumns)
        PlainLayout();
    else
        disconnect(sourceHandler_);
    if (!Database || CurrentIndex < 0)
        return;
    // A reference into the cached record, so what is read below is still there at the next visit.
    RowList& rows = CurrentTable().*list;
    if (NeedsFill(rows)) {
        rows.clear();
        (Dm().*read)(*Database, CurrentName, rows);
    }
    FillListFromRows(lvTableObjects, rows);
    if (withSource) {
        reTriggerSource->clear();
        // The old connection is dropped before a new one is made; otherwise each visit would add
        // one more call per selection change.
        disconnect(sourceHandler_);
        sourceHandler_ = connect(lvTableObjects, &QTreeWidget::currentItemChanged, this,
                                 [this](QTreeWidgetItem* cur) { ShowObjectSource(cur); });
        if (lvTableObjects->topLevelItemCount() > 0) {
            lvTableObjects->setCurrentItem(lvTableObjects->topLevelItem(0));
            // Called directly because the fill has already made the first row current, so
            // setCurrentItem changes nothing and emits no signal.
            ShowObjectSource(lvTableObjects->topLevelItem(0));
        }
    }
    // Comes last so that the view's definition is what remains in the source box.
    if (viewColumns)
        ShowViewSource();
}

void TfrmObjectView::ShowColumnsExecute()
{
    // The source box is used only for triggers and check constraints; the other lists pass false.
    TableAction(ShowColumns, &TableRecord::columns, &TdmMain::ReadColumnRows, false);
}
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

void TfrmObjectView::ShowObjectSource(QTreeWidgetItem* item)
{
    // While the list is being cleared the signal can arrive with no item. An item with fewer than
    // two columns holds just a name and has no source to show.
    if (!item || lvTableObjects->topLevelItemCount() == 0 || item->columnCount() < 2)
        return;
    // The source is the last field of the row: with four fields it is column 3, whether or not a
    // caption stands above it.
    reTriggerSource->setPlainText(item->text(item->columnCount() - 1));
}

void TfrmObjectView::ShowViewSource()
{
    // One read covers all views, and the current one is picked by its combo index.
    if (NeedsFill(ViewRows)) {
        ViewRows.clear();
        Dm().ReadViewRows(*Database, ViewRows);
    }
    // Clears the source box, so it has to come before the text is set.
    SourceLayoutOn();
    std::string row = RowAt(ViewRows);
    // Drops the first field of the row; the second one holds the text to show.
    TakeNextField(row, kFieldSeparator);
    reTriggerSource->setPlainText(Q(TakeNextField(row, kFieldSeparator)));
}

void TfrmObjectView::ShowProcedurePage()
{
    // Makes sure that a slot exists, since ShowProcSource gives up when the index lies beyond the
    // stores.
    if (ProcedureStores.size() <= static_cast<size_t>(CurrentIndex))
        ProcedureStores.resize(CurrentIndex + 1);
    auto& slot = ProcedureStores[CurrentIndex];
    if (!slot)
        slot = std::make_unique<ProcedureRecord>();
    ProcedureRecord& rec = *slot;
    const bool stale = static_cast<size_t>(CurrentIndex) < PropertiesStale.size() && PropertiesStale[CurrentIndex];
    // The source decides whether the record counts as loaded, so a procedure without source text
    // is read again on each visit.
    if (rec.source.empty() || stale) {
        rec.params.clear();
        rec.source.clear();
        if (stale)
            PropertiesStale[CurrentIndex] = false;
        Dm().ReadProcedureRows(*Database, CurrentName, rec.params, rec.source);
        // A single row is the caption row alone, so the procedure has no parameters and its source
        // is fetched by the separate routine.
        if (rec.params.size() == 1)
            Dm().ReadProcedureSource(*Database, CurrentName, rec.source);
    }
    // Without parameters there is nothing to list, and the list is cleared so that the previous
    // procedure's parameters do not stay on screen.
    if (rec.params.size() < 2) {
        lvParams->clear();
        ShowProcSource();
    } else {
        FillListFromRows(lvParams, rec.params);
        ShowProcSource();
    }
}

void TfrmObjectView::ShowProcSource()
{
    // The selection signal can arrive when no object is chosen or its record does not exist yet;
    // the box then keeps its text.
    if (CurrentIndex < 0 || static_cast<size_t>(CurrentIndex) >= ProcedureStores.size() ||
        !ProcedureStores[CurrentIndex])
        return;
    // Each entry of the source list is taken as one line of the text.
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
    // The module name decides whether the record counts as loaded. All three texts and the
    // arguments are emptied before the read, so nothing of an earlier read is left over.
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

void TfrmObjectView::ShowGeneratorPage()
{
    // The rows are kept, so the value shown is the one from the time of reading and not fetched
    // anew when the user comes back to the page.
    if (NeedsFill(GeneratorRows)) {
        GeneratorRows.clear();
        Dm().ReadGeneratorRows(*Database, ShowSystem, GeneratorRows);
    }
    std::string row = RowAt(GeneratorRows);
    // TakeNextField consumes the row from the left, so the order of these calls must match the
    // order of the fields: the id, then the value.
    edGenID->setText(Q(TakeNextField(row, kFieldSeparator)));
    edNextValue->setText(Q(TakeNextField(row, kFieldSeparator)));
}

void TfrmObjectView::ShowExceptionPage()
{
    if (NeedsFill(ExceptionRows)) {
        ExceptionRows.clear();
        Dm().ReadExceptionRows(*Database, ExceptionRows);
    }
    // A working copy, since the cached row must stay whole; the number is the first field and the
    // message the second.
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
    // The four fields are taken in the order in which the row holds them, so these calls cannot be
    // rearranged.
    edFilterModule->setText(Q(TakeNextField(row, kFieldSeparator)));
    edFilterEntry->setText(Q(TakeNextField(row, kFieldSeparator)));
    edFilterInput->setText(Q(TakeNextField(row, kFieldSeparator)));
    edFilterOutput->setText(Q(TakeNextField(row, kFieldSeparator)));
}

void TfrmObjectView::RefreshRoleRows()
{
    // Only refreshes the cached rows; the page has no widgets that show them.
    if (NeedsFill(RoleRows)) {
        RoleRows.clear();
        Dm().ReadRoleRows(*Database, RoleRows);
    }
}

void TfrmObjectView::ShowMetadataPage()
{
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

// ---- Dependencies -----------------------------------------------------------------------

void TfrmObjectView::rbDependentClick()
{
    // FillDependencyTrees calls this without a click, so the radio button is set here to match the
    // visible panel.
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

void TfrmObjectView::Message(const std::string& text)
{
    // Uses the window title as the dialog title, so a message carries the name of the object it is
    // about.
    Prompter().Message(this, windowTitle().toStdString(), text, MsgIcon::None);
}

namespace {

// Fills one dependency tree from the rows of the query: a root per run of rows naming
// the same object (when the row names a column or the object is no table), the columns as
// its children.
void FillTree(QTreeWidget* tree, db::Query& q, int nameCol, int typeCol)
{
    // nameCol and typeCol choose the side of the dependency that is listed. Names are compared
    // with the row before only, so the rows of one object make one root only when they arrive
    // together.
    QString previous;
    bool first = true;
    QTreeWidgetItem* root = nullptr;
    QString rootName;
    for (; !q.eof(); q.next()) {
        const QString name = FromDb(q.field(nameCol).asTrimmedText());
        const int type = static_cast<int>(q.field(typeCol).asInt64());
        // Column 2 is fixed here, so both queries must keep RDB$FIELD_NAME as their third column.
        const db::Field field = q.field(2);
        if (first || name.compare(previous, Qt::CaseInsensitive) != 0) {
            first = false;
            previous = name;
            // An object of type 0 whose first row names no column gets no root yet. For the rows
            // (T, null, 0) and (T, ID, 0) the first adds nothing, and the second finds no root
            // named T, makes one below and hangs ID under it.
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
            // Creating the item with a parent both attaches it and hands it over to the tree, so
            // nothing here is deleted by hand.
            auto* child = new QTreeWidgetItem(root, QStringList(FromDb(field.asTrimmedText())));
            SetImage(child, 0, 15);
            root->setExpanded(true);
        }
    }
}

} // namespace

void TfrmObjectView::FillDependencyTrees(const std::string& name, int kind)
{
    // Opens the view that is more useful for the kind: tables, functions, generators and
    // exceptions show what uses them, the other kinds what they rely on.
    if (kind == kKindTable || kind == kKindFunction || kind == kKindGenerator || kind == kKindException)
        rbDependentClick();
    else
        rbDependedOnClick();
    if (!Database)
        return;
    try {
        // A read-only transaction of its own, which does not wait on locks held by others and is
        // independent of the window's Transaction.
        db::Transaction tr(*Database, {"read", "read_committed", "rec_version", "nowait"});
        tr.start();
        db::Query q(*Database, tr);
        q.setParamCheck(false);
        tvDependencies->setUpdatesEnabled(false);
        tvDependencies->clear();
        // Turns repainting back on in both trees however the block is left. Without it an
        // exception between the two fills would leave a tree frozen on screen.
        struct Resume {
            QTreeWidget* a;
            QTreeWidget* b;
            ~Resume()
            {
                a->setUpdatesEnabled(true);
                b->setUpdatesEnabled(true);
            }
        } resume{tvDependencies, tvDependents};
        // The use of a domain is looked up in the column definitions: the tree lists the tables as
        // roots and their columns of this domain as children.
        if (kind == kKindDomain) {
            q.setSql("select RDB$RELATION_NAME, RDB$FIELD_NAME from RDB$RELATION_FIELDS"
                     " where RDB$FIELD_SOURCE = ? order by RDB$RELATION_NAME, RDB$FIELD_NAME");
            q.prepare();
            // Bound as a parameter, so quotes or blanks in a name need no escaping.
            q.param(0).setText(name);
            q.execute();
            QString previous;
            bool first = true;
            QTreeWidgetItem* root = nullptr;
            for (; !q.eof(); q.next()) {
                const QString table = FromDb(q.field(0).asTrimmedText());
                // The rows are sorted by table, so a new name starts a new table. The first row
                // always creates a root, so the child below never lacks a parent.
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
            q.setSql("select RDB$DEPENDENT_NAME, RDB$DEPENDED_ON_NAME, RDB$FIELD_NAME,"
                     " RDB$DEPENDENT_TYPE, RDB$DEPENDED_ON_TYPE from RDB$DEPENDENCIES"
                     " where RDB$DEPENDENT_NAME = ? order by RDB$FIELD_NAME, RDB$DEPENDED_ON_NAME");
            q.prepare();
            q.param(0).setText(name);
            q.execute();
            // The current object is the dependent here, so the tree names the other side: column 1
            // with its type in column 4.
            FillTree(tvDependencies, q, 1, 4);
            q.close();
            // The opposite direction, where the current object is the one depended on and the tree
            // names column 0 with its type in column 3.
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
        // An error ends the fill with a message and does not leave the method; rows added before
        // it stay in the trees.
        Message(ToUtf8Lossy(e.what()));
    }
}

// ---- Permissions ------------------------------------------------------------------------

void TfrmObjectView::FillPermissionList(const std::string& name)
{
    // Cleared before the test for a connection, so the grants of the previous object never stay on
    // screen.
    lvPermissions->clear();
    if (!Database)
        return;
    try {
        db::Transaction tr(*Database, {"read", "read_committed", "rec_version", "nowait"});
        db::Query q(*Database, tr,
                    "select RDB$USER, RDB$PRIVILEGE, RDB$GRANT_OPTION, RDB$RELATION_NAME, RDB$USER_TYPE"
                    " from RDB$USER_PRIVILEGES where RDB$RELATION_NAME = ?"
                    " order by RDB$USER, RDB$PRIVILEGE");
        q.setParamCheck(false);
        tr.start();
        q.prepare();
        q.param(0).setText(name);
        q.execute();
        QString previous;
        bool first = true;
        QTreeWidgetItem* item = nullptr;
        const int columns = lvPermissions->columnCount();
        for (; !q.eof(); q.next()) {
            const QString user = FromDb(q.field(0).asTrimmedText());
            // The rows come sorted by grantee, one per privilege, so a change of name starts a new
            // line and the following privileges fill in its cells.
            if (first || user.compare(previous, Qt::CaseInsensitive) != 0) {
                first = false;
                previous = user;
                item = new QTreeWidgetItem(lvPermissions);
                item->setText(0, user);
                SetImage(item, 0, UserTypeImage(static_cast<int>(q.field(4).asInt64())));
                // Starts each privilege cell as empty with the image index -1, so a cell without a
                // grant still has defined data.
                for (int c = 1; c < columns; ++c) {
                    item->setText(c, QString());
                    item->setTextAlignment(c, Qt::AlignCenter);
                    item->setData(c, Qt::UserRole, -1);
                }
            }
            const bool grant = q.field(2).asInt64() == 1;
            const std::string privilege = q.field(1).asTrimmedText();
            int sub = -1;
            // The first letter alone decides. An empty code gives 0 and falls to the default; the
            // cast to unsigned char is needed because toupper is undefined for negative values.
            switch (privilege.empty() ? 0 : std::toupper(static_cast<unsigned char>(privilege[0]))) {
            case 'S': sub = 0; break;
            case 'D': sub = 1; break;
            case 'I': sub = 2; break;
            case 'U': sub = 3; break;
            case 'R': sub = 4; break;
            case 'X': sub = 5; break;
            case 'M': sub = 6; break;
            default: break;
            }
            // An unknown letter marks nothing, but the line made for the grantee stays.
            if (sub < 0)
                continue;
            // Column 0 holds the name, so the privileges start at 1: 'U' gives sub 3 and marks
            // column 4, "Update", and 'M' gives 6 and marks column 7, "Member Of".
            item->setText(sub + 1, QStringLiteral("Y"));
            // Picture 46 is the one the legend below the grid explains as including the grant
            // option.
            SetImage(item, sub + 1, grant ? 46 : -1);
        }
        q.close();
        tr.commit();
    } catch (const std::exception& e) {
        Message(ToUtf8Lossy(e.what()));
    }
    for (int c = 0; c < lvPermissions->columnCount(); ++c)
        lvPermissions->resizeColumnToContents(c);
}

// ---- Data -------------------------------------------------------------------------------

void TfrmObjectView::ShowDataPage()
{
    try {
        // The table is closed before its database and name change, and opened again only when all
        // settings are in place.
        IBTable->Close();
        IBTable->SetDatabase(Database);
        IBTable->SetTableName(CurrentName);
        IBTable->SetReadOnly(false);
        // The set holds column numbers of the table shown before, which would put buttons on
        // unrelated columns of the new one.
        dbgDataDelegate->ellipsisColumns.clear();
        IBTable->Open();
    } catch (const std::exception& e) {
        // If opening fails, the user sees the error and the page stays without an open table,
        // which the click handlers test for.
        Message(ToUtf8Lossy(e.what()));
    }
}

void TfrmObjectView::dbgDataCellClick(const QModelIndex& index)
{
    if (!index.isValid() || !IBTable->Active())
        return;
    const auto kind = IBTable->ColumnAt(index.column()).kind;
    // Only these two kinds have a viewer, so only their columns get the button. It is registered
    // at the first click and then holds for the whole column.
    if (kind == TIBTable::FieldKind::Blob || kind == TIBTable::FieldKind::Memo) {
        dbgDataDelegate->ellipsisColumns.insert(index.column());
        // Changing the set does not repaint by itself; without this the button would appear only
        // at the next redraw.
        dbgData->viewport()->update();
    }
}

void TfrmObjectView::dbgDataEditButtonClick()
{
    const QModelIndex index = dbgData->currentIndex();
    if (!index.isValid() || !IBTable->Active())
        return;
    const auto& column = IBTable->ColumnAt(index.column());
    const auto& cell = IBTable->CellAt(index.row(), index.column());
    const std::string name = column.displayName.toStdString();
    // Blob contents open as a picture and memo contents as text; both viewers get the raw bytes of
    // the cell.
    if (column.kind == TIBTable::FieldKind::Blob)
        ShowBlobPicture(this, name, cell.bytes);
    else if (column.kind == TIBTable::FieldKind::Memo)
        ShowBlobText(this, name, cell.bytes);
    else
        Message(name + " is unknown");
}

void TfrmObjectView::NavigatorAction(const char* what)
{
    // Copied into a string so that the comparisons below compare text and not pointers.
    const std::string w = what;
    const int rows = IBTable->rowCount();
    const QModelIndex cur = dbgData->currentIndex();
    // Moving keeps the current column; with no current cell the first column is used.
    const int col = cur.isValid() ? cur.column() : 0;
    // Ignores rows outside the table, so the buttons need no tests of their own. Without a current
    // cell cur.row() is -1: "nbNext" then goes to row 0, "nbPrior" asks for -2 and does nothing.
    // In an empty table "nbLast" asks for -1 and does nothing either.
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
            IBTable->InsertRow();
            // The row count is read again here, since the count taken at the top is from before
            // the insertion. The new row is expected at the end.
            go(IBTable->rowCount() - 1);
        } else if (w == "nbDelete") {
            // Deleting asks first, and without a current row the question is not even shown.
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

// ---- closing ----------------------------------------------------------------------------

QByteArray TfrmObjectView::PlacementBytes() const
{
    // Packs the window placement into 20 bytes: four 32-bit numbers, then the window state at
    // offset 16 and a constant 1 at offset 17. The last two bytes stay 0.
    QByteArray bytes(20, '\0');
    const QRect r = frameGeometry();
    // The order is top, left, height, width, at the offsets 0, 4, 8 and 12; a reader of the
    // setting has to use the same order.
    const int32_t values[4] = {r.top(), r.left(), r.height(), r.width()};
    for (int i = 0; i < 4; ++i) {
        // Unsigned, so that shifting a negative position is well defined: -8 is stored as F8 FF FF
        // FF.
        const uint32_t v = static_cast<uint32_t>(values[i]);
        // Lowest byte first on every machine: 258, which is 0x0102, is stored as 02 01 00 00.
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    // Minimized is tested first, so it wins when a window is both minimized and maximized.
    bytes[16] = static_cast<char>(isMinimized() ? 1 : isMaximized() ? 2 : 0);
    bytes[17] = 1;
    return bytes;
}

void TfrmObjectView::FormClose()
{
    // Names another settings file to use in place of the per-user one; an empty value counts as
    // not set.
    const char* other = std::getenv("VORIZ_SETTINGS");
    std::unique_ptr<QSettings> ini =
        other && *other ? std::make_unique<QSettings>(QString::fromLocal8Bit(other), QSettings::IniFormat)
                        : std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                      QStringLiteral("voriz_azivaz"),
                                                      QStringLiteral("voriz_azivaz"));
    ini->setValue(QStringLiteral("frmObjectView/ObjState"), PlacementBytes());
    // Writes the file at once and does not leave it to the destructor.
    ini->sync();
}

void TfrmObjectView::closeEvent(QCloseEvent* e)
{
    // The placement is saved first, while the window still has its geometry on screen.
    FormClose();
    // A connection the window was given by its opener is not kept beyond the window's
    // use: an embedded attachment would hold the database file, which the backup, restore
    // and the server must be able to use. The opener supplies a fresh one each time.
    try {
        IBTable->Close();
    } catch (const std::exception&) {
    }
    // A connection the window does not own is left open, and Database goes on pointing to it.
    if (ownedDb_) {
        // The transaction is committed and destroyed before its connection closes. Errors are
        // dropped here and below, so a broken connection cannot keep the window from closing.
        if (Transaction) {
            try {
                if (Transaction->active())
                    Transaction->commit();
            } catch (const std::exception&) {
            }
            Transaction.reset();
        }
        try {
            ownedDb_->close();
        } catch (const std::exception&) {
        }
        ownedDb_.reset();
        // Without this the pages would use a destroyed connection if the window is shown again; a
        // null pointer makes pgcPropertiesChange return at once.
        Database = nullptr;
    }
    QWidget::closeEvent(e);
}

} // namespace voriz

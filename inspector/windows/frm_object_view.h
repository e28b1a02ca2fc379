#pragma once
// TfrmObjectView: the object inspector. Shows the objects of one kind, one at a time: a
// drop-down list of the objects at the top and five pages below - Properties (laid out per
// kind), Metadata, Permissions, Data and Dependencies. Reads through the metadata queries
// (TdmMain) and a few queries of its own, keeps the rows per object and re-reads only when
// a store is empty or the object is marked stale.
//
// Setup (by an opener, see inspector/object_opener.h): the connection, the kind code and
// the show-system flag, the object list with its selection, the visible inner page of the
// Properties page, per-object stores and stale flags (ResetStores), optionally a
// transaction that the window ends when destroyed.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "inspector/windows/data_cell_delegate.h"
#include "inspector/windows/data_grid.h"
#include "inspector/dm_main.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTextEdit;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace voriz::db {
class Database;
class Transaction;
}

namespace voriz {

class TDataGrid;
class TIBTable;

class TfrmObjectView : public QWidget {
    Q_OBJECT
public:
    struct TableRecord {
        RowList columns, indexes, triggers, checkConstraints, uniqueConstraints, refConstraints;
    };
    struct ProcedureRecord {
        RowList params, source;
    };
    struct FunctionRecord {
        RowList args;
        std::string returnText, entryPoint, moduleName;
    };

    explicit TfrmObjectView(QWidget* parent = nullptr);
    ~TfrmObjectView() override;

    // ---- setup ----------------------------------------------------------------------------
    db::Database* Database = nullptr;          // the connection inspected (not owned)
    int ObjectType = 0;                        // kind code (10 ... 26)
    bool ShowSystem = false;
    // Keeps a connection (and its transaction) alive as long as the window needs it.
    // readOnlyCopy: the copy opened in place of a read-only database file; it is shown with
    // edits disabled and removed when the connection goes.
    void AdoptDatabase(std::unique_ptr<db::Database> db, const std::string& readOnlyCopy = std::string());
    bool ReadOnlyDatabase() const { return !readOnlyCopy_.empty(); }
    // Optional transaction committed (when active) and released at destruction.
    std::unique_ptr<db::Transaction> Transaction;
    // Fills cbObjectList: display texts decoded from the raw names, raw names kept.
    void SetObjects(const std::vector<std::string>& rawNames, int selected);
    // One empty store slot and clear stale flags per object; empties the kind-wide lists.
    void ResetStores();
    std::vector<std::unique_ptr<TableRecord>> TableStores;
    std::vector<std::unique_ptr<ProcedureRecord>> ProcedureStores;
    std::vector<std::unique_ptr<FunctionRecord>> FunctionStores;
    std::vector<bool> PropertiesStale;
    std::vector<bool> MetadataStale;
    // Kind-wide lists (all objects of the kind; row by object index).
    RowList DomainRows, ViewRows, GeneratorRows, FilterRows, ExceptionRows, RoleRows;

    // Current object.
    std::string CurrentName;       // raw name
    int CurrentIndex = -1;

    // ---- event handlers -------------------------------------------------------------------
    void cbObjectListChange();
    void pgcPropertiesChange();
    void FormShow();
    void FormClose();
    void ShowColumnsExecute();
    void ShowTriggersExecute();
    void ShowCheckConstraintsExecute();
    void ShowIndexesExecute();
    void ShowUniqueConstraintsExecute();
    void ShowReferentialConstraintsExecute();
    void ShowObjectSource(QTreeWidgetItem* item);
    void ShowProcSource();

    // ---- page operations ------------------------------------------------------------------
    void ShowDomainPage();
    void ShowTablePage();
    void ShowViewSource();
    void ShowProcedurePage();
    void ShowFunctionPage();
    void ShowGeneratorPage();
    void ShowExceptionPage();
    void ShowFilterPage();
    void RefreshRoleRows();
    void ShowMetadataPage();
    static void FillListFromRows(QTreeWidget* list, const RowList& rows);

    // Dependencies, permissions and data.
    void FillDependencyTrees(const std::string& name, int kind);
    void FillPermissionList(const std::string& name);
    void ShowDataPage();
    void rbDependentClick();
    void rbDependedOnClick();
    void dbgDataCellClick(const QModelIndex& index);
    void dbgDataEditButtonClick();
    // The grid's current cell left the row that waits for Post: asks whether to post,
    // discard or go back (a new row nothing was typed into is dropped without asking).
    void dbgDataRowLeft(const QModelIndex& from, const QModelIndex& to);
    // Before anything leaves the Data page's rows (Refresh, another object, the page
    // hidden, the window closed): the open editor's text goes into its row, and a row with
    // changes asks whether to post, discard or stay. False when the operator stays (or
    // the post failed).
    bool ConfirmLeaveRow();

    // Whether the table page shows the source layout (list on top, source box below).
    bool SourceLayout() const { return sourceLayout_; }
    // Placement bytes of "ObjState" for the window as it is now (20 bytes).
    QByteArray PlacementBytes() const;
    // Puts the window where "ObjState" says it was; false when nothing usable is stored.
    bool RestorePlacement();

    // ---- controls -------------------------------------------------------------------------
    QStatusBar* StatusBar;
    QToolBar* ToolBar1;
    QComboBox* cbObjectList;
    QTabWidget* pgcProperties;
    QWidget* tabProperties;
    QWidget* tabMetadata;
    QWidget* tabPermissions;
    QWidget* tabData;
    QWidget* tabDependencies;
    QTabWidget* objControl;
    QWidget* tabDomains;
    QWidget* tabTables;
    QWidget* tabProcedures;
    QWidget* tabFunctions;
    QWidget* tabExceptions;
    QWidget* tabGenerators;
    QWidget* tabFilters;
    QTreeWidget* lvDomains;
    QTextEdit* reConstraint;
    QToolBar* ToolBar2;
    QActionGroup* TableActions;
    QAction* ShowColumns;
    QAction* ShowTriggers;
    QAction* ShowCheckConstraints;
    QAction* ShowIndexes;
    QAction* ShowUniqueConstraints;
    QAction* ShowReferentialConstraints;
    QToolButton* tbCols;
    QToolButton* tbTriggers;
    QToolButton* tbChkConst;
    QToolButton* tbIndexes;
    QToolButton* tbUnique;
    QToolButton* tbRef;
    QSplitter* SplitterWnd;
    QTreeWidget* lvTableObjects;
    QTextEdit* reTriggerSource;
    QSplitter* Splitter2;
    QTreeWidget* lvParams;
    QTextEdit* reProcSource;
    QLineEdit* edModName;
    QLineEdit* edEntrypoint;
    QLineEdit* edReturnVal;
    QTreeWidget* lvFuncView;
    QLineEdit* edExceptionNumber;
    QLineEdit* edMessage;
    QLineEdit* edGenID;
    QLineEdit* edNextValue;
    QLineEdit* edFilterModule;
    QLineEdit* edFilterEntry;
    QLineEdit* edFilterInput;
    QLineEdit* edFilterOutput;
    QTextEdit* reMetadata;
    // Dependencies
    QRadioButton* rbDependent;
    QRadioButton* rbDependedOn;
    QWidget* pnlDependents;
    QTreeWidget* tvDependents;
    QWidget* pnlDependencies;
    QTreeWidget* tvDependencies;
    // Permissions
    QTreeWidget* lvPermissions;
    QLabel* Image1;
    // Data
    TIBTable* IBTable;
    TDataGrid* dbgData;
    TDataCellDelegate* dbgDataDelegate;
    QToolBar* DBNavigator1;
    QLabel* lblReadOnly;   // the note shown over the grid of a read-only database

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildPropertiesPage();
    void BuildDependenciesPage();
    void BuildPermissionsPage();
    void BuildDataPage();
    void PlainLayout();
    void SourceLayoutOn();
    bool NeedsFill(const RowList& rows) const;   // refresh rule (clears the flag)
    std::string RowAt(const RowList& rows) const;
    TableRecord& CurrentTable();
    void TableAction(QAction* own, RowList TableRecord::*list,
                     void (TdmMain::*read)(db::Database&, const std::string&, RowList&),
                     bool sourceLayout);
    void NavigatorAction(const char* what);
    // Post (0), discard (1) or stay (2), asked through the prompter.
    int AskPostRow();
    void Message(const std::string& text);

    std::unique_ptr<db::Database> ownedDb_;
    std::string readOnlyCopy_;
    void ReleaseDatabase();
    QMetaObject::Connection sourceHandler_;
    bool sourceLayout_ = false;
    QWidget* shownPage_ = nullptr;   // the page last shown by the page dispatch
};

// Process-wide reference to the inspector (created at start-up, never opened by a step).
extern TfrmObjectView* frmObjectView;

} // namespace voriz

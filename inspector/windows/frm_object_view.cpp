// TfrmObjectView: the inspector window itself - its frame, setup, choosing an object, the
// page dispatch and closing. The pages are built and filled in frm_object_view_*.cpp.
#include "inspector/windows/frm_object_view.h"
#include "inspector/windows/object_opener.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "common/prompter.h"
#include "db/db.h"
#include "inspector/windows/data_grid.h"
#include "inspector/windows/ib_table.h"
#include "inspector/windows/object_view_parts.h"
#include "platform/codepage.h"

namespace voriz {

using namespace objview;

// The destructor sets this back to null when the window it points to goes, so code using it has to
// test it first.
TfrmObjectView* frmObjectView = nullptr;

// ---------------------------------------------------------------------------------------
// Window

TfrmObjectView::TfrmObjectView(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmObjectView"));
    setWindowTitle(tr("frmObjectView"));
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
    connect(cbObjectList, &QComboBox::currentIndexChanged, this, [this] { cbObjectListChange(); });

    pgcProperties = new QTabWidget(this);
    pgcProperties->setObjectName(QStringLiteral("pgcProperties"));
    tabProperties = new QWidget;
    tabMetadata = new QWidget;
    tabPermissions = new QWidget;
    tabData = new QWidget;
    tabDependencies = new QWidget;
    pgcProperties->addTab(tabProperties, tr("Properties"));
    pgcProperties->addTab(tabMetadata, tr("Metadata"));
    pgcProperties->addTab(tabPermissions, tr("Permissions"));
    pgcProperties->addTab(tabData, tr("Data"));
    pgcProperties->addTab(tabDependencies, tr("Dependencies"));
    lay->addWidget(pgcProperties, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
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

    pgcProperties->setCurrentWidget(tabData);   // the designed active page
    // Connected after setCurrentWidget, so choosing the start page does not run the page dispatch;
    // shownPage_ stays null until the first dispatch.
    connect(pgcProperties, &QTabWidget::currentChanged, this, [this] { pgcPropertiesChange(); });
}


// Takes things down by dependence: the grid's table, the transaction, then the connection. Left to
// the members the order would be wrong: they are destroyed in reverse order of declaration, and
// ownedDb_ is declared after Transaction.
TfrmObjectView::~TfrmObjectView()
{
    if (frmObjectView == this)
        frmObjectView = nullptr;
    // An exception leaving a destructor would end the program, so a failing Close or commit is
    // swallowed and the teardown goes on.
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
    ReleaseDatabase();
}

// The connection goes, and with it the copy of a read-only database.
void TfrmObjectView::ReleaseDatabase()
{
    // A failing close does not stop the rest: the object is destroyed and Database cleared
    // regardless. The connection goes before RemoveInspectedCopy, so that it does not still hold
    // the copy open.
    if (ownedDb_) {
        try {
            ownedDb_->close();
        } catch (const std::exception&) {
        }
        ownedDb_.reset();
    }
    Database = nullptr;
    RemoveInspectedCopy(readOnlyCopy_);
    readOnlyCopy_.clear();
}

// A failing commit is passed on to the caller here, and as that happens before ReleaseDatabase,
// the old connection is then still in place.
void TfrmObjectView::AdoptDatabase(std::unique_ptr<db::Database> db, const std::string& readOnlyCopy)
{
    IBTable->Close();
    // Ends only a transaction on the connection about to go; one on another connection is left
    // alone.
    if (Transaction && Transaction->database() == ownedDb_.get()) {
        if (Transaction->active())
            Transaction->commit();
        Transaction.reset();
    }
    ReleaseDatabase();
    ownedDb_ = std::move(db);
    Database = ownedDb_.get();
    // Must follow ReleaseDatabase, which clears this name, and precede the label, since
    // ReadOnlyDatabase() reads it.
    readOnlyCopy_ = readOnlyCopy;
    lblReadOnly->setVisible(ReadOnlyDatabase());
}

void TfrmObjectView::SetObjects(const std::vector<std::string>& rawNames, int selected)
{
    // Blocked so that filling the list does not run cbObjectListChange; CurrentIndex, CurrentName
    // and the page stay as they were.
    QSignalBlocker block(cbObjectList);
    cbObjectList->clear();
    // The raw bytes travel as item data because the decoded text need not turn back into the same
    // bytes; cbObjectListChange reads CurrentName from there.
    for (const auto& n : rawNames)
        cbObjectList->addItem(FromDb(n), QByteArray::fromStdString(n));
    cbObjectList->setCurrentIndex(selected);
}

// Run it after SetObjects, as the sizes come from cbObjectList: 3 objects give 3 null slots per
// store and 3 false flags per list. Clearing first matters, since resize alone would keep the
// former objects' records at the same indexes.
void TfrmObjectView::ResetStores()
{
    const size_t n = static_cast<size_t>(cbObjectList->count());
    TableStores.clear();
    ProcedureStores.clear();
    FunctionStores.clear();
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
    // -1 keeps the page dispatch from filling a page until an object is chosen or FormShow runs.
    CurrentIndex = -1;
    CurrentName.clear();
}

// ---- choosing an object and pages -------------------------------------------------------

void TfrmObjectView::cbObjectListChange()
{
    // The combo box has already moved on, while CurrentIndex still names the object whose row may
    // be pending. If the operator stays, the list is put back with signals blocked, or this
    // handler would run again.
    if (CurrentIndex >= 0 && cbObjectList->currentIndex() != CurrentIndex &&
        pgcProperties->currentWidget() == tabData && !ConfirmLeaveRow()) {
        QSignalBlocker block(cbObjectList);
        cbObjectList->setCurrentIndex(CurrentIndex);
        return;
    }
    setWindowTitle(tr("Properties for: %1").arg(cbObjectList->currentText()));
    CurrentIndex = cbObjectList->currentIndex();
    CurrentName = cbObjectList->currentData().toByteArray().toStdString();
    reMetadata->clear();
    // Called directly because the tab has not changed, so the tab widget sends no signal of its
    // own.
    pgcPropertiesChange();
}

void TfrmObjectView::FormShow()
{
    // Catches up with the selection SetObjects made silently; an empty list gives -1. CurrentName
    // is not touched.
    CurrentIndex = cbObjectList->currentIndex();
}

void TfrmObjectView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A spontaneous event comes from the window system, such as a minimized window being restored;
    // the window must not be moved then.
    if (!e->spontaneous()) {
        if (RestorePlacement()) {
            // where the operator left it last time
        } else if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            move(s->availableGeometry().center() - QPoint(r.width() / 2, r.height() / 2));
        }
        FormShow();
    }
}

void TfrmObjectView::pgcPropertiesChange()
{
    // The tab widget already shows the new page here, so shownPage_ is what tells which page is
    // being left. If the operator stays, the Data tab is put back with signals blocked, and
    // ShowDataPage does not reopen the table under the pending row.
    if (shownPage_ == tabData && pgcProperties->currentWidget() != tabData && !ConfirmLeaveRow()) {
        QSignalBlocker block(pgcProperties);
        pgcProperties->setCurrentWidget(tabData);
        return;
    }
    shownPage_ = pgcProperties->currentWidget();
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
        switch (ObjectType) {
        case kKindDomain: ShowDomainPage(); break;
        case kKindTable: ShowTablePage(); break;
        case kKindView:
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


void TfrmObjectView::Message(const std::string& text)
{
    Prompter().Message(this, windowTitle().toStdString(), text, MsgIcon::None);
}

// ---- closing ----------------------------------------------------------------------------

QByteArray TfrmObjectView::PlacementBytes() const
{
    // Bytes 0 to 15 hold top, left, height and width, each 4 bytes with the lowest first: a left
    // of 300 is stored at offset 4 as 44, 1, 0, 0. RestorePlacement reads the same offsets, so
    // both must change together.
    QByteArray bytes(20, '\0');
    const QRect r = frameGeometry();
    const int32_t values[4] = {r.top(), r.left(), r.height(), r.width()};
    for (int i = 0; i < 4; ++i) {
        // Unsigned, so that negative coordinates split cleanly into bytes: -8 becomes F8 FF FF FF.
        const uint32_t v = static_cast<uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    // Minimized is tested first, so a window that is both minimized and maximized is stored as 1.
    bytes[16] = static_cast<char>(isMinimized() ? 1 : isMaximized() ? 2 : 0);
    bytes[17] = 1;
    return bytes;
}

namespace {

// The program's settings file (VORIZ_SETTINGS names another one).
std::unique_ptr<QSettings> OpenSettings()
{
    const char* other = std::getenv("VORIZ_SETTINGS");
    return other && *other ? std::make_unique<QSettings>(QString::fromLocal8Bit(other), QSettings::IniFormat)
                           : std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                         QStringLiteral("voriz_azivaz"),
                                                         QStringLiteral("voriz_azivaz"));
}

int32_t Int32At(const QByteArray& b, int off)
{
    // Builds the number from the highest byte down: 44, 1, 0, 0 gives 300. The uint8_t cast stops
    // bytes above 127 from being sign-extended. The caller guarantees that off + 3 is within the
    // array.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[off + i]);
    return static_cast<int32_t>(v);
}

} // namespace

bool TfrmObjectView::RestorePlacement()
{
    const QByteArray b = OpenSettings()->value(QStringLiteral("frmObjectView/ObjState")).toByteArray();
    // A setting that was never saved arrives as an empty array and fails here; showEvent then
    // centres the window.
    if (b.size() != 20 || b[17] != 1)
        return false;
    const int top = Int32At(b, 0), left = Int32At(b, 4), height = Int32At(b, 8), width = Int32At(b, 12);
    if (width <= 0 || height <= 0)
        return false;
    // A place on no screen of this desktop (another monitor set-up) is not used.
    const QRect stored(left, top, width, height);
    bool onScreen = false;
    for (QScreen* s : QGuiApplication::screens())
        onScreen = onScreen || s->availableGeometry().intersects(stored);
    if (!onScreen)
        return false;
    // The stored size is the outer frame's; the window is sized by its inside.
    const QRect frame = frameGeometry(), inner = geometry();
    // Takes the border off the stored size: with a frame 16 wider than the inside, a stored width
    // of 655 gives 639. Neither side goes below 100.
    resize(std::max(width - (frame.width() - inner.width()), 100),
           std::max(height - (frame.height() - inner.height()), 100));
    move(left, top);
    if (b[16] == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

void TfrmObjectView::FormClose()
{
    std::unique_ptr<QSettings> ini = OpenSettings();
    ini->setValue(QStringLiteral("frmObjectView/ObjState"), PlacementBytes());
    ini->sync();
}

void TfrmObjectView::closeEvent(QCloseEvent* e)
{
    // Asked before anything is saved or closed, so a refused close leaves the placement, the table
    // and the connection alone.
    if (!ConfirmLeaveRow()) {
        e->ignore();
        return;
    }
    FormClose();
    // A connection the window was given by its opener is not kept beyond the window's
    // use: an embedded attachment would hold the database file, which the backup, restore
    // and the server must be able to use. The opener supplies a fresh one each time.
    try {
        IBTable->Close();
    } catch (const std::exception&) {
    }
    // Only an owned connection is given up here, its transaction first; a failing commit does not
    // stop that. Otherwise Transaction waits for the destructor.
    if (ownedDb_) {
        if (Transaction) {
            try {
                if (Transaction->active())
                    Transaction->commit();
            } catch (const std::exception&) {
            }
            Transaction.reset();
        }
        ReleaseDatabase();
    }
    QWidget::closeEvent(e);
}


} // namespace voriz

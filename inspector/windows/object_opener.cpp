/*
 * Opens the inspector window on one database and one kind of object. OpenObjectInspector asks for
 * both in the dialog, gets a connection from OpenInspectedDatabase, reads the names with
 * ListObjectNames and hands everything to SetupObjectView. A read-only local file is reached
 * through a writable temporary copy, whose path travels beside the connection. Until the view has
 * taken both, an exit on failure or on an empty list closes the connection first and then deletes
 * the copy.
 */
#include "inspector/windows/object_opener.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/db_failure.h"
#include "common/prompter.h"
#include "db/db.h"
#include "inspector/windows/frm_object_view.h"
#include "platform/codepage.h"
#include "platform/fileops.h"
#include "platform/settings.h"

namespace voriz {

namespace {
const char* const kCaption = "データベース参照";
}

const std::vector<ObjectKindChoice>& ObjectKindChoices()
{
    // The dialog fills its combo box in this order and preselects by position, so moving an entry
    // also changes the default kind.
    static const std::vector<ObjectKindChoice> kinds = {
        {kKindDomain, "ドメイン"},
        {kKindTable, "テーブル"},
        {kKindView, "ビュー"},
        {kKindProcedure, "ストアドプロシージャ"},
        {kKindFunction, "外部関数"},
        {kKindGenerator, "ジェネレータ"},
        {kKindException, "例外"},
        {kKindFilter, "BLOBフィルタ"},
        {kKindRole, "ロール"},
    };
    return kinds;
}

std::vector<std::string> ListObjectNames(db::Database& db, int kind, bool showSystem)
{
    // This is appended to a where clause that must already hold a condition, which is why the role
    // query has "where 1 = 1". A null system flag counts as a user object.
    const char* userOnly = showSystem ? "" : " and (RDB$SYSTEM_FLAG = 0 or RDB$SYSTEM_FLAG is null)";
    std::string sql;
    switch (kind) {
    case kKindDomain:
        // AND binds tighter than OR, so a null flag admits a domain whatever its name. Showing
        // system objects adds those with flag 1; a name like RDB$5 with flag 0 is left out either
        // way.
        sql = showSystem
                  ? "SELECT RDB$FIELD_NAME FROM RDB$FIELDS WHERE (RDB$FIELD_NAME NOT STARTING WITH "
                    "'RDB$' AND RDB$SYSTEM_FLAG <> 1 OR RDB$SYSTEM_FLAG is NULL) or rdb$system_flag = 1 "
                    "ORDER BY RDB$FIELD_NAME"
                  : "SELECT RDB$FIELD_NAME FROM RDB$FIELDS WHERE RDB$FIELD_NAME NOT STARTING WITH "
                    "'RDB$' AND RDB$SYSTEM_FLAG <> 1 OR RDB$SYSTEM_FLAG is NULL ORDER BY RDB$FIELD_NAME";
        break;
    case kKindTable:
        sql = std::string("select RDB$RELATION_NAME from RDB$RELATIONS where RDB$VIEW_BLR is null") +
              userOnly + " order by RDB$RELATION_NAME";
        break;
    case kKindView:
        // A view is found by its entry in rdb$view_relations. showSystem has no effect here, nor
        // for exceptions and filters.
        sql = "select rdb$relation_name from rdb$relations where rdb$relation_name in "
              "(select rdb$view_name from rdb$view_relations) ORDER BY RDB$RELATION_ID";
        break;
    case kKindProcedure:
        sql = std::string("select RDB$PROCEDURE_NAME from RDB$PROCEDURES where RDB$PACKAGE_NAME is null") +
              userOnly + " order by RDB$PROCEDURE_NAME";
        break;
    case kKindFunction:
        sql = std::string("select RDB$FUNCTION_NAME from RDB$FUNCTIONS where RDB$PACKAGE_NAME is null"
                          " and RDB$MODULE_NAME is not null") +
              userOnly + " order by RDB$FUNCTION_NAME";
        break;
    case kKindGenerator:
        sql = showSystem ? "select RDB$GENERATOR_NAME from rdb$Generators order by rdb$generator_id"
                         : "select RDB$GENERATOR_NAME from rdb$Generators Where RDB$SYSTEM_FLAG <> 1 OR "
                           "RDB$SYSTEM_FLAG is NULL order by rdb$generator_id";
        break;
    case kKindException:
        sql = "select RDB$EXCEPTION_NAME from rdb$exceptions order by rdb$exception_number";
        break;
    case kKindFilter:
        sql = "select RDB$FUNCTION_NAME from rdb$filters order by rdb$function_name";
        break;
    case kKindRole:
        sql = std::string("select RDB$ROLE_NAME from RDB$ROLES where 1 = 1") + userOnly +
              " order by RDB$ROLE_NAME";
        break;
    default:
        // An unknown kind returns before a transaction is started; OpenObjectInspector then
        // reports that there are no objects.
        return {};
    }
    // The listing only reads, and sees committed rows; with nowait a lock conflict fails at once
    // instead of holding up the window.
    db::Transaction tr(db, {"read", "read_committed", "rec_version", "nowait"});
    tr.start();
    db::Query q(db, tr, sql);
    q.setParamCheck(false);
    std::vector<std::string> names;
    // System name columns are padded with blanks, so the names are trimmed before they are shown
    // or compared.
    for (q.open(); !q.eof(); q.next())
        names.push_back(q.field(0).asTrimmedText());
    q.close();
    tr.commit();
    return names;
}

namespace {

std::unique_ptr<db::Database> OpenWithOwnDialect(const std::string& name)
{
    auto db = std::make_unique<db::Database>(name);
    db->setDialect(3);
    db->open();
    // The database's own dialect can be asked only once attached. Only an answer of 1 changes the
    // setting; if the question itself fails, dialect 3 stays. Errors of open() lie outside this
    // try and reach the caller.
    try {
        const int own = static_cast<int>(db->infoItem(isc_info_db_sql_dialect));
        if (own == 1)
            db->setDialect(1);
    } catch (const db::Error&) {
    }
    return db;
}

// The file of a database name: the name itself, or what follows "host:" of a local server.
std::string LocalFileOf(const std::string& name)
{
    // "localhost:/data/a.fdb" gives "/data/a.fdb", while "server:/data/a.fdb" gives an empty
    // string, which rules out a copy because the file is on another machine.
    if (!db::ThroughServer(name))
        return name;
    const auto colon = name.find(':');
    const std::string host = name.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost")
        return std::string();
    return name.substr(colon + 1);
}

} // namespace

std::unique_ptr<db::Database> OpenInspectedDatabase(const std::string& name, std::string* readOnlyCopy)
{
    const std::string file = LocalFileOf(name);
    try {
        return OpenWithOwnDialect(name);
    } catch (const db::Error&) {
        // The copy is tried only when the caller can receive its path and the file is local and
        // read-only; otherwise the first error goes on unchanged.
        if (!readOnlyCopy || file.empty() || !IsReadOnlyFile(file))
            throw;
    }
    // The copy is the inspector's own: writable, so that the engine attaches it.
    std::string folder = (std::filesystem::temp_directory_path() / "voriz-inspect-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so folder holds the real name afterwards.
    // The new folder contains nothing but the copy and can later be deleted whole.
    if (!::mkdtemp(folder.data()))
        throw db::Error("[ " + name + " ]の一時コピーを作成できません。 - " + SystemErrorText(errno));
    const std::string copy = folder + "/" + NameOf(file);
    if (!CopyFileOverwrite(file, copy) || !MakeWritable(copy)) {
        // errno is saved first because the clean-up makes system calls that may overwrite it.
        const int err = errno;
        RemoveInspectedCopy(copy);
        throw db::Error("[ " + name + " ]の一時コピーを作成できません。 - " + SystemErrorText(err));
    }
    try {
        // The caller's string is set only after the copy has opened. On failure it stays as it
        // was, and the copy is removed here.
        auto db = OpenWithOwnDialect(copy);
        *readOnlyCopy = copy;
        return db;
    } catch (...) {
        RemoveInspectedCopy(copy);
        throw;
    }
}

void RemoveInspectedCopy(const std::string& copy)
{
    if (copy.empty())
        return;
    std::error_code ec;
    // This deletes the whole folder around the copy, so the path must be one that
    // OpenInspectedDatabase made; with any other path the neighbouring files would go too. Errors
    // land in ec and are ignored.
    std::filesystem::remove_all(std::filesystem::path(copy).parent_path(), ec);
}

void SetupObjectView(TfrmObjectView& view, std::unique_ptr<db::Database> db, int kind,
                     bool showSystem, const std::vector<std::string>& names, int selected,
                     const std::string& readOnlyCopy)
{
    view.AdoptDatabase(std::move(db), readOnlyCopy);
    view.ObjectType = kind;
    view.ShowSystem = showSystem;
    view.SetObjects(names, names.empty() ? -1 : selected);
    view.ResetStores();
    // Tables and views share one page. Roles have none, so inner stays null and the whole inner
    // tab control is hidden.
    QWidget* inner = nullptr;
    switch (kind) {
    case kKindDomain: inner = view.tabDomains; break;
    case kKindTable:
    case kKindView: inner = view.tabTables; break;
    case kKindProcedure: inner = view.tabProcedures; break;
    case kKindFunction: inner = view.tabFunctions; break;
    case kKindGenerator: inner = view.tabGenerators; break;
    case kKindException: inner = view.tabExceptions; break;
    case kKindFilter: inner = view.tabFilters; break;
    default: break;
    }
    for (int i = 0; i < view.objControl->count(); ++i)
        view.objControl->setTabVisible(i, view.objControl->widget(i) == inner);
    view.objControl->setVisible(inner != nullptr);
    if (inner)
        view.objControl->setCurrentWidget(inner);
    // The Data page only makes sense for tables and views.
    const bool relation = kind == kKindTable || kind == kKindView;
    view.pgcProperties->setTabVisible(view.pgcProperties->indexOf(view.tabData), relation);
    {
        // With signals blocked, the switch to the Properties page does not run handlers of the
        // page change; the object is loaded once, by cbObjectListChange below.
        QSignalBlocker block(view.pgcProperties);
        view.pgcProperties->setCurrentWidget(view.tabProperties);
    }
    view.setWindowTitle(QStringLiteral("frmObjectView"));
    view.show();
    view.raise();
    if (!names.empty())
        view.cbObjectListChange();
}

TfrmOpenInspector::TfrmOpenInspector(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOpenInspector"));
    setWindowTitle(QString::fromUtf8(kCaption));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edDatabase = new TdxButtonEdit(this);
    edDatabase->setObjectName(QStringLiteral("edDatabase"));
    edDatabase->setMinimumWidth(360);
    edDatabase->setMinimumHeight(edDatabase->edit()->sizeHint().height());
    connect(edDatabase, &TdxButtonEdit::buttonClicked, this, &TfrmOpenInspector::PickDatabase);
    cbKind = new QComboBox(this);
    cbKind->setObjectName(QStringLiteral("cbKind"));
    // Each entry carries its kind code as item data, which SelectedKind reads back, so the code
    // does not depend on the position.
    for (const auto& k : ObjectKindChoices())
        cbKind->addItem(QString::fromUtf8(k.caption), k.code);
    cbKind->setCurrentIndex(1);   // tables
    cbShowSystem = new QCheckBox(QStringLiteral("システムオブジェクトを含める"), this);
    cbShowSystem->setObjectName(QStringLiteral("cbShowSystem"));
    form->addRow(QStringLiteral("データベース"), edDatabase);
    form->addRow(QStringLiteral("オブジェクトの種類"), cbKind);
    form->addRow(QString(), cbShowSystem);
    lay->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
}

void TfrmOpenInspector::PickDatabase()
{
    const std::string dir = PickerStartFolder(edDatabase->textUtf8(), AppSettings().suiteRoot);
    // A cancelled picker returns no file, and the field keeps its text.
    if (auto file = Prompter().OpenFile(this, "", dir, kDatabaseFileFilter))
        edDatabase->setTextUtf8(*file);
}

int TfrmOpenInspector::SelectedKind() const
{
    return cbKind->currentData().toInt();
}

bool OpenObjectInspector(QWidget* parent, const std::string& defaultDatabase)
{
    TfrmOpenInspector dlg(parent);
    dlg.edDatabase->setText(QString::fromStdString(defaultDatabase));
    if (Prompter().ShowModal(&dlg) != QDialog::Accepted)
        return false;
    const std::string name = dlg.edDatabase->text().trimmed().toStdString();
    const int kind = dlg.SelectedKind();
    const bool showSystem = dlg.cbShowSystem->isChecked();
    std::unique_ptr<db::Database> db;
    std::string copy;
    std::vector<std::string> names;
    // Tells the handler below which step failed, so that the message speaks of opening or of
    // reading.
    DbFailure doing = DbFailure::Open;
    try {
        // The path is handed to the client library as it is (a local path opens the file
        // embedded, "host:path" goes through the server); it never becomes SQL text.
        db = OpenInspectedDatabase(name, &copy);
        doing = DbFailure::Read;
        names = ListObjectNames(*db, kind, showSystem);
    } catch (const db::Error& e) {
        // The connection is closed before the file under it is deleted. If no copy was made the
        // path is empty and RemoveInspectedCopy does nothing.
        db.reset();
        RemoveInspectedCopy(copy);
        Prompter().Message(parent, kCaption, DbFailureText(e, doing), MsgIcon::Error);
        return false;
    } catch (const std::exception& e) {
        db.reset();
        RemoveInspectedCopy(copy);
        Prompter().Message(parent, kCaption, ToUtf8Lossy(e.what()), MsgIcon::Error);
        return false;
    }
    if (names.empty()) {
        db.reset();
        RemoveInspectedCopy(copy);
        Prompter().Message(parent, kCaption, "該当するオブジェクトがありません。", MsgIcon::Information);
        return false;
    }
    // An existing inspector window is reused and given the new connection and list.
    if (!frmObjectView)
        frmObjectView = new TfrmObjectView;
    SetupObjectView(*frmObjectView, std::move(db), kind, showSystem, names, 0, copy);
    return true;
}

} // namespace voriz

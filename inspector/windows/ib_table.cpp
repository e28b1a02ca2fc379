// TIBTable's life: opening the table (its columns and cursor), reading it again, closing it.
#include "inspector/windows/ib_table.h"

#include "db/db.h"
#include "inspector/dm_main.h"
#include "inspector/windows/ib_table_detail.h"

namespace voriz {

using namespace ibtable;

// Opens a table in a transaction of its own, learns its columns from a prepared select, and reads
// rows through a cursor that stays open. Open and Refresh share Load, which drops the old state
// and builds it anew; both run it inside a model reset with resetting_ set. The database and table
// name must be set before Open, and Close leaves the object ready to be opened again.
TIBTable::TIBTable(QObject* parent) : QAbstractTableModel(parent) {}

TIBTable::~TIBTable()
{
    // The commit in Close can throw, and an exception leaving a destructor would end the program.
    try {
        Close();
    } catch (...) {
    }
}

std::string TIBTable::Ident(const std::string& name) const
{
    // Below dialect 3 double quotes mark strings, not identifiers, so the name goes in bare.
    return dialect_ >= 3 ? QuoteIdentifier(name) : name;
}

void TIBTable::ClearEdit()
{
    editRow_ = -1;
    editCells_.clear();
    original_.clear();
    changed_.clear();
}

void TIBTable::Close()
{
    beginResetModel();
    ClearEdit();
    newRow_ = false;
    newAt_ = -1;
    readRows_ = 0;
    keys_.clear();
    chunks_.clear();
    columns_.clear();
    insertedKeys_.clear();
    active_ = false;
    keyed_ = false;
    endResetModel();
    // Both statements were made on *tr_, so they go before the transaction ends.
    cursor_.reset();
    byKey_.reset();
    cursorDone_ = true;
    if (tr_) {
        if (tr_->active())
            tr_->commit();
        tr_.reset();
    }
}

void TIBTable::Open()
{
    if (active_)
        return;
    if (!db_)
        throw db::Error("The table has no database.");
    // Must precede Load, whose SQL is built with Ident.
    dialect_ = DatabaseDialect(*db_);
    // With nowait a row locked elsewhere fails at once, which PostChanges reports as a changed
    // row.
    tr_ = std::make_unique<db::Transaction>(*db_, std::vector<std::string>{"read_committed", "rec_version", "nowait"});
    tr_->setDefaultAction(db::Transaction::Action::Commit);
    tr_->start();
    beginResetModel();
    resetting_ = true;
    try {
        Load(0);
    } catch (...) {
        resetting_ = false;
        endResetModel();
        cursor_.reset();
        byKey_.reset();
        tr_->rollback();
        tr_.reset();
        throw;
    }
    resetting_ = false;
    active_ = true;
    endResetModel();
}

void TIBTable::Load(int minRows)
{
    ClearEdit();
    newRow_ = false;
    newAt_ = -1;
    readRows_ = 0;
    keys_.clear();
    keyLen_ = 0;
    chunks_.clear();
    loadFailed_ = false;
    columns_.clear();
    // A new cursor meets the posted rows itself, so they must no longer be skipped.
    insertedKeys_.clear();
    cursor_.reset();
    byKey_.reset();
    keysPerRead_ = 0;
    cursorDone_ = true;
    const std::string ident = Ident(tableName_);
    // The columns, as the server describes them.
    int first = 1;
    {
        std::unique_ptr<db::Query> q;
        try {
            // Preparing is enough to learn whether the source has a key; the key is then field 0,
            // so columns start at 1.
            q = std::make_unique<db::Query>(*db_, *tr_, "select t.RDB$DB_KEY, t.* from " + ident + " t");
            q->setParamCheck(false);
            q->prepare();
            keyed_ = true;
            keyLen_ = static_cast<size_t>(q->field(0).length());
        } catch (const db::Error&) {
            q = std::make_unique<db::Query>(*db_, *tr_, "select * from " + ident + " t");
            q->setParamCheck(false);
            q->prepare();
            keyed_ = false;
            first = 0;
        }
        const int n = q->fieldCount();
        for (int i = first; i < n; ++i) {
            db::Field f = q->field(i);
            Column c;
            c.name = f.trimmedName();
            c.displayName = QString::fromStdString(ToUtf8Lossy(c.name));
            c.kind = KindOf(f);
            c.sqlType = f.sqlType();
            columns_.push_back(c);
        }
    }
    // The cursor: blobs by their length only (their contents are read when shown), unless
    // the rows have no key to find them again by.
    blobsInline_ = !keyed_;
    selectList_.clear();
    for (const Column& c : columns_) {
        if (!selectList_.empty())
            selectList_ += ", ";
        const std::string col = "t." + Ident(c.name);
        // In dialect 1, a keyed table with ID and a blob NOTE gives "t.ID, octet_length(t.NOTE)".
        selectList_ += IsBlob(c.kind) && !blobsInline_ ? "octet_length(" + col + ")" : col;
    }
    cursor_ = std::make_unique<db::Query>(
        *db_, *tr_,
        std::string("select ") + (keyed_ ? "t.RDB$DB_KEY, " : "") + selectList_ + " from " + ident + " t");
    cursor_->setParamCheck(false);
    cursor_->prepare();
    cursor_->open();
    cursorDone_ = false;
    // Reads at least one chunk, even for minRows 0; 2500 takes three full chunks of 1000.
    do
        FetchChunk();
    while (!cursorDone_ && readRows_ < minRows);
}

void TIBTable::Refresh(int keepRows)
{
    if (!active_)
        return;
    beginResetModel();
    resetting_ = true;
    try {
        Load(keepRows);
    } catch (...) {
        // The reset must be closed on failure too; the transaction stays open.
        resetting_ = false;
        endResetModel();
        throw;
    }
    resetting_ = false;
    endResetModel();
}

} // namespace voriz

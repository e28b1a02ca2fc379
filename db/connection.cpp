// Connections: attach, detach, create and drop a database, and its list of transactions.
#include "db/db_internal.h"

namespace voriz::db {

namespace {

// Teardown has a fixed order: transactions end first, then statement handles are dropped and the
// database is detached, and after that the back pointers are cleared. The server steps need the
// live attachment in d.h, and the lists must still be intact while they run.
void DestroyDatabase(DatabaseImpl& d) noexcept
{
    // End active transactions; never throws.
    for (TransactionImpl* t : d.trans)
        if (t)
            EndOrAbandon(*t);
    if (d.h) {
        DropStatements(d, true);
        Status st;
        ServerCall call(d, ServerOperation::Disconnect);
        isc_detach_database(&st, &d.h);
        d.h = 0;
    }
    // Statement objects are not owned here and may outlive the database, so db and tr are nulled
    // even when there was no attachment. A stale pointer would otherwise be followed when the
    // statement is next used or destroyed.
    for (StatementImpl* s : d.stmts) {
        s->db = nullptr;
        s->tr = nullptr;
    }
    d.stmts.clear();
    // Unbind every transaction; owned ones go with the database.
    std::vector<TransactionImpl*> list = d.trans;
    for (TransactionImpl* t : list)
        if (t)
            DetachTransaction(*t);
    // Destroying the owned transactions comes last, because the loop above still reaches them
    // through raw pointers.
    d.owned.clear();
}

// Throws when d is attached (open and create need a detached object).
void NeedDetached(const DatabaseImpl& d)
{
    if (d.h)
        throw Error("Database is already connected: " + d.name);
}

void NeedName(const DatabaseImpl& d)
{
    if (d.name.empty())
        throw Error("Database name is empty");
}

// True when the clause text names the keyword outside quotes.
bool HasKeyword(std::string_view text, std::string_view word)
{
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // A quoted run is skipped as a whole, so a user named 'PASSWORD' does not count as the
        // keyword. A doubled quote as in 'it''s' reads as two adjacent runs, and an unclosed quote
        // ends the scan.
        if (c == '\'' || c == '"') {
            size_t e = text.find(c, i + 1);
            i = e == std::string_view::npos ? text.size() : e + 1;
            continue;
        }
        if (static_cast<unsigned char>(c) <= 32 || c == ';' || c == ',') {
            ++i;
            continue;
        }
        // A word must match in full. In "PAGE_SIZE 8192 USER 'x'" the words tested are PAGE_SIZE,
        // 8192 and USER, while DEFAULT_USER would not match USER.
        size_t b = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) > 32 && text[i] != '\'' &&
               text[i] != '"' && text[i] != ';' && text[i] != ',')
            ++i;
        if (IEquals(text.substr(b, i - b), word))
            return true;
    }
    return false;
}

}  // namespace

Database::Database() : d_(std::make_unique<DatabaseImpl>()) { d_->self = this; }

Database::Database(std::string name, std::vector<std::string> params) : Database()
{
    d_->name = std::move(name);
    d_->params = std::move(params);
}

Database::~Database()
{
    if (d_)
        DestroyDatabase(*d_);
}

Database::Database(Database&& o) noexcept : d_(std::move(o.d_)) { Adopt(d_, this); }

Database& Database::operator=(Database&& o) noexcept { return MoveAssign(*this, d_, o.d_); }

const std::string& Database::name() const { return Need(d_).name; }
void Database::setName(std::string name) { Need(d_).name = std::move(name); }
const std::vector<std::string>& Database::params() const { return Need(d_).params; }
void Database::setParams(std::vector<std::string> params) { Need(d_).params = std::move(params); }
void Database::addParam(std::string line) { Need(d_).params.push_back(std::move(line)); }
int Database::dialect() const { return Need(d_).dialect; }
void Database::setDialect(int dialect)
{
    if (dialect != 1 && dialect != 2 && dialect != 3)
        throw Error("Invalid SQL dialect: " + std::to_string(dialect));
    Need(d_).dialect = dialect;
}
bool Database::connected() const { return d_ && d_->h != 0; }
// Hands out the address of the live handle, not a copy, so a client call that writes through it
// also changes what connected(), open() and close() see.
isc_db_handle* Database::handle() { return &Need(d_).h; }

void Database::open()
{
    DatabaseImpl& d = Need(d_);
    NeedDetached(d);
    NeedName(d);
    Credentials cred;
    std::string dpb = BuildDpbWithDefaults(d.params, &cred);
    // The length is passed as a short below, and 32767 is the largest value that survives the
    // cast.
    if (dpb.size() > 32767)
        throw Error("Database parameters too long");
    Status st;
    {
        ServerCall call(d, ServerOperation::Connect);
        isc_attach_database(&st, 0, d.name.c_str(), &d.h, static_cast<short>(dpb.size()), dpb.data());
    }
    if (st.failed()) {
        // The handle is zeroed before check() throws, so the object stays detached and open() can
        // be tried again.
        d.h = 0;
        st.check();
    }
}

void Database::close()
{
    DatabaseImpl& d = Need(d_);
    if (!d.h)
        return;
    // Always ends up detached; the first failure is reported afterwards.
    std::unique_ptr<Error> first;
    for (TransactionImpl* t : d.trans)
        if (t)
            EndOrAbandon(*t, &first);
    DropStatements(d, true);
    Status st;
    {
        ServerCall call(d, ServerOperation::Disconnect);
        isc_detach_database(&st, &d.h);
    }
    // Cleared even when the detach failed, so connected() turns false and a later open() is
    // accepted.
    d.h = 0;
    // An error from ending a transaction takes precedence; the detach status is reported when
    // there was no such error.
    if (first)
        throw *first;
    st.check();
}

// Tells a host prefix from a drive letter by the position of the first colon. "srv:/data/x.fdb"
// has it at 3 and gives true, "C:\x.fdb" has it at 1 and gives false, and so does a name without a
// colon.
bool ThroughServer(std::string_view name)
{
    const std::size_t c = name.find(':');
    return c != std::string_view::npos && c > 1;
}

void Database::createFromStatement(const std::string& statement)
{
    DatabaseImpl& d = Need(d_);
    NeedDetached(d);
    Status st;
    isc_tr_handle tr = 0;
    ServerCall call(d, ServerOperation::Connect);
    isc_dsql_execute_immediate(&st, &d.h, &tr, StatementLength(statement), statement.c_str(),
                               static_cast<unsigned short>(d.dialect), nullptr);
    if (st.failed()) {
        // If the failed call still left an attachment, it is released through a second status, so
        // that st keeps the original error for check().
        if (d.h) {
            Status st2;
            isc_detach_database(&st2, &d.h);
        }
        d.h = 0;
        st.check();
    }
}

void Database::create(const std::string& clauses)
{
    DatabaseImpl& d = Need(d_);
    NeedName(d);
    Credentials cred;
    // The block itself is discarded. The call is made to fill cred and to reject bad parameter
    // lines; other settings, such as the page size, reach the statement through clauses.
    BuildDpbWithDefaults(d.params, &cred);
    std::string sql = "CREATE DATABASE '" + QuoteLiteral(d.name) + "'";
    if (!HasKeyword(clauses, "USER"))
        sql += " USER '" + QuoteLiteral(cred.user) + "'";
    if (!HasKeyword(clauses, "PASSWORD"))
        sql += " PASSWORD '" + QuoteLiteral(cred.password) + "'";
    if (!TrimView(clauses).empty())
        sql += " " + clauses;
    createFromStatement(sql);
}

void Database::drop()
{
    DatabaseImpl& d = Need(d_);
    NeedConnected(d);
    for (TransactionImpl* t : d.trans)
        if (t && t->h) {
            Status st;
            ServerCall call(d, ServerOperation::Rollback);
            isc_rollback_transaction(&st, &t->h);
            t->h = 0;
            // The rollback closed the cursors on the server, so statements using this transaction
            // must drop their current row too.
            for (StatementImpl* s : d.stmts)
                if (s->tr == t)
                    s->forgetRow();
        }
    DropStatements(d, true);
    Status st;
    ServerCall call(d, ServerOperation::Execute);
    isc_drop_database(&st, &d.h);
    // A failed drop throws before d.h is cleared, so the database stays attached, but its
    // transactions and prepared statements are already gone.
    st.check();
    d.h = 0;
}

void Database::executeImmediate(const std::string& sql, Transaction& tr)
{
    DatabaseImpl& d = Need(d_);
    TransactionImpl& t = Need(tr.d_);
    NeedConnected(d);
    NeedActive(t);
    Status st;
    ServerCall call(d, ServerOperation::Execute);
    isc_dsql_execute_immediate(&st, &d.h, &t.h, StatementLength(sql), sql.c_str(),
                               static_cast<unsigned short>(d.dialect), nullptr);
    st.check();
}

int Database::addTransaction(Transaction& tr)
{
    DatabaseImpl& d = Need(d_);
    TransactionImpl& t = Need(tr.d_);
    if (t.db != &d)
        tr.setDatabase(this);
    return indexOfTransaction(tr);
}

void Database::removeTransaction(Transaction& tr)
{
    DatabaseImpl& d = Need(d_);
    TransactionImpl& t = Need(tr.d_);
    if (t.db == &d)
        tr.setDatabase(nullptr);
}

Transaction* Database::transaction(int index) const
{
    DatabaseImpl& d = Need(d_);
    if (index < 0 || index >= static_cast<int>(d.trans.size()))
        throw Error("Transaction index out of range: " + std::to_string(index));
    TransactionImpl* t = d.trans[static_cast<size_t>(index)];
    return t ? t->self : nullptr;
}

// Counts slots, including empty ones left by removed transactions, so transaction(i) can return
// null for an index below this count.
int Database::transactionCount() const { return static_cast<int>(Need(d_).trans.size()); }

int Database::indexOfTransaction(const Transaction& tr) const
{
    DatabaseImpl& d = Need(d_);
    for (size_t i = 0; i < d.trans.size(); ++i)
        if (d.trans[i] && d.trans[i] == tr.d_.get())
            return static_cast<int>(i);
    return -1;
}

Transaction& Database::newTransaction(std::vector<std::string> params, int* index)
{
    DatabaseImpl& d = Need(d_);
    auto t = std::make_unique<Transaction>(*this, std::move(params));
    Transaction& ref = *t;
    // The vector holds pointers, so ref stays valid when the vector grows; the object lives until
    // the database is destroyed.
    d.owned.push_back(std::move(t));
    if (index)
        *index = indexOfTransaction(ref);
    return ref;
}

Transaction& Database::defaultTransaction()
{
    DatabaseImpl& d = Need(d_);
    if (!d.defaultTr)
        d.defaultTr = newTransaction().d_.get();
    return *d.defaultTr->self;
}

void Database::setDefaultTransaction(Transaction* tr)
{
    DatabaseImpl& d = Need(d_);
    if (tr) {
        addTransaction(*tr);
        d.defaultTr = tr->d_.get();
    } else {
        d.defaultTr = nullptr;
    }
}

}  // namespace voriz::db

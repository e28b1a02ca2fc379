// Transactions: parameters, start, commit, rollback, and their place in a database's list.
#include "db/db_internal.h"

namespace voriz::db {

namespace {

// Closes the cursors of the statements using tr (after commit/rollback the server did).
void ForgetCursors(TransactionImpl& tr)
{
    // The statements are reached through t's database, so a transaction without one has nothing to
    // clear.
    if (!tr.db)
        return;
    for (StatementImpl* s : tr.db->stmts)
        if (s->tr == &tr)
            s->forgetRow();
}

// The running transaction of t; throws when it is not running.
TransactionImpl& Running(const std::unique_ptr<TransactionImpl>& d)
{
    TransactionImpl& t = Need(d);
    NeedActive(t);
    return t;
}

// Unbinds the statements of t's database that use t.
void ReleaseStatements(TransactionImpl& t)
{
    // Works only while t.db is still set, because the statements are found through it. It
    // therefore has to run before DetachTransaction, or their tr pointers would outlive t.
    if (t.db)
        for (StatementImpl* s : t.db->stmts)
            if (s->tr == &t)
                s->tr = nullptr;
}

}  // namespace

// Throws when the server refuses to end the transaction. In that case h keeps its value and the
// cursors stay known, so the transaction still counts as active and can be ended again. An
// inactive transaction is left untouched.
void EndTransaction(TransactionImpl& t, Transaction::Action a)
{
    if (!t.h)
        return;
    Status st;
    {
        ServerCall call(*t.db, a == Transaction::Action::Commit ? ServerOperation::Commit : ServerOperation::Rollback);
        if (a == Transaction::Action::Commit)
            isc_commit_transaction(&st, &t.h);
        else
            isc_rollback_transaction(&st, &t.h);
    }
    // Checked after the block, so the ServerCall has ended before an exception can leave.
    st.check();
    t.h = 0;
    ForgetCursors(t);
}

// Ends t without ever throwing, which lets the destructor use it. It tries the default action,
// then a rollback, then gives up the handle, so t is inactive afterwards in every case. False
// means the default action failed, even if the rollback then worked.
bool EndOrAbandon(TransactionImpl& t, std::unique_ptr<Error>* failure) noexcept
{
    if (!t.h)
        return true;
    try {
        EndTransaction(t, t.defaultAction);
        return true;
    } catch (const Error& e) {
        // Keeps an error already stored, so a caller passing the same pointer for several
        // transactions gets the first one.
        if (failure && !*failure)
            *failure = std::make_unique<Error>(e);
    } catch (...) {
    }
    Status st;
    if (t.db) {
        ServerCall call(*t.db, ServerOperation::Rollback);
        isc_rollback_transaction(&st, &t.h);
    } else {
        isc_rollback_transaction(&st, &t.h);
    }
    if (st.failed()) {
        Status st2;
        // Drops the client's handle without ending the transaction on the server.
        fb_disconnect_transaction(&st2, &t.h);
    }
    t.h = 0;
    ForgetCursors(t);
    return false;
}

void DetachTransaction(TransactionImpl& t)
{
    if (!t.db)
        return;
    DatabaseImpl& d = *t.db;
    // The slot is emptied, not erased, so the other entries keep their index; AttachTransaction
    // fills it again later.
    for (auto& slot : d.trans)
        if (slot == &t)
            slot = nullptr;
    if (d.defaultTr == &t)
        d.defaultTr = nullptr;
    t.db = nullptr;
}

void AttachTransaction(TransactionImpl& t, DatabaseImpl& d)
{
    t.db = &d;
    // A transaction already listed is not entered twice.
    for (auto& slot : d.trans)
        if (slot == &t)
            return;
    for (auto& slot : d.trans)
        if (!slot) {
            slot = &t;
            return;
        }
    d.trans.push_back(&t);
}

Transaction::Transaction() : d_(std::make_unique<TransactionImpl>()) { d_->self = this; }

// The delegated constructor has finished by the time setDatabase runs, so the destructor still
// cleans up if that throws.
Transaction::Transaction(Database& db, std::vector<std::string> params) : Transaction()
{
    d_->params = std::move(params);
    setDatabase(&db);
}

Transaction::~Transaction()
{
    if (!d_)
        return;
    // The order matters: ending the transaction and releasing the statements both need t.db, which
    // DetachTransaction clears.
    EndOrAbandon(*d_);
    ReleaseStatements(*d_);
    DetachTransaction(*d_);
}

// Only the owning pointer moves. The TransactionImpl keeps its address, so the pointers to it in
// the database's list and in statements stay valid.
Transaction::Transaction(Transaction&& o) noexcept : d_(std::move(o.d_)) { Adopt(d_, this); }

Transaction& Transaction::operator=(Transaction&& o) noexcept { return MoveAssign(*this, d_, o.d_); }

Database* Transaction::database() const
{
    TransactionImpl& t = Need(d_);
    return t.db ? t.db->self : nullptr;
}

void Transaction::setDatabase(Database* db)
{
    TransactionImpl& t = Need(d_);
    DatabaseImpl* nd = db ? &Need(db->d_) : nullptr;
    if (t.db == nd) {
        if (nd)
            AttachTransaction(t, *nd);
        return;
    }
    // A handle belongs to the connection it was started on, so the database may change only
    // between transactions.
    if (t.h)
        throw Error("Cannot change the database of an active transaction");
    ReleaseStatements(t);
    DetachTransaction(t);
    if (nd)
        AttachTransaction(t, *nd);
}

const std::vector<std::string>& Transaction::params() const { return Need(d_).params; }
void Transaction::setParams(std::vector<std::string> params) { Need(d_).params = std::move(params); }
Transaction::Action Transaction::defaultAction() const { return Need(d_).defaultAction; }
void Transaction::setDefaultAction(Action a) { Need(d_).defaultAction = a; }
bool Transaction::active() const { return d_ && d_->h != 0; }
isc_tr_handle* Transaction::handle() { return &Need(d_).h; }

void Transaction::start()
{
    TransactionImpl& t = Need(d_);
    if (t.h)
        throw Error("Transaction is already active");
    if (!t.db)
        throw Error("Transaction has no database");
    NeedConnected(*t.db);
    // Parameters are read here, so setParams affects the next start and not a running transaction.
    // An empty block makes the server use its defaults.
    std::string tpb = BuildTpb(t.params);
    Status st;
    ServerCall call(*t.db, ServerOperation::Execute);
    isc_start_transaction(&st, &t.h, 1, &t.db->h, static_cast<unsigned short>(tpb.size()),
                          tpb.empty() ? nullptr : tpb.data());
    if (st.failed()) {
        t.h = 0;
        st.check();
    }
}

void Transaction::commit() { EndTransaction(Running(d_), Action::Commit); }
void Transaction::rollback() { EndTransaction(Running(d_), Action::Rollback); }

void Transaction::commitRetaining()
{
    // Retaining keeps the handle and the open cursors, so unlike EndTransaction nothing is cleared
    // here.
    TransactionImpl& t = Running(d_);
    Status st;
    ServerCall call(*t.db, ServerOperation::Commit);
    isc_commit_retaining(&st, &t.h);
    st.check();
}

void Transaction::rollbackRetaining()
{
    TransactionImpl& t = Running(d_);
    Status st;
    ServerCall call(*t.db, ServerOperation::Rollback);
    isc_rollback_retaining(&st, &t.h);
    st.check();
}

}  // namespace voriz::db

#pragma once
// Private state of the database client layer and the pieces its source files share.
// Only the files of db/ include this header; everyone else uses db/db.h.

#include "db/db.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voriz::db {

// ---------------------------------------------------------------------------------------
// Private state of the public classes

struct DatabaseImpl {
    Database* self = nullptr;
    std::string name;
    std::vector<std::string> params;
    int dialect = 3;
    isc_db_handle h = 0;
    std::vector<TransactionImpl*> trans;               // slots, nullptr = empty
    std::vector<std::unique_ptr<Transaction>> owned;   // transactions made by newTransaction
    TransactionImpl* defaultTr = nullptr;
    std::vector<StatementImpl*> stmts;                 // statements bound to this database
};

struct TransactionImpl {
    Transaction* self = nullptr;
    DatabaseImpl* db = nullptr;
    std::vector<std::string> params;
    Transaction::Action defaultAction = Transaction::Action::Rollback;
    isc_tr_handle h = 0;
};

struct InParam {
    // As described by the server.
    short dtype = 0, dscale = 0, dsub = 0, dlen = 0;
    // As bound.
    short type = 0, scale = 0, sub = 0;
    short ind = -1;
    std::string data;
};

struct StatementImpl {
    Statement* self = nullptr;
    DatabaseImpl* db = nullptr;
    TransactionImpl* tr = nullptr;
    std::string sql, processed;
    bool paramCheck = true;
    std::vector<std::string> names;

    isc_stmt_handle h = 0;
    bool prepared = false;
    StatementType type = StatementType::Unknown;

    XSQLDA* out = nullptr;
    std::vector<std::vector<int64_t>> outBuf;
    std::vector<short> outNull;

    XSQLDA* in = nullptr;
    std::vector<InParam> inp;

    bool cursorOpen = false;   // server cursor open
    bool rowValid = false;     // a current row is present
    bool eof = true;

    // No cursor and no current row (after a close, a commit, a dropped handle).
    void forgetRow()
    {
        cursorOpen = false;
        rowValid = false;
        eof = true;
    }

    ~StatementImpl()
    {
        std::free(out);
        std::free(in);
    }
};

// ---------------------------------------------------------------------------------------
// Status vector and state checks

struct Status {
    ISC_STATUS_ARRAY v{};
    ISC_STATUS* operator&() { return v; }
    bool failed() const { return v[0] == 1 && v[1] != 0; }
    void check() const { Check(v); }
};

// The private state of a public object; throws Error for a moved-from (empty) object.
DatabaseImpl& Need(const std::unique_ptr<DatabaseImpl>& d);
TransactionImpl& Need(const std::unique_ptr<TransactionImpl>& d);
StatementImpl& Need(const std::unique_ptr<StatementImpl>& d);

// Throw Error unless the database is attached / the transaction is running / the
// statement's database is attached and its transaction running.
void NeedConnected(const DatabaseImpl& d);
void NeedActive(const TransactionImpl& t);
void NeedConnectedAndActive(const StatementImpl& s);

// The length argument of the client library's statement calls for sql. The library reads a
// length of 0 as "up to the first NUL", so a statement holding a NUL byte is refused here
// (the server would run only its head); a text longer than the argument can name is passed
// as 0, which is then its whole length.
unsigned short StatementLength(const std::string& sql);

// Move construction and assignment of the public classes: the state changes owner and
// points back to it; the state an assignment replaces is released by the owner's
// destructor (through a temporary).
template <class Owner, class Impl>
void Adopt(std::unique_ptr<Impl>& d, Owner* owner)
{
    if (d)
        d->self = owner;
}

template <class Owner, class Impl>
Owner& MoveAssign(Owner& self, std::unique_ptr<Impl>& mine, std::unique_ptr<Impl>& theirs)
{
    if (&mine != &theirs) {
        Owner old(std::move(self));
        mine = std::move(theirs);
        Adopt(mine, &self);
    }
    return self;
}

// ---------------------------------------------------------------------------------------
// Text helpers (ASCII only; names and parameter lines)

std::string Upper(std::string_view s);
bool IEquals(std::string_view a, std::string_view b);
// s without bytes of code <= 32 at both ends.
std::string_view TrimView(std::string_view s);
// A decimal integer with optional blanks around and an optional sign.
bool ParseInt64(std::string_view s, int64_t& v);

// ---------------------------------------------------------------------------------------
// Parameter blocks (parameter_blocks.cpp)

struct Credentials {
    bool haveUser = false, havePassword = false;
    std::string user, password;
};
// The database parameter block of the lines, with the user name and password of the
// program's settings where the lines have none; cred receives the ones used.
std::string BuildDpbWithDefaults(const std::vector<std::string>& lines, Credentials* cred);
// The transaction parameter block of the lines ("" for none: the library's default).
std::string BuildTpb(const std::vector<std::string>& lines);

// ---------------------------------------------------------------------------------------
// Transactions (transaction.cpp)

// Commits or rolls back; the cursors of its statements are gone afterwards.
void EndTransaction(TransactionImpl& t, Transaction::Action a);
// Ends t with its default action; when that fails, rolls it back, and when that fails
// too, abandons the handle. t is never active afterwards. Returns whether the default
// action succeeded; *failure (if given) receives its error.
bool EndOrAbandon(TransactionImpl& t, std::unique_ptr<Error>* failure = nullptr) noexcept;
// Leaves / joins the transaction list of a database.
void DetachTransaction(TransactionImpl& t);
void AttachTransaction(TransactionImpl& t, DatabaseImpl& d);

// ---------------------------------------------------------------------------------------
// Statements (statement.cpp)

// Drops the handles of all statements of a database (before detaching).
void DropStatements(DatabaseImpl& d, bool callServer);
// The output column i (prepared statements only; throws for a bad index).
XSQLVAR& OutVar(StatementImpl& s, int i);
// The value of output column i of the current row: nullptr for NULL; throws without a
// current row.
const XSQLVAR* RowValue(StatementImpl& s, int i);
// Copies values bound with Param into the input descriptor before an execute.
void BindInput(StatementImpl& s);

// ---------------------------------------------------------------------------------------
// Information answers (database_info.cpp)

// The numeric items of an information answer (item byte, 2-byte length, value) from
// buf[start] up to isc_info_end, a truncation mark or the end of the buffer.
std::vector<std::pair<unsigned char, int64_t>> InfoNumbers(const char* buf, size_t size,
                                                             size_t start = 0);

// ---------------------------------------------------------------------------------------
// Blobs (blob.cpp), in the statement's database and transaction

std::string ReadBlob(StatementImpl& s, ISC_QUAD id);
ISC_QUAD WriteBlob(StatementImpl& s, std::string_view bytes);

}  // namespace voriz::db

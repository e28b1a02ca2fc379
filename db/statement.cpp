// Statements: SQL text and parameter scanning, prepare, execute, the forward-only cursor.
#include "db/db_internal.h"

#include <algorithm>

namespace voriz::db {

namespace {

// The block is zeroed and comes from calloc, so whoever replaces or drops it must use std::free.
// sqln is the capacity given here; sqld, the count in use, starts at 0 and is filled by the client
// library.
XSQLDA* AllocSqlda(int n)
{
    if (n < 1) n = 1;
    auto* d = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (!d)
        throw std::bad_alloc();
    d->version = SQLDA_VERSION1;
    d->sqln = static_cast<ISC_SHORT>(n);
    return d;
}

// Makes da large enough for the columns the server described, describing again with
// describe when it had to grow.
template <class Describe>
void FitSqlda(XSQLDA*& da, Describe describe)
{
    // sqld is what the server needs and sqln what fits. With 25 columns and room for 20, the block
    // is replaced by one for 25 and described again, since the first description could not hold
    // them.
    if (da->sqld > da->sqln) {
        int n = da->sqld;
        std::free(da);
        da = AllocSqlda(n);
        describe();
    }
}

void Unregister(std::vector<StatementImpl*>& v, StatementImpl* s)
{
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

// Resets the local state even when there is no connection to drop the handle on, and ignores the
// server's answer. The Disconnect operation matters: an interrupt refuses only calls that send
// work, so ServerCall does not throw its refusal inside this noexcept function.
void FreeHandle(StatementImpl& s) noexcept
{
    if (s.h && s.db && s.db->h) {
        Status st;
        ServerCall call(*s.db, ServerOperation::Disconnect);
        isc_dsql_free_statement(&st, &s.h, DSQL_drop);
    }
    s.h = 0;
    s.prepared = false;
    s.forgetRow();
    s.type = StatementType::Unknown;
}

// Ends the cursor but keeps the prepared handle, so the statement can be executed again without a
// new prepare.
void CloseCursor(StatementImpl& s)
{
    if (s.cursorOpen && s.h) {
        Status st;
        {
            ServerCall call(*s.db, ServerOperation::Disconnect);
            isc_dsql_free_statement(&st, &s.h, DSQL_close);
        }
        // The row is forgotten before the status is checked, so a failed close still leaves no
        // stale row behind when check throws.
        s.forgetRow();
        st.check();
    }
    s.forgetRow();
}

// Moves to the next row, written into the buffers that Prepare attached to s.out. The inner block
// ends the watched call as soon as the library returns, before an error is raised.
void Fetch(StatementImpl& s)
{
    Status st;
    ISC_STATUS rc = 0;
    {
        ServerCall call(*s.db, ServerOperation::Fetch);
        rc = isc_dsql_fetch(&st, &s.h, static_cast<unsigned short>(s.db->dialect), s.out);
    }
    // isc_dsql_fetch returns 100 when there are no more rows, which is not an error. A real error
    // also sets eof, so a loop that catches it does not go on fetching.
    bool end = rc == 100;
    if (end || st.failed()) {
        s.rowValid = false;
        s.eof = true;
        if (!end)
            st.check();
        return;
    }
    s.rowValid = true;
    s.eof = false;
}

// Reads the one value of a statement-information item (item byte, 2-byte length, value).
int64_t StatementInfoNumber(const char* buf, unsigned char item)
{
    // For the bytes item, 4, 0, 1, 0, 0, 0 the length is 4 and the result is 1, as both numbers
    // are stored low byte first. Another leading item gives 0.
    if (static_cast<unsigned char>(buf[0]) != item)
        return 0;
    short len = static_cast<short>(isc_vax_integer(buf + 1, 2));
    return isc_vax_integer(buf + 3, len);
}

// Does its work once until the handle is dropped, so the accessors can call it freely. It needs a
// connected database and an active transaction, and one ServerCall covers the allocation, prepare
// and descriptions together.
void Prepare(StatementImpl& s)
{
    if (s.prepared)
        return;
    if (!s.db)
        throw Error("Statement has no database");
    NeedConnected(*s.db);
    if (!s.tr)
        throw Error("Statement has no transaction");
    NeedActive(*s.tr);
    if (TrimView(s.processed).empty())
        throw Error("Empty SQL statement");
    const unsigned short length = StatementLength(s.processed);
    ServerCall call(*s.db, ServerOperation::Prepare);
    Status st;
    if (!s.h) {
        isc_dsql_allocate_statement(&st, &s.db->h, &s.h);
        st.check();
    }
    unsigned short dialect = static_cast<unsigned short>(s.db->dialect);
    if (!s.out)
        s.out = AllocSqlda(20);
    // The block is reused from an earlier prepare, so the old column count is cleared first.
    s.out->sqld = 0;
    isc_dsql_prepare(&st, &s.tr->h, &s.h, length, s.processed.c_str(), dialect, s.out);
    if (st.failed()) {
        // The error is copied before the handle is dropped, and the drop has its own status, so
        // the message of the failed prepare survives.
        Error e = Error::FromStatus(st.v);
        Status st2;
        isc_dsql_free_statement(&st2, &s.h, DSQL_drop);
        s.h = 0;
        throw e;
    }
    // Every later failure drops the handle.
    auto check = [&]() {
        if (!st.failed())
            return;
        Error e = Error::FromStatus(st.v);
        FreeHandle(s);
        throw e;
    };
    FitSqlda(s.out, [&] {
        isc_dsql_describe(&st, &s.h, dialect, s.out);
        check();
    });
    // Statement type.
    {
        const char item[] = {isc_info_sql_stmt_type};
        char buf[16] = {};
        isc_dsql_sql_info(&st, &s.h, sizeof item, item, sizeof buf, buf);
        check();
        s.type = static_cast<StatementType>(StatementInfoNumber(buf, isc_info_sql_stmt_type));
    }
    // Output buffers.
    int n = s.out->sqld;
    // Both vectors get their full size before the loop takes addresses into them. Resizing either
    // one later would leave sqldata or sqlind dangling.
    s.outBuf.assign(static_cast<size_t>(n), {});
    s.outNull.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = s.out->sqlvar[i];
        // The two extra bytes hold the length prefix of a VARCHAR. The cast through unsigned short
        // keeps a length above 32767 from turning negative.
        size_t bytes = static_cast<size_t>(static_cast<unsigned short>(v.sqllen)) + 2;
        // Rounded up to units of eight bytes plus one spare: a length of 10 needs 12 bytes, and
        // (12 + 7) / 8 + 1 gives 3 elements.
        s.outBuf[i].assign((bytes + 7) / 8 + 1, 0);
        v.sqldata = reinterpret_cast<ISC_SCHAR*>(s.outBuf[i].data());
        v.sqlind = &s.outNull[i];
    }
    // Input parameters.
    if (!s.in)
        s.in = AllocSqlda(10);
    // Stays 0 when the description below is skipped, so a statement without parameters does not
    // inherit the count of the previous text.
    s.in->sqld = 0;
    auto describeBind = [&] {
        isc_dsql_describe_bind(&st, &s.h, dialect, s.in);
        check();
    };
    // A text without "?" has no parameter: its description is not asked for (through a
    // local database each one costs about as much as a small statement's own work).
    if (s.processed.find('?') != std::string::npos) {
        // A "?" inside a literal or comment also leads here; that costs only an unneeded
        // description, because the server counts the real parameters.
        describeBind();
        FitSqlda(s.in, describeBind);
    }
    int m = s.in->sqld;
    // Keep values bound before a re-prepare when the shape is unchanged.
    if (static_cast<int>(s.inp.size()) != m)
        s.inp.assign(static_cast<size_t>(m), {});
    for (int i = 0; i < m; ++i) {
        XSQLVAR& v = s.in->sqlvar[i];
        InParam& p = s.inp[i];
        // The lowest bit of sqltype says whether null is allowed; it is masked off so that dtype
        // holds the bare type.
        p.dtype = static_cast<short>(v.sqltype & ~1);
        p.dscale = v.sqlscale;
        p.dsub = v.sqlsubtype;
        p.dlen = v.sqllen;
    }
    // Set last: when a step above throws, the statement stays unprepared and the next use starts
    // over.
    s.prepared = true;
}

}  // namespace

// Takes the handles from the statements of a database, which stay registered and keep their text,
// so a later use can prepare them again. With callServer false the handles are only forgotten,
// with no call to the server.
void DropStatements(DatabaseImpl& d, bool callServer)
{
    for (StatementImpl* s : d.stmts) {
        if (s->h && callServer) {
            Status st;
            ServerCall call(d, ServerOperation::Disconnect);
            isc_dsql_free_statement(&st, &s->h, DSQL_drop);
        }
        s->h = 0;
        s->prepared = false;
        s->forgetRow();
    }
}

// The one range check for columns. An unprepared statement fails it too, so a caller that may come
// first has to call Prepare before.
XSQLVAR& OutVar(StatementImpl& s, int i)
{
    if (!s.prepared || !s.out || i < 0 || i >= s.out->sqld)
        throw Error("Field index out of range: " + std::to_string(i));
    return s.out->sqlvar[i];
}

// Returns nullptr for an SQL null and throws when there is no current row, so callers can tell the
// two apart.
const XSQLVAR* RowValue(StatementImpl& s, int i)
{
    const XSQLVAR& v = OutVar(s, i);
    if (!s.rowValid)
        throw Error("No current row");
    if ((v.sqltype & ~1) == SQL_NULL)
        return nullptr;
    // The indicator counts only when the type's lowest bit marks the column as nullable; a
    // negative indicator means null.
    if ((v.sqltype & 1) && v.sqlind && *v.sqlind < 0)
        return nullptr;
    return &v;
}

const char* StatementTypeName(StatementType t)
{
    switch (t) {
    case StatementType::Select: return "SELECT";
    case StatementType::Insert: return "INSERT";
    case StatementType::Update: return "UPDATE";
    case StatementType::Delete: return "DELETE";
    case StatementType::DDL: return "DDL";
    case StatementType::GetSegment: return "GET_SEGMENT";
    case StatementType::PutSegment: return "PUT_SEGMENT";
    case StatementType::ExecProcedure: return "EXEC_PROCEDURE";
    case StatementType::StartTransaction: return "START_TRANS";
    case StatementType::Commit: return "COMMIT";
    case StatementType::Rollback: return "ROLLBACK";
    case StatementType::SelectForUpdate: return "SELECT_FOR_UPDATE";
    case StatementType::SetGenerator: return "SET_GENERATOR";
    case StatementType::Savepoint: return "SAVEPOINT";
    default: return "UNKNOWN";
    }
}

// Turns named parameters into "?" and records one name per place, in order: "a = :x or b = :x or c
// = ?" becomes "a = ? or b = ? or c = ?" with the names x, x and an empty one. Repeated names are
// kept, so a name's position equals its parameter index.
std::string ScanParams(std::string_view sql, std::vector<std::string>* names)
{
    std::string out;
    out.reserve(sql.size());
    std::vector<std::string> found;
    auto identChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$';
    };
    // Copies sql[i, end of the quoted part or comment) unchanged.
    auto copyTo = [&](size_t& i, size_t e, size_t close) {
        e = e == std::string_view::npos ? sql.size() : e + close;
        out.append(sql.substr(i, e - i));
        i = e;
    };
    size_t i = 0, n = sql.size();
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote needs no case of its own: 'it''s' is copied as two quoted parts in a
            // row, 'it' and 's'.
            copyTo(i, sql.find(c, i + 1), 1);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            copyTo(i, sql.find("*/", i + 2), 2);
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            copyTo(i, sql.find('\n', i), 0);
        } else if (c == '?') {
            found.emplace_back();
            out += '?';
            ++i;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == '"') {
            // The name between the quotes may hold spaces and other characters; the quotes are not
            // part of the recorded name.
            size_t e = sql.find('"', i + 2);
            if (e == std::string_view::npos) {
                out.append(sql.substr(i));
                i = n;
            } else {
                found.emplace_back(sql.substr(i + 2, e - i - 2));
                out += '?';
                i = e + 1;
            }
        } else if (c == ':' && i + 1 < n && identChar(sql[i + 1])) {
            size_t e = i + 1;
            while (e < n && identChar(sql[e]))
                ++e;
            found.emplace_back(sql.substr(i + 1, e - i - 1));
            out += '?';
            i = e;
        } else {
            // Also takes a colon that no name follows, which stays in the text as it is.
            out += c;
            ++i;
        }
    }
    if (names)
        *names = std::move(found);
    return out;
}

Statement::Statement() : d_(std::make_unique<StatementImpl>()) { d_->self = this; }

// The delegated constructor has already completed the object, so if a step here throws, the
// destructor still runs and takes the statement off the database's list.
Statement::Statement(Database& db, Transaction& tr, std::string sql) : Statement()
{
    setDatabase(db);
    setTransaction(tr);
    if (!sql.empty())
        setSql(std::move(sql));
}

Statement::~Statement()
{
    // A statement that was moved from has no d_ and nothing to release.
    if (!d_)
        return;
    FreeHandle(*d_);
    if (d_->db)
        Unregister(d_->db->stmts, d_.get());
}

// Only the pointer changes hands. The StatementImpl keeps its address, so its entry in the
// database's list stays valid.
Statement::Statement(Statement&& o) noexcept : d_(std::move(o.d_)) { Adopt(d_, this); }

Statement& Statement::operator=(Statement&& o) noexcept { return MoveAssign(*this, d_, o.d_); }

Database* Statement::database() const
{
    StatementImpl& s = Need(d_);
    return s.db ? s.db->self : nullptr;
}

void Statement::setDatabase(Database& db)
{
    StatementImpl& s = Need(d_);
    DatabaseImpl* nd = &Need(db.d_);
    if (s.db == nd)
        return;
    // Must come before s.db changes, because the handle belongs to the old attachment and is
    // dropped through it.
    FreeHandle(s);
    if (s.db)
        Unregister(s.db->stmts, &s);
    s.db = nd;
    // The old transaction belongs to the other database, so the caller has to set a new one.
    s.tr = nullptr;
    nd->stmts.push_back(&s);
}

Transaction* Statement::transaction() const
{
    StatementImpl& s = Need(d_);
    return s.tr ? s.tr->self : nullptr;
}

void Statement::setTransaction(Transaction& tr)
{
    StatementImpl& s = Need(d_);
    TransactionImpl* t = &Need(tr.d_);
    if (s.tr == t)
        return;
    if (!t->db)
        throw Error("Transaction has no database");
    // The statement follows its transaction to that database. This clears s.tr, which is why the
    // new transaction is stored only at the end.
    if (s.db != t->db)
        setDatabase(*t->db->self);
    if (s.cursorOpen) {
        try {
            // The cursor ran under the old transaction. A failure to close it is ignored, so it
            // cannot block the change; the row state is reset below either way.
            CloseCursor(s);
        } catch (const Error&) {
        }
    }
    s.rowValid = false;
    s.eof = true;
    s.tr = t;
}

bool Statement::paramCheck() const { return Need(d_).paramCheck; }

void Statement::setParamCheck(bool on)
{
    StatementImpl& s = Need(d_);
    if (s.paramCheck == on)
        return;
    s.paramCheck = on;
    // Setting the same text again scans it under the new rule. This also drops the handle and the
    // bound values.
    std::string sql = s.sql;
    setSql(std::move(sql));
}

const std::string& Statement::sql() const { return Need(d_).sql; }
const std::string& Statement::processedSql() const { return Need(d_).processed; }

void Statement::setSql(std::string sql)
{
    // Drops the handle and the values bound for the old text; the new text reaches the server only
    // at the next prepare. With paramCheck off, names stays empty and parameters can be reached by
    // index only.
    StatementImpl& s = Need(d_);
    FreeHandle(s);
    s.inp.clear();
    s.names.clear();
    s.sql = std::move(sql);
    if (s.paramCheck)
        s.processed = ScanParams(s.sql, &s.names);
    else
        s.processed = s.sql;
}

void Statement::prepare() { Prepare(Need(d_)); }
bool Statement::prepared() const { return d_ && d_->prepared; }

StatementType Statement::type()
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    return s.type;
}

std::string Statement::plan()
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    const char item[] = {isc_info_sql_get_plan};
    // Tries 4096, 16384 and then 65536 bytes, the last passed as 32767 because the library takes
    // the length as a short. If the plan is still truncated there, the loop ends in the error
    // below.
    for (size_t size = 4096; size <= 1024 * 1024; size *= 4) {
        std::string buf(size, '\0');
        Status st;
        ServerCall call(*s.db, ServerOperation::Information);
        isc_dsql_sql_info(&st, &s.h, sizeof item, item, static_cast<short>(std::min<size_t>(size, 32767)),
                          buf.data());
        st.check();
        unsigned char c = static_cast<unsigned char>(buf[0]);
        if (c == isc_info_truncated) {
            if (size >= 32767)
                break;
            continue;
        }
        if (c != isc_info_sql_get_plan)
            return std::string();
        unsigned len = static_cast<unsigned>(isc_vax_integer(buf.data() + 1, 2));
        // The text starts after the item byte and the two length bytes.
        std::string plan = buf.substr(3, len);
        size_t b = 0;
        while (b < plan.size() && (plan[b] == '\n' || plan[b] == '\r'))
            ++b;
        return plan.substr(b);
    }
    throw Error("Access plan is too long to read");
}

void Statement::execute()
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    // Prepare returns early for a prepared statement, so the connection and the transaction are
    // checked again here.
    NeedConnectedAndActive(s);
    // A cursor left from the previous execution is closed before the statement runs again.
    CloseCursor(s);
    BindInput(s);
    ServerCall call(*s.db, ServerOperation::Execute);
    Status st;
    unsigned short dialect = static_cast<unsigned short>(s.db->dialect);
    XSQLDA* in = s.in->sqld > 0 ? s.in : nullptr;
    if (s.type == StatementType::Select || s.type == StatementType::SelectForUpdate) {
        isc_dsql_execute(&st, &s.tr->h, &s.h, dialect, in);
        st.check();
        // Set before the first fetch, so that if the fetch fails the open cursor is still known
        // and can be closed.
        s.cursorOpen = true;
        // The first row is read at once, so eof() is right immediately after execute and a loop
        // reads the row before it calls next(). The fetch is a ServerCall of its own inside this
        // one.
        Fetch(s);
    } else if (s.out->sqld > 0) {
        // A statement that returns columns without being a select gives a single row, written
        // straight into s.out with no cursor.
        isc_dsql_execute2(&st, &s.tr->h, &s.h, dialect, in, s.out);
        st.check();
        s.rowValid = true;
        s.eof = false;
    } else {
        isc_dsql_execute(&st, &s.tr->h, &s.h, dialect, in);
        st.check();
    }
}

void Statement::next()
{
    StatementImpl& s = Need(d_);
    if (s.cursorOpen) {
        // At the end of the cursor, next() does nothing more and does not throw.
        if (!s.eof)
            Fetch(s);
        return;
    }
    if (s.rowValid) {  // singleton result row of EXECUTE PROCEDURE
        s.rowValid = false;
        s.eof = true;
        return;
    }
    throw Error("The statement has no open cursor");
}

bool Statement::eof() const { return !d_ || d_->eof; }
// Also true while the single row of a statement without a cursor is current.
bool Statement::isOpen() const { return d_ && (d_->cursorOpen || d_->rowValid); }
void Statement::close() { CloseCursor(Need(d_)); }
// Unlike close, this gives up the prepared handle too; the next use that needs it prepares again.
void Statement::free() { FreeHandle(Need(d_)); }

// Does not prepare: without a handle, or for a type that has no count here, the result is 0.
int64_t Statement::rowsAffected()
{
    StatementImpl& s = Need(d_);
    if (!s.prepared || !s.h)
        return 0;
    unsigned char want = 0;
    switch (s.type) {
    case StatementType::Insert: want = isc_info_req_insert_count; break;
    case StatementType::Update: want = isc_info_req_update_count; break;
    case StatementType::Delete: want = isc_info_req_delete_count; break;
    case StatementType::Select:
    case StatementType::SelectForUpdate: want = isc_info_req_select_count; break;
    default: return 0;
    }
    const char item[] = {isc_info_sql_records};
    char buf[128] = {};
    Status st;
    ServerCall call(*s.db, ServerOperation::Information);
    isc_dsql_sql_info(&st, &s.h, sizeof item, item, sizeof buf, buf);
    st.check();
    if (static_cast<unsigned char>(buf[0]) != isc_info_sql_records)
        return 0;
    // Starts at offset 3, past the item byte and the two length bytes, and picks the one count
    // that fits the statement's type.
    for (const auto& [code, count] : InfoNumbers(buf, sizeof buf, 3))
        if (code == want)
            return count;
    return 0;
}

int Statement::fieldCount()
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    return s.out->sqld;
}

Field Statement::field(int index)
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    // Called only for its range check, so a bad index fails here and not at the first use of the
    // Field.
    OutVar(s, index);
    return Field(&s, index);
}

// Compares with the column's alias, ignoring case, and returns the first match: of two columns
// with the same alias, the second can be reached by index only. The alias is read by its length,
// not up to a terminator.
int Statement::fieldIndex(std::string_view name)
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    std::string_view want = TrimView(name);
    for (int i = 0; i < s.out->sqld; ++i) {
        const XSQLVAR& v = s.out->sqlvar[i];
        std::string_view n(v.aliasname, static_cast<size_t>(v.aliasname_length));
        if (IEquals(TrimView(n), want))
            return i;
    }
    return -1;
}

Field Statement::field(std::string_view name)
{
    int i = fieldIndex(name);
    if (i < 0)
        throw Error("Field not found: " + std::string(name));
    return Field(d_.get(), i);
}

int Statement::paramCount()
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    return s.in->sqld;
}

Param Statement::param(int index)
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    if (index < 0 || index >= s.in->sqld)
        throw Error("Parameter index out of range: " + std::to_string(index));
    return Param(&s, {index});
}

// Gathers every place that uses the name, so one Param stands for them all: for "a = :x or b = :x"
// it holds the indexes 0 and 1. A leading colon is optional.
Param Statement::param(std::string_view name)
{
    StatementImpl& s = Need(d_);
    std::vector<int> idx;
    std::string_view want = TrimView(name);
    if (!want.empty() && want[0] == ':')
        want.remove_prefix(1);
    // A plain "?" has an empty name and is skipped, so it can be reached by index only. An unknown
    // name fails before anything is prepared.
    for (size_t i = 0; i < s.names.size(); ++i)
        if (!s.names[i].empty() && IEquals(s.names[i], want))
            idx.push_back(static_cast<int>(i));
    if (idx.empty())
        throw Error("Parameter not found: " + std::string(name));
    Prepare(s);
    // The names come from the local scan and sqld from the server, so the two are compared before
    // the indexes are used.
    for (int i : idx)
        if (i >= s.in->sqld)
            throw Error("Parameter index out of range: " + std::string(name));
    return Param(&s, std::move(idx));
}

const std::vector<std::string>& Statement::paramNames() const { return Need(d_).names; }
// Gives the address of the live handle, which is 0 until a prepare and again after free, setSql or
// a change of database.
isc_stmt_handle* Statement::handle() { return &Need(d_).h; }

}  // namespace voriz::db

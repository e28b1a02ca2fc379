/*
 * Wraps the Firebird client API in Database, Transaction and Statement objects, with Field and
 * Param as views of one column or parameter. The three objects keep their state on the heap and
 * link to each other by raw pointers, so moving a wrapper leaves the links intact. A database
 * lists its transactions and statements, and ending, detaching or destroying walks these lists to
 * reset what depended on them. A statement goes from SQL text through ScanParams, Prepare and
 * BindInput to execute and Fetch, and needs an attached database and an active transaction from
 * Prepare on. Failures become Error exceptions.
 */
#include "db/db.h"

#include "platform/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace voriz::db {

// ---------------------------------------------------------------------------------------
// Private state

struct DatabaseImpl {
    // Back pointer to the wrapper, rewritten on a move. It lets a transaction or statement that
    // knows the private state return the public Database.
    Database* self = nullptr;
    std::string name;
    std::vector<std::string> params;
    // Passed to the prepare, fetch and execute calls. It is separate from a SQL_DIALECT line in
    // params, which goes into the connect block.
    int dialect = 3;
    isc_db_handle h = 0;
    std::vector<TransactionImpl*> trans;               // slots, nullptr = empty
    std::vector<std::unique_ptr<Transaction>> owned;   // transactions made by newTransaction
    // Not owned; null, or a transaction bound to this database. DetachTransaction clears it when
    // that transaction leaves.
    TransactionImpl* defaultTr = nullptr;
    std::vector<StatementImpl*> stmts;                 // statements bound to this database
};

// The handle h is nonzero while the transaction is active, and db cannot be changed during that
// time. defaultAction decides how a transaction still active at close or destruction is ended.
struct TransactionImpl {
    Transaction* self = nullptr;
    DatabaseImpl* db = nullptr;
    std::vector<std::string> params;
    Transaction::Action defaultAction = Transaction::Action::Rollback;
    isc_tr_handle h = 0;
};

// One input parameter, with the server's description kept apart from the value the caller bound,
// since the two types may differ. The data holds the value in the client library's own layout,
// which for SQL_VARYING includes the two-byte length in front.
struct InParam {
    // As described by the server.
    short dtype = 0, dscale = 0, dsub = 0, dlen = 0;
    // As bound.
    short type = 0, scale = 0, sub = 0;
    // Negative means NULL, so a parameter that was not set is sent as NULL.
    short ind = -1;
    std::string data;
};

// State of one statement. The text in sql is what the caller gave, and processed is what the
// server gets, with named parameters replaced by question marks. The entries of names follow the
// order of those marks.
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
    // The sqldata and sqlind pointers in out lead into outBuf and outNull, so resizing either
    // vector requires setting the pointers again. The int64_t elements align the buffers for
    // eight-byte values.
    std::vector<std::vector<int64_t>> outBuf;
    std::vector<short> outNull;

    XSQLDA* in = nullptr;
    std::vector<InParam> inp;

    bool cursorOpen = false;   // server cursor open
    bool rowValid = false;     // a current row is present
    bool eof = true;

    ~StatementImpl()
    {
        // The descriptors come from calloc in AllocSqlda, so they must go back through free, which
        // accepts null for a statement that was not prepared.
        std::free(out);
        std::free(in);
    }
};

namespace {

// A zeroed status vector for one or more client calls. Use a second Status for cleanup after an
// error, because a further call with the same one overwrites the error.
struct Status {
    ISC_STATUS_ARRAY v{};
    // Overloaded so that &st can be passed directly where the client library expects a status
    // array.
    ISC_STATUS* operator&() { return v; }
    // A failure has 1 in the first element and a nonzero error code in the second. A vector that
    // carries just warnings has zero there and does not count as failed.
    bool failed() const { return v[0] == 1 && v[1] != 0; }
    void check() const { Check(v); }
};

std::string Upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Folds ASCII letters and leaves other bytes as they are, so the result does not depend on the
// locale; accented letters must match exactly.
bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// Trims blanks and control characters (codes up to 32) at both ends. The result is a view into s,
// so it must not outlive the text behind s.
std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// Brings a parameter name to the form used in the tables: " isc_dpb_user_name " becomes
// "USER_NAME", and "user_name" without the prefix gives the same.
std::string StripPrefix(std::string_view name, std::string_view prefix)
{
    std::string n(TrimView(name));
    if (n.size() >= prefix.size() && IEquals(std::string_view(n).substr(0, prefix.size()), prefix))
        n.erase(0, prefix.size());
    return Upper(n);
}

// Accepts the whole trimmed text or nothing: " +42 " gives 42, while "42x", "4.0", an empty text
// and a number beyond 64 bits return false.
bool ParseInt64(std::string_view s, int64_t& v)
{
    s = TrimView(s);
    // from_chars does not take a leading plus sign, so it is removed first.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Allocates a descriptor with room for n columns or parameters. The field sqln is this capacity,
// while the server writes the number it needs into sqld; callers compare the two to see whether
// the area was too small.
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

// The Need overloads are the entry check of the public methods: a moved-from object has no private
// state, and using it throws instead of following a null pointer.
DatabaseImpl& Need(const std::unique_ptr<DatabaseImpl>& d)
{
    if (!d) throw Error("Database object is empty (moved from)");
    return *d;
}
TransactionImpl& Need(const std::unique_ptr<TransactionImpl>& d)
{
    if (!d) throw Error("Transaction object is empty (moved from)");
    return *d;
}
StatementImpl& Need(const std::unique_ptr<StatementImpl>& d)
{
    if (!d) throw Error("Statement object is empty (moved from)");
    return *d;
}

// ---- database parameter block

enum class Kind { Text, Int, Flag };
// Maps a parameter name to its code and its encoding. Text is stored with a one-byte length, Int
// as a four-byte number, and Flag as the number 1.
struct DpbName {
    const char* name;
    unsigned char code;
    Kind kind;
};
const DpbName kDpbNames[] = {
    {"USER_NAME", isc_dpb_user_name, Kind::Text},
    {"PASSWORD", isc_dpb_password, Kind::Text},
    {"PASSWORD_ENC", isc_dpb_password_enc, Kind::Text},
    {"SQL_ROLE_NAME", isc_dpb_sql_role_name, Kind::Text},
    {"LC_CTYPE", isc_dpb_lc_ctype, Kind::Text},
    {"NUM_BUFFERS", isc_dpb_num_buffers, Kind::Int},
    {"SQL_DIALECT", isc_dpb_sql_dialect, Kind::Int},
    {"SET_DB_SQL_DIALECT", isc_dpb_set_db_sql_dialect, Kind::Int},
    {"FORCE_WRITE", isc_dpb_force_write, Kind::Int},
    {"CONNECT_TIMEOUT", isc_dpb_connect_timeout, Kind::Int},
    {"DUMMY_PACKET_INTERVAL", isc_dpb_dummy_packet_interval, Kind::Int},
    {"PAGE_SIZE", isc_dpb_page_size, Kind::Int},
    {"SWEEP_INTERVAL", isc_dpb_sweep_interval, Kind::Int},
    {"NO_RESERVE", isc_dpb_no_reserve, Kind::Int},
    {"NO_GARBAGE_COLLECT", isc_dpb_no_garbage_collect, Kind::Flag},
    {"NO_DB_TRIGGERS", isc_dpb_no_db_triggers, Kind::Flag},
};

// Writes the code, a length byte of 4 and the value with its low byte first, independent of the
// machine's byte order. For 5000, which is hex 1388, the value bytes are 88 13 00 00.
void PutInt(std::string& b, unsigned char code, int64_t v)
{
    b += static_cast<char>(code);
    b += static_cast<char>(4);
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// User and password as found in the parameter lines or filled in from the settings. create() needs
// them as text, since it puts them into an SQL statement and not into a parameter block.
struct Credentials {
    bool haveUser = false, havePassword = false;
    std::string user, password;
};

// Builds the DPB; reports whether user and password were among the lines.
std::string BuildDpb(const std::vector<std::string>& lines, Credentials* cred)
{
    // The block starts with its version byte, followed by one entry per nonblank line in the given
    // order. A bad line throws, so no partial block is returned.
    std::string b(1, static_cast<char>(isc_dpb_version1));
    for (const std::string& line : lines) {
        if (TrimView(line).empty())
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw Error("Invalid database parameter line (no \"=\"): " + line);
        std::string name = StripPrefix(std::string_view(line).substr(0, eq), "ISC_DPB_");
        // The value is taken exactly as written after the first "=", so blanks around it count and
        // a password may itself contain "=".
        std::string value = line.substr(eq + 1);
        const DpbName* found = nullptr;
        for (const DpbName& n : kDpbNames)
            if (name == n.name)
                found = &n;
        if (!found)
            throw Error("Unknown database parameter: " + line.substr(0, eq));
        switch (found->kind) {
        case Kind::Text:
            // The length of a text entry is a single byte, so 255 is the longest value that can be
            // stored.
            if (value.size() > 255)
                throw Error("Database parameter value too long: " + line.substr(0, eq));
            b += static_cast<char>(found->code);
            b += static_cast<char>(value.size());
            b += value;
            if (found->code == isc_dpb_user_name) { cred->haveUser = true; cred->user = value; }
            if (found->code == isc_dpb_password || found->code == isc_dpb_password_enc) {
                cred->havePassword = true;
                cred->password = value;
            }
            break;
        case Kind::Int: {
            int64_t v = 0;
            if (!ParseInt64(value, v))
                throw Error("Database parameter needs an integer value: " + line.substr(0, eq));
            PutInt(b, found->code, v);
            break;
        }
        // A flag line needs its "=" to get this far, but the text after it is not read.
        case Kind::Flag:
            PutInt(b, found->code, 1);
            break;
        }
    }
    return b;
}

// Adds the user and password from the application settings when the lines did not give them. After
// the call cred holds the pair in use, whichever source it came from.
std::string BuildDpbWithDefaults(const std::vector<std::string>& lines, Credentials* cred)
{
    std::string b = BuildDpb(lines, cred);
    const Settings& s = AppSettings();
    if (!cred->haveUser) {
        cred->user = s.dbUser;
        b += static_cast<char>(isc_dpb_user_name);
        // The length byte and the copied text are cut at the same 255 bytes, so that the entry
        // stays well formed; cred keeps the full text.
        b += static_cast<char>(std::min<size_t>(cred->user.size(), 255));
        b += cred->user.substr(0, 255);
    }
    if (!cred->havePassword) {
        cred->password = s.dbPassword;
        b += static_cast<char>(isc_dpb_password);
        b += static_cast<char>(std::min<size_t>(cred->password.size(), 255));
        b += cred->password.substr(0, 255);
    }
    return b;
}

// ---- transaction parameter block

struct TpbName {
    const char* name;
    unsigned char code;
};
const TpbName kTpbNames[] = {
    {"CONSISTENCY", isc_tpb_consistency},
    {"CONCURRENCY", isc_tpb_concurrency},
    {"READ_COMMITTED", isc_tpb_read_committed},
    {"REC_VERSION", isc_tpb_rec_version},
    {"NO_REC_VERSION", isc_tpb_no_rec_version},
    {"WAIT", isc_tpb_wait},
    {"NOWAIT", isc_tpb_nowait},
    {"READ", isc_tpb_read},
    {"WRITE", isc_tpb_write},
    {"NO_AUTO_UNDO", isc_tpb_no_auto_undo},
    {"IGNORE_LIMBO", isc_tpb_ignore_limbo},
    {"AUTOCOMMIT", isc_tpb_autocommit},
    {"RESTART_REQUESTS", isc_tpb_restart_requests},
    {"LOCK_TIMEOUT", isc_tpb_lock_timeout},
};

// Turns the parameter lines into a transaction parameter block. No lines, or just blank ones, give
// an empty string, and start() then passes a null block so that the server's default transaction
// applies.
std::string BuildTpb(const std::vector<std::string>& lines)
{
    std::string b;
    for (const std::string& line : lines) {
        if (TrimView(line).empty())
            continue;
        size_t eq = line.find('=');
        // Without an "=" eq is npos, and substr then takes the whole line as the name.
        std::string name = StripPrefix(std::string_view(line).substr(0, eq), "ISC_TPB_");
        const TpbName* found = nullptr;
        for (const TpbName& n : kTpbNames)
            if (name == n.name)
                found = &n;
        if (!found)
            throw Error("Unknown transaction parameter: " + line);
        // The version byte is written with the first real entry, which keeps the result empty when
        // there is none.
        if (b.empty())
            b += static_cast<char>(isc_tpb_version3);
        // The lock timeout is the one entry here that carries a number; the others are a single
        // code byte.
        if (found->code == isc_tpb_lock_timeout) {
            int64_t v = 0;
            if (eq == std::string::npos || !ParseInt64(std::string_view(line).substr(eq + 1), v))
                throw Error("Transaction parameter needs an integer value: " + line);
            PutInt(b, found->code, v);
        } else {
            b += static_cast<char>(found->code);
        }
    }
    return b;
}

// ---- bookkeeping helpers

void Unregister(std::vector<StatementImpl*>& v, StatementImpl* s)
{
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

// Closes the cursors of the statements using tr (after commit/rollback the server did).
void ForgetCursors(TransactionImpl& tr)
{
    // Without a database there is no statement list to walk. The statements stay prepared: just
    // the cursor and row flags are reset, so they can be executed again in a new transaction.
    if (!tr.db)
        return;
    for (StatementImpl* s : tr.db->stmts)
        if (s->tr == &tr && (s->cursorOpen || s->rowValid)) {
            s->cursorOpen = false;
            s->rowValid = false;
            s->eof = true;
        }
}

// Ends an active transaction and does nothing for an inactive one, so callers need no check of
// their own.
void EndTransaction(TransactionImpl& t, Transaction::Action a)
{
    if (!t.h)
        return;
    Status st;
    if (a == Transaction::Action::Commit)
        isc_commit_transaction(&st, &t.h);
    else
        isc_rollback_transaction(&st, &t.h);
    // The check comes before the handle is cleared. After a failed commit the transaction
    // therefore still counts as active, and the caller can roll it back.
    st.check();
    t.h = 0;
    ForgetCursors(t);
}

// Drops the handles of all statements of a database (before detaching).
void DropStatements(DatabaseImpl& d, bool callServer)
{
    for (StatementImpl* s : d.stmts) {
        // The status of the drop is not examined, since the local state is reset below whatever
        // the server answered. With callServer false just that local reset takes place.
        if (s->h && callServer) {
            Status st;
            isc_dsql_free_statement(&st, &s->h, DSQL_drop);
        }
        s->h = 0;
        s->prepared = false;
        s->cursorOpen = false;
        s->rowValid = false;
        s->eof = true;
    }
}

// Unbinds a transaction from its database without ending it. It does not touch statements that
// still refer to t, so callers clear those before or after.
void DetachTransaction(TransactionImpl& t)
{
    if (!t.db)
        return;
    DatabaseImpl& d = *t.db;
    // The slot is emptied and not erased, so the indices of the other transactions stay the same.
    // With A, B, C bound, removing B leaves C at index 2.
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
    // An already listed transaction keeps its slot, which makes repeated calls harmless. Otherwise
    // the first empty slot is reused before the list grows: after B left A, B, C, a new one gets
    // index 1.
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

// Runs in destructors and in move assignment, so server errors are swallowed. The order matters:
// transactions end and statements are dropped while the attachment exists, and the pointers are
// cleared after that.
void DestroyDatabase(DatabaseImpl& d) noexcept
{
    // End active transactions; never throws.
    for (TransactionImpl* t : d.trans)
        if (t && t->h) {
            try {
                EndTransaction(*t, t->defaultAction);
            } catch (...) {
                // If the default action failed, a rollback is tried and its result ignored. The
                // handle is zeroed in either case, so the transaction's own destructor does not
                // try to end it again.
                Status st;
                isc_rollback_transaction(&st, &t->h);
                t->h = 0;
            }
        }
    if (d.h) {
        DropStatements(d, true);
        Status st;
        isc_detach_database(&st, &d.h);
        d.h = 0;
    }
    // Statements may outlive the database. With db null, their destructor neither calls the server
    // nor looks for this list.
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
    // By now the owned transactions have neither handle nor database, so their destructors do not
    // reach back into d while it is being torn down.
    d.owned.clear();
}

// ---- date arithmetic (ISC_DATE = days since 1858-11-17)

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    // Here z counts days from 1970-01-01, and the shift moves the origin to 0000-03-01. With March
    // as the first month, the leap day falls at the end of the year. For z = 0 the steps give era
    // 4, doe 135080, yoe 369 and doy 306.
    z += 719468;
    // An era is 400 years or 146097 days. The adjustment for negative z makes the division round
    // down, so that doe stays between 0 and 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March. In the example mp is 10, which becomes January, and the next
    // line raises the year from 1969 to 1970 because January and February belong to the following
    // civil year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += (m <= 2);
}

// Pads with zeros to width, where the sign is not counted: 7 at width 2 gives "07" and -5 at width
// 4 gives "-0005". A longer number is not cut.
void Pad(std::string& out, int64_t v, int width)
{
    char buf[32];
    bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
    // counterpart does not fit the signed type.
    uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    int len = static_cast<int>(r.ptr - buf);
    if (neg) out += '-';
    for (int i = len; i < width; ++i) out += '0';
    out.append(buf, r.ptr);
}

int64_t Pow10(int n)
{
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Reads a whole BLOB into memory by joining its segments; the segment boundaries are lost. The id
// is resolved in the statement's own transaction, so that must still be active.
std::string ReadBlob(StatementImpl& s, ISC_QUAD id)
{
    if (!s.db || !s.db->h)
        throw Error("Database is not connected");
    if (!s.tr || !s.tr->h)
        throw Error("Transaction is not active");
    Status st;
    isc_blob_handle bh = 0;
    isc_open_blob2(&st, &s.db->h, &s.tr->h, &bh, &id, 0, nullptr);
    st.check();
    std::string out;
    char buf[32768];
    for (;;) {
        unsigned short got = 0;
        ISC_STATUS rc = isc_get_segment(&st, &bh, &got, sizeof buf, buf);
        // isc_segment reports that the segment is longer than the buffer. The bytes received are
        // valid, and the next call delivers the rest, so it is handled like success.
        if (rc == 0 || st.v[1] == isc_segment) {
            out.append(buf, got);
            continue;
        }
        if (st.v[1] == isc_segstr_eof)
            break;
        // The error is copied before closing, and the close uses its own status, so that the cause
        // of the failure is what gets thrown.
        Error e = Error::FromStatus(st.v);
        Status st2;
        isc_close_blob(&st2, &bh);
        throw e;
    }
    isc_close_blob(&st, &bh);
    st.check();
    return out;
}

// Stores the bytes as a new BLOB and returns its id, which the caller then binds as a parameter
// value. The id belongs to the transaction that created it. Empty input writes no segment and
// yields an empty BLOB.
ISC_QUAD WriteBlob(StatementImpl& s, std::string_view bytes)
{
    if (!s.db || !s.db->h)
        throw Error("Database is not connected");
    if (!s.tr || !s.tr->h)
        throw Error("Transaction is not active");
    Status st;
    isc_blob_handle bh = 0;
    ISC_QUAD id{};
    isc_create_blob2(&st, &s.db->h, &s.tr->h, &bh, &id, 0, nullptr);
    st.check();
    size_t pos = 0;
    while (pos < bytes.size()) {
        // A segment length is an unsigned short, so long data is split. 70000 bytes go out as
        // 32768, 32768 and 4464.
        size_t n = std::min<size_t>(bytes.size() - pos, 32768);
        isc_put_segment(&st, &bh, static_cast<unsigned short>(n), bytes.data() + pos);
        if (st.failed()) {
            // A half-written BLOB is cancelled and not closed, so nothing of it is kept; the first
            // error is saved before that call.
            Error e = Error::FromStatus(st.v);
            Status st2;
            isc_cancel_blob(&st2, &bh);
            throw e;
        }
        pos += n;
    }
    isc_close_blob(&st, &bh);
    st.check();
    return id;
}

// The common entry of the Field methods. A Field keeps just a statement pointer and an index, so
// both are checked on each access: after free() or a change of the SQL, an old Field throws here
// unless the new statement has such a column.
XSQLVAR& OutVar(StatementImpl& s, int i)
{
    if (!s.prepared || !s.out || i < 0 || i >= s.out->sqld)
        throw Error("Field index out of range: " + std::to_string(i));
    return s.out->sqlvar[i];
}

// The lowest bit of sqltype says that the column can be NULL, and the remaining bits are the type,
// hence the "& ~1" in type comparisons. The indicator counts when that bit is set.
bool VarIsNull(const XSQLVAR& v)
{
    if ((v.sqltype & ~1) == SQL_NULL)
        return true;
    return (v.sqltype & 1) && v.sqlind && *v.sqlind < 0;
}

// Column descriptions exist as soon as the statement is prepared, but values need a fetched row,
// so value readers call this in addition to OutVar.
void NeedRow(const StatementImpl& s)
{
    if (!s.rowValid)
        throw Error("No current row");
}

// Returns the stored integer without applying the scale: 123.45 in a NUMERIC(9,2) column comes
// back as 12345. The memcpy avoids alignment and aliasing trouble with the raw buffer.
int64_t ScaledInt(const XSQLVAR& v)
{
    switch (v.sqltype & ~1) {
    case SQL_SHORT: { int16_t x; std::memcpy(&x, v.sqldata, 2); return x; }
    case SQL_LONG: { int32_t x; std::memcpy(&x, v.sqldata, 4); return x; }
    case SQL_INT64: { int64_t x; std::memcpy(&x, v.sqldata, 8); return x; }
    default: return 0;
    }
}

std::string RawBytes(const XSQLVAR& v)
{
    // A VARCHAR buffer starts with its current length in two bytes, followed by the text. Other
    // types fill sqllen bytes, so a CHAR value comes with its padding blanks.
    if ((v.sqltype & ~1) == SQL_VARYING) {
        uint16_t n;
        std::memcpy(&n, v.sqldata, 2);
        return std::string(v.sqldata + 2, n);
    }
    return std::string(v.sqldata, static_cast<size_t>(v.sqllen));
}

// Drops the server handle and returns the statement to the unprepared state. The server is called
// just while the database is attached; otherwise the handle is already worthless and is simply
// forgotten. Bound parameter values stay in inp.
void FreeHandle(StatementImpl& s) noexcept
{
    if (s.h && s.db && s.db->h) {
        Status st;
        isc_dsql_free_statement(&st, &s.h, DSQL_drop);
    }
    s.h = 0;
    s.prepared = false;
    s.cursorOpen = false;
    s.rowValid = false;
    s.eof = true;
    s.type = StatementType::Unknown;
}

void CloseCursor(StatementImpl& s)
{
    if (s.cursorOpen && s.h) {
        Status st;
        // DSQL_close ends the cursor but keeps the prepared statement, so the next execute() needs
        // no new prepare.
        isc_dsql_free_statement(&st, &s.h, DSQL_close);
        s.cursorOpen = false;
        s.rowValid = false;
        s.eof = true;
        // The flags are reset before this line can throw, so the cursor counts as closed even when
        // the server reports an error.
        st.check();
    }
    s.cursorOpen = false;
    s.rowValid = false;
    s.eof = true;
}

// Moves to the next row and writes its values into outBuf through the pointers in out, overwriting
// the previous row. Text and numbers needed later must be read before this call.
void Fetch(StatementImpl& s)
{
    Status st;
    ISC_STATUS rc = isc_dsql_fetch(&st, &s.h, static_cast<unsigned short>(s.db->dialect), s.out);
    // The client library returns 100 at the end of the rows. cursorOpen stays true, so next() past
    // the end is a quiet no-op and the cursor is still closed later by CloseCursor.
    if (rc == 100) {
        s.rowValid = false;
        s.eof = true;
        return;
    }
    if (st.failed()) {
        s.rowValid = false;
        s.eof = true;
        st.check();
    }
    s.rowValid = true;
    s.eof = false;
}

// Does nothing when already prepared, so methods that need column or parameter information call it
// freely. Otherwise it allocates a handle, prepares the text, reads the statement type, sets up
// the output buffers and describes the parameters. The prepared flag is set last, so a failure on
// the way leaves the statement unprepared.
void Prepare(StatementImpl& s)
{
    if (s.prepared)
        return;
    if (!s.db)
        throw Error("Statement has no database");
    if (!s.db->h)
        throw Error("Database is not connected");
    if (!s.tr)
        throw Error("Statement has no transaction");
    if (!s.tr->h)
        throw Error("Transaction is not active");
    if (TrimView(s.processed).empty())
        throw Error("Empty SQL statement");
    Status st;
    if (!s.h) {
        isc_dsql_allocate_statement(&st, &s.db->h, &s.h);
        st.check();
    }
    unsigned short dialect = static_cast<unsigned short>(s.db->dialect);
    if (!s.out)
        s.out = AllocSqlda(20);
    // The descriptor may be left from an earlier statement, so the old column count is cleared
    // first; its capacity is kept.
    s.out->sqld = 0;
    isc_dsql_prepare(&st, &s.tr->h, &s.h, 0, s.processed.c_str(), dialect, s.out);
    if (st.failed()) {
        // The error is saved first, then the handle is dropped so that a retry starts with a fresh
        // one.
        Error e = Error::FromStatus(st.v);
        Status st2;
        isc_dsql_free_statement(&st2, &s.h, DSQL_drop);
        s.h = 0;
        throw e;
    }
    // Used for failures after the prepare succeeded. The error must be built before FreeHandle
    // resets the statement.
    auto fail = [&]() {
        Error e = Error::FromStatus(st.v);
        FreeHandle(s);
        throw e;
    };
    // The server reports how many columns there are even when they do not fit. With 25 columns and
    // room for 20, sqld is 25, so a larger area is allocated and described again.
    if (s.out->sqld > s.out->sqln) {
        int n = s.out->sqld;
        std::free(s.out);
        s.out = AllocSqlda(n);
        isc_dsql_describe(&st, &s.h, dialect, s.out);
        if (st.failed()) fail();
    }
    // Statement type.
    {
        const char item[] = {isc_info_sql_stmt_type};
        char buf[16] = {};
        isc_dsql_sql_info(&st, &s.h, sizeof item, item, sizeof buf, buf);
        if (st.failed()) fail();
        s.type = StatementType::Unknown;
        // The answer is the item byte, a two-byte length and the value from offset 3. If the item
        // is not echoed, the type stays Unknown and execute() decides by the number of output
        // columns.
        if (buf[0] == isc_info_sql_stmt_type) {
            short len = static_cast<short>(isc_vax_integer(buf + 1, 2));
            s.type = static_cast<StatementType>(isc_vax_integer(buf + 3, len));
        }
    }
    // Output buffers.
    int n = s.out->sqld;
    s.outBuf.assign(static_cast<size_t>(n), {});
    s.outNull.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = s.out->sqlvar[i];
        // The two extra bytes hold the length prefix of a VARCHAR. For sqllen 10 that makes 12
        // bytes, and (12 + 7) / 8 + 1 gives 3 words, or 24 bytes. The cast to unsigned keeps
        // lengths above 32767 positive.
        size_t bytes = static_cast<size_t>(static_cast<unsigned short>(v.sqllen)) + 2;
        s.outBuf[i].assign((bytes + 7) / 8 + 1, 0);
        // The pointers are set after the descriptor has its final size, because a second describe
        // fills a new area.
        v.sqldata = reinterpret_cast<ISC_SCHAR*>(s.outBuf[i].data());
        v.sqlind = &s.outNull[i];
    }
    // Input parameters.
    if (!s.in)
        s.in = AllocSqlda(10);
    s.in->sqld = 0;
    isc_dsql_describe_bind(&st, &s.h, dialect, s.in);
    if (st.failed()) fail();
    if (s.in->sqld > s.in->sqln) {
        int m = s.in->sqld;
        std::free(s.in);
        s.in = AllocSqlda(m);
        isc_dsql_describe_bind(&st, &s.h, dialect, s.in);
        if (st.failed()) fail();
    }
    int m = s.in->sqld;
    // Keep values bound before a re-prepare when the shape is unchanged.
    if (static_cast<int>(s.inp.size()) != m)
        s.inp.assign(static_cast<size_t>(m), {});
    for (int i = 0; i < m; ++i) {
        XSQLVAR& v = s.in->sqlvar[i];
        InParam& p = s.inp[i];
        // BindInput overwrites the descriptor with the types of the bound values, so the server's
        // description is saved here. setText and the described getters read it from there.
        p.dtype = static_cast<short>(v.sqltype & ~1);
        p.dscale = v.sqlscale;
        p.dsub = v.sqlsubtype;
        p.dlen = v.sqllen;
    }
    s.prepared = true;
}

// Fills the input descriptor from inp before an execution. It sends the type the caller bound and
// leaves the conversion to the column type to the server. The pointers lead into inp, which must
// not change until the execute call returns.
void BindInput(StatementImpl& s)
{
    for (int i = 0; i < s.in->sqld; ++i) {
        XSQLVAR& v = s.in->sqlvar[i];
        InParam& p = s.inp[i];
        if (p.ind < 0) {
            // NULL: keep the described type with a zeroed buffer of its size.
            size_t need = static_cast<size_t>(static_cast<unsigned short>(p.dlen)) + 2;
            // A value bound earlier can have another type and size than the column, so it is
            // replaced by zeros. Type 0 marks the buffer as already prepared for NULL, which lets
            // repeated executions reuse it.
            if (p.data.size() < need || p.type != 0) {
                p.data.assign(need, '\0');
                p.type = 0;
            }
            // A parameter described as SQL_NULL has no data type to send, so a one-byte text takes
            // its place. The low bit makes the server look at the indicator.
            v.sqltype = static_cast<ISC_SHORT>((p.dtype == SQL_NULL ? SQL_TEXT : p.dtype) | 1);
            v.sqlscale = p.dscale;
            v.sqlsubtype = p.dsub;
            v.sqllen = p.dtype == SQL_NULL ? 1 : p.dlen;
            v.sqldata = p.data.data();
            v.sqlind = &p.ind;
            continue;
        }
        // The nullable bit is set for real values too; the indicator is 0 then, so the server
        // reads the data.
        v.sqltype = static_cast<ISC_SHORT>(p.type | 1);
        v.sqlscale = p.scale;
        v.sqlsubtype = p.sub;
        size_t len = p.data.size();
        // For SQL_VARYING, sqllen counts the text without its two-byte prefix: 7 bytes of data are
        // sent as length 5.
        if (p.type == SQL_VARYING)
            len = len >= 2 ? len - 2 : 0;
        v.sqllen = static_cast<ISC_SHORT>(len);
        v.sqldata = p.data.data();
        v.sqlind = &p.ind;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Error

Error::Error(const std::string& message, long sqlCode, long gdsCode)
    : std::runtime_error(message), sqlCode_(sqlCode), gdsCode_(gdsCode)
{
}

// Builds one message from the chain in the status vector, one line per entry, and keeps both the
// SQL code and the first error code, so that callers can test for a specific error.
Error Error::FromStatus(const ISC_STATUS* status)
{
    std::string msg;
    const ISC_STATUS* p = status;
    char buf[1024];
    // fb_interpret advances p to the next entry and returns 0 at the end. It works on a copy of
    // the pointer, because status is needed again below.
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!msg.empty())
            msg += '\n';
        msg += buf;
    }
    if (msg.empty())
        msg = "Unknown database error";
    return Error(msg, static_cast<long>(isc_sqlcode(status)), static_cast<long>(status[1]));
}

void Check(const ISC_STATUS* status)
{
    if (status[0] == 1 && status[1] != 0)
        throw Error::FromStatus(status);
}

// ---------------------------------------------------------------------------------------
// Database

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

// Transactions and statements point to the private state, whose address does not change in a move.
// Just the back pointer has to follow the new wrapper.
Database::Database(Database&& o) noexcept : d_(std::move(o.d_))
{
    if (d_) d_->self = this;
}

Database& Database::operator=(Database&& o) noexcept
{
    if (this != &o) {
        // The database held so far is closed and its dependants are unbound before its state is
        // replaced. The self-assignment test above keeps an object from destroying its own
        // connection.
        if (d_)
            DestroyDatabase(*d_);
        d_ = std::move(o.d_);
        if (d_) d_->self = this;
    }
    return *this;
}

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

void Database::open()
{
    DatabaseImpl& d = Need(d_);
    if (d.h)
        throw Error("Database is already connected: " + d.name);
    if (d.name.empty())
        throw Error("Database name is empty");
    Credentials cred;
    std::string dpb = BuildDpbWithDefaults(d.params, &cred);
    // The length parameter is a short, so a longer block could not be passed on correctly.
    if (dpb.size() > 32767)
        throw Error("Database parameters too long");
    Status st;
    isc_attach_database(&st, 0, d.name.c_str(), &d.h, static_cast<short>(dpb.size()), dpb.data());
    if (st.failed()) {
        // Zeroed before the throw, so that a failed attempt leaves the object detached and ready
        // for another open().
        d.h = 0;
        st.check();
    }
}

// Ends the active transactions by their default actions, drops the statement handles and detaches.
// Transaction and statement objects stay bound and can be used again after the next open();
// statements are then prepared anew.
void Database::close()
{
    DatabaseImpl& d = Need(d_);
    if (!d.h)
        return;
    // Always ends up detached; the first failure is reported afterwards.
    std::unique_ptr<Error> first;
    for (TransactionImpl* t : d.trans) {
        if (!t || !t->h)
            continue;
        try {
            EndTransaction(*t, t->defaultAction);
        } catch (const Error& e) {
            // Later errors are dropped in favour of the first, which is usually the cause of the
            // rest. The loop goes on, so that the remaining transactions are ended too.
            if (!first)
                first = std::make_unique<Error>(e);
            Status st;
            isc_rollback_transaction(&st, &t->h);
            // When even the rollback fails, for instance because the connection is lost,
            // fb_disconnect_transaction releases the client's handle without finishing the
            // transaction on the server.
            if (st.failed()) {
                Status st2;
                fb_disconnect_transaction(&st2, &t->h);
            }
            t->h = 0;
            // EndTransaction threw before it could do this, so the cursor flags are reset here.
            ForgetCursors(*t);
        }
    }
    DropStatements(d, true);
    Status st;
    isc_detach_database(&st, &d.h);
    d.h = 0;
    // A transaction error is thrown ahead of a detach error, because it can mean that work was not
    // committed.
    if (first)
        throw *first;
    st.check();
}

void Database::createFromStatement(const std::string& statement)
{
    DatabaseImpl& d = Need(d_);
    if (d.h)
        throw Error("Database is already connected: " + d.name);
    Status st;
    isc_tr_handle tr = 0;
    // CREATE DATABASE runs before any attachment or transaction exists, so both handles go in as
    // zero, and the server fills d.h on success. The length 0 makes the client read up to the
    // terminating zero.
    isc_dsql_execute_immediate(&st, &d.h, &tr, 0, statement.c_str(),
                               static_cast<unsigned short>(d.dialect), nullptr);
    if (st.failed()) {
        // An attachment left behind by a failed call is released, with a separate status so that
        // the original error is the one thrown.
        if (d.h) {
            Status st2;
            isc_detach_database(&st2, &d.h);
        }
        d.h = 0;
        st.check();
    }
}

namespace {
// True when the clause text names the keyword outside quotes.
bool HasKeyword(std::string_view text, std::string_view word)
{
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Quoted runs are stepped over, so a password 'USER' is not taken for the keyword. An
        // unclosed quote swallows the rest of the text.
        if (c == '\'' || c == '"') {
            size_t e = text.find(c, i + 1);
            i = e == std::string_view::npos ? text.size() : e + 1;
            continue;
        }
        if (static_cast<unsigned char>(c) <= 32 || c == ';' || c == ',') {
            ++i;
            continue;
        }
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

void Database::create(const std::string& clauses)
{
    DatabaseImpl& d = Need(d_);
    if (d.name.empty())
        throw Error("Database name is empty");
    Credentials cred;
    // Called for the credentials it collects; the returned block is not used. A malformed
    // parameter line therefore stops the creation too.
    BuildDpbWithDefaults(d.params, &cred);
    std::string sql = "CREATE DATABASE '" + QuoteLiteral(d.name) + "'";
    // Credentials in clauses win over those from the parameters, and a missing half is filled in
    // separately. With clauses "USER 'x'", just the PASSWORD part is added.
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
    if (!d.h)
        throw Error("Database is not connected");
    // Active transactions are rolled back whatever their default action, since the data is about
    // to be deleted. Errors are ignored here; a real obstacle shows up in the drop itself.
    for (TransactionImpl* t : d.trans)
        if (t && t->h) {
            Status st;
            isc_rollback_transaction(&st, &t->h);
            t->h = 0;
            ForgetCursors(*t);
        }
    DropStatements(d, true);
    Status st;
    isc_drop_database(&st, &d.h);
    // On failure this throws with d.h still set, so the database remains attached and the drop can
    // be repeated.
    st.check();
    d.h = 0;
}

void Database::executeImmediate(const std::string& sql, Transaction& tr)
{
    DatabaseImpl& d = Need(d_);
    TransactionImpl& t = Need(tr.d_);
    if (!d.h)
        throw Error("Database is not connected");
    if (!t.h)
        throw Error("Transaction is not active");
    Status st;
    isc_dsql_execute_immediate(&st, &d.h, &t.h, 0, sql.c_str(),
                               static_cast<unsigned short>(d.dialect), nullptr);
    st.check();
}

// Binds the transaction and returns its slot index. One already bound here keeps its slot, and
// setDatabase throws if the transaction is active in another database.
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

// The number of slots, not of live transactions; an emptied slot still counts and transaction()
// returns null for it.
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
    // Ownership passes to the database, while the reference stays valid because the vector stores
    // pointers. The caller must not destroy the object.
    d.owned.push_back(std::move(t));
    if (index)
        *index = indexOfTransaction(ref);
    return ref;
}

// Creates the default transaction on first use and then returns the same one until it is replaced
// or detached. It is not started here.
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
        // Binding comes first, so if it throws, the previous default stays in place.
        addTransaction(*tr);
        d.defaultTr = tr->d_.get();
    } else {
        d.defaultTr = nullptr;
    }
}

DatabaseInfo Database::info()
{
    DatabaseImpl& d = Need(d_);
    if (!d.h)
        throw Error("Database is not connected");
    const char items[] = {isc_info_num_buffers, isc_info_reads, isc_info_writes,
                          isc_info_fetches, isc_info_marks, isc_info_current_memory,
                          isc_info_max_memory, isc_info_end};
    char buf[512] = {};
    Status st;
    isc_database_info(&st, &d.h, sizeof items, items, sizeof buf, buf);
    st.check();
    DatabaseInfo r;
    size_t p = 0;
    // The answer is a row of entries, each with an item byte, a two-byte length and the value. The
    // loop ends at the end marker, at truncation or when an entry would leave the buffer.
    while (p < sizeof buf && static_cast<unsigned char>(buf[p]) != isc_info_end) {
        unsigned char item = static_cast<unsigned char>(buf[p]);
        if (item == isc_info_truncated || p + 3 > sizeof buf)
            break;
        int len = static_cast<int>(isc_vax_integer(buf + p + 1, 2));
        if (p + 3 + static_cast<size_t>(len) > sizeof buf)
            break;
        int64_t v = isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(buf + p + 3),
                                         static_cast<short>(len));
        switch (item) {
        case isc_info_num_buffers: r.numBuffers = v; break;
        case isc_info_reads: r.reads = v; break;
        case isc_info_writes: r.writes = v; break;
        case isc_info_fetches: r.fetches = v; break;
        case isc_info_marks: r.marks = v; break;
        case isc_info_current_memory: r.currentMemory = v; break;
        case isc_info_max_memory: r.maxMemory = v; break;
        default: break;
        }
        p += 3 + static_cast<size_t>(len);
    }
    return r;
}

int64_t Database::infoItem(unsigned char item)
{
    DatabaseImpl& d = Need(d_);
    if (!d.h)
        throw Error("Database is not connected");
    const char items[] = {static_cast<char>(item), isc_info_end};
    char buf[256] = {};
    Status st;
    isc_database_info(&st, &d.h, sizeof items, items, sizeof buf, buf);
    st.check();
    // If the server does not know the item, its answer starts with another byte, so this check
    // must precede reading a length.
    if (static_cast<unsigned char>(buf[0]) != item)
        throw Error("Database information item not available: " + std::to_string(item));
    int len = static_cast<int>(isc_vax_integer(buf + 1, 2));
    // The result holds 64 bits, so a longer value cannot be a plain number and is rejected.
    if (len < 0 || len > 8)
        throw Error("Database information item is not a number: " + std::to_string(item));
    return isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(buf + 3), static_cast<short>(len));
}

isc_db_handle* Database::handle() { return &Need(d_).h; }

// ---------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction() : d_(std::make_unique<TransactionImpl>()) { d_->self = this; }

// Binds to the database but does not start; start() is a separate step that needs an open
// connection.
Transaction::Transaction(Database& db, std::vector<std::string> params) : Transaction()
{
    d_->params = std::move(params);
    setDatabase(&db);
}

Transaction::~Transaction()
{
    if (!d_)
        return;
    if (d_->h) {
        // A destructor must not throw, so a failing default action is followed by a rollback whose
        // result is ignored.
        try {
            EndTransaction(*d_, d_->defaultAction);
        } catch (...) {
            Status st;
            isc_rollback_transaction(&st, &d_->h);
            d_->h = 0;
        }
    }
    // Statements that used this transaction are unlinked before DetachTransaction, because that
    // clears db and with it the way to the statement list.
    if (d_->db) {
        for (StatementImpl* s : d_->db->stmts)
            if (s->tr == d_.get()) {
                s->tr = nullptr;
                s->cursorOpen = false;
            }
    }
    DetachTransaction(*d_);
}

Transaction::Transaction(Transaction&& o) noexcept : d_(std::move(o.d_))
{
    if (d_) d_->self = this;
}

Transaction& Transaction::operator=(Transaction&& o) noexcept
{
    if (this != &o) {
        // The temporary takes over the old state and ends that transaction when it goes out of
        // scope, after the new state is in place.
        Transaction old(std::move(*this));
        d_ = std::move(o.d_);
        if (d_) d_->self = this;
    }
    return *this;
}

Database* Transaction::database() const
{
    TransactionImpl& t = Need(d_);
    return t.db ? t.db->self : nullptr;
}

// Moves the transaction to another database, or to none when db is null. The handle belongs to one
// attachment, so this is refused while the transaction is active.
void Transaction::setDatabase(Database* db)
{
    TransactionImpl& t = Need(d_);
    DatabaseImpl* nd = db ? &Need(db->d_) : nullptr;
    if (t.db == nd) {
        // Already bound to this database; attaching again merely makes sure that it is listed.
        if (nd)
            AttachTransaction(t, *nd);
        return;
    }
    if (t.h)
        throw Error("Cannot change the database of an active transaction");
    // A statement must use a transaction of its own database, so those left behind lose theirs and
    // need a new setTransaction.
    if (t.db)
        for (StatementImpl* s : t.db->stmts)
            if (s->tr == &t)
                s->tr = nullptr;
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
    if (!t.db->h)
        throw Error("Database is not connected");
    // The block is built before the server call, so an unknown parameter throws without starting
    // anything.
    std::string tpb = BuildTpb(t.params);
    Status st;
    isc_start_transaction(&st, &t.h, 1, &t.db->h, static_cast<unsigned short>(tpb.size()),
                          tpb.empty() ? nullptr : tpb.data());
    if (st.failed()) {
        // Zeroed so that active() stays false after a failed start.
        t.h = 0;
        st.check();
    }
}

void Transaction::commit()
{
    TransactionImpl& t = Need(d_);
    if (!t.h)
        throw Error("Transaction is not active");
    EndTransaction(t, Action::Commit);
}

void Transaction::rollback()
{
    TransactionImpl& t = Need(d_);
    if (!t.h)
        throw Error("Transaction is not active");
    EndTransaction(t, Action::Rollback);
}

// Makes the changes permanent but keeps the same handle active, so ForgetCursors is not called and
// open cursors go on. commit() in contrast ends the transaction.
void Transaction::commitRetaining()
{
    TransactionImpl& t = Need(d_);
    if (!t.h)
        throw Error("Transaction is not active");
    Status st;
    isc_commit_retaining(&st, &t.h);
    st.check();
}

void Transaction::rollbackRetaining()
{
    TransactionImpl& t = Need(d_);
    if (!t.h)
        throw Error("Transaction is not active");
    Status st;
    isc_rollback_retaining(&st, &t.h);
    st.check();
}

// ---------------------------------------------------------------------------------------
// Statement types

const char* StatementTypeName(StatementType t)
{
    // The names are those of the enumerators in SQL style. A type without a case, including
    // Unknown, gives "UNKNOWN".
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

// ---------------------------------------------------------------------------------------
// Statement

Statement::Statement() : d_(std::make_unique<StatementImpl>()) { d_->self = this; }

Statement::Statement(Database& db, Transaction& tr, std::string sql) : Statement()
{
    // The order matters, because setDatabase clears the transaction. If tr belongs to another
    // database, setTransaction moves the statement there.
    setDatabase(db);
    setTransaction(tr);
    if (!sql.empty())
        setSql(std::move(sql));
}

Statement::~Statement()
{
    if (!d_)
        return;
    // The handle is dropped while db is still known, and then the entry is taken out of the
    // database's list, which would otherwise keep a dangling pointer.
    FreeHandle(*d_);
    if (d_->db)
        Unregister(d_->db->stmts, d_.get());
}

Statement::Statement(Statement&& o) noexcept : d_(std::move(o.d_))
{
    if (d_) d_->self = this;
}

Statement& Statement::operator=(Statement&& o) noexcept
{
    if (this != &o) {
        // The old statement is freed by the temporary's destructor, which also removes it from its
        // database's list.
        Statement old(std::move(*this));
        d_ = std::move(o.d_);
        if (d_) d_->self = this;
    }
    return *this;
}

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
    // The handle belongs to the old attachment, so it is released before db changes. The
    // transaction is cleared below because it belonged to that database as well.
    FreeHandle(s);
    if (s.db)
        Unregister(s.db->stmts, &s);
    s.db = nd;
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
    // The transaction decides the database: a statement bound elsewhere moves over, which also
    // drops its handle.
    if (s.db != t->db)
        setDatabase(*t->db->self);
    if (s.cursorOpen) {
        try {
            // A cursor cannot continue in another transaction. An error while closing is ignored,
            // since CloseCursor has reset its flags before throwing.
            CloseCursor(s);
        } catch (const Error&) {
        }
    }
    s.rowValid = false;
    s.eof = true;
    s.tr = t;
}

bool Statement::paramCheck() const { return Need(d_).paramCheck; }

// Switching changes what processed should hold, so the same SQL is set again. As with any setSql
// call, the prepared handle and the bound values are lost.
void Statement::setParamCheck(bool on)
{
    StatementImpl& s = Need(d_);
    if (s.paramCheck == on)
        return;
    s.paramCheck = on;
    std::string sql = s.sql;
    setSql(std::move(sql));
}

const std::string& Statement::sql() const { return Need(d_).sql; }
const std::string& Statement::processedSql() const { return Need(d_).processed; }

// Stores new text and works out its parameters without contacting the server. Errors in the SQL
// therefore appear at the first call that prepares.
void Statement::setSql(std::string sql)
{
    StatementImpl& s = Need(d_);
    FreeHandle(s);
    // Bound values are removed, since they belong to the parameters of the old text. free() in
    // contrast keeps them.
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

// Needs a prepared statement, so the first call may go to the server and can throw like prepare().
// fieldCount, paramCount and the lookups behave the same way.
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
    // The buffer grows until the plan fits: 4096, then 16384, then a request capped at 32767, the
    // largest length a short can pass. If that is still truncated, the loop ends and the error
    // below is thrown.
    for (size_t size = 4096; size <= 1024 * 1024; size *= 4) {
        std::string buf(size, '\0');
        Status st;
        isc_dsql_sql_info(&st, &s.h, sizeof item, item, static_cast<short>(std::min<size_t>(size, 32767)),
                          buf.data());
        st.check();
        unsigned char c = static_cast<unsigned char>(buf[0]);
        if (c == isc_info_truncated) {
            if (size >= 32767)
                break;
            continue;
        }
        // For a statement without a plan the item is not echoed, and the result is an empty text.
        if (c != isc_info_sql_get_plan)
            return std::string();
        unsigned len = static_cast<unsigned>(isc_vax_integer(buf.data() + 1, 2));
        // The text starts after the item byte and the two-byte length. The loop below removes the
        // line breaks in front of it.
        std::string plan = buf.substr(3, len);
        size_t b = 0;
        while (b < plan.size() && (plan[b] == '\n' || plan[b] == '\r'))
            ++b;
        return plan.substr(b);
    }
    throw Error("Access plan is too long to read");
}

// Runs the statement with the values bound so far. A query opens a cursor and fetches its first
// row at once, a statement with output columns that is not a query gets a single row, and the rest
// produce none.
void Statement::execute()
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    // Prepare returns early for a prepared statement, and its transaction may have ended or been
    // replaced since then, so this is checked again.
    if (!s.tr || !s.tr->h)
        throw Error("Transaction is not active");
    if (!s.db->h)
        throw Error("Database is not connected");
    // A cursor left open by the previous execution must be closed before the statement can run
    // again; this also clears an old single row.
    CloseCursor(s);
    BindInput(s);
    Status st;
    unsigned short dialect = static_cast<unsigned short>(s.db->dialect);
    XSQLDA* in = s.in->sqld > 0 ? s.in : nullptr;
    if (s.type == StatementType::Select || s.type == StatementType::SelectForUpdate) {
        isc_dsql_execute(&st, &s.tr->h, &s.h, dialect, in);
        st.check();
        s.cursorOpen = true;
        // With the first row loaded, eof() is right immediately, and a loop can test eof(), read
        // the fields and call next().
        Fetch(s);
    } else if (s.out->sqld > 0) {
        // Used for EXECUTE PROCEDURE and for statements with a RETURNING clause: the row arrives
        // with the execution, and there is no cursor to fetch from.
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
        // At the end of the rows further calls do nothing, because fetching past the end would be
        // an error.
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
bool Statement::isOpen() const { return d_ && (d_->cursorOpen || d_->rowValid); }
void Statement::close() { CloseCursor(Need(d_)); }
void Statement::free() { FreeHandle(Need(d_)); }

// Asks the server for the record counts of the last execution and picks the one for this statement
// type. A statement that is not prepared, or of another type such as DDL or a procedure, gives 0.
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
    isc_dsql_sql_info(&st, &s.h, sizeof item, item, sizeof buf, buf);
    st.check();
    if (static_cast<unsigned char>(buf[0]) != isc_info_sql_records)
        return 0;
    // The first three bytes are the item and the total length; the single counters follow as
    // nested entries with the same layout. A counter with a four-byte value takes 7 bytes.
    size_t p = 3;
    while (p + 3 <= sizeof buf && static_cast<unsigned char>(buf[p]) != isc_info_end) {
        unsigned char code = static_cast<unsigned char>(buf[p]);
        int len = static_cast<int>(isc_vax_integer(buf + p + 1, 2));
        if (len < 0 || p + 3 + static_cast<size_t>(len) > sizeof buf)
            break;
        if (code == want)
            return isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(buf + p + 3),
                                        static_cast<short>(len));
        p += 3 + static_cast<size_t>(len);
    }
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
    // Called for its range check; the returned column is not needed here.
    OutVar(s, index);
    // The Field points to the private state, so it survives a move of the Statement but not its
    // destruction. It reads the current row, not the one at the time of this call.
    return Field(&s, index);
}

// Compares trimmed aliases without regard to ASCII case. If two columns share an alias, the first
// one wins; -1 means not found.
int Statement::fieldIndex(std::string_view name)
{
    StatementImpl& s = Need(d_);
    Prepare(s);
    std::string_view want = TrimView(name);
    for (int i = 0; i < s.out->sqld; ++i) {
        const XSQLVAR& v = s.out->sqlvar[i];
        // The alias is taken by its length field, since the array need not end with a zero.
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

// One name may stand in several places, and the Param covers them together. For "a = :x or b = ?
// or c = :X" the names are "x", "" and "X", so param("x") yields positions 0 and 2.
Param Statement::param(std::string_view name)
{
    StatementImpl& s = Need(d_);
    std::vector<int> idx;
    std::string_view want = TrimView(name);
    if (!want.empty() && want[0] == ':')
        want.remove_prefix(1);
    // Plain question marks have an empty name and are skipped; they can be reached by index alone.
    // With paramCheck off there are no names, and the lookup throws.
    for (size_t i = 0; i < s.names.size(); ++i)
        if (!s.names[i].empty() && IEquals(s.names[i], want))
            idx.push_back(static_cast<int>(i));
    if (idx.empty())
        throw Error("Parameter not found: " + std::string(name));
    Prepare(s);
    // Names come from the local scan and the count from the server, so the positions are checked
    // against what the server described.
    for (int i : idx)
        if (i >= s.in->sqld)
            throw Error("Parameter index out of range: " + std::string(name));
    return Param(&s, std::move(idx));
}

const std::vector<std::string>& Statement::paramNames() const { return Need(d_).names; }
isc_stmt_handle* Statement::handle() { return &Need(d_).h; }

// ---------------------------------------------------------------------------------------
// Field

std::string Field::name() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    return std::string(v.aliasname, static_cast<size_t>(v.aliasname_length));
}
std::string Field::trimmedName() const { return std::string(TrimView(name())); }
std::string Field::columnName() const
{
    // The underlying column, as opposed to the alias that name() returns; they differ in "select a
    // as b".
    const XSQLVAR& v = OutVar(*s_, i_);
    return std::string(v.sqlname, static_cast<size_t>(v.sqlname_length));
}
std::string Field::relationName() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    return std::string(v.relname, static_cast<size_t>(v.relname_length));
}
int Field::sqlType() const { return OutVar(*s_, i_).sqltype & ~1; }
int Field::subType() const { return OutVar(*s_, i_).sqlsubtype; }
int Field::scale() const { return OutVar(*s_, i_).sqlscale; }
// Read as unsigned, because the descriptor keeps the length in a signed short and long columns
// would appear negative.
int Field::length() const { return static_cast<unsigned short>(OutVar(*s_, i_).sqllen); }
bool Field::nullable() const { return OutVar(*s_, i_).sqltype & 1; }
bool Field::isBlob() const { return sqlType() == SQL_BLOB; }

int Field::charsetId() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    // Text columns keep the character set in the low byte of the subtype. Text BLOBs, with subtype
    // 1, use the subtype field for that role, and so their character set is found in the scale.
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: return v.sqlsubtype & 0xFF;
    case SQL_BLOB: return v.sqlsubtype == 1 ? (v.sqlscale & 0xFF) : 0;
    default: return 0;
    }
}

bool Field::isBinary() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    // A BLOB counts as binary unless its subtype is 1; for text columns and text BLOBs the
    // character set byte decides.
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: return (v.sqlsubtype & 0xFF) == 1;
    case SQL_BLOB: return v.sqlsubtype != 1 || (v.sqlscale & 0xFF) == 1;
    default: return false;
    }
}

bool Field::isNull() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    NeedRow(*s_);
    return VarIsNull(v);
}

// Converts the current value to text by its type. NULL gives an empty string, so isNull() is
// needed to tell it from an empty value. CHAR values keep their padding blanks; asTrimmedText()
// removes them.
std::string Field::asText() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    NeedRow(*s_);
    if (VarIsNull(v))
        return std::string();
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: return RawBytes(v);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return FormatScaled(ScaledInt(v), v.sqlscale);
    case SQL_FLOAT: { float f; std::memcpy(&f, v.sqldata, 4); return FormatFloat(f); }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: { double d; std::memcpy(&d, v.sqldata, 8); return FormatDouble(d); }
    case SQL_TYPE_DATE: { ISC_DATE d; std::memcpy(&d, v.sqldata, sizeof d); return FormatDate(d); }
    case SQL_TYPE_TIME: { ISC_TIME t; std::memcpy(&t, v.sqldata, sizeof t); return FormatTime(t); }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, v.sqldata, sizeof ts);
        return FormatTimestamp(ts);
    }
    case SQL_BOOLEAN: return *reinterpret_cast<const unsigned char*>(v.sqldata) ? "TRUE" : "FALSE";
    case SQL_BLOB: {
        ISC_QUAD q;
        std::memcpy(&q, v.sqldata, sizeof q);
        // The row holds just the BLOB's id; the content is fetched now, so each call reads it from
        // the server again.
        return ReadBlob(*s_, q);
    }
    case SQL_ARRAY: throw Error("Array fields cannot be read as text: " + name());
    default: throw Error("Unsupported field type " + std::to_string(v.sqltype & ~1) + ": " + name());
    }
}

std::string Field::asTrimmedText() const { return std::string(TrimView(asText())); }

int64_t Field::asInt64() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    NeedRow(*s_);
    if (VarIsNull(v))
        return 0;
    switch (v.sqltype & ~1) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        int64_t x = ScaledInt(v);
        // Integer division cuts the fraction towards zero: 12345 with scale -2 gives 123, and -199
        // gives -1.
        if (v.sqlscale < 0) return x / Pow10(-v.sqlscale);
        if (v.sqlscale > 0) return x * Pow10(v.sqlscale);
        return x;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double d = asDouble();
        if (!(d > -9.3e18 && d < 9.3e18))
            throw Error("Value out of integer range: " + name());
        return static_cast<int64_t>(d);
    }
    case SQL_BOOLEAN: return *reinterpret_cast<const unsigned char*>(v.sqldata) ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
        // Text is parsed as a whole, with blanks around it allowed. "12" works, while "12.5" and
        // an empty string throw.
        std::string t = asText();
        int64_t x = 0;
        if (!ParseInt64(t, x))
            throw Error("Value is not an integer: " + name() + " = " + t);
        return x;
    }
    default: throw Error("Field cannot be read as an integer: " + name());
    }
}

double Field::asDouble() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    NeedRow(*s_);
    if (VarIsNull(v))
        return 0;
    switch (v.sqltype & ~1) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        double x = static_cast<double>(ScaledInt(v));
        // A scale of -2 multiplies by 0.01, so 12345 becomes about 123.45. The result is a double
        // and need not be exact; asText() gives the exact decimal.
        return v.sqlscale == 0 ? x : x * std::pow(10.0, v.sqlscale);
    }
    case SQL_FLOAT: { float f; std::memcpy(&f, v.sqldata, 4); return f; }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: { double d; std::memcpy(&d, v.sqldata, 8); return d; }
    case SQL_BOOLEAN: return *reinterpret_cast<const unsigned char*>(v.sqldata) ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
        std::string t(TrimView(asText()));
        double d = 0;
        const char* b = t.data();
        // As in ParseInt64, the plus sign is skipped because from_chars does not accept it.
        if (!t.empty() && t[0] == '+') ++b;
        auto r = std::from_chars(b, t.data() + t.size(), d);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || t.empty())
            throw Error("Value is not a number: " + name() + " = " + t);
        return d;
    }
    default: throw Error("Field cannot be read as a number: " + name());
    }
}

std::string Field::asBytes() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    NeedRow(*s_);
    if (VarIsNull(v))
        return std::string();
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: return asText();
    // Other types are returned as stored in the row buffer, in the machine's byte order and
    // without the scale applied, for example 8 bytes for a BIGINT.
    default: return RawBytes(v);
    }
}

bool Field::asBool() const
{
    const XSQLVAR& v = OutVar(*s_, i_);
    NeedRow(*s_);
    if (VarIsNull(v))
        return false;
    if ((v.sqltype & ~1) == SQL_BOOLEAN)
        return *reinterpret_cast<const unsigned char*>(v.sqldata) != 0;
    // Types other than BOOLEAN go through asInt64(), so a text field must hold an integer, or this
    // throws.
    return asInt64() != 0;
}

// ---------------------------------------------------------------------------------------
// Param

namespace {
// The check behind the Param methods. Param keeps positions and not pointers into inp, so it stays
// usable when inp is rebuilt, but it throws while the statement is not prepared.
InParam& In(StatementImpl* s, int i)
{
    if (!s || !s->prepared || i < 0 || i >= static_cast<int>(s->inp.size()))
        throw Error("Parameter index out of range: " + std::to_string(i));
    return s->inp[static_cast<size_t>(i)];
}

// Copies the value to the listed positions, so the caller's bytes are not needed afterwards, and
// marks them as not NULL. An empty list changes nothing.
void SetValue(StatementImpl* s, const std::vector<int>& idx, short type, short scale, short sub,
              std::string_view bytes)
{
    for (int i : idx) {
        InParam& p = In(s, i);
        p.type = type;
        p.scale = scale;
        p.sub = sub;
        p.data.assign(bytes.data(), bytes.size());
        p.ind = 0;
    }
}
}  // namespace

void Param::setText(std::string_view bytes)
{
    if (idx_.empty())
        return;
    // The described type of the first position decides. For a BLOB parameter the text is written
    // as a BLOB with the described subtype, since the parameter takes an id and not the text
    // itself.
    if (In(s_, idx_[0]).dtype == SQL_BLOB) {
        setBlob(bytes, In(s_, idx_[0]).dsub);
        return;
    }
    // The length goes into a signed short in BindInput, which sets this limit.
    if (bytes.size() > 32767)
        throw Error("Text parameter longer than 32767 bytes");
    SetValue(s_, idx_, SQL_TEXT, 0, 0, bytes);
}

void Param::setInt64(int64_t v)
{
    // The view covers the bytes of the local v, which is enough because SetValue copies them
    // before returning. The number is sent as 64 bits with scale 0, and the server converts it to
    // the column's type.
    SetValue(s_, idx_, SQL_INT64, 0, 0,
             std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
}

void Param::setDouble(double v)
{
    SetValue(s_, idx_, SQL_DOUBLE, 0, 0,
             std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
}

void Param::setBool(bool v)
{
    unsigned char b = v ? 1 : 0;
    SetValue(s_, idx_, SQL_BOOLEAN, 0, 0, std::string_view(reinterpret_cast<const char*>(&b), 1));
}

void Param::setNull()
{
    // Just the indicator changes; the old value stays in data until BindInput replaces it with
    // zeros.
    for (int i : idx_)
        In(s_, i).ind = -1;
}

void Param::setBlob(std::string_view bytes, int subType)
{
    if (idx_.empty())
        return;
    // Checks the position before anything is written, so that a bad index does not create a BLOB
    // on the server.
    In(s_, idx_[0]);
    // The content is sent now, not at execute(), so the transaction must be active already.
    // Several positions share this one id.
    ISC_QUAD id = WriteBlob(*s_, bytes);
    SetValue(s_, idx_, SQL_BLOB, 0, static_cast<short>(subType),
             std::string_view(reinterpret_cast<const char*>(&id), sizeof id));
}

// Binds bytes already in the client library's layout for sqlType; for SQL_VARYING they must begin
// with the two-byte length, for which the limit below has two extra bytes.
void Param::setRaw(int sqlType, std::string_view bytes, int scale, int subType)
{
    if (bytes.size() > 32767 + 2)
        throw Error("Parameter value too long");
    SetValue(s_, idx_, static_cast<short>(sqlType & ~1), static_cast<short>(scale),
             static_cast<short>(subType), bytes);
}

// Copies the current value of a field with its type, scale and subtype, so no precision is lost
// through text. Field and parameter may belong to different databases.
void Param::setFromField(const Field& f)
{
    const XSQLVAR& v = OutVar(*f.s_, f.i_);
    NeedRow(*f.s_);
    if (VarIsNull(v)) {
        setNull();
        return;
    }
    int type = v.sqltype & ~1;
    switch (type) {
    case SQL_BLOB: {
        ISC_QUAD q;
        std::memcpy(&q, v.sqldata, sizeof q);
        // A BLOB id has meaning just in its own database, so the content is read from the source
        // and written anew through this statement.
        setBlob(ReadBlob(*f.s_, q), v.sqlsubtype);
        return;
    }
    case SQL_VARYING: {
        uint16_t n;
        std::memcpy(&n, v.sqldata, 2);
        // The two prefix bytes and n bytes of text are passed, leaving out the unused rest of the
        // buffer. For "abc" that is 5 bytes.
        setRaw(SQL_VARYING, std::string_view(v.sqldata, n + 2u), 0, v.sqlsubtype);
        return;
    }
    case SQL_ARRAY:
        throw Error("Array fields cannot be copied: " + f.name());
    default:
        // Fixed-size types are copied with their full length. A NUMERIC value 123.45 travels as
        // 12345 with scale -2.
        setRaw(type, std::string_view(v.sqldata, static_cast<unsigned short>(v.sqllen)), v.sqlscale,
               v.sqlsubtype);
    }
}

// The described getters report the server's view of the first position and return 0 for a Param
// without positions. They do not change when a value of another type is bound.
int Param::describedType() const { return idx_.empty() ? 0 : In(s_, idx_[0]).dtype; }
int Param::describedScale() const { return idx_.empty() ? 0 : In(s_, idx_[0]).dscale; }
int Param::describedSubType() const { return idx_.empty() ? 0 : In(s_, idx_[0]).dsub; }
int Param::describedLength() const
{
    return idx_.empty() ? 0 : static_cast<unsigned short>(In(s_, idx_[0]).dlen);
}

// ---------------------------------------------------------------------------------------
// Free functions

std::string ScanParams(std::string_view sql, std::vector<std::string>* names)
{
    // Copies the SQL and replaces named parameters by question marks, recording one name per mark.
    // "a = :id and b = ?" becomes "a = ? and b = ?" with the names "id" and "". Names inside
    // stored procedure code are replaced as well, so such text needs setParamCheck(false).
    std::string out;
    out.reserve(sql.size());
    std::vector<std::string> found;
    auto identChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$';
    };
    size_t i = 0, n = sql.size();
    while (i < n) {
        char c = sql[i];
        // String literals and quoted identifiers are copied untouched, so a colon or question mark
        // in '12:30?' is not a parameter. An unclosed quote runs to the end of the text, and the
        // server reports the error.
        if (c == '\'' || c == '"') {
            size_t e = sql.find(c, i + 1);
            e = e == std::string_view::npos ? n : e + 1;
            out.append(sql.substr(i, e - i));
            i = e;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t e = sql.find("*/", i + 2);
            e = e == std::string_view::npos ? n : e + 2;
            out.append(sql.substr(i, e - i));
            i = e;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The line break is not part of the comment run; the next round copies it, so the SQL
            // after the comment stays on its own line.
            size_t e = sql.find('\n', i);
            e = e == std::string_view::npos ? n : e;
            out.append(sql.substr(i, e - i));
            i = e;
        } else if (c == '?') {
            // An unnamed mark gets an empty name, which keeps the positions in names equal to the
            // server's parameter numbers.
            found.emplace_back();
            out += '?';
            ++i;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == '"') {
            // The form :"my name" allows characters that a plain name cannot have. Without a
            // closing quote the rest is copied as it stands.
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
            // The name keeps its spelling without the colon; a repeated name is recorded once per
            // place. A colon followed by something else falls through to the last branch and is
            // copied.
            found.emplace_back(sql.substr(i + 1, e - i - 1));
            out += '?';
            i = e;
        } else {
            out += c;
            ++i;
        }
    }
    if (names)
        *names = std::move(found);
    return out;
}

// Formats an integer with a decimal scale using text operations alone, so the result is exact:
// 12345 with scale -2 gives "123.45", and 7 with scale 2 gives "700".
std::string FormatScaled(int64_t value, int scale)
{
    bool neg = value < 0;
    uint64_t u = neg ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    std::string digits(buf, r.ptr);
    if (scale > 0) {
        if (u != 0)
            digits.append(static_cast<size_t>(scale), '0');
    } else if (scale < 0) {
        size_t frac = static_cast<size_t>(-scale);
        // Zeros are added in front until one digit remains before the point. For -5 with scale -2
        // the digits "5" become "005", then "0.05", and the sign makes "-0.05".
        if (digits.size() <= frac)
            digits.insert(0, frac + 1 - digits.size(), '0');
        digits.insert(digits.size() - frac, 1, '.');
    }
    return neg ? "-" + digits : digits;
}

namespace {
// An approximation of how the server turns a numeric text into a double: digits
// accumulated in a double (value * 10 + digit), then one division or multiplication by
// the power of ten. The server's conversion is not correctly rounded for 17 significant
// digits, so the shortest round-trip text is not always read back as the same double;
// measured against Firebird 3, a few in 1000 arbitrary doubles of ordinary size (and
// more with very large or small exponents) have no decimal text at all that the server
// reads back exactly. Short decimals (0.035, 123.45) are always exact.
double ServerTextToDouble(std::string_view s)
{
    // The decimal point is not applied while reading; scale counts the digits after it. "1.5e-3"
    // gives value 15 and scale 1, the exponent raises scale to 4, and 15 / 10^4 is the result.
    double value = 0;
    int scale = 0;
    bool fraction = false, neg = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            if (fraction)
                ++scale;
            value = value * 10.0 + (c - '0');
        } else if (c == '.') {
            fraction = true;
        } else {
            break;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && s[i] == '+')
            ++i;
        int e = 0;
        std::from_chars(s.data() + i, s.data() + s.size(), e);
        scale -= e;
    }
    if (neg)
        value = -value;
    // Dividing by 10^scale and multiplying by 10^-scale round differently, so the direction
    // matters for matching the server. Powers up to 10^22 are exact in a double.
    if (scale > 0)
        value /= std::pow(10.0, scale);
    else if (scale < 0)
        value *= std::pow(10.0, -scale);
    return value;
}
}  // namespace

// Looks for a decimal text that the server would read back as exactly v. It tries the shortest
// text, then decimals near v, then a search over neighbouring doubles, and each candidate is
// tested with ServerTextToDouble. Short values such as 0.5 return at the first test.
std::string FormatDouble(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string shortest(buf, r.ptr);
    // Infinity and NaN have no digits to search, so they return at once. Zero also leaves here,
    // which keeps log10 below from seeing it.
    if (!std::isfinite(v) || ServerTextToDouble(shortest) == v)
        return shortest;
    // Nearby decimals of 17 to 19 digits.
    for (int prec = 16; prec <= 18; ++prec) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, prec);
        std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
        bool neg = sci[0] == '-';
        size_t e = sci.find('e');
        // The digits are read as one integer and the exponent is adjusted to match: "1.2345e+02"
        // with precision 4 would give m = 12345 and exp = 2 - 4 = -2. At most 19 digits occur,
        // which fit into uint64_t.
        uint64_t m = 0;
        for (size_t i = neg ? 1 : 0; i < e; ++i)
            if (sci[i] != '.')
                m = m * 10 + static_cast<unsigned>(sci[i] - '0');
        int exp = 0;
        std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
        exp -= prec;
        // Candidates are tried by growing distance, m, m+1, m-1, m+2 and so on up to 20, so the
        // first hit is the nearest at this precision.
        for (unsigned k = 0; k <= 20; ++k) {
            for (int sign : {1, -1}) {
                if (k == 0 && sign < 0)
                    continue;
                uint64_t c = sign > 0 ? m + k : m - k;
                char digits[48];
                char* d = digits + sizeof digits;
                do {
                    *--d = static_cast<char>('0' + static_cast<int>(c % 10));
                    c /= 10;
                } while (c);
                std::string text = (neg ? "-" : "") +
                                   std::string(d, static_cast<size_t>(digits + sizeof digits - d)) +
                                   "e" + std::to_string(exp);
                if (ServerTextToDouble(text) == v)
                    return text;
            }
        }
    }
    // Look for a decimal the server reads as v: for each power of ten s that the server
    // applies exactly (10^s up to 10^22), take the doubles A near |v| * 10^s whose quotient
    // A / 10^s is v, and write A with its exact digits (A is a whole number there).
    const double a = std::fabs(v);
    // The decimal exponent of the leading digit. For 0.035 it is -2, so 17 digits need scale 17 -
    // 1 + 2 = 18.
    const int e10 = static_cast<int>(std::floor(std::log10(a)));
    for (int digits = 17; digits <= 22; ++digits) {
        int scale = digits - 1 - e10;  // text = A "e" -scale, A has about `digits` digits
        if (scale < 1 || scale > 22)
            continue;
        const double p10 = std::pow(10.0, scale);
        double a0 = a * p10;
        // The constant is 2^53; from there on doubles have no fractional part, so printing without
        // decimals below loses nothing. The negated form also rejects NaN.
        if (!(a0 >= 9007199254740992.0) || !std::isfinite(a0))
            continue;  // A must be a whole number
        double lo = a0, hi = a0;
        // Walks outwards from a0 one representable double at a time, down with lo and up with hi.
        // In the first round both are equal.
        for (int j = 0; j < 8; ++j) {
            for (double cand : {lo, hi}) {
                // A cheap filter: if the division does not return the wanted value, the text
                // cannot either. The full check follows on the real text.
                if (cand / p10 != a)
                    continue;
                r = std::to_chars(buf, buf + sizeof buf, cand, std::chars_format::fixed, 0);
                std::string text = (v < 0 ? "-" : "") + std::string(buf, r.ptr) + "e-" +
                                   std::to_string(scale);
                if (ServerTextToDouble(text) == v)
                    return text;
            }
            lo = std::nextafter(lo, 0.0);
            hi = std::nextafter(hi, HUGE_VAL);
        }
    }
    // No text was found that reads back exactly, so the shortest one is used. It is exact for a
    // correctly rounding reader, and the server may read a neighbouring double.
    return shortest;
}

std::string FormatFloat(float v)
{
    char buf[64];
    // The shortest text that identifies the float, so 0.1f gives "0.1" and not the longer digits
    // it would show after widening to double.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatDate(ISC_DATE d)
{
    int64_t y;
    unsigned m, day;
    // 40587 is the number of days from 1858-11-17 to 1970-01-01, the origin CivilFromDays expects.
    // So d = 40587 gives "1970-01-01" and d = 0 gives "1858-11-17".
    CivilFromDays(static_cast<int64_t>(d) - 40587, y, m, day);
    std::string s;
    Pad(s, y, 4);
    s += '-';
    Pad(s, m, 2);
    s += '-';
    Pad(s, day, 2);
    return s;
}

std::string FormatTime(ISC_TIME t)
{
    // The time counts ten-thousandths of a second since midnight. For 452967890 the fraction is
    // 7890 and secs is 45296, which makes "12:34:56.7890".
    uint32_t frac = t % 10000;
    uint32_t secs = t / 10000;
    std::string s;
    Pad(s, secs / 3600, 2);
    s += ':';
    Pad(s, (secs / 60) % 60, 2);
    s += ':';
    Pad(s, secs % 60, 2);
    s += '.';
    Pad(s, frac, 4);
    return s;
}

std::string FormatTimestamp(const ISC_TIMESTAMP& ts)
{
    return FormatDate(ts.timestamp_date) + " " + FormatTime(ts.timestamp_time);
}

// Doubles the single quotes, so it's becomes it''s. The enclosing quotes are left to the caller,
// as create() does.
std::string QuoteLiteral(std::string_view text)
{
    std::string r;
    r.reserve(text.size());
    for (char c : text) {
        r += c;
        if (c == '\'')
            r += '\'';
    }
    return r;
}

}  // namespace voriz::db

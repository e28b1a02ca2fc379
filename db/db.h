#pragma once
// Database client layer: a thin RAII layer over the Firebird/InterBase C client API
// (<ibase.h>, libfbclient). Every database part of the program goes through it.
//
//   Database     a connection: name, parameter lines, SQL dialect, open/close,
//                create/drop database, ordered list of transactions, information counters.
//   Transaction  parameter lines, start, commit, commit-retaining, rollback, active test.
//   Statement    one SQL statement: text, prepare, type, plan, execute, rows affected,
//                parameters (positional, or by :NAME with parameter scanning on),
//                and, for SELECT-like statements, a forward-only cursor with field access.
//   Query        the same class (a statement that returns rows); the name reads better there.
//   Error        the one error type; carries the client library's full message text.
//
// Where each part lives: connection.cpp (Database), transaction.cpp, statement.cpp
// (Statement, parameter scanning), params.cpp (Param), field.cpp (Field values),
// text_forms.cpp (Format*, QuoteLiteral), blob.cpp, database_info.cpp,
// parameter_blocks.cpp (the parameter lines), error.cpp, server_wait.cpp (every call that
// waits on the server is watched, told and bounded: server_wait.h); their shared private
// state is in db_internal.h.
//
// Database names: a plain local path opens the file embedded (no server); "host:/path"
// (e.g. "127.0.0.1:/srv/db/a.fdb", or "127.0.0.1/3051:/x" for another port) goes
// through the server. A file is open one way at a time, never both.
//
// Text: all values travel as bytes. Field values are returned as the bytes the server
// gave (never decoded); text parameters are sent as bytes of character set NONE, so the
// server converts them exactly as it would convert a literal in the statement text.
//
// Ownership: every handle is released by the destructor of its object. Objects may be
// moved (a moved-from object is empty), not copied. Statements and transactions refer to
// their database; when the database closes, its transactions end (each with its default
// action, see Transaction::setDefaultAction) and its statements lose their handles.
// Destroying a Database before its statements/transactions is allowed: they become
// unbound and any further use throws Error.
//
// Example:
//   db::Database d("/tmp/a.fdb", {"USER_NAME=SYSDBA", "PASSWORD=..."});
//   d.open();
//   db::Transaction t(d, {"read_committed", "rec_version", "nowait"});
//   t.start();
//   db::Query q(d, t, "select id, name from t where id > :MINID");
//   q.param("MINID").setInt64(10);
//   for (q.open(); !q.eof(); q.next())
//       use(q.field("ID").asInt64(), q.field("NAME").asText());
//   t.commit();

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/server_wait.h"

namespace voriz::db {

// ---------------------------------------------------------------------------------------
// Error

// The one error type of the layer. what() is the client library's full message: every
// line of the status vector (as fb_interpret gives them) joined with "\n". Errors found
// by the layer itself (unknown parameter name, unbound statement, ...) carry a plain
// English text, sqlCode() 0 and gdsCode() 0.
class Error : public std::runtime_error {
public:
    // One code of the status vector and the texts and numbers it carries, in their order
    // (e.g. isc_unique_key_violation with the constraint's and the table's names). Texts
    // are the bytes the library gave (names in the connection's character set).
    struct StatusEntry {
        long code = 0;
        std::vector<std::string> args;
    };

    explicit Error(const std::string& message, long sqlCode = 0, long gdsCode = 0);
    // Builds the error from a status vector (message via fb_interpret, SQLCODE via
    // isc_sqlcode, first GDS code = status[1]).
    static Error FromStatus(const ISC_STATUS* status);
    // SQLCODE of the failure (e.g. -104 for a malformed statement), 0 if none.
    long sqlCode() const { return sqlCode_; }
    // First status code of the status vector (an isc_* value, e.g. isc_io_error), 0 if none.
    long gdsCode() const { return gdsCode_; }
    // Every code of the status vector with its arguments (empty for an error of the layer).
    const std::vector<StatusEntry>& status() const { return status_; }

private:
    long sqlCode_;
    long gdsCode_;
    std::vector<StatusEntry> status_;
};

// Throws Error::FromStatus(status) when status reports a failure.
void Check(const ISC_STATUS* status);

// ---------------------------------------------------------------------------------------
// Information counters of an attachment (database-information request).

struct DatabaseInfo {
    int64_t numBuffers = 0;     // isc_info_num_buffers: page buffers of the attachment
    int64_t reads = 0;          // isc_info_reads: page reads
    int64_t writes = 0;         // isc_info_writes: page writes
    int64_t fetches = 0;        // isc_info_fetches
    int64_t marks = 0;          // isc_info_marks
    int64_t currentMemory = 0;  // isc_info_current_memory: server memory in use
    int64_t maxMemory = 0;      // isc_info_max_memory
};

class Transaction;
class Statement;
struct DatabaseImpl;
struct TransactionImpl;
struct StatementImpl;

// ---------------------------------------------------------------------------------------
// Database (connection)

// Whether a database name goes through a server ("host:path"), not opened embedded. A
// single letter before the colon is a drive, not a host.
bool ThroughServer(std::string_view name);

class Database {
public:
    Database();
    explicit Database(std::string name, std::vector<std::string> params = {});
    ~Database();  // closes (ends active transactions with their default action)
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Database name: a local path (embedded) or "server:path".
    const std::string& name() const;
    void setName(std::string name);

    // Parameter lines "name=value" (names of the database parameter block, matched
    // without regard to case, with or without the prefix "isc_dpb_"):
    //   USER_NAME, PASSWORD, SQL_ROLE_NAME, LC_CTYPE, PASSWORD_ENC   (text values)
    //   NUM_BUFFERS, SQL_DIALECT, SET_DB_SQL_DIALECT, FORCE_WRITE, CONNECT_TIMEOUT,
    //   DUMMY_PACKET_INTERVAL, PAGE_SIZE, SWEEP_INTERVAL, NO_RESERVE  (integer values)
    //   NO_GARBAGE_COLLECT, NO_DB_TRIGGERS                            (value ignored)
    // Blank lines are ignored. The value is everything after the first "=" as written
    // (quotes are not removed). An unknown name, a line without "=" or a non-integer value
    // for an integer name makes open() throw Error naming the line.
    // When no USER_NAME / PASSWORD line is given, the user name / password of the
    // program's settings (AppSettings()) are sent. There is never a login prompt.
    const std::vector<std::string>& params() const;
    void setParams(std::vector<std::string> params);
    void addParam(std::string line);

    // SQL dialect used to prepare and execute statements (1 or 3; default 3).
    int dialect() const;
    void setDialect(int dialect);

    // Attaches to the database. Throws Error (the library's text) for a missing file,
    // wrong password, unreachable server, ...; throws if already connected.
    void open();
    // Detaches: ends every active transaction of the list with its default action
    // (commit or rollback), drops the handles of all statements, detaches. No-op when
    // not connected. Always ends detached (also when the server has gone away); if a
    // transaction could not be ended as asked (it is then rolled back or abandoned) or
    // the detach failed, that error is thrown afterwards.
    void close();
    bool connected() const;

    // Creates a database by executing a complete "CREATE DATABASE ..." statement text
    // (execute-immediate with no attachment) in dialect(); afterwards this object is
    // attached to the new database. name() is not changed (set it yourself if wanted).
    // Throws if already connected.
    void createFromStatement(const std::string& statement);
    // Creates the database name() by executing
    //   "CREATE DATABASE '<name>' [USER '<u>' PASSWORD '<p>'] " + clauses
    // (quotes in the name doubled) and attaches to it. USER / PASSWORD are added from the
    // parameter lines, or from the settings, when the clause text has no USER / PASSWORD
    // of its own. Example clauses: "PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE".
    void create(const std::string& clauses = std::string());
    // Drops the attached database (the file is deleted); the object is then detached.
    // Active transactions are rolled back first.
    void drop();

    // Executes one statement that needs no parameters and returns no rows (DDL, DML) in
    // the given transaction, which must be active.
    void executeImmediate(const std::string& sql, Transaction& tr);

    // Ordered list of transactions bound to this connection. add returns the index;
    // removing leaves an empty slot (nullptr) so other indexes stay valid, and add reuses
    // the first empty slot. A transaction bound to this database with
    // Transaction::setDatabase / its constructor is added automatically; a transaction
    // that is destroyed or rebound is removed automatically.
    int addTransaction(Transaction& tr);
    void removeTransaction(Transaction& tr);
    Transaction* transaction(int index) const;  // nullptr for an empty slot; throws if out of range
    int transactionCount() const;               // number of slots
    int indexOfTransaction(const Transaction& tr) const;  // -1 if not in the list
    // Creates a transaction owned by this database (lives as long as the database),
    // binds it, adds it to the list and returns it. *index receives its index.
    Transaction& newTransaction(std::vector<std::string> params = {}, int* index = nullptr);
    // The default transaction (may be nullptr). defaultTransaction() creates an owned
    // one with the library's default parameters the first time none is set.
    Transaction& defaultTransaction();
    void setDefaultTransaction(Transaction* tr);

    // Information counters (connected only).
    DatabaseInfo info();
    // One numeric item of the database-information request (e.g. isc_info_page_size).
    int64_t infoItem(unsigned char item);

    // Raw handle for direct calls into the client library (0 when not connected).
    isc_db_handle* handle();
    DatabaseImpl* impl() const { return d_.get(); }

private:
    friend class Transaction;
    friend class Statement;
    std::unique_ptr<DatabaseImpl> d_;
};

// ---------------------------------------------------------------------------------------
// Transaction

class Transaction {
public:
    enum class Action { Commit, Rollback };

    Transaction();
    // Binds to db (and adds itself to db's list of transactions).
    explicit Transaction(Database& db, std::vector<std::string> params = {});
    ~Transaction();  // ends an active transaction with defaultAction(), never throws
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Database* database() const;
    // Binds to db (nullptr unbinds); leaves the old database's list, joins the new one.
    // Throws while active.
    void setDatabase(Database* db);

    // Parameter lines, names of the transaction parameter block without regard to case,
    // with or without the prefix "isc_tpb_": concurrency, consistency, read_committed,
    // rec_version, no_rec_version, wait, nowait, read, write, no_auto_undo, ignore_limbo,
    // autocommit, restart_requests, lock_timeout=N. With no lines the library's default
    // (concurrency, wait, write) is used. An unknown name makes start() throw Error.
    const std::vector<std::string>& params() const;
    void setParams(std::vector<std::string> params);

    // What closing the database or destroying this object does with an active
    // transaction. Default: Rollback.
    Action defaultAction() const;
    void setDefaultAction(Action a);

    void start();              // throws if already active or database not connected
    void commit();             // open cursors of its statements are closed
    void commitRetaining();    // commits, keeps the transaction (and cursors) open
    void rollback();
    void rollbackRetaining();
    bool active() const;

    isc_tr_handle* handle();   // raw handle (0 when not active)
    TransactionImpl* impl() const { return d_.get(); }

private:
    friend class Database;
    friend class Statement;
    std::unique_ptr<TransactionImpl> d_;
};

// ---------------------------------------------------------------------------------------
// Statement types as the server reports them (isc_info_sql_stmt_type).

enum class StatementType {
    Unknown = 0,
    Select = isc_info_sql_stmt_select,
    Insert = isc_info_sql_stmt_insert,
    Update = isc_info_sql_stmt_update,
    Delete = isc_info_sql_stmt_delete,
    DDL = isc_info_sql_stmt_ddl,
    GetSegment = isc_info_sql_stmt_get_segment,
    PutSegment = isc_info_sql_stmt_put_segment,
    ExecProcedure = isc_info_sql_stmt_exec_procedure,
    StartTransaction = isc_info_sql_stmt_start_trans,
    Commit = isc_info_sql_stmt_commit,
    Rollback = isc_info_sql_stmt_rollback,
    SelectForUpdate = isc_info_sql_stmt_select_for_upd,
    SetGenerator = isc_info_sql_stmt_set_generator,
    Savepoint = isc_info_sql_stmt_savepoint,
};
// "SELECT", "INSERT", ... (for logs and tests).
const char* StatementTypeName(StatementType t);

// ---------------------------------------------------------------------------------------
// Field: one output column of the current row of a statement. A light view: valid while
// the statement is alive and the row is current; values are read on demand.

class Field {
public:
    Field(StatementImpl* s, int index) : s_(s), i_(index) {}
    int index() const { return i_; }

    // Column name as the server reports it (alias or column name), untrimmed, and with
    // blanks (codes <= 32) removed from both ends.
    std::string name() const;
    std::string trimmedName() const;
    std::string columnName() const;    // underlying column (sqlname), may be empty
    std::string relationName() const;  // table of the column, may be empty

    // Type as described by the server. sqlType() without the nullable bit (SQL_TEXT,
    // SQL_VARYING, SQL_SHORT, SQL_LONG, SQL_INT64, SQL_FLOAT, SQL_DOUBLE, SQL_TIMESTAMP,
    // SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_BLOB, SQL_BOOLEAN, SQL_ARRAY, ...).
    int sqlType() const;
    int subType() const;    // blob sub type; for text the character set id in the low byte
    int scale() const;      // negative for NUMERIC/DECIMAL with decimals
    int length() const;     // sqllen in bytes (CHAR: bytes incl. padding)
    int charsetId() const;  // text and text blobs; 0 (NONE) otherwise; 1 = OCTETS
    bool nullable() const;
    bool isBlob() const;
    // True for values that are bytes, not text: BLOB of a sub type other than 1 (TEXT),
    // and CHAR/VARCHAR/text blobs in CHARACTER SET OCTETS.
    bool isBinary() const;

    bool isNull() const;
    // The value as text; NULL gives "". Forms (the server reads each back to the same value):
    //   CHAR: its bytes with the padding as stored; VARCHAR: its bytes;
    //   SMALLINT/INTEGER/BIGINT: decimal; with a scale: exact decimal ("-12.3400",
    //   "-0.0001"); FLOAT: shortest round-trip form (std::to_chars); DOUBLE: FormatDouble
    //   ("0.1", "1e-300", "0.30000000000000004"); DATE "YYYY-MM-DD"; TIME "HH:MM:SS.ffff";
    //   TIMESTAMP "YYYY-MM-DD HH:MM:SS.ffff" (fraction in 1/10000 s, always 4 digits);
    //   BOOLEAN "TRUE"/"FALSE"; BLOB: the whole blob's bytes (text and binary alike).
    //   ARRAY: throws Error.
    std::string asText() const;
    // asText() with bytes of code <= 32 removed from both ends.
    std::string asTrimmedText() const;
    // Integer value: integer types (scaled ones are truncated toward zero), floating
    // types (truncated), text that holds a decimal integer (blanks around allowed),
    // BOOLEAN as 1/0. NULL gives 0. Other values throw Error.
    int64_t asInt64() const;
    // Floating value: numeric types (scale applied), text holding a number. NULL gives 0.
    double asDouble() const;
    // Raw bytes of the value: text and blobs as asText(); other types the bytes of the
    // value in the client's memory layout. NULL gives "".
    std::string asBytes() const;
    bool asBool() const;  // BOOLEAN, or asInt64() != 0

private:
    friend class Param;
    StatementImpl* s_;
    int i_;
};

// ---------------------------------------------------------------------------------------
// Param: one input parameter of a statement (or all occurrences of one :NAME).
// Values are kept by the statement until changed, so a prepared statement can be
// executed again with only some values changed. A parameter never set is NULL.

class Param {
public:
    Param(StatementImpl* s, std::vector<int> indexes) : s_(s), idx_(std::move(indexes)) {}
    const std::vector<int>& indexes() const { return idx_; }

    // Text bytes (SQL_TEXT of character set NONE; up to 32767 bytes): the server converts
    // them to the parameter's type exactly as it would a quoted literal. For a BLOB
    // parameter the bytes are written into a new blob instead (any length).
    void setText(std::string_view bytes);
    void setInt64(int64_t v);     // SQL_INT64, scale 0
    void setDouble(double v);     // SQL_DOUBLE
    void setBool(bool v);         // SQL_BOOLEAN
    void setNull();
    // Writes the bytes into a new blob (in the statement's transaction, which must be
    // active) and binds its id. subType 0 = binary, 1 = text.
    void setBlob(std::string_view bytes, int subType = 0);
    // Raw typed value: bytes in the client's memory layout for sqlType (without the
    // nullable bit), e.g. an ISC_TIMESTAMP for SQL_TIMESTAMP, a 2-byte length plus data
    // for SQL_VARYING. subType / scale as in XSQLVAR.
    void setRaw(int sqlType, std::string_view bytes, int scale = 0, int subType = 0);
    // The value of a field of another statement (possibly on another database), exactly
    // as it is: same type, scale and character set, bytes unchanged; a blob is copied
    // into a new blob of this statement's transaction; NULL stays NULL. The server
    // converts it to the parameter's type (as for any typed value).
    void setFromField(const Field& f);

    // Type the server described for the parameter (first occurrence).
    int describedType() const;
    int describedScale() const;
    int describedSubType() const;
    int describedLength() const;

private:
    StatementImpl* s_;
    std::vector<int> idx_;
};

// ---------------------------------------------------------------------------------------
// Statement (SQL executor and forward-only cursor)

class Statement {
public:
    Statement();
    Statement(Database& db, Transaction& tr, std::string sql = std::string());
    ~Statement();  // frees the handle (never throws)
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Database* database() const;
    void setDatabase(Database& db);        // frees the handle
    Transaction* transaction() const;
    // Uses tr for the next prepare/execute (closes an open cursor; keeps the prepared
    // handle, which is not tied to a transaction).
    void setTransaction(Transaction& tr);

    // Parameter scanning (default on). When on, setSql() replaces every ":NAME" outside
    // quotes ('...', "...") and comments (/* */, --) by "?" and records NAME (letters,
    // digits, "_" and "$"; or a double-quoted name after the colon) for param(name).
    // A "?" in the text is an unnamed positional parameter. When off the text goes to the
    // server as it is (":NEW.X" in trigger bodies stays). Changing it re-scans the text.
    bool paramCheck() const;
    void setParamCheck(bool on);

    // The statement text as given, and as sent to the server (after scanning).
    // setSql frees the handle (and closes an open cursor), like a new statement.
    const std::string& sql() const;
    const std::string& processedSql() const;
    void setSql(std::string sql);

    // Prepares the text in transaction() (which must be active) and dialect of the
    // database. Re-preparing an already prepared statement is a no-op.
    void prepare();
    bool prepared() const;
    // Statement type the server reported (prepares if needed).
    StatementType type();
    // Access plan as the server reports it, without the leading line break; "" if none.
    std::string plan();

    // Executes (prepares first if needed). For SELECT and SELECT ... FOR UPDATE a cursor
    // is opened and positioned on the first row (eof() if there is none). For EXECUTE
    // PROCEDURE with output values the single result row becomes the current row.
    // Any open cursor is closed first. Unset parameters are NULL.
    void execute();
    // Same as execute(); the name reads better for queries.
    void open() { execute(); }
    // Moves to the next row; at the end eof() becomes true. Throws without an open cursor.
    void next();
    bool eof() const;
    bool isOpen() const;   // cursor open (or singleton result row present)
    // Closes the cursor (keeps the prepared handle). No-op when none is open.
    void close();
    // Releases the statement handle (the next execute prepares again).
    void free();

    // Rows affected by the last execute, read with isc_info_sql_records, the counter that
    // matches the statement type: INSERT insert count, UPDATE update count, DELETE delete
    // count, SELECT select count (rows fetched so far); 0 for other types.
    int64_t rowsAffected();

    // Output columns (after prepare).
    int fieldCount();
    Field field(int index);
    // Case-insensitive match of the trimmed name; throws Error when missing.
    Field field(std::string_view name);
    int fieldIndex(std::string_view name);  // -1 when missing

    // Input parameters (after prepare; param() prepares if needed).
    int paramCount();
    Param param(int index);
    // All occurrences of :NAME (case-insensitive); throws Error when there is none.
    Param param(std::string_view name);
    // Scanned names in order of occurrence, one per positional parameter ("" for "?").
    const std::vector<std::string>& paramNames() const;

    isc_stmt_handle* handle();  // raw handle (0 when not allocated)
    StatementImpl* impl() const { return d_.get(); }

private:
    friend class Database;
    friend class Transaction;
    std::unique_ptr<StatementImpl> d_;
};

// A statement that returns rows; the same class under the name readers expect.
using Query = Statement;

// Replaces ":NAME" parameters outside quotes and comments by "?" (see
// Statement::setParamCheck); names receives one entry per "?" of the result.
std::string ScanParams(std::string_view sql, std::vector<std::string>* names);

// Exact text forms used by Field::asText, for callers that hold raw values.
std::string FormatScaled(int64_t value, int scale);  // (12345,-2) -> "123.45"
// Shortest round-trip form (std::to_chars), unless the server's own text conversion
// would read it as a neighbouring double: then a nearby 17 to 19 digit form that the
// server reads as v ("-10216784850444622e-11"); for the rare doubles (about 1 in 100
// arbitrary 17-digit values) that no decimal text reaches through the server's
// conversion, the shortest form. Bind raw values
// (Param::setFromField) where a copy must be exact whatever the value.
std::string FormatDouble(double v);
std::string FormatFloat(float v);
std::string FormatDate(ISC_DATE d);                  // "YYYY-MM-DD"
std::string FormatTime(ISC_TIME t);                  // "HH:MM:SS.ffff"
std::string FormatTimestamp(const ISC_TIMESTAMP& ts);  // "YYYY-MM-DD HH:MM:SS.ffff"

// Doubles single quotes: O'Brien -> O''Brien (for building literal SQL text).
std::string QuoteLiteral(std::string_view text);

}  // namespace voriz::db

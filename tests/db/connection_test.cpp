// Connections: create, open, close, drop, parameter lines, list of transactions, and the
// error texts of the usual failures.
#include "db_test_util.h"
#include "platform/settings.h"

#include <filesystem>

using namespace voriz::db;
using dbtest::Mode;

namespace {

// Runs the connection tests twice, once embedded and once through the server, on the database that
// the base fixture creates, connects and gives a started transaction. Tests that close that
// database must call open() and then start a transaction again before they query. The plain TESTs
// further down build their own Database objects, because they check name parsing, parameter lines,
// default credentials and failing opens. They mostly compare parts of the error text, then check
// that a failed call leaves the object unconnected.
class ConnectionTest : public dbtest::DbTest {};

TEST_P(ConnectionTest, CreateCloseOpenDrop)
{
    EXPECT_TRUE(db->connected());
    tr->commit();
    db->close();
    EXPECT_FALSE(db->connected());
    // close() leaves the file on disk; the same check after drop() must find it gone.
    EXPECT_TRUE(std::filesystem::exists(dir.file("test.fdb")));
    db->open();
    EXPECT_TRUE(db->connected());
    EXPECT_THROW(db->open(), Error);  // already connected
    // 4096 is the page size the fixture passed to create(), read back after a reopen.
    EXPECT_EQ(db->infoItem(isc_info_page_size), 4096);
    db->drop();
    EXPECT_FALSE(db->connected());
    EXPECT_FALSE(std::filesystem::exists(dir.file("test.fdb")));
}

TEST_P(ConnectionTest, CreateFromStatementText)
{
    std::string file = dir.file("stmt.fdb");
    Database d;
    // No parameter lines are set on d, so user and password reach the library through the
    // statement text. The name is set first because the text is built from d.name(), which carries
    // the host prefix in server mode.
    d.setName(dbtest::Name(dir, "stmt.fdb", GetParam()));
    d.createFromStatement("CREATE DATABASE '" + d.name() + "' USER '" + testenv::ServerUser() +
                          "' PASSWORD '" + QuoteLiteral(testenv::ServerPassword()) +
                          "' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE");
    ASSERT_TRUE(d.connected());
    EXPECT_EQ(d.infoItem(isc_info_page_size), 8192);
    EXPECT_TRUE(std::filesystem::exists(file));
    d.close();
}

TEST_P(ConnectionTest, CreateWithClausesThatNameUserOrPassword)
{
    const std::string user = testenv::ServerUser();
    const std::string pass = QuoteLiteral(testenv::ServerPassword());
    // The clauses repeat the user, the password or both, while the Database also holds them as
    // parameter lines. create() has to accept each combination.
    const std::string cases[] = {
        "USER '" + user + "' PAGE_SIZE 4096",
        "PASSWORD '" + pass + "'",
        "PAGE_SIZE 8192 USER '" + user + "' PASSWORD '" + pass + "' DEFAULT CHARACTER SET NONE",
    };
    int n = 0;
    for (const std::string& clauses : cases) {
        SCOPED_TRACE(n);
        // The increment comes after the trace has taken n, so trace 0 belongs to c1.fdb and trace
        // 2 to c3.fdb.
        Database d(dbtest::Name(dir, "c" + std::to_string(++n) + ".fdb", GetParam()),
                   dbtest::Credentials());
        d.create(clauses);
        EXPECT_TRUE(d.connected());
        d.drop();
    }
    // A file that exists already is the library's error.
    tr->commit();
    db->close();
    // Uses the same name as db, whose file remains after close(), so create() must fail instead of
    // overwriting it.
    Database again(db->name(), dbtest::Credentials());
    try {
        again.create();
        FAIL() << "created twice";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("File exists"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(again.connected());
}

TEST_P(ConnectionTest, ParameterLinesMatchedWithoutCaseAndPrefix)
{
    // The role has to exist and be granted before the reopen, or the role line below could not
    // make it the current role.
    Exec("create role r1");
    Exec("grant r1 to " + testenv::ServerUser());
    tr->commit();
    db->close();
    std::vector<std::string> p = dbtest::Credentials();
    // Turns USER_NAME=... into isc_dpb_USER_NAME=..., a lower-case prefix before an upper-case
    // name.
    for (std::string& line : p)
        line = "isc_dpb_" + line;  // with the prefix
    p.push_back("num_buffers=321");
    p.push_back("LC_CTYPE=None");
    p.push_back("isc_dpb_sql_dialect=3");
    p.push_back("Sql_Role_Name=R1");
    // An empty line must be skipped, not reported as a line without "=".
    p.push_back("");
    db->setParams(p);
    db->open();
    // The shared page cache of the server keeps its own size; the line is accepted.
    EXPECT_GT(db->info().numBuffers, 0);
    // tr was committed before the close and not started again, so the query gets a transaction of
    // its own.
    Transaction t(*db);
    t.start();
    Query q(*db, t, "select trim(rdb$get_context('SYSTEM', 'NETWORK_PROTOCOL')), "
                    "trim(current_role) from rdb$database");
    q.open();
    // An embedded attachment uses no network, so the server has no protocol to name and the value
    // is null in that mode alone.
    EXPECT_EQ(q.field(0).isNull(), GetParam() == Mode::Embedded);
    // The role was created without quotes, so the server stores its name in upper case.
    EXPECT_EQ(q.field(1).asText(), "R1");
}

TEST_P(ConnectionTest, DatabaseInformationCounters)
{
    Exec("create table t (a integer)");
    DatabaseInfo before = db->info();
    EXPECT_GT(before.numBuffers, 0);
    EXPECT_GT(before.currentMemory, 0);
    // Preparing once and changing just the parameter gives 2000 inserts, enough work to move the
    // counters.
    Statement ins(*db, *tr, "insert into t values (?)");
    for (int i = 0; i < 2000; ++i) {
        ins.param(0).setInt64(i);
        ins.execute();
    }
    tr->commit();
    DatabaseInfo after = db->info();
    // The sum is compared because the work may show up as page writes or as page marks.
    EXPECT_GT(after.writes + after.marks, before.writes + before.marks);
    EXPECT_GT(after.fetches, before.fetches);
    // Reads may stay equal: the pages needed can already be in the cache.
    EXPECT_GE(after.reads, before.reads);
}

TEST_P(ConnectionTest, TransactionListKeepsIndexes)
{
    // tr was bound by the fixture.
    EXPECT_EQ(db->indexOfTransaction(*tr), 0);
    // The two ways of joining the list: t1 takes slot 1 in its constructor, while t2 starts
    // without a database and gets slot 2 from addTransaction().
    auto t1 = std::make_unique<Transaction>(*db);
    Transaction t2;
    int i2 = db->addTransaction(t2);
    EXPECT_EQ(db->indexOfTransaction(*t1), 1);
    EXPECT_EQ(i2, 2);
    EXPECT_EQ(db->transactionCount(), 3);
    EXPECT_EQ(db->transaction(2), &t2);
    t1.reset();  // leaves an empty slot
    EXPECT_EQ(db->transaction(1), nullptr);
    // The list does not close the gap, so an index handed out earlier still names the same
    // transaction.
    EXPECT_EQ(db->transaction(2), &t2);
    int idx = -1;
    Transaction& owned = db->newTransaction({"read_committed", "rec_version", "nowait"}, &idx);
    EXPECT_EQ(idx, 1);  // first empty slot reused
    EXPECT_EQ(db->transaction(1), &owned);
    owned.start();
    EXPECT_TRUE(owned.active());
    // Removal clears both directions, the slot in the list and the transaction's pointer to its
    // database.
    db->removeTransaction(t2);
    EXPECT_EQ(db->transaction(2), nullptr);
    EXPECT_EQ(t2.database(), nullptr);
    // An index past the end throws, unlike an empty slot, which gives nullptr.
    EXPECT_THROW(db->transaction(9), Error);
    Transaction& def = db->defaultTransaction();
    // A second call returns the same object, so callers share one default transaction.
    EXPECT_EQ(&def, &db->defaultTransaction());
    EXPECT_GE(db->indexOfTransaction(def), 0);
    // Moving keeps the place in the list.
    Transaction moved(std::move(*tr));
    // The new object takes over slot 0 together with the running transaction, so the list must
    // point to its address and no longer to that of *tr.
    EXPECT_EQ(db->transaction(0), &moved);
    EXPECT_TRUE(moved.active());
}

TEST_P(ConnectionTest, CloseEndsTransactionsWithTheirDefaultAction)
{
    Exec("create table t (a integer)");
    Transaction keep(*db);
    keep.setDefaultAction(Transaction::Action::Commit);
    keep.start();
    // Neither insert is committed here; what becomes of the two rows depends on what close() does
    // with their transactions.
    db->executeImmediate("insert into t values (1)", keep);
    db->executeImmediate("insert into t values (2)", *tr);  // default action: rollback
    db->close();
    EXPECT_FALSE(keep.active());
    EXPECT_FALSE(tr->active());
    db->open();
    tr->start();
    // Row 1 was committed through keep and row 2 rolled back through tr. Had both been committed,
    // the list would hold two values.
    EXPECT_EQ(Scalar("select list(a) from t"), "1");
}

TEST_P(ConnectionTest, TransactionParameterLines)
{
    Exec("create table t (a integer)");
    Exec("insert into t values (1)");
    struct Case {
        std::vector<std::string> params;
        const char* error;  // part of the error of start(), or nullptr
    } cases[] = {
        {{}, nullptr},
        {{"read_committed", "rec_version", "nowait"}, nullptr},
        {{"isc_tpb_concurrency", "ISC_TPB_WAIT", "lock_timeout=5"}, nullptr},
        {{"READ", "consistency"}, nullptr},
        {{"read_committed", "bogus"}, "Unknown transaction parameter: bogus"},
        {{"lock_timeout"}, "needs an integer value: lock_timeout"},
    };
    for (const Case& c : cases) {
        // The constructor stands outside the try block: wrong lines must be accepted here and
        // reported by start().
        Transaction t(*db, c.params);
        if (c.error) {
            try {
                t.start();
                // ADD_FAILURE lets the remaining cases run, whereas FAIL() would leave the test
                // function.
                ADD_FAILURE() << c.error;
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            EXPECT_FALSE(t.active());
            continue;
        }
        t.start();
        Query q(*db, t, "select a from t");
        q.open();
        // The row was committed by Exec, so it is visible under each of the valid isolation
        // settings.
        EXPECT_EQ(q.field(0).asInt64(), 1);
        t.commit();
    }
    // nowait: a conflicting update fails at once with the lock conflict.
    Transaction a(*db, {"read_committed", "rec_version", "nowait"});
    Transaction b(*db, {"read_committed", "rec_version", "nowait"});
    a.start();
    b.start();
    // a stays uncommitted, so its new version of the row is still pending when b tries to update
    // the same row.
    db->executeImmediate("update t set a = 2", a);
    try {
        db->executeImmediate("update t set a = 3", b);
        FAIL() << "no conflict";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("update conflicts with concurrent update"),
                  std::string::npos) << e.what();
        EXPECT_EQ(e.sqlCode(), -913);
    }
    // A read-only transaction cannot write.
    Transaction r(*db, {"read", "read_committed"});
    r.start();
    EXPECT_THROW(db->executeImmediate("insert into t values (5)", r), Error);
}

TEST_P(ConnectionTest, CloseAfterTheAttachmentWasKilled)
{
    Exec("create table t (a integer)");
    // With Commit as the default action, close() has to attempt a commit on a connection that no
    // longer exists, which is the failure this test wants.
    tr->setDefaultAction(Transaction::Action::Commit);
    db->executeImmediate("insert into t values (1)", *tr);
    // Read through tr, so this is the id of the attachment to be killed. It is kept as text to be
    // appended to the delete below.
    std::string id = Scalar("select current_connection from rdb$database");
    {
        // The kill comes from a second attachment, which goes out of scope before db->close() is
        // tried.
        Database other(db->name(), dbtest::Credentials());
        other.open();
        Transaction t(other);
        t.start();
        // Deleting a row of mon$attachments makes the server end that connection.
        other.executeImmediate("delete from mon$attachments where mon$attachment_id = " + id, t);
        t.commit();
    }
    try {
        db->close();
        FAIL() << "closing a killed attachment reported success";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("connection shutdown"), std::string::npos) << e.what();
    }
    // close() reports the error but must still drop its state, or the object would count as
    // connected and open() would refuse.
    EXPECT_FALSE(db->connected());
    EXPECT_FALSE(tr->active());
    db->open();  // usable again
    tr->start();
    // The row was never committed before the kill, so the server undid it, and the error from
    // close() was justified.
    EXPECT_EQ(Scalar("select count(*) from t"), "0");
}

INSTANTIATE_TEST_SUITE_P(Modes, ConnectionTest, testing::Values(Mode::Embedded, Mode::Server),
                         dbtest::ModeName);

// ---- parameter lines that are wrong

TEST(DatabaseNames, ThroughAServerOrEmbedded)
{
    // A single letter before the colon is a drive, as in d:\db\a.gdb, while db-host: is a host.
    // What follows the host may be a path or an alias.
    struct Case {
        const char* name;
        bool server;
    } cases[] = {
        {"127.0.0.1:/srv/db/a.gdb", true}, {"db-host:/srv/db/a.gdb", true}, {"db-host:alias", true},
        {"/srv/db/a.gdb", false},          {"a.gdb", false},                 {"d:\\db\\a.gdb", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThroughServer(c.name), c.server) << c.name;
}

TEST(ConnectionParams, UnknownNameOrBadValueIsAClearError)
{
    testenv::TempDir dir;
    struct Case {
        const char* line;
        const char* expect;
    } cases[] = {
        {"FOO=1", "Unknown database parameter: FOO"},
        {"isc_dpb_bar=x", "Unknown database parameter: isc_dpb_bar"},
        {"USER_NAME", "no \"=\""},
        {"NUM_BUFFERS=many", "integer value: NUM_BUFFERS"},
    };
    for (const Case& c : cases) {
        // The file does not exist, yet the expected text is about the parameter line, so the line
        // has to be judged before the file matters. The message repeats the name as written,
        // prefix included.
        Database d(dir.file("none.fdb"), {c.line});
        try {
            d.open();
            ADD_FAILURE() << c.line << " opened";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
        EXPECT_FALSE(d.connected());
    }
}

// ---- the library's own errors

struct BadOpen {
    const char* label;
    // Marks the cases that go over the network; the loop skips those that need a listening server
    // when there is none.
    bool server;
    std::string name;       // database name, relative names are put into the temp folder
    bool wrongPassword;
    // The code expected from Error::gdsCode(), checked beside the text.
    long gds;
    const char* text;       // part of the library's message
};

TEST(ConnectionErrors, LibraryTextSqlcodeAndStatus)
{
    testenv::TempDir dir;
    {
        // The wrong-password case needs a real file, so a failure there cannot come from a missing
        // one. It is created by plain path and closed before being handed over.
        Database d(dir.file("exists.fdb"), dbtest::Credentials());
        d.create();
        d.close();
        testenv::GiveToServer(dir.file("exists.fdb"));
    }
    std::vector<BadOpen> cases = {
        {"missing file embedded", false, dir.file("missing.fdb"), false, isc_io_error,
         "I/O error during \"open\" operation for file"},
        {"server not running", true, "127.0.0.1/3999:/x.fdb", false, isc_network_error,
         "Unable to complete network request to host \"127.0.0.1\""},
        {"missing file server", true, "127.0.0.1:" + dir.file("missing.fdb"), false, isc_io_error,
         "I/O error during \"open\" operation for file"},
        {"wrong password", true, "127.0.0.1:" + dir.file("exists.fdb"), true, isc_login,
         "Your user name and password are not defined"},
    };
    for (const BadOpen& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.server && c.name.rfind("127.0.0.1:", 0) == 0 && !testenv::ServerListening()) {
            // Under CI an absent server is a failure; elsewhere the case is passed over.
            if (testenv::UnderCi())
                ADD_FAILURE() << "Firebird server on 127.0.0.1:3050 is not running";
            continue;
        }
        std::vector<std::string> p = dbtest::Credentials();
        // Credentials() puts the user line first and the password line second, hence index 1.
        if (c.wrongPassword)
            p[1] = "PASSWORD=certainly-not-it";
        Database d(c.name, p);
        try {
            d.open();
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find(c.text), std::string::npos) << msg;
            EXPECT_EQ(e.gdsCode(), c.gds) << msg;
            EXPECT_LT(e.sqlCode(), 0) << msg;
            // The password that was tried must not appear in the error text.
            EXPECT_EQ(msg.find("certainly-not-it"), std::string::npos);
        }
        EXPECT_FALSE(d.connected());
    }
}

TEST(ConnectionErrors, MissingFileMessageHasEveryLine)
{
    testenv::TempDir dir;
    Database d(dir.file("missing.fdb"));
    try {
        d.open();
        FAIL() << "opened";
    } catch (const Error& e) {
        std::string msg = e.what();
        // The status vector has the I/O error and the system's reason on separate lines.
        EXPECT_NE(msg.find(dir.file("missing.fdb")), std::string::npos) << msg;
        EXPECT_NE(msg.find('\n'), std::string::npos) << msg;
        // The operating system's wording for a missing file, which must follow the library's own
        // line.
        EXPECT_NE(msg.find("No such file or directory"), std::string::npos) << msg;
    }
}

TEST(ConnectionErrors, UnconnectedUseIsAnError)
{
    Database d;
    EXPECT_THROW(d.open(), Error);  // no name
    EXPECT_THROW(d.drop(), Error);
    EXPECT_THROW(d.info(), Error);
    // Binding to an unconnected database is allowed; the error comes from start(), and likewise
    // from commit() without a start.
    Transaction t(d);
    EXPECT_THROW(t.start(), Error);
    EXPECT_THROW(t.commit(), Error);
    // The constructor takes the text without contacting a server, so the failure shows at
    // execute().
    Statement s(d, t, "select 1 from rdb$database");
    EXPECT_THROW(s.execute(), Error);
    d.close();  // no-op
}

TEST(ConnectionDefaults, UserAndPasswordComeFromSettings)
{
    REQUIRE_SERVER();
    testenv::TempDir dir;
    // The settings are shared by the whole process, so a copy is kept and put back at the end for
    // the tests that follow.
    voriz::Settings saved = voriz::AppSettings();
    voriz::Settings s = saved;
    s.dbUser = testenv::ServerUser();
    s.dbPassword = testenv::ServerPassword();
    voriz::OverrideSettings(s);
    {
        Database d("127.0.0.1:" + dir.file("defaults.fdb"));  // no parameter lines at all
        d.create();
        EXPECT_TRUE(d.connected());
        d.close();
        d.open();
        EXPECT_TRUE(d.connected());
        d.drop();
    }
    // The counter-check: with a wrong password in the settings the same kind of create() must
    // fail, which shows that the values are really taken from there.
    s.dbPassword = "certainly-not-it";
    voriz::OverrideSettings(s);
    {
        Database d("127.0.0.1:" + dir.file("defaults2.fdb"));
        EXPECT_THROW(d.create(), Error);
    }
    voriz::OverrideSettings(saved);
}

} // namespace

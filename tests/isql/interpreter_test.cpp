// TIBSQLObj against real databases: embedded by default, the server where it matters.
#include "db/db.h"
#include "isql/failure_text.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_settings.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

using namespace voriz;
namespace fs = std::filesystem;

namespace {

// The size test comes first because s.size() - tail.size() is unsigned: with a tail longer than s
// it would wrap round and compare() would throw out_of_range. An empty tail matches every string.
bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Flattens an event to "event/sub/data", so a whole run can be compared as one list of strings. An
// event without data keeps its last slash, as in "evCreate/subTable/".
std::string EventText(TSQLEvent e, TSQLSubEvent s, const TEventData& d)
{
    return std::string(SQLEventName(e)) + "/" + SQLSubEventName(s) + "/" + EventDataText(d);
}

// Gives each test a new database in a temporary folder that is also the current directory, because
// scripts name INPUT files relatively and DEBUG.SQL is read back from there. Two transactions are
// set up, one for data and one for DDL, and tests check which of them is still active after a run.
class IsqlDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillIsqlSettings();
        // Saved before the change of directory, so that TearDown can leave the temporary folder
        // before dir_ is destroyed.
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.path());
        path_ = dir_.file("t.fdb");
        db_ = std::make_unique<db::Database>(path_);
        db_->create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
        // The database keeps the transactions and hands back indexes. The interpreter takes these
        // indexes too, so both sides look up the same transaction objects.
        db_->newTransaction({}, &defIdx_);
        db_->newTransaction({}, &ddlIdx_);
    }
    // The order matters: the interpreter goes first because it holds a raw pointer to the
    // database, then open transactions are rolled back, and only then is the attachment closed.
    // The checks for null and for a connection let it run even when SetUp stopped halfway.
    void TearDown() override
    {
        obj_.reset();
        if (db_ && db_->connected()) {
            // An index can yield a null transaction, so each pointer is tested before active() is
            // asked.
            for (int i = 0; i < db_->transactionCount(); ++i)
                if (auto* t = db_->transaction(i); t && t->active())
                    t->rollback();
            db_->close();
        }
        db_.reset();
        fs::current_path(oldCwd_);
        FillIsqlSettings();
    }

    // A new empty database in place of the fixture's.
    void Fresh()
    {
        // TearDown destroys the interpreter as well, so a reference from an earlier Obj() dangles
        // after this call and Obj() has to be called again. The old file is removed between the
        // two steps, when nothing is attached to it and its path is needed for the new database.
        TearDown();
        fs::remove(path_);
        SetUp();
    }

    // Replaces the interpreter, so its settings and its statistics list start afresh, while the
    // database and the work pending in its transactions stay. With sameTransaction both indexes
    // name the data transaction, and a commit made for DDL then also commits pending DML.
    TIBSQLObj& Obj(bool sameTransaction = false)
    {
        obj_ = std::make_unique<TIBSQLObj>();
        obj_->Database = db_.get();
        obj_->DefaultTransIDX = defIdx_;
        obj_->DDLTransIDX = sameTransaction ? defIdx_ : ddlIdx_;
        // Capturing this is sound because obj_ is a member of the fixture and is reset before the
        // fixture goes. The handler also checks that every event names the fixture's database.
        obj_->OnISQLEvent = [this](TSQLEvent e, TSQLSubEvent s, const TEventData& d, db::Database* dbp) {
            events_.push_back(EventText(e, s, d));
            EXPECT_EQ(dbp, db_.get());
        };
        return *obj_;
    }

    // Query is a pointer, so the lines are copied into a member that outlives the call. Events are
    // cleared before the run and not after it, which leaves those raised before a failure
    // readable. The interpreter itself is kept, so a setting such as AutoDDL carries over from one
    // Run to the next.
    void Run(const std::vector<std::string>& lines)
    {
        lines_ = lines;
        obj_->Query = &lines_;
        events_.clear();
        obj_->RunScript();
    }

    // Returns a copy of the failure, so the caller can go on to inspect transactions and tables.
    // Only EISQLException is caught; an exception of an unrelated type passes through to the test.
    EISQLException RunFailing(const std::vector<std::string>& lines)
    {
        try {
            Run(lines);
        } catch (const EISQLException& e) {
            return e;
        }
        // ADD_FAILURE does not leave the function, so a placeholder of kind fkSetup is returned
        // and the caller's comparisons fail as well instead of reading nothing.
        ADD_FAILURE() << "the run did not fail";
        return EISQLException(fkSetup, "", "");
    }

    // Looked up by index at each call instead of being kept as a reference, since Fresh() replaces
    // the database and its transactions.
    db::Transaction& Def() { return *db_->transaction(defIdx_); }
    db::Transaction& Ddl() { return *db_->transaction(ddlIdx_); }

    // Counts through a transaction of its own (sees committed work only).
    int64_t Count(const std::string& sql)
    {
        // A separate transaction cannot see what Def() or Ddl() have not committed, and this is
        // how the tests tell pending work from finished work.
        db::Transaction t(*db_);
        t.start();
        db::Query q(*db_, t, sql);
        q.open();
        // No row gives -1, which cannot be mistaken for a count of 0. A query for a plain value,
        // such as SELECT A FROM T, returns the first row's value.
        const int64_t n = q.eof() ? -1 : q.field(0).asInt64();
        q.close();
        t.commit();
        return n;
    }
    // The system table stores unquoted names in upper case, so callers pass "T2" and not "t2". A
    // table created but not yet committed counts as absent.
    bool TableExists(const std::string& name)
    {
        return Count("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + name + "'") == 1;
    }

    // Declared first and therefore destroyed last, after the members that may still have files
    // open in the folder.
    testenv::TempDir dir_;
    fs::path oldCwd_;
    std::string path_;
    std::unique_ptr<db::Database> db_;
    int defIdx_ = 0;
    int ddlIdx_ = 0;
    std::unique_ptr<TIBSQLObj> obj_;
    std::vector<std::string> lines_;
    std::vector<std::string> events_;
};

} // namespace

// T gets 1, then 2 from the INSERT that spans two lines, and the UPDATE turns them into 11 and 12,
// hence the row counts 1, 1 and 2 in the events.
TEST_F(IsqlDb, DdlCommittedAtOnceDmlWaitsForCommit)
{
    TIBSQLObj& o = Obj();
    Run({"CREATE TABLE T (A INTEGER);", "INSERT INTO T VALUES (1);", "INSERT INTO T",
         "  SELECT A + 1 FROM T;", "UPDATE T SET A = A + 10;"});
    EXPECT_EQ(events_, (std::vector<std::string>{"evCreate/subTable/", "evDML/subNone/1",
                                                  "evDML/subNone/1", "evDML/subNone/2"}));
    // Four statements give 3 and an empty script gives -1, so this is the index of the last
    // statement and not a count.
    EXPECT_EQ(o.Statements(), 3);
    EXPECT_TRUE(TableExists("T"));
    // An inactive DDL transaction shows that CREATE TABLE was committed by itself. The data
    // transaction stays open, so the separate reader finds the table but no rows in it.
    EXPECT_FALSE(Ddl().active());
    EXPECT_TRUE(Def().active());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 0);

    Run({"COMMIT;"});
    EXPECT_EQ(events_, (std::vector<std::string>{"evEndTransaction/subNone/false"}));
    EXPECT_FALSE(Def().active());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 2);

    // The DELETE reports its two rows when it runs, yet the ROLLBACK brings both back. The end
    // event reads "false" here just as it does for COMMIT, so the event text does not tell the two
    // apart.
    Run({"DELETE FROM T;", "ROLLBACK;"});
    EXPECT_EQ(events_, (std::vector<std::string>{"evDML/subNone/2", "evEndTransaction/subNone/false"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 2);
}

// A failing statement is used to stop the run while the new table is still uncommitted.
TEST_F(IsqlDb, AutoDdlOffLeavesDdlUncommitted)
{
    TIBSQLObj& o = Obj();
    const EISQLException e = RunFailing({"SET AUTODDL OFF;", "CREATE TABLE T2 (A INTEGER);",
                                         "SELECT * FROM NO_SUCH_TABLE;"});
    // The failing SELECT raises no event, so the list ends with the statement before it.
    EXPECT_EQ(events_, (std::vector<std::string>{"evAutoDDL/subAutoDDL/false", "evCreate/subTable/"}));
    EXPECT_FALSE(o.AutoDDL);
    EXPECT_EQ(e.FailureKind, fkStatement);
    // The subject is the statement without its terminator.
    EXPECT_EQ(e.FailureSubject, "SELECT * FROM NO_SUCH_TABLE");
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos);
    // A run that ends in a failure adds no statistics lines, not even for the statements that
    // succeeded.
    EXPECT_TRUE(o.StatisticsList().empty());
    EXPECT_TRUE(Ddl().active());
    Ddl().rollback();
    EXPECT_FALSE(TableExists("T2"));

    // Without a value, SET AUTO turns the setting from off to on here. The CREATE after it has no
    // terminator and still runs, because the end of the script ends the last statement.
    Run({"SET AUTO;", "CREATE TABLE T3 (A INTEGER)"});
    EXPECT_TRUE(o.AutoDDL);
    EXPECT_TRUE(TableExists("T3"));
    Run({"SET AUTO OFF;"});
    EXPECT_FALSE(o.AutoDDL);
}

TEST_F(IsqlDb, OneTransactionForDmlAndDdl)
{
    Obj(/*sameTransaction=*/true);
    Run({"CREATE TABLE T (A INTEGER);", "INSERT INTO T VALUES (1);", "COMMIT;",
         "UPDATE T SET A = 2;", "CREATE TABLE U (B INTEGER);"});
    // The DDL commit under AutoDDL also committed the UPDATE before it.
    EXPECT_FALSE(Def().active());
    EXPECT_EQ(Count("SELECT A FROM T"), 2);

    // A failing DDL statement under AutoDDL rolls the shared transaction back.
    const EISQLException e = RunFailing({"UPDATE T SET A = 3;", "CREATE TABLE U (B INTEGER);"});
    // U already exists from the first run, so the second CREATE is refused. The rollback takes the
    // pending UPDATE with it, and A stays at 2 instead of becoming 3.
    EXPECT_EQ(e.FailureKind, fkDDL);
    EXPECT_EQ(e.FailureSubject, "CREATE TABLE U (B INTEGER)");
    EXPECT_FALSE(Def().active());
    EXPECT_EQ(Count("SELECT A FROM T"), 2);
}

// Work that fails only when it is committed (here a commit trigger refuses a row) is blamed
// on the statement that did it, not on the COMMIT or the DDL statement whose commit
// carried it.
TEST_F(IsqlDb, AFailureAtTheCommitNamesTheStatementWhoseWorkItWas)
{
    // SET TERM is needed because the trigger body contains semicolons of its own. The trigger
    // fires at the commit of any transaction on this database, Count()'s included, so row 13 must
    // not get committed.
    Obj();
    Run({"CREATE TABLE T (A INTEGER);", "CREATE EXCEPTION BAD_ROW 'row 13 refused';", "SET TERM ^ ;",
         "CREATE TRIGGER T_COMMIT ON TRANSACTION COMMIT AS BEGIN",
         "  IF (EXISTS(SELECT 1 FROM T WHERE A = 13)) THEN EXCEPTION BAD_ROW; END ^", "SET TERM ; ^"});
    struct Case { const char* name; bool same; std::vector<std::string> script; std::size_t line; };
    const Case cases[] = {
        {"at COMMIT", false, {"INSERT INTO T VALUES (1);", "INSERT INTO T VALUES (13);", "", "COMMIT;"}, 2},
        {"at a DDL statement's commit of the shared transaction", true,
         {"INSERT INTO T VALUES (13);", "CREATE TABLE U (B INTEGER);"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Obj(c.same);
        const EISQLException e = RunFailing(c.script);
        EXPECT_EQ(e.FailureKind, fkCommit);
        EXPECT_EQ(e.FailureSubject, c.script[c.line - 1].substr(0, c.script[c.line - 1].size() - 1));
        EXPECT_EQ(e.ScriptLine, c.line);
        EXPECT_NE(std::string(e.what()).find("row 13 refused"), std::string::npos) << e.what();
        // In both scripts the committing statement is the last line, so the script's size is its
        // line number: 4 for COMMIT and 2 for CREATE TABLE U.
        EXPECT_NE(std::string(e.what()).find("The failure surfaced at the commit on line " +
                                             std::to_string(c.script.size())),
                  std::string::npos)
            << e.what();
        // Anything still open is rolled back, or row 13 would carry over into the next case and
        // its commit.
        for (int i = 0; i < db_->transactionCount(); ++i)
            if (auto* t = db_->transaction(i); t && t->active())
                t->rollback();
    }
    // The row with 1 is gone as well, because it shared the transaction whose commit was refused.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 0);
}

// The first run leaves its INSERT pending on purpose. The second CREATE TABLE T then fails because
// T exists, which ends the run before value 2 is inserted.
TEST_F(IsqlDb, DdlFailureUnderAutoDdlRollsBackDdlTransaction)
{
    Obj();
    Run({"CREATE TABLE T (A INTEGER NOT NULL PRIMARY KEY);", "INSERT INTO T VALUES (1);"});
    const EISQLException e = RunFailing({"CREATE TABLE T (A INTEGER);", "INSERT INTO T VALUES (2);"});
    EXPECT_EQ(e.FailureKind, fkDDL);
    EXPECT_EQ(e.FailureCode, 48);
    EXPECT_FALSE(Ddl().active());
    EXPECT_TRUE(Def().active());   // the data transaction is untouched
    // Commits the row left over from the first run. The count of 1 proves both that it survived
    // the DDL failure and that the INSERT after the failure never ran.
    Def().commit();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 1);

    // Repeating key 1 violates the primary key. As this is a data statement the kind is fkDML, and
    // the detail text ends with the statement and its script line, joined by CR LF.
    const EISQLException d = RunFailing({"INSERT INTO T VALUES (1);"});
    EXPECT_EQ(d.FailureKind, fkDML);
    EXPECT_EQ(d.FailureSubject, "INSERT INTO T VALUES (1)");
    EXPECT_TRUE(EndsWith(IsqlFailureDetail(d), "\r\nStatement: INSERT INTO T VALUES (1)\r\nScript line 1"));
}

// Mixes statements that do something with ones that are passed over. SHOW, HELP, BLOBDUMP and the
// display settings raise no event and no failure, and EXIT and QUIT do not end the run, since the
// statements after them still take effect.
TEST_F(IsqlDb, GeneratorsTransactionsAndPassedOver)
{
    Obj();
    Run({"CREATE GENERATOR G;", "SET GENERATOR G TO 5;", "SET TRANSACTION;", "EXIT;",
         "SHOW TABLES;", "HELP;", "SET ECHO ON;", "SET LIST OFF;", "SET COUNT ON;",
         "SET PLAN ON;", "SET STATS ON;", "SET TIME ON;", "QUIT;", "BLOBDUMP 1:1 x;",
         "CREATE DOMAIN D_NAME AS VARCHAR(20);", "CREATE EXCEPTION E_BAD 'bad';",
         "CREATE TABLE T (A INTEGER, N D_NAME);", "CREATE VIEW V AS SELECT A FROM T;",
         "GRANT SELECT ON T TO PUBLIC;", "CREATE  TABLE T2 (A INTEGER);", "DROP TABLE T2;",
         "ALTER TABLE T ADD B INTEGER;", "CREATE INDEX I_T ON T (A);"});
    // The sub-event depends on how the text is written. "CREATE  TABLE T2" with two blanks gives
    // subNone instead of subTable, yet the table is created, because the DROP that follows
    // succeeds.
    EXPECT_EQ(events_, (std::vector<std::string>{
                           "evCreate/subGenerator/", "evOtherDDL/subNone/", "evCreate/subDomain/",
                           "evCreate/subException/", "evCreate/subTable/", "evCreate/subView/",
                           "evOtherDDL/subNone/", "evCreate/subNone/", "evDrop/subTable/",
                           "evAlter/subTable/", "evCreate/subNone/"}));
    EXPECT_FALSE(Ddl().active());
    // A step of 0 reads the generator without moving it, so 5 is the value that SET GENERATOR
    // stored.
    EXPECT_EQ(Count("SELECT GEN_ID(G, 0) FROM RDB$DATABASE"), 5);
}

TEST_F(IsqlDb, ProcedureAndTriggerBodiesWithShiftJisLiterals)
{
    Obj();
    // "株式会社髙島" and half-width kana in CP932, as the suite's scripts carry them.
    const std::string kabu = "\x8a\x94\x8e\xae\x89\xef\x8e\xd0\xfb\xfc\x93\x87";
    // Three single bytes, while the name above takes two bytes for each character. All of these
    // bytes lie above the ASCII range and have to pass the script scanner unchanged. The database
    // was created with character set NONE, so the server does not convert them either.
    const std::string kana = "\xb6\xcc\xde";
    Run({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), N INTEGER);",
         "CREATE GENERATOR GEN_T;",
         "SET TERM ^ ;",
         "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS",
         "BEGIN",
         "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_T, 1);",
         "END ^",
         "CREATE PROCEDURE ADD_ROW (P_NAME VARCHAR(40)) RETURNS (NEW_ID INTEGER) AS",
         "DECLARE VARIABLE V_N INTEGER;",
         "BEGIN",
         "  SELECT COUNT(*) FROM T INTO :V_N;",
         "  INSERT INTO T (NAME, N) VALUES (:P_NAME, :V_N) RETURNING ID INTO :NEW_ID;",
         "  SUSPEND;",
         "END ^",
         "SET TERM ; ^",
         "INSERT INTO T (NAME) VALUES ('" + kabu + "');",
         "INSERT INTO T (NAME) VALUES ('" + kana + "');",
         "EXECUTE PROCEDURE ADD_ROW 'x';",
         "COMMIT;"});
    // EXECUTE PROCEDURE raises no event, and neither does SET TERM, so the list goes from the
    // second INSERT straight to the end of the transaction.
    EXPECT_EQ(events_, (std::vector<std::string>{"evCreate/subTable/", "evCreate/subGenerator/",
                                                  "evCreate/subTrigger/", "evCreate/subProcedure/",
                                                  "evDML/subNone/1", "evDML/subNone/1",
                                                  "evEndTransaction/subNone/false"}));
    db::Transaction t(*db_);
    t.start();
    db::Query q(*db_, t, "SELECT ID, NAME, N FROM T ORDER BY ID");
    q.open();
    ASSERT_FALSE(q.eof());
    // The INSERT gives no ID; the trigger fills it from the generator, whose first value is 1.
    EXPECT_EQ(q.field(0).asInt64(), 1);
    EXPECT_EQ(q.field(1).asText(), kabu);   // byte for byte
    q.next();
    EXPECT_EQ(q.field(1).asText(), kana);
    q.next();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(1).asText(), "x");
    // ADD_ROW counts the rows before it inserts its own, so it stores 2 for the two names already
    // there. It also sees them uncommitted, since it runs in the same transaction.
    EXPECT_EQ(q.field(2).asInt64(), 2);
    q.close();
    t.commit();
}

TEST_F(IsqlDb, SelectThroughDatasetAndStatistics)
{
    TIBSQLObj& o = Obj();
    o.Statistics = true;
    // Bound to the same transaction the interpreter uses for data, so the SELECT sees the two rows
    // inserted earlier in the run but not yet committed.
    TScriptDataset ds(*db_, Def());
    o.Dataset = &ds;
    Run({"CREATE TABLE T (A INTEGER, B VARCHAR(5));", "INSERT INTO T VALUES (1, 'a');",
         "INSERT INTO T VALUES (2, NULL);", "SELECT A, B FROM T ORDER BY A;"});
    ASSERT_EQ(ds.Rows().size(), 2u);
    EXPECT_EQ(ds.FieldNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ds.Rows()[0][1].value(), "a");
    // A NULL field is an empty optional and not an empty string, so has_value() must be asked
    // before value().
    EXPECT_FALSE(ds.Rows()[1][1].has_value());
    const auto& lines = o.StatisticsList();
    // A successful run adds ten lines in a fixed order, and the tests address them by position: 5
    // is the buffers, 8 the plan and 9 the records.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[9], "Records Fetched~|2");
    EXPECT_NE(lines[8].find("PLAN"), std::string::npos);
    EXPECT_NE(lines[5], "Number of Buffers~|0");

    // A SELECT run without a dataset is executed only; the record keeps the last values.
    o.Dataset = nullptr;
    Run({"SELECT A FROM T;"});
    // Lines pile up over the runs of one interpreter, so the second run's records are at index 10
    // + 9 = 19.
    ASSERT_EQ(o.StatisticsList().size(), 20u);
    EXPECT_EQ(o.StatisticsList()[19], "Records Fetched~|2");

    // EXECUTE PROCEDURE through the dataset shows its result row.
    Run({"SET TERM ^ ;", "CREATE PROCEDURE P RETURNS (X INTEGER) AS BEGIN X = 42; END ^"});
    o.Dataset = &ds;
    Run({"EXECUTE PROCEDURE P;"});
    ASSERT_EQ(ds.Rows().size(), 1u);
    // The dataset holds values as text, so the integer 42 is compared as a string. The same
    // procedure is run once more below without a dataset and must not fail there.
    EXPECT_EQ(ds.Rows()[0][0].value(), "42");
    o.Dataset = nullptr;
    Run({"EXECUTE PROCEDURE P;"});
}

TEST_F(IsqlDb, StatisticsLinesOfFreshInterpreterAndOfTwoRuns)
{
    TIBSQLObj& o = Obj();
    Run({"CREATE TABLE T (A INTEGER);"});
    // The starting values are compared letter by letter: the execution time has a point before its
    // last four digits, the prepare time a colon. A run with DDL alone leaves them as they are.
    const std::vector<std::string> fresh = {
        "Execution Time (hh:mm:ss.ssss)~|00:00:00.0000", "Prepare Time (hh:mm:ss.ssss)~|00:00:00:0000",
        "Starting Memory~|0", "Current Memory~|0", "Delta Memory~|0", "Number of Buffers~|0",
        "Reads~|0", "Writes~|0", "Plan~|Not Available", "Records Fetched~|0"};
    EXPECT_EQ(o.StatisticsList(), fresh);
    Run({"INSERT INTO T VALUES (1);"});
    ASSERT_EQ(o.StatisticsList().size(), 20u);
    // Records are counted even with statistics switched off; only the measured counters, such as
    // the buffers at index 15, stay at 0.
    EXPECT_EQ(o.StatisticsList()[19], "Records Fetched~|1");
    EXPECT_EQ(o.StatisticsList()[18], "Plan~|Not Available");   // an INSERT has no plan
    EXPECT_EQ(o.StatisticsList()[15], "Number of Buffers~|0");  // statistics off
    // An empty script still adds its ten lines and repeats the last values, so the records remain
    // 1.
    Run({});
    EXPECT_EQ(o.Statements(), -1);
    ASSERT_EQ(o.StatisticsList().size(), 30u);
    EXPECT_EQ(o.StatisticsList()[29], "Records Fetched~|1");
}

// Whatever follows the last SELECT or DML statement of a run (more statements of the same
// kind, DDL, a SELECT without dataset, an INSERT with RETURNING, COMMIT), the lines carry
// that statement's rows and its measured counters; a measurement skipped for a statement
// that a failing one was to replace is made up when the run fails.
TEST_F(IsqlDb, StatisticsCarryTheCountersOfTheLastMeasuredStatement)
{
    struct Case {
        std::vector<std::string> script;
        std::string records;
    };
    // Each expected count belongs to the last statement that was measured. In the first case the
    // UPDATE changes both rows, giving 2. In the third the SELECT has no dataset, so the 1 of the
    // second INSERT stays although T holds two rows. The last case checks that DELETE is
    // recognised with leading blanks, mixed case and a line break after it.
    const std::vector<Case> cases = {
        {{"insert into T values (1);", "INSERT INTO T VALUES (2);", "update T set A = A + 1;"}, "2"},
        {{"INSERT INTO T VALUES (1);", "UPDATE T SET A = 3;", "CREATE TABLE U (B INTEGER);"}, "1"},
        {{"INSERT INTO T VALUES (1);", "INSERT INTO T VALUES (2);", "SELECT A FROM T;"}, "1"},
        {{"INSERT INTO T VALUES (1);", "INSERT INTO T VALUES (2) RETURNING A;"}, "1"},
        {{"INSERT INTO T VALUES (1);", "DELETE FROM T;", "COMMIT;"}, "1"},
        {{"INSERT INTO T VALUES (1);", "  Delete\r\nFROM T;"}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.back());
        // Each case creates T, so each needs an empty database. Obj() must follow, because Fresh()
        // destroys the interpreter.
        Fresh();
        TIBSQLObj& o = Obj();
        o.Statistics = true;
        std::vector<std::string> script = {"CREATE TABLE T (A INTEGER);"};
        script.insert(script.end(), c.script.begin(), c.script.end());
        Run(script);
        const auto& l = o.StatisticsList();
        ASSERT_EQ(l.size(), 10u);
        EXPECT_EQ(l[9], "Records Fetched~|" + c.records);
        // A value other than 0 proves that the counter was measured and does not merely show its
        // starting value.
        EXPECT_NE(l[2], "Starting Memory~|0");
        EXPECT_NE(l[3], "Current Memory~|0");
        EXPECT_NE(l[5], "Number of Buffers~|0");
    }

    Fresh();
    TIBSQLObj& o = Obj();
    o.Statistics = true;
    // The first INSERT succeeds and the second breaks NOT NULL. The failed run adds no lines, but
    // it has to keep the first INSERT's figures, which the next run then shows although it
    // contains only DDL.
    EXPECT_EQ(RunFailing({"CREATE TABLE T (A INTEGER NOT NULL);", "INSERT INTO T VALUES (1);",
                          "INSERT INTO T VALUES (NULL);"})
                  .FailureKind,
              fkDML);
    Run({"CREATE TABLE U (B INTEGER);"});
    const auto& l = o.StatisticsList();
    ASSERT_EQ(l.size(), 10u);
    EXPECT_EQ(l[9], "Records Fetched~|1");
    EXPECT_NE(l[3], "Current Memory~|0");
    EXPECT_NE(l[5], "Number of Buffers~|0");
}

TEST_F(IsqlDb, DialectNamesAndOutput)
{
    TIBSQLObj& o = Obj();
    Run({"SET SQL DIALECT 1;", "SET SQL DIALECT 3;"});
    EXPECT_EQ(events_, (std::vector<std::string>{"evDialect/subDialect1/1", "evDialect/subDialect3/3"}));
    EXPECT_EQ(db_->dialect(), 3);

    // The subject is the refused value alone, not the whole statement, and no dialect event is
    // raised.
    EISQLException e = RunFailing({"SET SQL DIALECT 4;"});
    EXPECT_EQ(e.FailureKind, fkDialect);
    EXPECT_EQ(e.FailureSubject, "4");
    EXPECT_TRUE(events_.empty());

    // Text that is no number fails in the conversion, before there is a dialect value to refuse,
    // so a different exception type is expected.
    EXPECT_THROW(Run({"SET SQL DIALECT X;"}), EConvertError);

    // Unlike SHOW or HELP, OUTPUT is not passed over: it ends the run as a failed statement, and
    // the table after it is not created.
    e = RunFailing({"OUTPUT x.txt;", "CREATE TABLE NEVER (A INTEGER);"});
    EXPECT_EQ(e.FailureKind, fkStatement);
    EXPECT_EQ(e.FailureSubject, "OUTPUT x.txt");
    EXPECT_FALSE(TableExists("NEVER"));
    (void)o;
}

TEST_F(IsqlDb, NestedInputRunsWithOuterTransactionsAndOwnAutoDdl)
{
    TIBSQLObj& o = Obj();
    // The file switches AutoDDL off for itself and ends in an empty line and a line of blanks.
    // Neither of these two shows up in DEBUG.SQL below.
    testenv::WriteBytes(dir_.file("sub.sql"),
                        "SET AUTODDL OFF;\r\nCREATE TABLE N (A INTEGER);\r\nINSERT INTO T VALUES (7);\r\n\r\n  \r\n");
    Run({"CREATE TABLE T (A INTEGER);", "INPUT sub.sql;", "INSERT INTO T VALUES (8);"});
    EXPECT_EQ(events_, (std::vector<std::string>{"evCreate/subTable/", "evAutoDDL/subAutoDDL/false",
                                                  "evCreate/subTable/", "evDML/subNone/1",
                                                  "evDML/subNone/1"}));
    // The nested script's SET AUTODDL OFF ends with that script, so the outer setting is still on.
    EXPECT_TRUE(o.AutoDDL);
    EXPECT_TRUE(Ddl().active());   // N waits in the DDL transaction
    // The nested run adds no block of its own; the whole run yields one set of ten lines.
    EXPECT_EQ(o.StatisticsList().size(), 10u);
    // DEBUG.SQL holds the script started last: the nested one, as bytes with CR LF.
    EXPECT_EQ(testenv::ReadBytes(dir_.file("DEBUG.SQL")),
              "SET AUTODDL OFF;\r\nCREATE TABLE N (A INTEGER);\r\nINSERT INTO T VALUES (7);\r\n");
    Ddl().commit();
    Def().commit();
    // Value 7 from the nested file and 8 from the outer script went into the same data
    // transaction, so a single commit saves both.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 2);

    const EISQLException e = RunFailing({"INPUT missing.sql;", "INSERT INTO T VALUES (9);"});
    EXPECT_EQ(e.FailureCode, 61);
    EXPECT_EQ(e.FailureKind, fkInputFile);
    EXPECT_EQ(e.FailureSubject, "missing.sql");   // as written: a path's case matters here
    EXPECT_EQ(IsqlFailureSummary(e.FailureCode), "Error occured opening file.");
    EXPECT_NE(IsqlFailureDetail(e).find("\r\nUnable to open file missing.sql"), std::string::npos);
    EXPECT_FALSE(Def().active());   // nothing after it ran

    // A failure inside the nested run ends the outer run unchanged.
    testenv::WriteBytes(dir_.file("BAD.SQL"), "INSERT INTO NOPE VALUES (1);\n");
    // The file on disk is BAD.SQL, so a name written in another case still finds it. The failure
    // names the INSERT inside that file and not the INPUT statement that led there.
    const EISQLException f = RunFailing({"INPUT bad.sql;"});
    EXPECT_EQ(f.FailureKind, fkStatement);
    EXPECT_EQ(f.FailureSubject, "INSERT INTO NOPE VALUES (1)");
}

TEST_F(IsqlDb, InputTakesTheFileNameInQuotes)
{
    Obj();
    Run({"CREATE TABLE T (A INTEGER);"});
    struct Case {
        std::string file;
        std::string statement;
    };
    // The one reader of INPUT's file name (script_checks.h), as isql reads it: quotes, the
    // path's case, a relative name from the folder of the script that holds the statement.
    std::filesystem::create_directories(dir_.file("Sub Dir"));
    // Reached only through the INPUT 'Sub Dir/outer.sql' case. Its own relative name has to
    // resolve to Sub Dir/inner.sql, although the current directory is the folder above.
    testenv::WriteBytes(dir_.file("Sub Dir/outer.sql"), "INPUT 'inner.sql';\n");
    const std::vector<Case> cases = {
        {"q1.sql", "INPUT 'q1.sql';"},
        {"q 2.sql", "INPUT \"q 2.sql\";"},
        {"it's.sql", "input 'it''s.sql';"},
        {"plain.sql", "INPUT plain.sql;"},
        {"Sub Dir/Lower.sql", "INPUT '" + dir_.file("Sub Dir/Lower.sql") + "';"},
        {"Sub Dir/inner.sql", "INPUT 'Sub Dir/outer.sql';"},
        {"Sub Dir/UPPER.SQL", "INPUT \"Sub Dir/upper.sql\";"},
    };
    // Each file inserts one row, so the final count equals the number of cases only if every
    // spelling reached its file. The doubled quote in 'it''s.sql' stands for one quote in the file
    // name.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].statement);
        testenv::WriteBytes(dir_.file(cases[i].file), "INSERT INTO T VALUES (" + std::to_string(i) + ");\n");
        Run({cases[i].statement});
    }
    Def().commit();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), static_cast<int64_t>(cases.size()));
    // The subject is the bare name without its quotes.
    const EISQLException e = RunFailing({"INPUT 'missing.sql';"});
    EXPECT_EQ(e.FailureKind, fkInputFile);
    EXPECT_EQ(e.FailureSubject, "missing.sql");
}

TEST_F(IsqlDb, BadScriptsEndBeforeAnyStatementRuns)
{
    Obj();
    // The whole script is parsed before its first statement runs, so X1 is not created although
    // its statement is correct. There is no single statement to blame, and the subject is empty.
    EISQLException e = RunFailing({"CREATE TABLE X1 (A INTEGER);", "/* never closed", "x"});
    EXPECT_EQ(e.FailureKind, fkParse);
    EXPECT_STREQ(e.what(), "Unable to parse script");
    EXPECT_EQ(e.FailureSubject, "");
    EXPECT_FALSE(TableExists("X1"));

    e = RunFailing({"*/", "CREATE TABLE X1 (A INTEGER);"});
    EXPECT_EQ(e.FailureKind, fkParse);
    EXPECT_FALSE(TableExists("X1"));

    // Refused when prepared (syntax) and when executed (unknown type).
    e = RunFailing({"CREATE TABLE X2 (A INTEGER);", "CREATE TABLE X3 (A INTEGER;", "CREATE TABLE X4 (A INTEGER);"});
    // Each statement is prepared only when its turn comes, so X2 is already committed when the
    // syntax error in X3 ends the run. Failing at prepare gives fkStatement, while the unknown
    // type below fails at execution and gives fkDDL.
    EXPECT_EQ(e.FailureKind, fkStatement);
    EXPECT_EQ(e.FailureSubject, "CREATE TABLE X3 (A INTEGER");
    EXPECT_TRUE(TableExists("X2"));
    EXPECT_FALSE(TableExists("X4"));
    e = RunFailing({"CREATE TABLE X3 (A INTEGR);", "CREATE TABLE X4 (A INTEGER);"});
    EXPECT_EQ(e.FailureKind, fkDDL);
    EXPECT_EQ(e.FailureSubject, "CREATE TABLE X3 (A INTEGR)");
    EXPECT_FALSE(TableExists("X4"));

    // An unclosed quote in CREATE DATABASE or CONNECT gets a message of its own instead of the
    // general parse message, though the kind is still fkParse.
    e = RunFailing({"CREATE DATABASE 'x.gdb;"});
    EXPECT_EQ(e.FailureKind, fkParse);
    EXPECT_STREQ(e.what(), "An error occured parsing CREATE statement.");
    e = RunFailing({"CONNECT 'x.gdb;"});
    EXPECT_STREQ(e.what(), "An error occured parsing CONNECT statement.");
    EXPECT_EQ(e.FailureKind, fkParse);
}

TEST_F(IsqlDb, StatementBeforeAnyConnection)
{
    // Uses its own database object because the fixture's is already attached. SET AUTODDL needs no
    // connection and keeps its effect after the failure; the CREATE is the first statement that
    // needs one.
    db::Database unattached;
    TIBSQLObj o;
    o.Database = &unattached;
    std::vector<std::string> lines = {"SET AUTODDL OFF;", "CREATE TABLE T (A INTEGER);"};
    o.Query = &lines;
    try {
        o.RunScript();
        FAIL();
    } catch (const EISQLException& e) {
        EXPECT_STREQ(e.what(), "No active connection");
        EXPECT_EQ(e.FailureKind, fkStatement);
        EXPECT_EQ(e.FailureSubject, "CREATE TABLE T (A INTEGER)");
    }
    EXPECT_FALSE(o.AutoDDL);
}

TEST_F(IsqlDb, CreateConnectDropInATemporaryFolder)
{
    const std::string other = dir_.file("new.fdb");
    db::Database conn;
    TIBSQLObj o;
    o.Database = &conn;
    std::vector<std::string> ev;
    o.OnISQLEvent = [&](TSQLEvent e, TSQLSubEvent s, const TEventData& d, db::Database*) {
        ev.push_back(EventText(e, s, d));
    };
    // The COMMIT before CONNECT is required, since CONNECT is refused while work is pending. No
    // transaction is prepared here: the interpreter provides both when it creates or connects to
    // the database.
    std::vector<std::string> lines = {
        "CREATE DATABASE '" + other + "' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;",
        "CREATE TABLE T (A INTEGER);", "INSERT INTO T VALUES (1);", "COMMIT;",
        "SET NAMES UNICODE_FSS;", "CONNECT '" + other + "';", "SELECT A FROM T;"};
    o.Query = &lines;
    o.RunScript();
    // After CREATE DATABASE the table's create event carries the database path too, whereas with
    // the fixture's connection this data is empty. SET NAMES and the SELECT raise no event.
    EXPECT_EQ(ev, (std::vector<std::string>{"evCreate/subDatabase/" + other, "evCreate/subTable/" + other,
                                            "evDML/subNone/1", "evEndTransaction/subNone/false",
                                            "evConnect/subDatabase/" + other}));
    ASSERT_TRUE(conn.connected());
    EXPECT_EQ(conn.name(), other);
    EXPECT_EQ(conn.infoItem(isc_info_page_size), 8192);
    EXPECT_EQ(conn.params(), (std::vector<std::string>{"lc_ctype=UNICODE_FSS", "isc_dpb_sql_dialect=3"}));
    // The interpreter's indexes point at the new transactions after the run.
    ASSERT_NE(conn.transaction(o.DefaultTransIDX), nullptr);
    EXPECT_TRUE(conn.transaction(o.DefaultTransIDX)->active());   // the SELECT started it
    EXPECT_NE(o.DefaultTransIDX, o.DDLTransIDX);

    // CONNECT while the default transaction is active is refused.
    lines = {"CONNECT '" + other + "' USER 'SYSDBA' PASSWORD 'secret';"};
    try {
        o.RunScript();
        FAIL();
    } catch (const EISQLException& e) {
        EXPECT_EQ(e.FailureKind, fkConnect);
        EXPECT_EQ(e.FailureSubject, other);
        const std::string msg = e.what();
        EXPECT_TRUE(EndsWith(msg, "\r\nCommit or Rollback the current transaction")) << msg;
    }
    // DEBUG.SQL is written even though the CONNECT was refused, and the password in it is replaced
    // by four asterisks whatever its length.
    EXPECT_EQ(testenv::ReadBytes("DEBUG.SQL"),
              "CONNECT '" + other + "' USER 'SYSDBA' PASSWORD '****';\r\n");
    // Without this rollback the next CONNECT would be refused for the same reason.
    conn.transaction(o.DefaultTransIDX)->rollback();

    // An untouched character set is sent as "lc_ctype=None"; then the database goes.
    ev.clear();
    lines = {"CONNECT " + other + ";", "DROP DATABASE;", "INSERT INTO T VALUES (2);"};
    try {
        o.RunScript();
        FAIL();
    } catch (const EISQLException& e) {
        EXPECT_EQ(e.FailureKind, fkStatement);   // the dropped attachment's objects fail
    }
    EXPECT_EQ(ev, (std::vector<std::string>{"evConnect/subDatabase/" + other, "evDrop/subDatabase/" + other}));
    // The UNICODE_FSS set in the first run is not carried over: SET NAMES holds for the script
    // that contains it.
    EXPECT_EQ(conn.params(), (std::vector<std::string>{"lc_ctype=None", "isc_dpb_sql_dialect=3"}));
    EXPECT_FALSE(fs::exists(other));

    // A failing DROP DATABASE reaches the caller as the connection library raised it.
    lines = {"DROP DATABASE;"};
    EXPECT_THROW(o.RunScript(), db::Error);

    // CONNECT to a file that is not there, and SET NAMES NONE sends no character set.
    lines = {"SET NAMES NONE;", "CONNECT '" + dir_.file("none.fdb") + "';"};
    try {
        o.RunScript();
        FAIL();
    } catch (const EISQLException& e) {
        EXPECT_EQ(e.FailureKind, fkConnect);
        EXPECT_EQ(e.FailureSubject, dir_.file("none.fdb"));
        // find() returns the length of what(), so the database line follows directly after the
        // message and does not occur inside it.
        EXPECT_EQ(IsqlFailureDetail(e).find("\r\nDatabase: "), std::string(e.what()).size());
    }
    // CONNECT sets the parameters before it tries to attach, so they can be checked although the
    // attachment failed.
    EXPECT_EQ(conn.params(), (std::vector<std::string>{"isc_dpb_sql_dialect=3"}));
}

TEST_F(IsqlDb, SuiteSchemaFixtureBuildsTheSuiteDatabase)
{
    // One shared transaction serves data and DDL, so each DDL statement also commits the rows
    // inserted before it.
    TIBSQLObj& o = Obj(/*sameTransaction=*/true);
    o.Statistics = true;
    std::string bytes = testenv::ReadBytes(testenv::Fixture("suite_schema.sql"));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // Splits at LF and drops a CR before it. For "A\r\nB" the first pass takes "A" and moves pos
    // to 3, the second takes "B" and sets pos to 5, past the size of 4, which ends the loop. A
    // file that ends in LF yields one last empty line.
    while (pos <= bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos)
            nl = bytes.size();
        std::string l = bytes.substr(pos, nl - pos);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
        pos = nl + 1;
    }
    Run(lines);
    EXPECT_EQ(o.StatisticsList().size(), 10u);
    // If the script ends in DDL, the shared transaction has already been committed; otherwise the
    // last rows need this commit before other transactions can read them.
    if (Def().active())
        Def().commit();
    EXPECT_TRUE(TableExists("TBL_SEIKYU_PASSWORD"));
    EXPECT_TRUE(TableExists("TBL_GINKO"));
    db::Transaction t(*db_);
    t.start();
    db::Query q(*db_, t, "SELECT SCRIPT_VER FROM TBL_SEIKYU_PASSWORD");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(0).asTrimmedText(), "ML00012");
    q.close();
    t.commit();
    EXPECT_GT(Count("SELECT COUNT(*) FROM TBL_JIGYOSYO"), 0);
}

TEST_F(IsqlDb, ServerConnectKeepsPasswordOutOfEverythingShown)
{
    REQUIRE_SERVER();
    const std::string remote = "127.0.0.1:" + dir_.file("srv.fdb");
    const std::string pw = testenv::ServerPassword();
    db::Database conn;
    TIBSQLObj o;
    o.Database = &conn;
    // Carries the real password twice through statements that succeed and a wrong one through a
    // login that fails, so both the debug file and the error text can be searched. Each CONNECT
    // comes after a COMMIT, as it would be refused otherwise.
    std::vector<std::string> lines = {
        "CREATE DATABASE '" + remote + "' USER '" + testenv::ServerUser() + "' PASSWORD '" + pw + "';",
        "CREATE TABLE T (A INTEGER);", "INSERT INTO T VALUES (1);", "COMMIT;",
        "CONNECT '" + remote + "' USER '" + testenv::ServerUser() + "' PASSWORD '" + pw + "';",
        "INSERT INTO T VALUES (2);", "COMMIT;", "CONNECT '" + remote + "' USER 'NOBODY' PASSWORD 'wrong-pw';"};
    o.Query = &lines;
    try {
        o.RunScript();
        FAIL();
    } catch (const EISQLException& e) {
        EXPECT_EQ(e.FailureKind, fkConnect);
        EXPECT_EQ(e.FailureSubject, remote);
        EXPECT_EQ(std::string(e.what()).find("wrong-pw"), std::string::npos);
    }
    const std::string debug = testenv::ReadBytes("DEBUG.SQL");
    // An empty password has to be left out, because find("") returns 0 and the check would fail
    // with nothing shown.
    if (!pw.empty()) {
        EXPECT_EQ(debug.find(pw), std::string::npos);
    }
    EXPECT_EQ(debug.find("wrong-pw"), std::string::npos);
    EXPECT_NE(debug.find("PASSWORD '****'"), std::string::npos);
    // Clears the connection parameters set by the last CONNECT, whose login was refused, before
    // the database is opened again.
    conn.setParams({});
    conn.open();
    {
        // The inner block ends the query and the transaction before conn.drop() removes the
        // database under them. Both committed rows count, the one before and the one after the
        // second CONNECT.
        db::Transaction t(conn);
        t.start();
        db::Query q(conn, t, "SELECT COUNT(*) FROM T");
        q.open();
        EXPECT_EQ(q.field(0).asInt64(), 2);
        q.close();
        t.commit();
    }
    conn.drop();
}

// ---------------------------------------------------------------------------------------
// Secrets, unfinished work, exact bytes and bounded nesting.

TEST_F(IsqlDb, PasswordsStayOutOfEveryOutput)
{
    // The secret is the exact text that must not turn up anywhere. Each script is built to fail,
    // so that the error texts are searched along with the events and DEBUG.SQL.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string secret;
    };
    // The cases put the password where a check of the statement's first word would not find it: in
    // comments, inside a block body, or after another statement on the same line.
    const std::vector<Case> cases = {
        {"commented-out connection line",
         {"/* CONNECT 'x.fdb' USER 'SYSDBA' PASSWORD 'pw-a1'; */", "SELECT 1 FROM NOPE;"}, "pw-a1"},
        {"-- connection line inside a statement",
         {"SELECT 1", "-- CONNECT 'x.fdb' USER 'SYSDBA' PASSWORD 'pw-b2';"}, "pw-b2"},
        {"unquoted CREATE USER password echoed by the server",
         {"CREATE USER BOB PASSWORD secretc3;"}, "secretc3"},
        {"EXECUTE STATEMENT with a password inside EXECUTE BLOCK",
         {"SET TERM ^ ;", "EXECUTE BLOCK AS BEGIN",
          "  EXECUTE STATEMENT 'SELECT 1 FROM NOPE' AS USER 'SYSDBA' PASSWORD 'pw-d4';", "END^"},
         "pw-d4"},
        {"comment and CONNECT on one line", {"/* x */ CONNECT 'x.fdb' USER u PASSWORD pwe5;", "SELECT 1 FROM NOPE;"},
         "pwe5"},
        {"comment block over several lines",
         {"/* CONNECT 'x.fdb'", "   USER 'SYSDBA' PASSWORD 'pw-f6' */", "SELECT 1 FROM NOPE;"}, "pw-f6"},
        {"a statement and CONNECT on one line",
         {"SELECT 1 FROM RDB$DATABASE; CONNECT 'x.fdb' USER u PASSWORD pwg7;"}, "pwg7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Obj();
        std::string outputs;
        try {
            Run(c.lines);
            ADD_FAILURE() << "the run did not fail";
        } catch (const EISQLException& e) {
            outputs += std::string(e.what()) + "\n" + e.FailureSubject + "\n" + IsqlFailureDetail(e) + "\n";
        }
        for (const std::string& ev : events_)
            outputs += ev + "\n";
        outputs += testenv::ReadBytes("DEBUG.SQL");
        EXPECT_EQ(outputs.find(c.secret), std::string::npos) << outputs;
        // Looking for the asterisks as well shows that the text was masked, and not that the
        // statement was simply left out of the outputs.
        EXPECT_NE(outputs.find("****"), std::string::npos) << outputs;
        for (int i = 0; i < db_->transactionCount(); ++i)
            if (auto* t = db_->transaction(i); t && t->active())
                t->rollback();
    }
    struct stat st {};
    ASSERT_EQ(stat("DEBUG.SQL", &st), 0);
    // The mask removes the file type bits. What remains must be 0600: read and write for the
    // owner, nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IsqlDb, CreatedUserLogsInWithThePasswordAsWritten)
{
    REQUIRE_SERVER();
    const std::string remote = "127.0.0.1:" + dir_.file("users.fdb");
    db::Database conn;
    TIBSQLObj o;
    o.Database = &conn;
    // The mask belongs only to what is shown; the server has to receive the password itself. In
    // SQL the doubled quote stands for one, so 'Pw16''x9' is given as Pw16'x9 in the second
    // connection's parameters.
    std::vector<std::string> lines = {
        "CREATE DATABASE '" + remote + "' USER '" + testenv::ServerUser() + "' PASSWORD '" +
            testenv::ServerPassword() + "';",
        "CREATE OR ALTER USER H16BOB PASSWORD 'Pw16''x9';", "COMMIT;"};
    o.Query = &lines;
    o.RunScript();
    EXPECT_EQ(testenv::ReadBytes("DEBUG.SQL").find("Pw16"), std::string::npos);
    db::Database bob(remote, {"USER_NAME=H16BOB", "PASSWORD=Pw16'x9"});
    EXPECT_NO_THROW(bob.open());
    // This second attachment has to be gone before the database can be dropped.
    bob.close();
    // The user belongs to the server and not to this database, so dropping the database alone
    // would leave the account behind.
    lines = {"DROP USER H16BOB;", "COMMIT;"};
    o.RunScript();
    conn.drop();
}

TEST_F(IsqlDb, ConnectRefusedWhileAnyTransactionHoldsWork)
{
    Obj();
    const std::string here = "CONNECT '" + path_ + "';";
    // DDL waiting in the DDL transaction under SET AUTODDL OFF.
    EISQLException e = RunFailing({"SET AUTODDL OFF;", "CREATE TABLE W (A INTEGER);", here});
    EXPECT_EQ(e.FailureKind, fkConnect);
    EXPECT_TRUE(EndsWith(e.what(), "\r\nCommit or Rollback the current transaction")) << e.what();
    ASSERT_TRUE(Ddl().active());
    Ddl().commit();
    EXPECT_TRUE(TableExists("W"));
    // The same rule guards CREATE DATABASE and DROP DATABASE: no new file appears and the current
    // one stays. W2 and W3 both wait in the DDL transaction over these two runs, and the one
    // commit below saves them together.
    e = RunFailing({"SET AUTODDL OFF;", "CREATE TABLE W2 (A INTEGER);",
                    "CREATE DATABASE '" + dir_.file("other.fdb") + "';"});
    EXPECT_EQ(e.FailureKind, fkCreateDatabase);
    EXPECT_FALSE(fs::exists(dir_.file("other.fdb")));
    e = RunFailing({"SET AUTODDL OFF;", "CREATE TABLE W3 (A INTEGER);", "DROP DATABASE;"});
    EXPECT_TRUE(EndsWith(e.what(), "\r\nCommit or Rollback the current transaction")) << e.what();
    EXPECT_TRUE(fs::exists(path_));
    Ddl().commit();
    EXPECT_TRUE(TableExists("W2"));
    EXPECT_TRUE(TableExists("W3"));

    // DML run in the dataset's transaction after a first CONNECT with a dataset.
    TScriptDataset dataset(*db_, Def());
    TIBSQLObj& o = Obj();
    o.Dataset = &dataset;
    // The first CONNECT is accepted because everything has been committed by then. The INSERT
    // afterwards runs in a transaction that the second CONNECT must notice, or its row would be
    // lost.
    e = RunFailing({here, "INSERT INTO W VALUES (1);", here});
    EXPECT_EQ(e.FailureKind, fkConnect);
    ASSERT_TRUE(Def().active());
    Def().commit();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM W"), 1);
}

TEST_F(IsqlDb, NulByteRefusedBeforeAnythingRuns)
{
    Obj();
    const EISQLException e = RunFailing(
        {"CREATE TABLE T (A INTEGER);", "INSERT INTO T VALUES (1);", "DELETE FROM T", std::string("\0 WHERE A = 1;", 14)});
    EXPECT_EQ(e.FailureKind, fkParse);
    EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
    EXPECT_FALSE(TableExists("T"));
}

TEST_F(IsqlDb, InputNestingIsBoundedAndCyclesRefused)
{
    Obj();
    testenv::WriteBytes(dir_.file("self.sql"), "CREATE TABLE S1 (A INTEGER);\nINPUT self.sql;\n");
    // The second request for self.sql comes while the first is still running and is refused with
    // the same code 61 as a file that cannot be opened.
    EISQLException e = RunFailing({"INPUT self.sql;"});
    EXPECT_EQ(e.FailureKind, fkInputFile);
    EXPECT_EQ(e.FailureCode, 61);
    EXPECT_EQ(e.FailureSubject, "self.sql");
    EXPECT_NE(IsqlFailureDetail(e).find("\r\nUnable to open file self.sql"), std::string::npos);

    testenv::WriteBytes(dir_.file("a.sql"), "INPUT b.sql;\n");
    // Written as ./a.sql so that the cycle has to be recognised by the file itself and not by
    // comparing the names as text.
    testenv::WriteBytes(dir_.file("b.sql"), "INPUT ./a.sql;\n");
    e = RunFailing({"INPUT a.sql;"});
    EXPECT_EQ(e.FailureKind, fkInputFile);
    EXPECT_NE(std::string(e.what()).find("already"), std::string::npos) << e.what();

    // A chain of 40 different files stops at the bound.
    for (int i = 0; i < 40; ++i)
        testenv::WriteBytes(dir_.file("n" + std::to_string(i) + ".sql"),
                            "INPUT n" + std::to_string(i + 1) + ".sql;\n");
    // n0.sql is level 1 and n31.sql level 32, so the request for n32.sql is the one refused. That
    // file exists, so the failure comes from the bound and not from a name that cannot be found.
    e = RunFailing({"INPUT n0.sql;"});
    EXPECT_EQ(e.FailureKind, fkInputFile);
    EXPECT_NE(std::string(e.what()).find("32"), std::string::npos) << e.what();
    EXPECT_EQ(e.FailureSubject, "n32.sql");
}

TEST_F(IsqlDb, DialectBeforeAConnectionIsAppliedByIt)
{
    const std::string other = dir_.file("d1.fdb");
    db::Database conn;
    TIBSQLObj o;
    o.Database = &conn;
    std::vector<std::string> ev;
    o.OnISQLEvent = [&](TSQLEvent e, TSQLSubEvent s, const TEventData& d, db::Database*) {
        ev.push_back(EventText(e, s, d));
    };
    // Without a connection a dialect is only remembered, so 4 causes no failure and no event, and
    // 1 then replaces it before CREATE DATABASE uses it.
    std::vector<std::string> lines = {"SET SQL DIALECT 4;", "SET SQL DIALECT 1;",
                                      "CREATE DATABASE '" + other + "';"};
    o.Query = &lines;
    o.RunScript();
    EXPECT_EQ(ev, (std::vector<std::string>{"evDialect/subDialect1/1", "evCreate/subDatabase/" + other}));
    EXPECT_EQ(conn.infoItem(isc_info_db_sql_dialect), 1);
    conn.close();

    // Here nothing replaces the 4, so it is refused when the connection is made, and the failure
    // is of kind fkConnect and not fkDialect.
    lines = {"SET SQL DIALECT 4;", "CONNECT '" + other + "';"};
    try {
        o.RunScript();
        FAIL();
    } catch (const EISQLException& e) {
        EXPECT_EQ(e.FailureKind, fkConnect);
    }
}

TEST_F(IsqlDb, LongStatementsAreShownCut)
{
    Obj();
    // 8 characters before the filling, 1048576 of filling and 11 after it make 1048595 bytes. The
    // cut subject has to state that full size, which does not count the terminator added for the
    // run.
    const std::string big = "SELECT '" + std::string(1 << 20, 'x') + "' FROM NOPE";
    const EISQLException e = RunFailing({big + ";"});
    EXPECT_LT(e.FailureSubject.size(), 4000u);
    EXPECT_TRUE(EndsWith(e.FailureSubject, "\u2026 (" + std::to_string(big.size()) + " bytes)")) << e.FailureSubject.substr(0, 100);
    // The cut keeps the beginning of the statement: 12 characters are "SELECT '" and the first
    // four of the filling.
    EXPECT_EQ(e.FailureSubject.compare(0, 12, "SELECT 'xxxx"), 0);
}

TEST_F(IsqlDb, LineBreaksInsideGivenLinesEndLines)
{
    Obj();
    // A caller that split only at LF leaves CR-ended lines inside one line.
    Run({"CREATE TABLE T (A INTEGER);\rINSERT INTO T", "  VALUES (1);\rINSERT INTO T VALUES (2);\r", "COMMIT;"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 2);
    // Three given lines become five: the CR inside each of the first two splits it. The CR that
    // ends the second adds no empty line, and every line is written with CR LF.
    EXPECT_EQ(testenv::ReadBytes("DEBUG.SQL"),
              "CREATE TABLE T (A INTEGER);\r\nINSERT INTO T\r\n  VALUES (1);\r\nINSERT INTO T VALUES (2);\r\nCOMMIT;\r\n");
}

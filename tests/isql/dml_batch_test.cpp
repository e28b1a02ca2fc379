// Runs of data changes sent to the server in blocks: which statements may go, and that a
// run with blocks is indistinguishable from one statement at a time.
#include "db/db.h"
#include "isql/dml_batch.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_settings.h"
#include "isql/script_dataset.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

using namespace voriz;
namespace fs = std::filesystem;

// Checks that sending data changes in blocks alters nothing a caller can observe. The first tests
// take the decision apart: ShapeOfDml judges the text alone, TDmlBatcher::Fits adds what the
// catalogue says about everything the statement reaches, and FormOf with BlockText shows which
// literals become parameters. The DmlBatchRuns tests then send whole scripts through RunOn, once
// with BatchDML off and once with it on, and compare the two Outcome records. RunOn creates its
// database, fills it and drops it again, so both runs begin from the same state.
TEST(DmlBatchShape, WhatMayGoIntoABlock)
{
    // The table is compared only where the statement is batchable, so the refused rows leave it
    // empty.
    struct Case {
        std::string statement;
        int dialect;
        bool batchable;
        std::string table;
    };
    // An unquoted name comes back in upper case, so m_bank gives M_BANK. A quoted one keeps its
    // case and a doubled quote inside it becomes one. In dialect 1 double quotes enclose a text:
    // "T" after INTO is then no table name and is refused, while the same quotes inside VALUES are
    // accepted.
    const std::vector<Case> cases = {
        {"INSERT INTO T (A, B) VALUES (1, 'x')", 3, true, "T"},
        {"insert into m_bank values (1, 'a;b', 'it''s', '-- no', '/* no */')", 3, true, "M_BANK"},
        {"  Update\r\nT set A = A + 1 where B = ':x?'", 3, true, "T"},
        {"DELETE FROM T WHERE A IN (SELECT A FROM U) -- the end", 3, true, "T"},
        {"INSERT INTO \"Mixed \"\"Case\" VALUES (1)", 3, true, "Mixed \"Case"},
        {"INSERT INTO \"T\" VALUES (1)", 1, false, ""},
        {"INSERT INTO T VALUES (\"text in dialect 1\")", 1, true, "T"},
        {"INSERT INTO T VALUES ('\x83\x5c\x87\x54\xed\x40\xfa\x5c')", 3, true, "T"},
        // A generator's next value: a block takes it once per statement, as the statements alone.
        {"INSERT INTO T VALUES (GEN_ID(G, 1))", 3, true, "T"},
        {"INSERT INTO T VALUES (NEXT\n VALUE /* x */ FOR G)", 3, true, "T"},
        // What the block would change.
        {"INSERT INTO T VALUES (CURRENT_TIMESTAMP)", 3, false, ""},
        {"INSERT INTO T VALUES (current_date)", 3, false, ""},
        {"INSERT INTO T VALUES (CAST('now' AS TIMESTAMP))", 3, false, ""},
        {"UPDATE T SET D = 'TODAY'", 3, false, ""},
        {"UPDATE T SET D = LOCALTIMESTAMP", 3, false, ""},

        {"INSERT INTO T VALUES (ROW_COUNT)", 3, false, ""},
        {"UPDATE T SET A = VZ$ROWS", 3, false, ""},
        {"INSERT INTO T VALUES (1) RETURNING A", 3, false, ""},
        {"INSERT INTO T VALUES (:A)", 3, false, ""},
        {"INSERT INTO T VALUES (?)", 3, false, ""},
        {"INSERT INTO T VALUES (1); INSERT INTO T VALUES (2)", 3, false, ""},
        {"INSERT INTO T VALUES (q'{it's}')", 3, false, ""},
        {"INSERT INTO T VALUES ('open", 3, false, ""},
        {"INSERT INTO T VALUES (1) /* open", 3, false, ""},
        {std::string("INSERT INTO T VALUES ('a\0b')", 29), 3, false, ""},
        // Not a plain data change.
        {"UPDATE OR INSERT INTO T VALUES (1)", 3, false, ""},
        {"MERGE INTO T USING U ON T.A = U.A WHEN MATCHED THEN DELETE", 3, false, ""},
        {"INSERTX INTO T VALUES (1)", 3, false, ""},
        {"SELECT * FROM T", 3, false, ""},
        {"EXECUTE PROCEDURE P", 3, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const DmlShape s = ShapeOfDml(c.statement, c.dialect);
        EXPECT_EQ(s.batchable, c.batchable);
        if (c.batchable) {
            EXPECT_EQ(s.table, c.table);
        }
    }
}

// A failure inside a block ends with the line of its place there, which the statement alone
// does not give; only that line goes.
TEST(DmlBatchShape, TheBlocksPlaceIsTakenOffAFailure)
{
    // The place is cut, with the line break before it, only when it is the whole last line and
    // both positions are plain numbers. A trigger's place stays, as the statement alone reports it
    // too. "col: x", words after the number or a further line leave the message untouched.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"violation of FOREIGN KEY constraint \"F\"\nProblematic key value is (\"A\" = 1)\nAt block line: 7, col: 1",
         "violation of FOREIGN KEY constraint \"F\"\nProblematic key value is (\"A\" = 1)"},
        {"exception 1\nE\nno\nAt trigger 'T_BI' line: 1, col: 42\nAt block line: 12, col: 3",
         "exception 1\nE\nno\nAt trigger 'T_BI' line: 1, col: 42"},
        {"exception 1\nAt trigger 'T_BI' line: 1, col: 42", "exception 1\nAt trigger 'T_BI' line: 1, col: 42"},
        {"At block line: 3, col: 1\nsomething after it", "At block line: 3, col: 1\nsomething after it"},
        {"text\nAt block line: 3, col: x", "text\nAt block line: 3, col: x"},
        {"text\nAt block line: 3, col: 1 and more", "text\nAt block line: 3, col: 1 and more"},
        {"", ""},
    };
    for (const auto& [message, alone] : cases)
        EXPECT_EQ(WithoutBlockPlace(message), alone) << message;
}

// What a statement reaches decides: a table of statements judged against one small database.
TEST(DmlBatchFits, WhatTheStatementReachesDecides)
{
    testenv::TempDir dir;
    db::Database d(dir.file("fits.fdb"));
    d.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
    {
        db::Transaction t(d);
        t.start();
        // Each statement is committed before the next one, because later ones build on earlier
        // ones: U refers to T, WITH_ODD uses D_ODD, and D_ODD calls F_ONE.
        for (const char* s : {
                 "CREATE FUNCTION F_ONE RETURNS INTEGER AS BEGIN RETURN 1; END",
                 "CREATE DOMAIN D_POS AS INTEGER CHECK (VALUE > 0)",
                 "CREATE DOMAIN D_ODD AS INTEGER CHECK (VALUE = F_ONE())",
                 "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER DEFAULT 0, S VARCHAR(10) DEFAULT 'x', "
                 " P D_POS, CHECK (N >= 0 OR N IS NULL))",
                 "CREATE TABLE U (ID INTEGER, T_ID INTEGER REFERENCES T (ID))",
                 "CREATE TABLE WITH_ODD (ID INTEGER, O D_ODD)",
                 "CREATE TABLE WHO (ID INTEGER, U VARCHAR(31) DEFAULT CURRENT_USER)",
                 "CREATE TABLE WHEN_T (ID INTEGER, D TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
                 "CREATE SEQUENCE G",
                 "CREATE VIEW V (ID) AS SELECT ID FROM T",
                 "CREATE VIEW WEEK (ID) AS SELECT ID FROM T",
                 "CREATE PROCEDURE P_ONE RETURNS (N INTEGER) AS BEGIN N = 1; SUSPEND; END",
                 "DECLARE EXTERNAL FUNCTION ABS DOUBLE PRECISION RETURNS DOUBLE PRECISION BY VALUE "
                 " ENTRY_POINT 'IB_UDF_abs' MODULE_NAME 'ib_udf'",
             })
            d.executeImmediate(s, t), t.commitRetaining();
        t.commit();
    }
    // The verdict follows names through the catalogue. INSERT INTO WITH_ODD mentions only a table,
    // but its column O has the domain D_ODD, whose CHECK calls F_ONE, so it does not fit. WEEK
    // must be found as a view although the word is also a keyword, and GEN_ID(N, 1) is refused
    // because N is a column and not a generator.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"INSERT INTO T (ID, N) VALUES (1, 2)", true},
        {"INSERT INTO T VALUES (1, 2, 'a', 3)", true},
        {"UPDATE T A SET A.N = COALESCE(A.N, 0) + 1, S = CAST(ID AS VARCHAR(10)) WHERE A.ID = 2", true},
        {"UPDATE T SET S = SUBSTRING(UPPER(S) FROM 1 FOR 2) || TRIM(BOTH ' ' FROM S)", true},
        {"DELETE FROM U WHERE T_ID IN (SELECT ID FROM T WHERE N BETWEEN 1 AND 5)", true},
        {"INSERT INTO U SELECT ID, ID FROM T AS X WHERE X.N IS NOT NULL", true},
        {"INSERT INTO T (ID) SELECT MAX(ID) + 1 FROM T", true},
        {"INSERT INTO WHO (ID) VALUES (1)", true},                // a default of the session's user
        {"INSERT INTO T (ID, N) VALUES (GEN_ID(G, 1), 2)", true},   // a generator's next value, once
        {"INSERT INTO T (ID, N) VALUES (NEXT VALUE FOR G, 2)", true},
        // What it reaches has, or may have, effects of its own.
        {"UPDATE T SET N = ABS(N)", false},                       // a UDF that bears a built-in's name
        {"UPDATE T SET N = F_ONE()", false},                      // a stored function
        {"UPDATE T SET N = (SELECT N FROM P_ONE)", false},        // a procedure
        {"UPDATE T SET N = (SELECT COUNT(*) FROM V)", false},     // a view
        {"DELETE FROM T WHERE ID IN (SELECT ID FROM V)", false},
        {"DELETE FROM T WHERE ID IN (SELECT ID FROM WEEK)", false},   // a view named like a keyword
        {"INSERT INTO T (ID, N) VALUES (1, RAND())", false},      // not a function of its arguments
        {"INSERT INTO T (ID, S) VALUES (1, CURRENT_USER)", false},   // a context variable
        {"INSERT INTO T (ID, S) VALUES (1, RDB$GET_CONTEXT('SYSTEM', 'DB_NAME'))", false},
        {"INSERT INTO T (ID, N) VALUES (1, CURRENT_CONNECTION)", false},
        {"INSERT INTO WITH_ODD VALUES (1, 1)", false},            // a domain check calling a function
        {"INSERT INTO WHEN_T (ID) VALUES (1)", false},            // a default of the time of day
        {"INSERT INTO T (ID, N) VALUES (GEN_ID(NOPE, 1), 2)", false},   // no such generator
        {"INSERT INTO T (ID, N) VALUES (GEN_ID(N, 1), 2)", false},
        {"UPDATE U SET ID = (SELECT COUNT(*) FROM RDB$RELATIONS)", false},   // a system table
        {"INSERT INTO T (ID, S) VALUES (1, 'a' COLLATE NONE)", false},       // a name it does not know
        {"INSERT INTO NOPE VALUES (1)", false},
        {"INSERT INTO T (ID, NOPE) VALUES (1, 2)", false},
    };
    // One batcher judges all the statements in turn, so whatever it keeps from one must not sway
    // its verdict on the next. The transaction it reads the catalogue with is read only: the
    // statements are judged here and not run.
    TDmlBatcher batcher(d);
    db::Transaction catalogue(d, {"read_committed", "rec_version", "read"});
    for (const auto& [statement, fits] : cases) {
        SCOPED_TRACE(statement);
        DmlShape shape;
        EXPECT_EQ(batcher.Fits(statement, shape, catalogue), fits);
    }
    catalogue.commit();
    d.drop();
}

// The values a block takes as parameters: only a literal that stands alone where its type
// cannot matter, declared with its own type; and two statements that differ only in such
// values make the same block.
TEST(DmlBatchForms, PlainValuesAreTakenOutWhereTheirTypeCannotMatter)
{
    testenv::TempDir dir;
    db::Database d(dir.file("forms.fdb"));
    d.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
    {
        db::Transaction t(d);
        t.start();
        // The column types matter for the expected forms below: a text compared with or stored in
        // S is declared with the 10 characters of S, one for C with 3, and one for an INTEGER
        // column with 32.
        d.executeImmediate("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER, S VARCHAR(10), C CHAR(3))", t);
        t.commitRetaining();
        d.executeImmediate("CREATE TABLE V (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(5), VC VARCHAR(8), N NUMERIC(12,2), NS NUMERIC(4,1), "
        " SI SMALLINT, BI BIGINT, D DOUBLE PRECISION, DT DATE, TS TIMESTAMP, BL BLOB SUB_TYPE TEXT, B BOOLEAN, "
        " SJ VARCHAR(4) CHARACTER SET SJIS_0208)", t);
        t.commit();
    }
    // The declaration expected for a text that fits into column S, up to the equals sign the
    // lambda below puts before the bound value.
    const std::string text = "VARCHAR(10) CHARACTER SET NONE=";
    // Each expected text lists the values taken, as declared type and bound value. A decimal is
    // bound as a whole number with its scale in the type: 12.50 becomes NUMERIC(9,2) and 1250. The
    // digits 2147483648 are too large for INTEGER even with a minus before them, so both signs
    // give BIGINT. A literal inside an expression, one with an exponent, one of 19 digits, or one
    // compared by >=, <= or <> stays in the text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"INSERT INTO T (ID, N) VALUES (1, 2)", "INTEGER=1|INTEGER=2|"},
        {"INSERT INTO T VALUES (1, -2, 'a''b', /* c */ 'xy')", "INTEGER=1|INTEGER=-2|" + text + "a'b|VARCHAR(3) CHARACTER SET NONE=xy|"},
        {"insert into t (id, s) values (2147483648, 'longer than ten')",
         "BIGINT=2147483648|VARCHAR(20) CHARACTER SET NONE=longer than ten|"},
        {"INSERT INTO T (ID, N) VALUES (-2147483648, 12.50)", "BIGINT=-2147483648|NUMERIC(9,2)=1250|"},
        {"INSERT INTO T (ID, N) VALUES (1, 0.0000000001)", "INTEGER=1|NUMERIC(18,10)=1|"},
        {"INSERT INTO T (ID, N) VALUES ('7', '8')", "VARCHAR(32) CHARACTER SET NONE=7|VARCHAR(32) CHARACTER SET NONE=8|"},
        // Not a plain literal standing alone.
        {"INSERT INTO T (ID, N) VALUES (1, 1.5E3)", "INTEGER=1|"},
        {"INSERT INTO T (ID, N) VALUES (1, 2 + 3)", "INTEGER=1|"},
        {"INSERT INTO T (ID, N) VALUES (1, 1234567890123456789)", "INTEGER=1|"},
        {"INSERT INTO T (ID, N) VALUES (1, 0.0000000000000000001)", "INTEGER=1|"},
        {"INSERT INTO T (ID, N) SELECT 1, 2 FROM T WHERE ID = 3", ""},
        {"UPDATE T A SET A.N = 5, S = 'x' WHERE A.ID = 2 AND N = 3", "INTEGER=5|" + text + "x|INTEGER=2|INTEGER=3|"},
        {"UPDATE T SET N = N + 1 WHERE ID = 5", "INTEGER=5|"},
        {"UPDATE T SET N = 1 WHERE ID >= 5 OR (ID = 7)", "INTEGER=1|INTEGER=7|"},
        {"UPDATE T SET S = CASE WHEN N = 1 THEN 'a' ELSE 'b' END", ""},
        {"UPDATE T SET S = 'a' || 'b' WHERE S = 'c' || 'd'", ""},
        {"DELETE FROM T WHERE ID IN (SELECT ID FROM T WHERE N = 4)", "INTEGER=4|"},
        {"DELETE FROM T WHERE ID <= 4 AND N <> 5", ""},
    };
    TDmlBatcher batcher(d);
    db::Transaction catalogue(d, {"read_committed", "rec_version", "read"});
    // Returns the values taken from a statement, written as the expected column above writes them,
    // together with the key that tells which statements can share a block. It also checks that the
    // statement fits, since a form is of use only for one that does.
    auto values = [&](const std::string& statement) {
        DmlShape shape;
        EXPECT_TRUE(batcher.Fits(statement, shape, catalogue));
        const BlockForm form = batcher.FormOf(statement, catalogue);
        // Each value as the block declares it, with what it binds.
        std::vector<SplitStatement> one(1);
        one[0].text = statement;
        // The block is built from this single statement, so its parameters are numbered from 1 in
        // the order of form.values.
        const std::vector<BlockForm> forms = {form};
        const std::string block = TDmlBatcher::BlockText(one, 0, 1, &forms, "NONE");
        std::string out;
        for (std::size_t k = 0; k < form.values.size(); ++k) {
            const BlockValue& v = form.values[k];
            // The declared type lies between the parameter's name and " = ?". For the first value
            // "VZ$P1 " is 6 characters long, 5 plus one digit, and for the tenth it is 7. The
            // blank in the search text keeps VZ$P1 from being found inside VZ$P10.
            const std::size_t from = block.find("VZ$P" + std::to_string(k + 1) + " ") + 5 + std::to_string(k + 1).size();
            // A value is either a text, held as bytes, or a number; the text flag says which of
            // the two members counts.
            out += block.substr(from, block.find(" = ?", from) - from) + "=" + (v.text ? v.bytes : std::to_string(v.number)) + "|";
        }
        return std::make_pair(out, form.key);
    };
    // The second statement gives a value to a column of every type in V, so no column type alone
    // may make an INSERT unfit. On failure the message ends with the shape's flag, which tells
    // whether the text was already refused or only what it reaches.
    for (const char* x : {"INSERT INTO V (ID) VALUES (1)", "INSERT INTO V (ID, C, VC, N, NS, SI, BI, D, DT, TS, BL, B, SJ) VALUES (1, 'a', 'b', 1, 1, 1, 1, 1, '2024-01-01', '2024-01-01', 'x', TRUE, 'c')"}) {
        DmlShape shape;
        EXPECT_TRUE(batcher.Fits(x, shape, catalogue)) << x << shape.batchable;
    }
    for (const auto& [statement, expected] : cases) {
        SCOPED_TRACE(statement);
        EXPECT_EQ(values(statement).first, expected);
    }
    // Statements that differ only in taken values make the same block; a value of another
    // type makes another.
    EXPECT_EQ(values("INSERT INTO T (ID, S) VALUES (1, 'a')").second, values("INSERT INTO T (ID, S) VALUES (22, 'bcd')").second);
    // Here 1.5 needs a NUMERIC where 1 was an INTEGER. In the next line 'more than ten' has 13
    // characters and outgrows the width of 10 that 'a' was declared with. Either way the
    // declarations differ, so the statements cannot share a prepared block.
    EXPECT_NE(values("INSERT INTO T (ID, S) VALUES (1, 'a')").second, values("INSERT INTO T (ID, S) VALUES (1.5, 'a')").second);
    EXPECT_NE(values("INSERT INTO T (ID, S) VALUES (1, 'a')").second, values("INSERT INTO T (ID, S) VALUES (1, 'more than ten')").second);
    catalogue.commit();

    // Through a connection in a character set of several bytes: the catalogue is read as
    // well, a text is declared in that set and counted in its characters.
    d.close();
    // Parameters take effect when the connection opens, hence the close before and the open after.
    // The catalogue transaction was ended first, and a new batcher and a new transaction belong to
    // the reopened connection.
    d.setParams({"lc_ctype=UTF8"});
    d.open();
    TDmlBatcher utf8(d);
    db::Transaction read(d, {"read_committed", "rec_version", "read"});
    const std::string kana = "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a";   // five characters
    // Ten characters of three bytes each are 30 bytes, yet they fit S and give a width of 10.
    // Counting bytes would have chosen a larger one. The added x makes 11 characters, and the
    // width becomes 20.
    for (const auto& [text, width] : std::vector<std::pair<std::string, int>>{{kana + kana, 10}, {kana + kana + "x", 20}}) {
        const std::string statement = "INSERT INTO T (ID, S) VALUES (1, '" + text + "')";
        SCOPED_TRACE(statement);
        DmlShape shape;
        EXPECT_TRUE(utf8.Fits(statement, shape, read));
        const BlockForm form = utf8.FormOf(statement, read);
        // The checks after this index the second value, so the test must stop here if the ID or
        // the text was not taken.
        ASSERT_EQ(form.values.size(), 2u);
        EXPECT_EQ(form.values[1].width, width);
    }
    read.commit();
    d.drop();
}

namespace {

// One run's outcome as a caller sees it.
struct Outcome {
    // Events and progress calls in one list, in the order they arrived, so that a call that comes
    // too early or too late shows as well.
    std::vector<std::string> events;
    std::optional<EISQLException> failure;
    // A row ends each field with a bar and writes NULL as <null>, so NULL and an empty text
    // differ. A line of two dashes closes each table. The tables are listed twice: first as the
    // run's own transaction sees them, then as others do.
    std::string contents;       // every row of the listed tables, as bytes
    std::string debugSql;
    std::vector<std::string> statistics;   // plan and rows lines of the run
    std::vector<std::string> afterwards;   // the same of a later run without data changes
    std::string generators;     // every generator of the database with its value
    bool openWork = false;      // a transaction was left open ("Transaction rolled back.")
    // How many statements went in blocks. It must be 0 with blocks off; with blocks on it shows
    // that the comparison tested something.
    std::size_t batched = 0;
};

// Runs through the server at 127.0.0.1 (true) and embedded (false).
class DmlBatchRuns : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        FillIsqlSettings();
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.path());   // DEBUG.SQL goes here
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the process has left the directory by
        // the time dir_ goes.
        fs::current_path(oldCwd_);
        FillIsqlSettings();
    }

    // Runs setup (committed) and then script on a new database.
    // before, when given, looks at the database after the setup.
    Outcome RunOn(const std::string& file, const std::vector<std::string>& setup,
                  const std::vector<std::string>& script, const std::vector<std::string>& tables,
                  bool batch, bool oneTransaction = false,
                  const std::function<void(db::Database&)>& before = {})
    {
        // The order of the steps below matters. What the script left behind is recorded before
        // anything else is started: first open transactions, DEBUG.SQL and statistics, then rows
        // and generators, then the later run, and only at the end are transactions rolled back and
        // the database dropped.
        Outcome out;
        db::Database d((GetParam() ? "127.0.0.1:" : "") + dir_.file(file));
        d.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
        // Forced writes off: the many commits of the setup cost no disk flush.
        d.close();
        // The setting is stored in the database, so one connection made with it is enough. The
        // next open goes back to plain parameters, and the script runs on an ordinary connection.
        d.setParams({"FORCE_WRITE=0"});
        d.open();
        d.close();
        d.setParams({});
        d.open();
        int ddlIdx = 0, defIdx = 0;
        // newTransaction reports the place of the new transaction through the pointer. The
        // interpreter is given these two numbers further down, one for DDL and one for everything
        // else.
        d.newTransaction({}, &ddlIdx);
        db::Transaction& def = d.newTransaction({}, &defIdx);
        {
            // The setup has a transaction of its own, which is over before the script starts. The
            // two transactions the interpreter uses are therefore untouched, and an open one
            // afterwards is the script's doing.
            db::Transaction t(d);
            t.start();
            for (const std::string& s : setup)
                d.executeImmediate(s, t), t.commitRetaining();
            t.commit();
        }
        if (before)
            before(d);
        TScriptDataset dataset(d, def);
        TIBSQLObj o;
        o.Database = &d;
        o.Dataset = &dataset;
        o.DefaultTransIDX = defIdx;
        // With one transaction for both, a DROP or ALTER runs while the data changes before it are
        // still uncommitted in that same transaction. A block that kept a table in use would then
        // get in its way.
        o.DDLTransIDX = oneTransaction ? defIdx : ddlIdx;   // DDL in the default transaction
        o.Statistics = true;
        o.BatchDML = batch;
        // Event, sub-event and data are joined into one text, so a difference in any of them makes
        // the lists differ and shows up readably in the failure message.
        o.OnISQLEvent = [&](TSQLEvent e, TSQLSubEvent s, const TEventData& v, db::Database*) {
            out.events.push_back(std::string(SQLEventName(e)) + "/" + SQLSubEventName(s) + "/" +
                                 EventDataText(v));
        };
        o.OnQueryProgress = [&](TIBSQLObj*) { out.events.push_back("progress"); };
        // The interpreter gets only the address of the script, which therefore has to outlive the
        // run; script is the caller's vector and does.
        o.Query = &script;
        // A script failure is part of the outcome and is kept for comparison. Only EISQLException
        // counts as one; anything else leaves RunOn and fails the test.
        try {
            o.RunScript();
        } catch (const EISQLException& e) {
            out.failure = e;
        }
        // Read now, because o runs a second script further down and its counters would then no
        // longer belong to this one.
        out.batched = o.BatchedStatements();
        // Must come before the reader below is started, since that would itself be an active
        // transaction and would always look like work left open.
        for (int i = 0; i < d.transactionCount(); ++i)
            if (auto* t = d.transaction(i); t && t->active())
                out.openWork = true;
        out.debugSql = testenv::ReadBytes(dir_.file("DEBUG.SQL"));
        // Shortens a statistics list of ten or more lines to its last two. A list of 12 lines
        // keeps the 11th and 12th, and a shorter one is compared whole.
        auto planAndRows = [](const std::vector<std::string>& l) {
            return l.size() < 10 ? l : std::vector<std::string>{l[l.size() - 2], l[l.size() - 1]};
        };
        out.statistics = planAndRows(o.StatisticsList());
        // What the run left, read in its own transaction (uncommitted work included), then
        // what others see (rows committed on their own, by an autonomous transaction).
        db::Transaction& reader = def.active() ? def : d.newTransaction();
        if (!reader.active())
            reader.start();
        // A read committed transaction shows what has reached the database for good. A row written
        // by an autonomous transaction appears here even when the script's own work is still open.
        db::Transaction& others = d.newTransaction({"read_committed", "rec_version", "read"});
        others.start();
        for (db::Transaction* by : {&reader, &others}) {
            for (const std::string& t : tables) {
                // The entry is placed after FROM as it stands, so a caller may pass a query in
                // parentheses with an alias as well as a table name. Ordering by the first column
                // gives both runs the same row order.
                db::Query q(d, *by, "SELECT * FROM " + t + " ORDER BY 1");
                for (q.open(); !q.eof(); q.next()) {
                    for (int i = 0; i < q.fieldCount(); ++i)
                        out.contents += (q.field(i).isNull() ? std::string("<null>") : q.field(i).asText()) + "|";
                    out.contents += "\n";
                }
                out.contents += "--\n";
            }
        }
        others.commit();
        // Generator steps are not undone by a rollback. If a statement ran in a block that was
        // undone and then ran again alone, its rows would look right but the generator would stand
        // one too high.
        std::vector<std::string> generators;
        {
            db::Query q(d, reader,
                        "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                        "ORDER BY 1");
            for (q.open(); !q.eof(); q.next())
                generators.push_back(q.field(0).asText());
        }
        for (const std::string& g : generators) {
            // A step of 0 reads the generator without moving it. The name goes in without quotes,
            // so setups must use plain generator names.
            db::Query q(d, reader, "SELECT GEN_ID(" + g + ", 0) FROM RDB$DATABASE");
            q.open();
            out.generators += g + "=" + q.field(0).asText() + "\n";
        }
        // A later run with no data change shows the record the first run left.
        const std::vector<std::string> later = {"CREATE TABLE LATER_T (A INTEGER);"};
        o.Query = &later;
        o.RunScript();
        out.afterwards = planAndRows(o.StatisticsList());
        // The database cannot be dropped while transactions are open, and the reader and any work
        // the script left are. The drop also frees the file name for the next case, which uses it
        // again.
        for (int i = 0; i < d.transactionCount(); ++i)
            if (auto* t = d.transaction(i); t && t->active())
                t->rollback();
        d.drop();
        return out;
    }

    testenv::TempDir dir_;
    fs::path oldCwd_;
};

// Makes one INSERT for each ID from the first number up to but not including the second:
// Inserts(0, 10) takes the keys 0 to 9. The cases below provoke a duplicate key by asking for a
// range again, such as Inserts(12, 13) for the single key 12.
std::vector<std::string> Inserts(int from, int to, const std::string& table = "T")
{
    std::vector<std::string> s;
    for (int i = from; i < to; ++i)
        s.push_back("INSERT INTO " + table + " (ID, NAME) VALUES (" + std::to_string(i) + ", '\x8b\xe2\x8d\x73 " +
                    std::to_string(i) + "');");
    return s;
}

// A data change that runs on its own (its table's trigger reads the date): it ends a block.
std::vector<std::string> Alone()
{
    // ID is the primary key of W, so a script can use this only once; a second time it would fail
    // as a duplicate.
    return {"INSERT INTO W VALUES (1, 'w');"};
}

// Joins script pieces in order. The left side is taken by value, so a chain of pluses leaves the
// named vectors unchanged. A bare list in braces cannot stand beside a plus, which is why the
// cases spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_P(DmlBatchRuns, BatchedRunsAreIndistinguishableFromOneStatementAtATime)
{
    // Only the variant that goes through the server has this requirement; the embedded one goes on
    // without it.
    if (GetParam())
        REQUIRE_SERVER();
    // The trigger of W serves two purposes. Its test of CURRENT_DATE is never true but makes it
    // read the date, which keeps W's inserts out of blocks, and an ID of 13 raises the exception.
    // NAME is wide enough for the long texts built below.
    const std::vector<std::string> setup = {
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(6000), N INTEGER DEFAULT 0)",
        "CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, T_ID INTEGER REFERENCES T (ID))",
        "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
        "CREATE EXCEPTION E_NO 'no such row \x83\x5c'",
        "CREATE TRIGGER W_BI FOR W BEFORE INSERT AS BEGIN IF (NEW.ID = 13 OR CURRENT_DATE IS NULL) THEN "
        " EXCEPTION E_NO; END",
        "INSERT INTO T (ID, NAME) VALUES (-1, 'there')",
    };
    const std::string longText(5000, 'L');
    std::vector<std::string> longInserts;
    // Thirty rows of 5000 characters make about 150,000 bytes of statement text, meant to be more
    // than one block holds. Their keys are 1000 to 1029, so the later insert of 1010 fails after
    // the cut.
    for (int i = 0; i < 30; ++i)
        longInserts.push_back("INSERT INTO T (ID, NAME) VALUES (" + std::to_string(1000 + i) + ", '" + longText + "');");
    struct Case {
        std::string name;
        std::vector<std::string> script;
        bool batched;   // some statements went in blocks
    };
    // Repeated keys place each failure. Alone() ends the first block, so in "failure at the first
    // statement" the next one begins with key 9, which 0 to 9 already took. In "failure at the
    // last statement" the block holds 10 to 19 and then 12 again; key 20 is the script's last data
    // change and runs on its own.
    const std::vector<Case> cases = {
        {"successes over several blocks",
         Inserts(0, 300) +
             std::vector<std::string>{"UPDATE T SET N = N + 1 WHERE ID < 50;", "UPDATE T SET N = 7 WHERE 1 = 0;",
                                      "DELETE FROM T WHERE ID BETWEEN 100 AND 149;",
                                      "INSERT INTO U VALUES (1, 5);", "UPDATE T SET NAME = 'x' WHERE ID = 3;",
                                      "COMMIT;"},
         true},
        {"failure at the first statement of a block", Inserts(0, 10) + Alone() + Inserts(9, 20), true},
        {"failure in the middle of a block", Inserts(0, 10) + Alone() + Inserts(10, 30) + Inserts(15, 16) + Inserts(30, 40),
         true},
        {"failure at the last statement of a block", Inserts(0, 10) + Alone() + Inserts(10, 20) + Inserts(12, 13) +
                                                         Inserts(20, 21),
         true},
        {"failure at the statement after a block, which has a plan",
         Inserts(0, 10) + std::vector<std::string>{"UPDATE T SET N = 1 WHERE ID = 3;"} + Inserts(0, 1), true},
        {"blocks cut by their size, failure after the cut", longInserts + Inserts(1010, 1011) + Inserts(2000, 2005),
         true},
        {"a trigger that raises an exception", Inserts(0, 5) +
                                                   std::vector<std::string>{"INSERT INTO W VALUES (12, 'a');",
                                                                            "INSERT INTO W VALUES (13, 'b');"} +
                                                   Inserts(5, 10),
         true},
        {"a foreign key failure", Inserts(0, 5) + Alone() + Inserts(5, 7) +
                                      std::vector<std::string>{"INSERT INTO U VALUES (1, 999);"} + Inserts(7, 9),
         true},
        {"literals with quotes, terminators, comments and Shift-JIS",
         std::vector<std::string>{
             "SET TERM ^ ;",
             "INSERT INTO T (ID, NAME) VALUES (1, 'a;b ''c'' -- d /* e */')^",
             "INSERT INTO T (ID, NAME) VALUES (2, '\x83\x5c\x87\x54\xed\x40\xfa\x5c\x95\x5c')^",
             "INSERT INTO T (ID, NAME) VALUES (3, 'x') -- a remark",
             "^",
             "INSERT INTO T /* here */ (ID, NAME)",
             "  VALUES (4, '\x82\xa0;')^",
             "UPDATE T SET NAME = NAME || '\x83\x5c' WHERE ID > 1^",
             "DELETE FROM T WHERE ID = 4^",
             "INSERT INTO T (ID, NAME) VALUES (5, 'now it''s there')^",
             "INSERT INTO T (ID, NAME) VALUES (6, 'six')^",
             "INSERT INTO T (ID, NAME) VALUES (7, 'seven')^",
             "SET TERM ; ^",
             "INSERT INTO T (ID, NAME) VALUES (8, 'a^b');",
         },
         true},
        {"data changes next to DDL with AutoDDL off",
         std::vector<std::string>{"SET AUTODDL OFF;", "CREATE TABLE X2 (A INTEGER);"} + Inserts(0, 20) +
             std::vector<std::string>{"INSERT INTO X2 VALUES (1);"} + Inserts(20, 25),
         true},
        {"dialect 1 with double-quoted texts",
         std::vector<std::string>{"SET SQL DIALECT 1;", "INSERT INTO T (ID, NAME) VALUES (1, \"one\");",
                                  "INSERT INTO T (ID, NAME) VALUES (2, \"two\");", "INSERT INTO T (ID, NAME) VALUES (3, 'three');",
                                  "UPDATE T SET N = ID * 2;"},
         true},
        {"updates with a plan as the last statement",
         Inserts(0, 40) + std::vector<std::string>{"UPDATE T SET N = 3 WHERE ID = 5;", "UPDATE T SET N = 4 WHERE ID = 6;",
                                                   "UPDATE T SET N = 5 WHERE ID = 7;"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> tables = {"T", "U", "W"};
        // The run without blocks is the reference: whatever it gives is right by definition. The
        // cases therefore state only whether blocks are used and not which events or rows are
        // expected.
        const Outcome off = RunOn("off.fdb", setup, c.script, tables, false);
        const Outcome on = RunOn("on.fdb", setup, c.script, tables, true);
        EXPECT_EQ(off.batched, 0u);
        EXPECT_EQ(on.batched > 0, c.batched);
        EXPECT_EQ(on.events, off.events);
        // The test stops here if just one run failed, because the comparisons below read the
        // failure of both.
        ASSERT_EQ(on.failure.has_value(), off.failure.has_value())
            << (on.failure ? on.failure->what() : "") << (off.failure ? off.failure->what() : "");
        if (on.failure) {
            EXPECT_EQ(on.failure->FailureCode, off.failure->FailureCode);
            EXPECT_EQ(on.failure->FailureKind, off.failure->FailureKind);
            // The full message must match, which also shows that no place inside a block is left
            // in it.
            EXPECT_EQ(std::string(on.failure->what()), std::string(off.failure->what()));
            EXPECT_EQ(on.failure->FailureSubject, off.failure->FailureSubject);
        }
        EXPECT_EQ(on.contents, off.contents);
        EXPECT_EQ(on.debugSql, off.debugSql);
        EXPECT_EQ(on.statistics, off.statistics);
        // The later script changes no data, so its statistics still show what the first run
        // recorded. A record left by a block instead of by the last statement would be noticed
        // here.
        EXPECT_EQ(on.afterwards, off.afterwards);
        EXPECT_EQ(on.openWork, off.openWork);
    }
}

// What a change of a table runs besides decides whether its data changes go in blocks: no
// time of day (a block reads it once for all its statements), nothing that cannot be read
// here (EXECUTE STATEMENT, a procedure, a function, a monitoring table), and every table it
// reaches fit the same way. Generators, identity columns, triggers and cascades otherwise
// run in a block as they run alone.
TEST_P(DmlBatchRuns, WhatAChangeOfATableRunsDecidesWhetherItGoesInBlocks)
{
    if (GetParam())
        REQUIRE_SERVER();
    // Each table has a single trait to judge, and some are linked to pass a trait on. Deleting
    // from P2 cascades to C2, whose delete trigger writes to STAMPED, whose own trigger reads the
    // time.
    const std::vector<std::string> setup = {
        "CREATE SEQUENCE G_ID",
        "CREATE TABLE LOG_T (ID INTEGER, WHAT VARCHAR(10))",
        "CREATE TABLE STAMPED (ID INTEGER, AT_ TIMESTAMP)",
        "CREATE TRIGGER STAMPED_BI FOR STAMPED BEFORE INSERT AS BEGIN NEW.AT_ = CURRENT_TIMESTAMP; END",
        "CREATE PROCEDURE P_LOG (I INTEGER) AS BEGIN INSERT INTO LOG_T VALUES (:I, 'p'); END",
        "CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY)",
        "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P (ID) ON DELETE CASCADE)",
        "CREATE TABLE P2 (ID INTEGER NOT NULL PRIMARY KEY)",
        "CREATE TABLE C2 (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P2 (ID) ON DELETE CASCADE)",
        "CREATE TRIGGER C2_BD FOR C2 BEFORE DELETE AS BEGIN INSERT INTO STAMPED (ID) VALUES (OLD.ID); END",
        "CREATE TABLE S (ID INTEGER NOT NULL PRIMARY KEY, STAMP TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
        "CREATE DOMAIN D_NOW AS TIMESTAMP DEFAULT 'NOW'",
        "CREATE TABLE DN (ID INTEGER, STAMP D_NOW)",
        "CREATE TABLE WHO (ID INTEGER, U VARCHAR(31) DEFAULT CURRENT_USER)",
        "CREATE TABLE G (ID INTEGER GENERATED BY DEFAULT AS IDENTITY, A INTEGER)",
        "CREATE TABLE TR (ID INTEGER)",
        "CREATE TRIGGER TR_BI FOR TR BEFORE INSERT AS BEGIN NEW.ID = NEW.ID + 1; END",
        "CREATE TABLE IDT (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)",
        "CREATE TRIGGER IDT_BI FOR IDT BEFORE INSERT AS BEGIN IF (NEW.ID < 0) THEN NEW.ID = GEN_ID(G_ID, 1); END",
        "CREATE TABLE LOGGED (ID INTEGER)",
        "CREATE TRIGGER LOGGED_AI FOR LOGGED AFTER INSERT AS BEGIN INSERT INTO LOG_T VALUES (NEW.ID, 'i'); END",
        "CREATE TABLE VIA_STAMPED (ID INTEGER)",
        "CREATE TRIGGER VIA_STAMPED_AI FOR VIA_STAMPED AFTER INSERT AS BEGIN INSERT INTO STAMPED (ID) VALUES (NEW.ID); END",
        "CREATE TABLE VIA_PROC (ID INTEGER)",
        "CREATE TRIGGER VIA_PROC_AI FOR VIA_PROC AFTER INSERT AS BEGIN EXECUTE PROCEDURE P_LOG NEW.ID; END",
        "CREATE TABLE DYN (ID INTEGER)",
        "CREATE TRIGGER DYN_AI FOR DYN AFTER INSERT AS BEGIN EXECUTE STATEMENT 'DELETE FROM LOG_T'; END",
        "CREATE TABLE MON (ID INTEGER, T VARCHAR(100))",
        "CREATE TRIGGER MON_BI FOR MON BEFORE INSERT AS BEGIN NEW.T = (SELECT FIRST 1 MON$STATE FROM MON$STATEMENTS); END",
        "CREATE TABLE INACTIVE_T (ID INTEGER)",
        "CREATE TRIGGER INACTIVE_BI FOR INACTIVE_T INACTIVE BEFORE INSERT AS BEGIN NEW.ID = EXTRACT(SECOND FROM CAST('NOW' AS TIMESTAMP)); END",
        "CREATE TABLE CMP (ID INTEGER, DOUBLED COMPUTED BY (ID * 2))",
        "CREATE TABLE CMP_READS (ID INTEGER, N COMPUTED BY ((SELECT COUNT(*) FROM LOG_T)))",
        "CREATE DOMAIN D_POS AS INTEGER CHECK (VALUE >= 0)",
        "CREATE TABLE DOM (ID D_POS)",
        "CREATE TABLE K (ID INTEGER NOT NULL, CHECK (ID < 100))",
        "CREATE TABLE K_READS (ID INTEGER, CHECK (ID < 100 OR EXISTS (SELECT 1 FROM LOG_T)))",
        "CREATE TABLE K_SELF (ID INTEGER, CHECK ((SELECT COUNT(*) FROM K_SELF) < 100))",
        "CREATE VIEW V AS SELECT ID FROM K",
        "CREATE TABLE PLAIN (ID INTEGER NOT NULL)",
    };
    // The values are what follows the ID in the VALUES list, with their leading comma; for a table
    // that takes only an ID they are empty.
    struct Case {
        std::string table;
        std::string values;
        bool blocks;
    };
    // The table decides, not the values given. S is refused although the row supplies the stamp
    // and its default is never used, and P2 is refused although the script only inserts into it.
    // An inactive trigger does not count, so INACTIVE_T fits. K_READS may read another table in
    // its CHECK, while K_SELF may not read itself.
    const std::vector<Case> cases = {
        {"PLAIN", "", true},
        {"P", "", true},               // its deletes cascade to C, which fits
        {"P2", "", false},             // ... to C2, whose trigger reaches a time of day
        {"S", ", '2020-01-01'", false},
        {"DN", ", '2020-01-01'", false},
        {"WHO", ", 'X'", true},
        {"G", ", 1", true},
        {"TR", "", true},
        {"IDT", ", 1", true},
        {"LOGGED", "", true},
        {"VIA_STAMPED", "", false},
        {"VIA_PROC", "", false},
        {"DYN", "", false},
        {"MON", ", 'x'", false},
        {"INACTIVE_T", "", true},
        {"CMP", "", true},
        {"CMP_READS", "", false},
        {"DOM", "", true},
        {"K", "", true},
        {"K_READS", "", true},
        {"K_SELF", "", false},         // its CHECK reads what the next statement changes
        {"STAMPED", ", NULL", false},
        {"V", "", false},
    };
    // Each table's five data changes apart: four in a block, the fifth on its own.
    std::vector<std::string> script;
    // How many statements should go in blocks over the whole script: 4 for each table that fits,
    // here 12 tables and so 48.
    std::size_t blocked = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 5; ++i)
            script.push_back("INSERT INTO " + c.table + " VALUES (" + std::to_string(i) + c.values + ");");
        // The commit stands between one table's changes and the next table's, so each table is
        // judged by its own five statements.
        script.push_back("COMMIT;");
        blocked += c.blocks ? 4 : 0;
    }
    // The callback asks the batcher directly, on the finished setup and before the script runs. If
    // a count is wrong, the trace names the table, which the total compared after the run cannot
    // do.
    const Outcome on = RunOn("on.fdb", setup, script, {"LOG_T"}, true, false, [&](db::Database& d) {
        TDmlBatcher batcher(d);
        db::Transaction catalogue(d, {"read_committed", "rec_version", "read"});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.table);
            std::vector<SplitStatement> five(5);
            for (int i = 0; i < 5; ++i)
                five[i].text = "INSERT INTO " + c.table + " VALUES (" + std::to_string(i) + c.values + ")";
            // Of five statements alike Gather takes four, because the last one is left to run
            // alone; a table that does not fit gives 0. The statements carry no terminator here,
            // unlike those in the script.
            EXPECT_EQ(batcher.Gather(five, 0, std::vector<char>(5, 0), catalogue), c.blocks ? 4u : 0u);
        }
        // Ends the catalogue transaction before the script starts on the same connection.
        catalogue.commit();
    });
    // The message after the check is evaluated only when the check fails, so the failure is read
    // only when there is one.
    EXPECT_FALSE(on.failure.has_value()) << on.failure->what();
    EXPECT_EQ(on.batched, blocked);
    const Outcome off = RunOn("off.fdb", setup, script, {"LOG_T"}, false);
    EXPECT_EQ(on.contents, off.contents);
    EXPECT_EQ(on.events, off.events);
}

// Tables as release scripts find them: an ID trigger on a generator, a computed column, a
// domain with a default and a check, foreign keys (one with a cascade), a CHECK constraint,
// an identity column, an audit trigger and one that raises an exception. Blocks on and off
// give the same events, failures, rows (every column, the computed ones too), generators
// and statistics; a failure in a block leaves the statements before it done and nothing of
// it or after it, and runs nothing twice (the generators tell).
TEST_P(DmlBatchRuns, TablesWithTriggersComputedColumnsAndForeignKeysGiveTheSameResults)
{
    if (GetParam())
        REQUIRE_SERVER();
    // The tables depend on one another. EMP needs a department that exists, EMP_NOTE goes with its
    // employee, and a change of salary adds a row to EMP_LOG. Department 100 has a fixed ID, so
    // employees can refer to it whatever the generator gives the others.
    const std::vector<std::string> setup = {
        "CREATE DOMAIN D_AMOUNT AS NUMERIC(12,2) DEFAULT 0 CHECK (VALUE >= 0)",
        "CREATE SEQUENCE G_DEPT",
        "CREATE SEQUENCE G_EMP",
        "CREATE EXCEPTION E_KEEP 'kept: \x83\x5c'",
        "CREATE TABLE DEPT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40) NOT NULL, CODE CHAR(4) DEFAULT 'X000')",
        "CREATE TRIGGER DEPT_BI FOR DEPT BEFORE INSERT AS BEGIN "
        " IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_DEPT, 1); END",
        "CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, DEPT_ID INTEGER NOT NULL REFERENCES DEPT (ID), "
        " NAME VARCHAR(40), SALARY D_AMOUNT, BONUS D_AMOUNT, TOTAL COMPUTED BY (SALARY + BONUS), "
        " CHECK (BONUS <= SALARY))",
        "CREATE TABLE EMP_LOG (ID INTEGER GENERATED BY DEFAULT AS IDENTITY, EMP_ID INTEGER, "
        " OLD_SALARY NUMERIC(12,2), NEW_SALARY NUMERIC(12,2))",
        "CREATE TABLE EMP_NOTE (ID INTEGER NOT NULL PRIMARY KEY, EMP_ID INTEGER REFERENCES EMP (ID) ON DELETE CASCADE, "
        " NOTE VARCHAR(20))",
        "CREATE TRIGGER EMP_BI FOR EMP BEFORE INSERT AS BEGIN "
        " IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_EMP, 1); NEW.NAME = UPPER(NEW.NAME); END",
        "CREATE TRIGGER EMP_AU FOR EMP AFTER UPDATE AS BEGIN "
        " IF (NEW.SALARY IS DISTINCT FROM OLD.SALARY) THEN "
        " INSERT INTO EMP_LOG (EMP_ID, OLD_SALARY, NEW_SALARY) VALUES (OLD.ID, OLD.SALARY, NEW.SALARY); END",
        "CREATE TRIGGER EMP_BD FOR EMP BEFORE DELETE AS BEGIN IF (OLD.SALARY > 9000) THEN EXCEPTION E_KEEP; END",
        "INSERT INTO DEPT (ID, NAME) VALUES (100, 'head office')",
    };
    // No ID is given, so the trigger takes it from G_DEPT. The first three departments get 1, 2
    // and 3.
    auto depts = [](int from, int to) {
        std::vector<std::string> s;
        for (int i = from; i < to; ++i)
            s.push_back("INSERT INTO DEPT (NAME) VALUES ('\x95\x94 " + std::to_string(i) + "');");
        return s;
    };
    // Employees of department 100 and of the departments the generator numbers 1, 2, ...
    auto emps = [](int from, int to) {
        // Every third employee goes to department 100, the others to 1 or 2. For i = 4 the
        // department is 1, the salary 1040.50 and the bonus 4. The ID comes from G_EMP, so in the
        // first batch employee i has the ID i + 1.
        std::vector<std::string> s;
        for (int i = from; i < to; ++i)
            s.push_back("INSERT INTO EMP (DEPT_ID, NAME, SALARY, BONUS) VALUES (" + std::to_string(i % 3 == 0 ? 100 : 1 + i % 2) +
                        ", 'emp " + std::to_string(i) + "', " + std::to_string(1000 + i * 10) + ".50, " +
                        std::to_string(i % 7) + ");");
        return s;
    };
    // Two notes belong to employee 4, who is deleted in the changes below. The cascade must remove
    // both and leave the note of employee 3.
    const std::vector<std::string> notes = {"INSERT INTO EMP_NOTE VALUES (1, 3, 'a');",
                                            "INSERT INTO EMP_NOTE VALUES (2, 4, 'b');",
                                            "INSERT INTO EMP_NOTE VALUES (3, 4, 'c');"};
    // The order prepares later cases. Raising the salary of employee 5 to 9500 makes the delete
    // trigger refuse to remove that row, which one case then tries. Employee 1000 gets a salary of
    // 0 from the domain's default, below the trigger's limit, so this delete goes through.
    const std::vector<std::string> changes = {
        "UPDATE EMP SET SALARY = SALARY + 100 WHERE DEPT_ID = 100;",
        "UPDATE EMP SET BONUS = 5 WHERE ID = 4;",
        "UPDATE EMP SET SALARY = 9500 WHERE ID = 5;",
        "DELETE FROM EMP WHERE ID = 4;",
        "UPDATE EMP SET NAME = 'x' WHERE ID = 6;",
        "INSERT INTO EMP (ID, DEPT_ID, NAME) VALUES (1000, 100, 'explicit');",
        "DELETE FROM EMP WHERE ID = 1000;",
    };
    auto one = [](const std::string& s) { return std::vector<std::string>{s}; };
    // Departments come first because the employees refer to the numbers the generator gives them,
    // and employees come before the notes and changes that name them by ID.
    const std::vector<std::string> base = depts(0, 3) + emps(0, 40) + notes + changes;
    struct Case {
        std::string name;
        std::vector<std::string> script;
    };
    // Each failing statement breaks one rule: department 77 does not exist, a bonus of 999999
    // exceeds the salary, and key 10 was already given by the generator. In the NOT NULL case the
    // trigger has already moved G_DEPT from 3 to 4 when the row is refused; running the statement
    // twice would leave 5.
    const std::vector<Case> cases = {
        {"generators, triggers, cascades and the computed column", base + depts(3, 5) + emps(40, 60) + one("COMMIT;")},
        {"a foreign key failure in the middle of a block",
         base + emps(40, 45) + one("INSERT INTO EMP (DEPT_ID, NAME) VALUES (77, 'nowhere');") + emps(45, 50)},
        {"a CHECK constraint failure", base + emps(40, 45) + one("UPDATE EMP SET BONUS = 999999 WHERE ID = 7;") + emps(45, 50)},
        {"a domain check failure",
         base + emps(40, 45) + one("UPDATE EMP SET SALARY = -1, BONUS = -2 WHERE ID = 8;") + emps(45, 50)},
        {"an exception raised by a trigger", base + emps(40, 45) + one("DELETE FROM EMP WHERE ID = 5;") + emps(45, 50)},
        {"a key taken twice",
         base + emps(40, 45) + one("INSERT INTO EMP (ID, DEPT_ID, NAME) VALUES (10, 100, 'again');") + emps(45, 50)},
        {"a failure at the first statement of a block",
         base + one("INSERT INTO EMP_LOG (EMP_ID) VALUES (1);") + one("INSERT INTO EMP (DEPT_ID) VALUES (55);") +
             emps(40, 45)},
        {"a failure at the last statement before the end", base + emps(40, 45) +
                                                                one("INSERT INTO EMP (DEPT_ID, NAME) VALUES (77, 'x');")},
        {"a NOT NULL failure raised after the trigger ran", base + one("INSERT INTO DEPT (NAME) VALUES (NULL);") + depts(9, 12)},
    };
    const std::vector<std::string> tables = {"DEPT", "EMP", "EMP_LOG", "EMP_NOTE"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome off = RunOn("off.fdb", setup, c.script, tables, false);
        const Outcome on = RunOn("on.fdb", setup, c.script, tables, true);
        EXPECT_EQ(off.batched, 0u);
        // More than half of the statements must have gone in blocks. Otherwise the comparison
        // could pass simply because both runs sent everything one by one.
        EXPECT_GT(on.batched, c.script.size() / 2);
        EXPECT_EQ(on.events, off.events);
        ASSERT_EQ(on.failure.has_value(), off.failure.has_value())
            << (on.failure ? on.failure->what() : "") << (off.failure ? off.failure->what() : "");
        if (on.failure) {
            EXPECT_EQ(on.failure->FailureCode, off.failure->FailureCode);
            EXPECT_EQ(on.failure->FailureKind, off.failure->FailureKind);
            EXPECT_EQ(std::string(on.failure->what()), std::string(off.failure->what()));
            EXPECT_EQ(on.failure->FailureSubject, off.failure->FailureSubject);
            // The line in the script must be that of the failing statement itself, not that of the
            // block's first or last one.
            EXPECT_EQ(on.failure->ScriptLine, off.failure->ScriptLine);
        }
        EXPECT_EQ(on.contents, off.contents);
        // Rows alone would not reveal a statement that ran twice and was undone once; the
        // generators keep every step.
        EXPECT_EQ(on.generators, off.generators);
        EXPECT_EQ(on.debugSql, off.debugSql);
        EXPECT_EQ(on.statistics, off.statistics);
        EXPECT_EQ(on.afterwards, off.afterwards);
        EXPECT_EQ(on.openWork, off.openWork);
    }
}

// One row per way in which a block could once change a result: DDL between data changes,
// effects that undoing a block does not take back (generator steps, autonomous transactions,
// context variables) hidden behind a function, a procedure, a view or a computed column, the
// time of day through a view, a prepare failure first, savepoints. Each script runs with
// blocks on and off; everything read back must be equal.
TEST_P(DmlBatchRuns, HazardsGiveTheSameResultsWithBlocksOnAndOff)
{
    if (GetParam())
        REQUIRE_SERVER();
    // The effects are wrapped on purpose, so that the text of a data change shows only a harmless
    // looking name. BIG gets 1000 rows, which makes a join of the table with itself slow enough
    // for time to pass.
    const std::vector<std::string> setup = {
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)",
        "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, OLD VARCHAR(10))",
        "CREATE SEQUENCE G",
        "CREATE FUNCTION F_NEXT RETURNS INTEGER AS BEGIN RETURN GEN_ID(G, 1); END",
        "CREATE PROCEDURE P_NEXT RETURNS (N INTEGER) AS BEGIN N = GEN_ID(G, 1); SUSPEND; END",
        "CREATE VIEW V_NEXT (N) AS SELECT GEN_ID(G, 1) FROM RDB$DATABASE",
        "CREATE TABLE CC (ID INTEGER, N COMPUTED BY (GEN_ID(G, 1)))",
        "INSERT INTO CC (ID) VALUES (1)",
        "CREATE TABLE LOG_T (ID INTEGER)",
        "CREATE FUNCTION F_LOG (I INTEGER) RETURNS INTEGER AS BEGIN "
        " IN AUTONOMOUS TRANSACTION DO INSERT INTO LOG_T VALUES (:I); RETURN I; END",
        "CREATE FUNCTION F_COUNT RETURNS INTEGER AS DECLARE N INTEGER; BEGIN "
        " N = COALESCE(CAST(RDB$GET_CONTEXT('USER_SESSION', 'N') AS INTEGER), 0) + 1; "
        " N = N + 0 * RDB$SET_CONTEXT('USER_SESSION', 'N', N); RETURN N; END",
        "CREATE TABLE TT (ID INTEGER NOT NULL PRIMARY KEY, TS TIMESTAMP)",
        "CREATE VIEW V_CLOCK (TS) AS SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE",
        "CREATE TABLE BIG (ID INTEGER)",
        "CREATE TABLE DR (ID INTEGER)",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000) DO BEGIN "
        " INSERT INTO BIG VALUES (:I); I = I + 1; END END",
    };
    // Five data changes of T around a hidden effect; the fourth fails (a key taken twice), so
    // a block holding the effect would be undone and run again one by one.
    auto around = [](const std::string& effect) {
        // Row 2 carries the effect and the second insert of key 1 fails, so the script ends there
        // and key 4 is never inserted. With a generator as the effect, one pass leaves G at 1; a
        // block undone and repeated would leave it at 2.
        return std::vector<std::string>{
            "INSERT INTO T (ID, N) VALUES (1, 0);", "INSERT INTO T (ID, N) VALUES (2, " + effect + ");",
            "INSERT INTO T (ID, N) VALUES (3, 0);", "INSERT INTO T (ID, N) VALUES (1, 0);",
            "INSERT INTO T (ID, N) VALUES (4, 0);"};
    };
    // Three plain rows with keys that no other statement here uses, so they do not fail by
    // themselves; in the savepoint case they are the ones that must disappear.
    const std::vector<std::string> inserts = {"INSERT INTO T (ID, N) VALUES (10, 0);",
                                              "INSERT INTO T (ID, N) VALUES (11, 0);",
                                              "INSERT INTO T (ID, N) VALUES (12, 0);"};
    struct Case {
        std::string name;
        std::vector<std::string> script;
        std::string expected;   // part of what must be read back, when not empty
        bool oneTransaction = false;   // DDL runs in the default transaction
    };
    // Expected texts are pieces of what RunOn reads back. A context variable that counted twice
    // would store 2 instead of 1 in row 2. In the time of day case the UPDATE compares a million
    // pairs, finds none and changes no row; it only puts time between the two inserts, so two
    // different stamps must be stored.
    const std::vector<Case> cases = {
        {"a column added between data changes",
         {"INSERT INTO A (ID) VALUES (1);", "ALTER TABLE A ADD EXTRA VARCHAR(10);",
          "UPDATE A SET EXTRA = 'a' WHERE ID = 1;", "INSERT INTO A (ID, EXTRA) VALUES (2, 'b');",
          "INSERT INTO A (ID, EXTRA) VALUES (3, 'c');"},
         "1|<null>|a|\n2|<null>|b|\n3|<null>|c|\n"},
        {"a column dropped and added again",
         {"INSERT INTO A (ID, OLD) VALUES (1, 'x');", "ALTER TABLE A DROP OLD;", "ALTER TABLE A ADD OLD INTEGER;",
          "UPDATE A SET OLD = 5 WHERE ID = 1;", "INSERT INTO A (ID, OLD) VALUES (2, 6);",
          "INSERT INTO A (ID, OLD) VALUES (3, 7);"},
         "1|5|\n2|6|\n3|7|\n"},
        {"a NOT NULL column added, AutoDDL off",
         {"SET AUTODDL OFF;", "ALTER TABLE A ADD NN INTEGER DEFAULT 4 NOT NULL;", "COMMIT;",
          "INSERT INTO A (ID) VALUES (1);", "UPDATE A SET NN = 5 WHERE ID = 1;", "INSERT INTO A (ID, NN) VALUES (2, 6);",
          "INSERT INTO A (ID, NN) VALUES (3, 7);"},
         "1|<null>|5|\n2|<null>|6|\n3|<null>|7|\n"},
        {"a generator stepped through a function", around("F_NEXT()"), "G=1\n"},
        {"a generator stepped through a procedure", around("(SELECT N FROM P_NEXT)"), "G=1\n"},
        {"a generator stepped through a view", around("(SELECT N FROM V_NEXT)"), "G=1\n"},
        {"a generator stepped through a computed column", around("(SELECT MAX(N) FROM CC)"), "G=1\n"},
        {"an autonomous transaction in a function", around("F_LOG(7)"), "--\n7|\n--\n"},
        {"a context variable counter", around("F_COUNT()"), "2|1|\n"},
        {"the time of day through a view",
         {"INSERT INTO TT (ID, TS) VALUES (1, (SELECT TS FROM V_CLOCK));",
          "UPDATE TT SET ID = ID WHERE ID < (SELECT COUNT(*) FROM BIG X, BIG Y WHERE X.ID + Y.ID = -5);",
          "INSERT INTO TT (ID, TS) VALUES (2, (SELECT TS FROM V_CLOCK));", "INSERT INTO TT (ID) VALUES (3);",
          "INSERT INTO TT (ID) VALUES (4);"},
         "2|\n"},
        {"a prepare failure at the first statement",
         std::vector<std::string>{"INSERT INTO T (ID, N) VALUES (1);"} + inserts, ""},
        {"savepoints rolled back to",
         std::vector<std::string>{"SAVEPOINT S0;", "INSERT INTO T (ID, N) VALUES (1, 0);", "SAVEPOINT S1;"} + inserts +
             std::vector<std::string>{"ROLLBACK TO SAVEPOINT S1;", "INSERT INTO T (ID, N) VALUES (2, 0);",
                                      "RELEASE SAVEPOINT S0;", "INSERT INTO T (ID, N) VALUES (3, 0);",
                                      "INSERT INTO T (ID, N) VALUES (4, 0);"},
         "1|0|\n2|0|\n3|0|\n4|0|\n--\n"},
        {"a table dropped after a block, DDL in the default transaction",
         {"INSERT INTO DR (ID) VALUES (1);", "INSERT INTO DR (ID) VALUES (2);", "INSERT INTO DR (ID) VALUES (3);",
          "DROP TABLE DR;", "INSERT INTO T (ID, N) VALUES (1, 0);", "INSERT INTO T (ID, N) VALUES (2, 0);"},
         "1|0|\n2|0|\n--\n", true},
        {"a column dropped after a block, DDL in the default transaction",
         {"INSERT INTO A (ID, OLD) VALUES (1, 'x');", "INSERT INTO A (ID, OLD) VALUES (2, 'y');",
          "INSERT INTO A (ID, OLD) VALUES (5, 'z');", "ALTER TABLE A DROP OLD;", "INSERT INTO A (ID) VALUES (3);",
          "INSERT INTO A (ID) VALUES (4);"},
         "1|\n2|\n3|\n4|\n5|\n", true},
    };
    // Time stamps differ from run to run and cannot be compared. The last entry therefore reads
    // only how many different ones there are, which must be 2 when each statement read the clock
    // itself.
    const std::vector<std::string> tables = {"T", "A", "LOG_T", "(SELECT COUNT(DISTINCT TS) AS N FROM TT) X"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome off = RunOn("off.fdb", setup, c.script, tables, false, c.oneTransaction);
        const Outcome on = RunOn("on.fdb", setup, c.script, tables, true, c.oneTransaction);
        EXPECT_EQ(on.events, off.events);
        // The checks go on after a mismatch here, so the block below has to make sure that both
        // failures exist before it reads them.
        EXPECT_EQ(on.failure.has_value(), off.failure.has_value())
            << (on.failure ? on.failure->what() : "") << (off.failure ? off.failure->what() : "");
        if (on.failure && off.failure) {
            EXPECT_EQ(on.failure->FailureKind, off.failure->FailureKind);
            EXPECT_EQ(std::string(on.failure->what()), std::string(off.failure->what()));
            EXPECT_EQ(on.failure->FailureSubject, off.failure->FailureSubject);
        }
        EXPECT_EQ(on.contents, off.contents);
        EXPECT_EQ(on.generators, off.generators);
        EXPECT_EQ(on.openWork, off.openWork);
        EXPECT_EQ(on.debugSql, off.debugSql);
        EXPECT_EQ(on.statistics, off.statistics);
        if (!c.expected.empty()) {
            // The expected text is looked for in the run without blocks. This proves that the case
            // really produces its effect, and the equalities above carry the result over to the
            // run with blocks.
            EXPECT_NE((off.contents + off.generators).find(c.expected), std::string::npos) << off.contents << off.generators;
        }
    }
}

// Values that a block takes as parameters are stored, compared and converted exactly as the
// literals they replace; a block prepared once and executed again holds nothing that a later
// statement needs free.
TEST_P(DmlBatchRuns, ValuesTakenAsParametersGiveTheSameResults)
{
    if (GetParam())
        REQUIRE_SERVER();
    // V has a column of every type a literal may have to be converted to. The trigger of W only
    // changes the name to upper case and reads no date, unlike the W of the first test of whole
    // scripts.
    const std::vector<std::string> setup = {
        "CREATE TABLE V (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(5), VC VARCHAR(8), N NUMERIC(12,2), NS NUMERIC(4,1), "
        " SI SMALLINT, BI BIGINT, D DOUBLE PRECISION, DT DATE, TS TIMESTAMP, BL BLOB SUB_TYPE TEXT, B BOOLEAN, "
        " SJ VARCHAR(4) CHARACTER SET SJIS_0208)",
        "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
        "CREATE TRIGGER W_BI FOR W BEFORE INSERT AS BEGIN NEW.NAME = UPPER(NEW.NAME); END",
        "CREATE TABLE GONE (ID INTEGER, S VARCHAR(5))",
    };
    // Builds one row of V from its ID and the other values as SQL text, so that a case controls
    // how each literal is written: quoted or not, with blanks, with a sign or with an exponent.
    auto row = [](int id, const std::string& values) {
        return "INSERT INTO V (ID, C, VC, N, NS, SI, BI, D, DT, TS, BL, B, SJ) VALUES (" + std::to_string(id) + ", " +
               values + ");";
    };
    // The literals rarely have their column's exact type, so the conversion does the work. 12.345
    // is stored in N as 12.35, and the blanks after 'abcdefgh' go beyond the column's 8
    // characters. Rows 5 and 6 give nearly the same values, once as numbers and once as quoted
    // texts.
    const std::vector<std::string> rows = {
        row(1, "'ab', 'abcdefgh   ', 12.345, 12.25, '12.5', 123456789012345678, 0.1, '2024-02-29', "
               "'2024-02-29 12:34:56.7891', 'blob text', 'TRUE', '\x82\xa0\x82\xa2'"),
        row(2, "'abcde   ', '', -0.005, -1.05, 7.5, 2147483648, 3.14159265358979, '29.2.2024', '2024-02-29', 'x', "
               "'false', 'ab'"),
        row(3, "'', 'x', 0, 0.0, -32768, -2147483648, -0.0000000001, '1.1.1', '2024-01-01 00:00', '', 'TRUE', ''"),
        row(4, "' a ', '  ', 99999999.99, 999.9, 0, 9, 1.5E3, '2024-02-29', '2024-02-29', 'y', TRUE, 'c'"),
        row(5, "5, 6, 7, 8, 9, 10, 12 - 1, '2024-02-29', '2024-02-29', 12, FALSE, 13"),
        row(6, "'5', '6', '7', '8', '9', '10', '11', '2024-02-29', '2024-02-29', '12', 'TRUE', '13'"),
    };
    std::vector<std::string> same;   // one kind of statement, many times: one block again and again
    // GONE has no key, so a script can contain this list several times without a duplicate
    // failure. All the statements have the same types and widths and so the same block form.
    for (int i = 0; i < 300; ++i)
        same.push_back("INSERT INTO GONE (ID, S) VALUES (" + std::to_string(i) + ", '" + std::to_string(i % 7) + "');");
    // Comparisons depend on the stored values: the DELETE with N = 12.35 must find the row written
    // as 12.345, and VC = 'abcdefgh' the one written with blanks behind it.
    const std::vector<std::string> changes = {
        "UPDATE V SET VC = 'y', N = 1.5 WHERE ID = 3;",
        "UPDATE V SET C = 'zz' WHERE C = 'ab';",
        "UPDATE V SET NS = NS + 1 WHERE VC = 'abcdefgh';",
        "DELETE FROM V WHERE N = 12.35;",
        "DELETE FROM V WHERE DT = '2024-01-01' OR ID = -7;",
        "UPDATE V SET SJ = '\x82\xa4' WHERE SJ = 'ab' OR SJ = '\x82\xa0\x82\xa2';",
        "UPDATE V SET BI = BI + 1 WHERE ID = 2;",
    };
    const std::vector<std::string> after = {"INSERT INTO W VALUES (1, 'w');"};
    struct Case {
        std::string name;
        std::vector<std::string> script;
    };
    // In the second case the block prepared for GONE must neither hinder the DROP nor be used for
    // the new table as if it were the old one. In the third, 40000 is beyond the 32767 a SMALLINT
    // can hold, so row 7 fails and the changes after it do not run.
    const std::vector<Case> cases = {
        {"texts, numbers and dates of every column type", rows + changes + after},
        {"the same block again, its table dropped and made anew",
         same + after + same + std::vector<std::string>{"DROP TABLE GONE;", "CREATE TABLE GONE (ID INTEGER, S VARCHAR(5));"} +
             same},
        {"a conversion that fails in a block", rows + after + std::vector<std::string>{row(7, "'a', 'b', 1, 1, 40000, 1, 1, "
                                                                                     "'2024-02-29', '2024-02-29', 'z', "
                                                                                     "TRUE, 'd'")} +
                                                   changes},
    };
    // The queries bring out differences that a plain read could hide. The byte lengths show blanks
    // stored in C and VC, D is read as text too, and the BLOB is cast so that its content is
    // compared. GONE is reduced to a count, a sum and its joined texts; after the second case
    // these cover 300 rows with an ID sum of 44850.
    const std::vector<std::string> tables = {
        "(SELECT ID, C, VC, N, NS, SI, BI, D, CAST(D AS VARCHAR(40)) DT_TEXT, DT, TS, CAST(BL AS VARCHAR(100)) BL_TEXT, "
        " B, SJ, OCTET_LENGTH(C) C_BYTES, OCTET_LENGTH(VC) VC_BYTES FROM V) X",
        "W", "(SELECT COUNT(*) ROWS_, SUM(ID) IDS, LIST(S, '') S FROM GONE) Y"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome off = RunOn("off.fdb", setup, c.script, tables, false);
        const Outcome on = RunOn("on.fdb", setup, c.script, tables, true);
        // At least some statements must have gone in blocks, or no value would have been passed as
        // a parameter.
        EXPECT_GT(on.batched, 0u);
        EXPECT_EQ(on.events, off.events);
        ASSERT_EQ(on.failure.has_value(), off.failure.has_value())
            << (on.failure ? on.failure->what() : "") << (off.failure ? off.failure->what() : "");
        if (on.failure) {
            EXPECT_EQ(std::string(on.failure->what()), std::string(off.failure->what()));
            EXPECT_EQ(on.failure->FailureSubject, off.failure->FailureSubject);
        }
        EXPECT_EQ(on.contents, off.contents);
        EXPECT_EQ(on.debugSql, off.debugSql);
        EXPECT_EQ(on.statistics, off.statistics);
        EXPECT_EQ(on.openWork, off.openWork);
    }
}

// Runs every DmlBatchRuns test twice, with false and with true, and names the variants so that a
// failure tells which way of connecting it belongs to.
INSTANTIATE_TEST_SUITE_P(Where, DmlBatchRuns, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Server" : "Embedded"; });

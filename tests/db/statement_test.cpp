// Statements and queries: types, plan, rows affected, transactions, parameters, values.
#include "db_test_util.h"

using namespace voriz::db;
using dbtest::Mode;

namespace {

// Exercises statements from setting their text to reading their rows, on a fresh database in both
// modes. SetUp adds a table, a generator and two procedures that the tests share. The usual path
// is to give the text, set parameters, then call execute(), or open() and next() for rows; type()
// and plan() can be asked without an explicit prepare(). Statements run in the fixture's
// transaction tr, so ending it or closing the database affects them. The last test calls the
// parameter scanner alone, without a database.
class StatementTest : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        // Must run first, since it creates the db and tr that Exec uses.
        dbtest::DbTest::SetUp();
        // A skip or fatal failure in the base only returns from the base method, so without this
        // check Exec would run with db and tr still null.
        if (IsSkipped() || HasFatalFailure())
            return;
        Exec("create table t (id integer not null primary key, name varchar(20), "
             "note blob sub_type 1, bin blob sub_type 0)");
        Exec("create generator g");
        // suspend lets p be read with select as well as run with execute procedure. For x = 21 it
        // gives y = 42 and z = 'z21'.
        Exec("create procedure p (x integer) returns (y integer, z varchar(10)) as "
             "begin y = x * 2; z = 'z' || x; suspend; end");
        Exec("create procedure q as begin end");
    }
};

TEST_P(StatementTest, TypeOfEachKindOfStatement)
{
    struct Case {
        const char* sql;
        StatementType type;
    } cases[] = {
        {"select * from t", StatementType::Select},
        {"select * from t for update", StatementType::SelectForUpdate},
        {"insert into t (id) values (1)", StatementType::Insert},
        {"update t set name = 'x'", StatementType::Update},
        {"delete from t", StatementType::Delete},
        {"create table t2 (a integer)", StatementType::DDL},
        {"grant select on t to public", StatementType::DDL},
        {"execute procedure p 1", StatementType::ExecProcedure},
        {"execute procedure q", StatementType::ExecProcedure},
        {"set transaction", StatementType::StartTransaction},
        {"commit", StatementType::Commit},
        {"rollback", StatementType::Rollback},
        {"set generator g to 5", StatementType::SetGenerator},
        {"savepoint s1", StatementType::Savepoint},
    };
    // One object serves all cases and nothing is executed: "commit" and "rollback" are only
    // classified, so tr stays active for the next case.
    Statement s(*db, *tr);
    for (const Case& c : cases) {
        s.setSql(c.sql);
        EXPECT_EQ(s.type(), c.type) << c.sql << " gave " << StatementTypeName(s.type());
        // Releases the prepared statement, after which prepared() must be false again.
        s.free();
        EXPECT_FALSE(s.prepared());
    }
}

TEST_P(StatementTest, PlanWithoutLeadingLineBreak)
{
    Statement s(*db, *tr, "select name from t where id = 1");
    // The primary key of t gives the first automatically named index in this fresh database, hence
    // RDB$PRIMARY1.
    EXPECT_EQ(s.plan(), "PLAN (T INDEX (RDB$PRIMARY1))");
    s.setSql("select * from t a join t b on a.id = b.id order by a.name");
    std::string plan = s.plan();
    // Only the start is checked, since the order of the join is the optimizer's choice.
    EXPECT_EQ(plan.rfind("PLAN ", 0), 0u) << plan;
    s.setSql("insert into t (id) values (5)");
    EXPECT_EQ(s.plan(), "");
}

TEST_P(StatementTest, RowsAffectedMatchesTheStatementType)
{
    // The order of the cases matters, as each works on the rows left by those before. Ids 1 and 2
    // are inserted, then 10, 11 and 12 with name 'c'. The update touches 1 and 2, the delete
    // removes the three 'c' rows, and the query after the loop finds two rows.
    struct Case {
        const char* sql;
        int64_t rows;
    } cases[] = {
        {"insert into t (id, name) select 1, 'a' from rdb$database", 1},
        {"insert into t (id, name) values (2, 'b')", 1},
        {"insert into t (id, name) select 10 + rdb$relation_id, 'c' from rdb$relations "
         "where rdb$relation_id < 3", 3},
        {"update t set name = 'u' where id <= 2", 2},
        {"update t set name = 'none' where id < 0", 0},
        {"delete from t where name = 'c'", 3},
        {"create table t3 (a integer)", 0},
    };
    Statement s(*db, *tr);
    for (const Case& c : cases) {
        s.setSql(c.sql);
        s.execute();
        EXPECT_EQ(s.rowsAffected(), c.rows) << c.sql;
    }
    // Rows fetched so far for a query.
    s.setSql("select * from t");
    int n = 0;
    // For a query the count grows with the rows fetched, so it is read after the loop has reached
    // the end.
    for (s.open(); !s.eof(); s.next())
        ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(s.rowsAffected(), 2);
}

TEST_P(StatementTest, CommitRetainingRollbackAndRetainingRollback)
{
    Statement ins(*db, *tr, "insert into t (id) values (?)");
    ins.param(0).setInt64(1);
    ins.execute();
    // Makes id 1 permanent while tr goes on, so the later rollbacks cannot take it back.
    tr->commitRetaining();
    EXPECT_TRUE(tr->active());
    ins.param(0).setInt64(2);
    ins.execute();  // the prepared statement survives commit-retaining
    // Undoes id 2 but keeps the transaction active, so ins can run again without a new start().
    tr->rollbackRetaining();
    EXPECT_TRUE(tr->active());
    ins.param(0).setInt64(3);
    ins.execute();
    tr->rollback();
    EXPECT_FALSE(tr->active());
    EXPECT_THROW(ins.execute(), Error);  // transaction not active
    tr->start();
    // Id 3 went with the full rollback, so the one row committed by commitRetaining() is left.
    EXPECT_EQ(Scalar("select list(id) from t"), "1");
    // A cursor stays open across commit-retaining and closes with commit.
    Query q(*db, *tr, "select id from rdb$database cross join t");
    q.open();
    tr->commitRetaining();
    EXPECT_TRUE(q.isOpen());
    // t holds a single row, so the row is still readable after commitRetaining() and the next
    // fetch reaches the end.
    EXPECT_EQ(q.field(0).asInt64(), 1);
    q.next();
    EXPECT_TRUE(q.eof());
    q.open();
    tr->commit();
    EXPECT_FALSE(q.isOpen());
    // A cursor closed by the commit throws on next() instead of looking like the end of the rows.
    EXPECT_THROW(q.next(), Error);
}

TEST_P(StatementTest, SelectTextIntegerNullAndBlobValues)
{
    // 70000 bytes exceed what a 16-bit length can express, so the value cannot travel as one piece
    // of that size. Since 7 and 256 share no factor, the pattern passes through all 256 byte
    // values, zero included, before it repeats.
    std::string bin(70000, '\0');
    for (size_t i = 0; i < bin.size(); ++i)
        bin[i] = static_cast<char>(i * 7);
    Statement ins(*db, *tr, "insert into t (id, name, note, bin) values (:ID, :NAME, :NOTE, :BIN)");
    ins.param("ID").setInt64(1);
    ins.param("NAME").setText("  padded  ");
    ins.param("NOTE").setText("line 1\r\nline 2");  // text into a blob parameter
    ins.param("BIN").setBlob(bin);
    ins.execute();
    // The same statement is used again, so setNull() has to replace the values left from the first
    // row.
    ins.param("ID").setInt64(2);
    ins.param("NAME").setNull();
    ins.param("NOTE").setNull();
    ins.param("BIN").setNull();
    ins.execute();
    Query q(*db, *tr, "select id, name, note, bin, cast(id as char(4)) as c from t order by id");
    q.open();
    ASSERT_EQ(q.fieldCount(), 5);
    EXPECT_EQ(q.field(0).name(), "ID");
    EXPECT_EQ(q.field(0).relationName(), "T");
    // Sub type 1 is text and sub type 0 is binary; both are blobs. The lookups mix upper and lower
    // case because unquoted field names match either way.
    EXPECT_FALSE(q.field("note").isBinary());
    EXPECT_TRUE(q.field("BIN").isBinary());
    EXPECT_TRUE(q.field("BIN").isBlob());
    EXPECT_EQ(q.field("Id").asInt64(), 1);
    EXPECT_EQ(q.field("ID").asText(), "1");
    EXPECT_EQ(q.field("NAME").asText(), "  padded  ");
    EXPECT_EQ(q.field("NAME").asTrimmedText(), "padded");
    EXPECT_EQ(q.field("NOTE").asText(), "line 1\r\nline 2");
    EXPECT_EQ(q.field("BIN").asBytes(), bin);
    EXPECT_EQ(q.field("C").asText(), "1   ");  // CHAR keeps its padding
    // Conversion to a number ignores the blanks that pad the CHAR value.
    EXPECT_EQ(q.field("C").asInt64(), 1);
    EXPECT_FALSE(q.field("NAME").isNull());
    q.next();
    ASSERT_FALSE(q.eof());
    for (const char* f : {"NAME", "NOTE", "BIN"}) {
        EXPECT_TRUE(q.field(f).isNull()) << f;
        // A null reads as empty text, and as 0 for a number, so callers who must tell it from a
        // real value need isNull().
        EXPECT_EQ(q.field(f).asText(), "") << f;
    }
    EXPECT_EQ(q.field("NAME").asInt64(), 0);
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.field("NAME").asText(), Error);  // no current row
    // field() throws for an unknown name, while fieldIndex() reports it as -1.
    EXPECT_THROW(q.field("NOPE"), Error);
    EXPECT_EQ(q.fieldIndex("nope"), -1);
}

TEST_P(StatementTest, ExecuteProcedureReturnsOneRow)
{
    Query q(*db, *tr, "execute procedure p 21");
    // execute() makes the procedure's output the current row, so fields can be read without
    // open(), and one next() reaches the end.
    q.execute();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field("Y").asInt64(), 42);
    EXPECT_EQ(q.field("Z").asText(), "z21");
    q.next();
    EXPECT_TRUE(q.eof());
    Query sel(*db, *tr, "select y from p(:X)");
    sel.param("X").setInt64(4);
    sel.open();
    EXPECT_EQ(sel.field(0).asInt64(), 8);
}

TEST_P(StatementTest, NamedParametersAreScannedOutsideQuotesAndComments)
{
    Statement s(*db, *tr,
                "insert into t (id, name) /* :NOT_A */ values (:ID, -- :NOR_THIS\n"
                " ':NO' || :name || \":X\" || :Name)");
    // The scan needs no server, so the text can be checked although this statement is never run.
    EXPECT_EQ(s.processedSql(),
              "insert into t (id, name) /* :NOT_A */ values (?, -- :NOR_THIS\n"
              " ':NO' || ? || \":X\" || ?)");
    // Names keep their spelling and order, and a repeated name is listed once per occurrence.
    EXPECT_EQ(s.paramNames(), (std::vector<std::string>{"ID", "name", "Name"}));
    // ":X" in double quotes would be an identifier; replace it by a literal to run it.
    s.setSql("insert into t (id, name) values (:ID, ':NO' || :NAME || '-' || :name)");
    s.param("id").setInt64(7);
    s.param("NAME").setText("ab");  // both occurrences
    // The lookup ignores case, so :NAME and :name are one parameter filling positions 1 and 2;
    // position 0 is :ID.
    EXPECT_EQ(s.param("name").indexes(), (std::vector<int>{1, 2}));
    s.execute();
    // ':NO' stayed a literal, so the pieces ":NO", "ab", "-" and "ab" join to this value.
    EXPECT_EQ(Scalar("select name from t where id = 7"), ":NOab-ab");
    EXPECT_THROW(s.param("MISSING"), Error);

    // With scanning off the text goes as it is: colon names in a trigger body.
    Statement ddl(*db, *tr);
    ddl.setParamCheck(false);
    ddl.setSql("create trigger t_bi for t before insert as begin "
               "if (new.name is null) then new.name = 'trg:' || new.id; end");
    EXPECT_EQ(ddl.processedSql(), ddl.sql());
    ddl.execute();
    tr->commit();
    tr->start();
    Statement ins(*db, *tr, "insert into t (id) values (?)");
    // The number is passed as text for an integer column. Leaving name out makes it null, so the
    // new trigger fills in 'trg:' and the id.
    ins.param(0).setText("8");
    ins.execute();
    EXPECT_EQ(Scalar("select name from t where id = 8"), "trg:8");
}

TEST_P(StatementTest, PreparedInsertReexecutedWithNewValues)
{
    Statement ins(*db, *tr, "insert into t (id, name) values (:ID, :NAME)");
    ins.prepare();
    EXPECT_EQ(ins.paramCount(), 2);
    // These come from the server's description of the columns, not from values set so far, which
    // is why prepare() is called first.
    EXPECT_EQ(ins.param("ID").describedType(), SQL_LONG);
    EXPECT_EQ(ins.param("NAME").describedType(), SQL_VARYING);
    EXPECT_EQ(ins.param("NAME").describedLength(), 20);
    for (int i = 1; i <= 500; ++i) {
        ins.param("ID").setText(std::to_string(i));  // text converted by the server
        // Odd ids get a name and even ids null, so count(name), which passes over nulls, gives 250
        // of 500.
        if (i % 2)
            ins.param("NAME").setText("n" + std::to_string(i));
        else
            ins.param("NAME").setNull();
        ins.execute();
    }
    EXPECT_EQ(Scalar("select count(*) from t"), "500");
    EXPECT_EQ(Scalar("select count(name) from t"), "250");
    EXPECT_EQ(Scalar("select name from t where id = 499"), "n499");
    // A value the server cannot convert is the server's error.
    ins.param("ID").setText("abc");
    try {
        ins.execute();
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("conversion error from string \"abc\""),
                  std::string::npos) << e.what();
    }
    // Too long for VARCHAR(20).
    ins.param("ID").setInt64(9999);
    // One character more than the column holds must be an error, not a silent cut.
    ins.param("NAME").setText(std::string(21, 'x'));
    EXPECT_THROW(ins.execute(), Error);
}

TEST_P(StatementTest, RawTypedParameters)
{
    Exec("create table r (ts timestamp, v varchar(10), d double precision, b boolean)");
    Statement ins(*db, *tr, "insert into r values (?, ?, ?, ?)");
    ISC_TIMESTAMP ts{};
    ts.timestamp_date = 58849;  // 2020-01-01
    // The time counts ten-thousandths of a second: 3661 seconds are 01:01:01, and the extra 5
    // units give .0005.
    ts.timestamp_time = 10000 * 3661 + 5;
    ins.param(0).setRaw(SQL_TIMESTAMP, std::string_view(reinterpret_cast<char*>(&ts), sizeof ts));
    // A varying value is a two-byte length, low byte first, followed by the characters. The
    // explicit size 5 is needed because the second byte is zero and would otherwise end the
    // string.
    std::string vary("\3\0abc", 5);
    ins.param(1).setRaw(SQL_VARYING, vary);
    ins.param(2).setDouble(0.1);
    ins.param(3).setBool(true);
    ins.execute();
    Query q(*db, *tr, "select * from r");
    q.open();
    EXPECT_EQ(q.field(0).asText(), "2020-01-01 01:01:01.0005");
    EXPECT_EQ(q.field(1).asText(), "abc");
    // Exact comparison is right here, since the same binary double should come back unchanged.
    EXPECT_EQ(q.field(2).asDouble(), 0.1);
    EXPECT_EQ(q.field(3).asText(), "TRUE");
    EXPECT_TRUE(q.field(3).asBool());
}

TEST_P(StatementTest, BadStatementGivesTheServersText)
{
    struct Case {
        const char* sql;
        long sqlcode;
        const char* text;
    } cases[] = {
        {"selec * from t", -104, "Token unknown"},
        {"select * from no_such_table", -204, "Table unknown\nNO_SUCH_TABLE"},
        {"select nope from t", -206, "Column unknown\nNOPE"},
        {"insert into t (id) values (1, 2)", -804, "Count of read-write columns does not equal"},
    };
    Statement s(*db, *tr);
    for (const auto& c : cases) {
        s.setSql(c.sql);
        try {
            s.prepare();
            ADD_FAILURE() << c.sql;
        } catch (const Error& e) {
            EXPECT_EQ(e.sqlCode(), c.sqlcode) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            // The general line has to come first, followed by the detail searched for above.
            EXPECT_EQ(std::string(e.what()).rfind("Dynamic SQL Error\n", 0), 0u) << e.what();
            EXPECT_NE(e.gdsCode(), 0);
        }
        // A failed prepare() leaves nothing prepared, so s can take the next text.
        EXPECT_FALSE(s.prepared());
    }
    // A key violation at execute time.
    s.setSql("insert into t (id) values (1)");
    // The first run inserts id 1 and the second repeats the key with the same prepared statement.
    s.execute();
    try {
        s.execute();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.sqlCode(), -803);
        EXPECT_NE(std::string(e.what()).find("violation of PRIMARY or UNIQUE KEY constraint"),
                  std::string::npos) << e.what();
    }
}

TEST_P(StatementTest, StatementTextReachesTheServerWhole)
{
    Exec("insert into t (id) values (1)");
    Exec("insert into t (id) values (2)");
    // A NUL byte would end the text early: "delete from t" without its condition.
    const std::string cut = std::string("delete from t\0 where id = 1", 28);
    Statement s(*db, *tr);
    s.setSql(cut);
    EXPECT_THROW(s.execute(), Error);
    EXPECT_FALSE(s.prepared());
    EXPECT_THROW(db->executeImmediate(cut, *tr), Error);
    // Committing makes any wrongly executed delete permanent, so the count below would show it.
    tr->commit();
    tr->start();
    EXPECT_EQ(Scalar("select count(*) from t"), "2");

    // Texts beyond the 16-bit length argument still go whole: the last condition decides.
    std::string longer = "delete from t where id = 2";
    // 70000 is above 65535, the largest 16-bit length. The added conditions are true and do not
    // change which row matches.
    while (longer.size() < 70000)
        longer += " and 1 = 1";
    longer += " and id = 2";
    s.setSql(longer);
    s.execute();
    EXPECT_EQ(s.rowsAffected(), 1);
    // The same check for executeImmediate(). If the text were cut, the closing comment mark would
    // be missing and the statement would fail.
    db->executeImmediate("delete from t where id = 1 /*" + std::string(70000, 'x') + "*/", *tr);
    tr->commit();
    tr->start();
    EXPECT_EQ(Scalar("select count(*) from t"), "0");
}

TEST_P(StatementTest, StatementsLoseHandlesWhenTheDatabaseCloses)
{
    Statement s(*db, *tr, "select count(*) from t");
    s.open();
    EXPECT_TRUE(s.isOpen());
    db->close();
    EXPECT_FALSE(s.prepared());
    EXPECT_FALSE(s.isOpen());
    db->open();
    // Closing the database also ended tr, so it must be started before the statement can run.
    tr->start();
    // The statement kept its text and its bindings, so open() prepares it again without a new
    // setSql().
    s.open();
    EXPECT_EQ(s.field(0).asInt64(), 0);
    // Destroying the database first leaves the statement unbound, not dangling.
    tr.reset();
    // TearDown resets both pointers again, which does nothing on empty ones.
    db.reset();
    EXPECT_EQ(s.database(), nullptr);
    EXPECT_THROW(s.execute(), Error);
}

TEST_P(StatementTest, MovingKeepsEverythingBound)
{
    Statement s(*db, *tr, "select count(*) from t where id > :MINID");
    // Set before the moves on purpose: the value must travel with s into s2 and still be there at
    // open().
    s.param("MINID").setInt64(0);
    Database moved(std::move(*db));
    EXPECT_FALSE(db->connected());  // the moved-from object is empty
    EXPECT_TRUE(moved.connected());
    // Statement and transaction point back to their database, so the move has to redirect both to
    // the new address.
    EXPECT_EQ(s.database(), &moved);
    EXPECT_EQ(tr->database(), &moved);
    Statement s2(std::move(s));
    s2.open();
    EXPECT_EQ(s2.field(0).asInt64(), 0);
    Query other(moved, *tr, "select 1 from rdb$database");
    other.open();
    s2 = std::move(other);  // the old statement is released
    EXPECT_EQ(s2.field(0).asInt64(), 1);
    Database target;
    // Move assignment must carry the transaction list along too, so tr keeps slot 0.
    target = std::move(moved);
    EXPECT_EQ(target.transaction(0), tr.get());
    EXPECT_EQ(tr->database(), &target);
    // target is local and dies before TearDown, so tr is released here while its database still
    // exists.
    tr.reset();
}

INSTANTIATE_TEST_SUITE_P(Modes, StatementTest, testing::Values(Mode::Embedded, Mode::Server),
                         dbtest::ModeName);

// ---- parameter scanning alone

TEST(ScanParams, Cases)
{
    // A plain "?" yields an empty name, so names line up with positions. A doubled quote does not
    // end a literal, a quoted name loses its quotes but keeps its case, a lone colon stays as it
    // is, and an unterminated literal hides everything up to the end.
    struct Case {
        const char* in;
        const char* out;
        std::vector<std::string> names;
    } cases[] = {
        {"select * from t", "select * from t", {}},
        {"where a = :A and b = ?", "where a = ? and b = ?", {"A", ""}},
        {"x = ':A' and y = \":B\"", "x = ':A' and y = \":B\"", {}},
        {"x = 'it''s :A' || :B", "x = 'it''s :A' || ?", {"B"}},
        {"/* :A */ :B -- :C\n:D", "/* :A */ ? -- :C\n?", {"B", "D"}},
        {"a = :\"Mixed Name\"", "a = ?", {"Mixed Name"}},
        {"a = :X$1_2, b = :", "a = ?, b = :", {"X$1_2"}},
        {"'unterminated :A", "'unterminated :A", {}},
    };
    for (const Case& c : cases) {
        // A fresh list for each case keeps names from an earlier one out of the comparison.
        std::vector<std::string> names;
        EXPECT_EQ(ScanParams(c.in, &names), c.out) << c.in;
        EXPECT_EQ(names, c.names) << c.in;
    }
}

} // namespace

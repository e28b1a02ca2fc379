// Text forms of values: each value rendered as text and written back (as a quoted literal,
// as the copy tool does, and as a text parameter) comes back with the same bytes.
// Shift-JIS and binary bytes pass through unchanged.
#include "db_test_util.h"

using namespace voriz::db;
using dbtest::Mode;

namespace {

// Stores values in a database through SQL text, typed parameters and text parameters, then reads
// them back and compares their text, number or byte forms. The parameterized tests work on the
// connection and transaction that the fixture holds in db and tr, and run once in each of two
// modes. Byte comparisons are used where a text form could hide a difference. The formatting
// helpers are then checked without a database, and dialect 1 gets a database of its own because
// the dialect is set before the database is created.
class ValuesTest : public dbtest::DbTest {};

// One case per column: the index i of an entry gives column c<i>, which is field i + 1 of a row
// because id is field 0.
struct RoundTrip {
    const char* type;
    const char* expr;   // SQL expression giving the original value
    const char* text;   // expected text form
};

// The lowest 64-bit values are built by a subtraction, since their digits without the sign do not
// fit a signed 64-bit integer: -922337203685477.5807 - 0.0001 gives the scaled integer
// -9223372036854775808. Scaled types keep their trailing zeros in text, so 0 in numeric(18,4)
// reads "0.0000". The date 1858-11-16 is one day before day zero and therefore has a negative day
// number.
const RoundTrip kRoundTrips[] = {
    {"double precision", "0.1e0 + 0.2e0", "0.30000000000000004"},
    {"double precision", "1e-300", "1e-300"},
    {"double precision", "1.7976931348623157e308", "1.7976931348623157e+308"},
    {"double precision", "-2.5e-10", "-2.5e-10"},
    {"double precision", "1e0 / 3e0", "0.3333333333333333"},
    {"double precision", "123456789.123456789e0", "123456789.1234568"},
    {"double precision", "0e0", "0"},
    {"double precision", "1e22", "1e+22"},
    {"double precision", "-1234.5e0", "-1234.5"},
    {"float", "cast(0.1e0 as float)", "0.1"},
    {"float", "cast(3.4e38 as float)", "3.4e+38"},
    {"float", "cast(-1.17549435e-38 as float)", "-1.1754944e-38"},
    {"numeric(18,4)", "-12.3456", "-12.3456"},
    {"numeric(18,4)", "-0.0001", "-0.0001"},
    {"numeric(18,4)", "cast(-922337203685477.5807 as numeric(18,4)) - 0.0001", "-922337203685477.5808"},
    {"numeric(18,4)", "922337203685477.5807", "922337203685477.5807"},
    {"numeric(18,4)", "0", "0.0000"},
    {"numeric(18,4)", "-5", "-5.0000"},
    {"decimal(9,2)", "-0.01", "-0.01"},
    {"numeric(9,2)", "21474836.47", "21474836.47"},
    {"numeric(4,1)", "-3276.8", "-3276.8"},
    {"numeric(18,0)", "-5", "-5"},
    {"bigint", "cast(-9223372036854775807 as bigint) - 1", "-9223372036854775808"},
    {"integer", "-2147483648", "-2147483648"},
    {"smallint", "-32768", "-32768"},
    {"date", "date '2024-02-29'", "2024-02-29"},
    {"date", "date '0001-01-01'", "0001-01-01"},
    {"date", "date '9999-12-31'", "9999-12-31"},
    {"date", "date '1858-11-16'", "1858-11-16"},
    {"time", "time '23:59:59.9999'", "23:59:59.9999"},
    {"time", "time '00:00:00'", "00:00:00.0000"},
    {"time", "time '12:34:56.0001'", "12:34:56.0001"},
    {"timestamp", "timestamp '2024-02-29 13:14:15.1234'", "2024-02-29 13:14:15.1234"},
    {"timestamp", "timestamp '0001-01-01 00:00:00.0001'", "0001-01-01 00:00:00.0001"},
    {"timestamp", "timestamp '9999-12-31 23:59:59.9999'", "9999-12-31 23:59:59.9999"},
    {"timestamp", "timestamp '1858-11-17 00:00:00'", "1858-11-17 00:00:00.0000"},
    {"boolean", "true", "TRUE"},
    {"boolean", "false", "FALSE"},
    {"char(5)", "'ab'", "ab   "},
    {"varchar(10)", "' a''b '", " a'b "},
    {"blob sub_type 1", "'text blob'", "text blob"},
};

// Row 1 gets the SQL expressions, and its text forms are the source of rows 2 and 3. Comparing
// those rows with row 1 by bytes shows whether the text lost anything, even where two values would
// print alike.
TEST_P(ValuesTest, TextFormsRoundTripExactly)
{
    const size_t n = std::size(kRoundTrips);
    std::string ddl = "create table rt (id integer";
    for (size_t i = 0; i < n; ++i)
        ddl += ", c" + std::to_string(i) + " " + kRoundTrips[i].type;
    Exec(ddl + ")");
    // The three rows must exist before the values are set, because set only updates: an update
    // that matches no row changes nothing and raises no error.
    Exec("insert into rt (id) values (1)");
    Exec("insert into rt (id) values (2)");
    Exec("insert into rt (id) values (3)");
    // Each value is set on its own so that a failure names its case.
    auto set = [&](int id, size_t i, const std::string& value, bool asParam) {
        // A value that is not a parameter is pasted into the statement unchanged, so the caller
        // supplies a complete SQL expression, with its quotes if it needs them.
        std::string sql = "update rt set c" + std::to_string(i) + " = " +
                          (asParam ? std::string("?") : value) + " where id = " + std::to_string(id);
        try {
            Statement st(*db, *tr, sql);
            if (asParam)
                st.param(0).setText(value);
            st.execute();
        } catch (const Error& e) {
            // A database error is recorded without leaving the test, so the remaining types still
            // run.
            ADD_FAILURE() << "row " << id << ": " << kRoundTrips[i].type << " "
                          << kRoundTrips[i].expr << ": " << e.what();
        }
    };
    for (size_t i = 0; i < n; ++i)
        set(1, i, kRoundTrips[i].expr, false);

    // Text forms of the originals.
    std::vector<std::string> texts;
    {
        Query q(*db, *tr, "select * from rt where id = 1");
        q.open();
        ASSERT_FALSE(q.eof());
        for (size_t i = 0; i < n; ++i) {
            // The texts are kept as the server data produced them, not taken from the expected
            // column, so rows 2 and 3 test the real output even when the check below fails.
            texts.push_back(q.field(static_cast<int>(i) + 1).asText());
            EXPECT_EQ(texts.back(), kRoundTrips[i].text) << kRoundTrips[i].type << " " << kRoundTrips[i].expr;
        }
    }
    // Row 2: the texts as quoted literals in the statement text (as the copy tool sends
    // them); row 3: the texts as text parameters.
    for (size_t i = 0; i < n; ++i) {
        set(2, i, "'" + QuoteLiteral(texts[i]) + "'", false);
        set(3, i, texts[i], true);
    }

    // The order by id matters: the first row fetched is the original, and the loop below expects 2
    // and then 3.
    Query q(*db, *tr, "select * from rt order by id");
    q.open();
    // The bytes are copied out before q.next() moves on, since the fields then show the next row.
    std::vector<std::string> original;
    for (size_t i = 0; i < n; ++i)
        original.push_back(q.field(static_cast<int>(i) + 1).asBytes());
    for (int row = 2; row <= 3; ++row) {
        q.next();
        ASSERT_FALSE(q.eof());
        // Stops the test if the rows are not the expected ones, as the comparisons below would
        // then mean nothing.
        ASSERT_EQ(q.field(0).asInt64(), row);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(q.field(static_cast<int>(i) + 1).asBytes(), original[i])
                << "row " << row << ": " << kRoundTrips[i].type << " " << kRoundTrips[i].expr
                << " as '" << texts[i] << "' came back as '"
                << q.field(static_cast<int>(i) + 1).asText() << "'";
        }
    }
}

// Doubles whose shortest text the server's own conversion reads as a neighbouring value.
TEST_P(ValuesTest, DoublesComeBackThroughTheServersTextConversion)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal already becomes
    // 9007199254740992 here.
    const double values[] = {0.37288769945618483, -102167.84850444621, 0.10004696366823411,
                             214362.76969441236, 0.1 + 0.2, 1e-300,
                             -3.156233559702614e-80, 1.0 / 3, 2.0 / 3, 1e21, 123.456,
                             0.035, 9007199254740993.0, -0.0};
    Exec("create table dv (id integer, v double precision)");
    Statement ins(*db, *tr, "insert into dv values (?, ?)");
    int id = 0;
    for (double v : values) {
        ins.param(0).setInt64(++id);
        // Bound as a double, so no text conversion takes part in storing the value; the only one
        // tested is the cast below.
        ins.param(1).setDouble(v);
        ins.execute();
    }
    Query q(*db, *tr, "select v from dv order by id");
    // rdb$database has exactly one row, so the cast yields one result for each execution.
    Statement back(*db, *tr, "select cast(? as double precision) from rdb$database");
    for (q.open(); !q.eof(); q.next()) {
        std::string text = q.field(0).asText();
        back.param(0).setText(text);
        back.execute();
        // An exact comparison, because a neighbouring double is just the failure looked for. It
        // treats -0.0 and 0.0 as equal.
        EXPECT_EQ(back.field(0).asDouble(), q.field(0).asDouble()) << text;
        EXPECT_EQ(back.field(0).asText(), text);
        // Ends the current result so that the same prepared statement can be executed for the next
        // value.
        back.close();
    }
}

// Fields of one database are bound directly as parameters of another. The source bytes are
// collected on the way and compared with what the target returns.
TEST_P(ValuesTest, FieldValuesCopiedAsTheyAre)
{
    Exec("create table src (i integer, n numeric(18,4), d double precision, ts timestamp, "
         "c char(6), v varchar(10) character set octets, b blob sub_type 0, t blob sub_type 1)");
    Exec("insert into src values (-7, -12.3456, 25110.385522213066e0, "
         "'2024-02-29 13:14:15.1234', 'ab', x'00FF5C', x'0001027F80FF', '\x83\x5C')");
    // Every column of this row is null. With "nulls last" in both queries it comes second on both
    // sides, so rows can be matched by position.
    Exec("insert into src (i) values (null)");
    // The target has other types: the server converts the typed values.
    Database target(dbtest::Name(dir, "target.fdb", GetParam()), dbtest::Credentials());
    target.create("DEFAULT CHARACTER SET NONE");
    Transaction tt(target);
    tt.start();
    target.executeImmediate("create table dst (i bigint, n numeric(18,4), d double precision, "
                            "ts timestamp, c char(6), v varchar(10) character set octets, "
                            "b blob sub_type 0, t blob sub_type 1)", tt);
    // The new table is committed before the insert is prepared, because the statement needs the
    // table to exist.
    tt.commit();
    tt.start();
    Statement ins(target, tt, "insert into dst values (?, ?, ?, ?, ?, ?, ?, ?)");
    Query q(*db, *tr, "select * from src order by i nulls last");
    std::vector<std::vector<std::string>> rows;
    for (q.open(); !q.eof(); q.next()) {
        rows.emplace_back();
        for (int i = 0; i < q.fieldCount(); ++i) {
            ins.param(i).setFromField(q.field(i));
            rows.back().push_back(q.field(i).isNull() ? "<null>" : q.field(i).asBytes());
        }
        ins.execute();
    }
    Query r(target, tt, "select * from dst order by i nulls last");
    size_t row = 0;
    for (r.open(); !r.eof(); r.next(), ++row) {
        // Guards the index into rows in case the target returns more rows than were copied.
        ASSERT_LT(row, rows.size());
        for (int i = 1; i < r.fieldCount(); ++i)  // column 0 changed its type
            EXPECT_EQ(r.field(i).isNull() ? "<null>" : r.field(i).asBytes(), rows[row][i]) << i;
        // An integer and a bigint differ in width, so this column is compared as text; null reads
        // as an empty text.
        EXPECT_EQ(r.field(0).asText(), row == 0 ? "-7" : "");
    }
    // Without this count an empty result would skip the loop and pass.
    EXPECT_EQ(row, 2u);
}

// Pins what the number readings do across types: the scale is applied first, so -123456 with scale
// -4 reads as -12, and 2.5 reads as 2 rather than 3. Blanks around a number in text are accepted,
// but text that is no number throws.
TEST_P(ValuesTest, IntegerAndDoubleReadings)
{
    Query q(*db, *tr,
            "select cast(-12.3456 as numeric(18,4)), cast(7 as smallint), 2.5e0, "
            "cast(' 42 ' as varchar(5)), cast('x' as varchar(5)), cast(null as integer), true "
            "from rdb$database");
    q.open();
    EXPECT_EQ(q.field(0).asInt64(), -12);
    EXPECT_DOUBLE_EQ(q.field(0).asDouble(), -12.3456);
    EXPECT_EQ(q.field(0).scale(), -4);
    EXPECT_EQ(q.field(0).sqlType(), SQL_INT64);
    EXPECT_EQ(q.field(1).asInt64(), 7);
    EXPECT_EQ(q.field(2).asInt64(), 2);
    EXPECT_EQ(q.field(2).asDouble(), 2.5);
    EXPECT_EQ(q.field(3).asInt64(), 42);
    EXPECT_THROW(q.field(4).asInt64(), Error);
    EXPECT_TRUE(q.field(5).isNull());
    // Null reads as 0, so a caller that must tell them apart has to ask isNull first.
    EXPECT_EQ(q.field(5).asInt64(), 0);
    EXPECT_EQ(q.field(6).asInt64(), 1);
}

// Shift-JIS bytes, including second bytes 0x5C ("\") and both extension ranges.
const char* const kShiftJis[] = {
    "\x83\x5C",                          // katakana so
    "\x95\x5C\x8E\xA6",                  // hyou-ji, second byte 0x5C
    "\x87\x54\x87\x40",                  // NEC special characters (circled/roman numerals)
    "\xED\x40\xEE\xEC",                  // NEC-selected IBM extension
    "\xFA\x5C\xFA\x40\xFC\x4B",          // IBM extension
    "\xB1\xB2\xB3\xDE",                  // half-width katakana
    "\x82\xA0'\x82\xA2",                 // a quote between double-byte characters
    "\x8B\x8B\x97\x5E\r\n\x8E\x78\x8B\x8B",  // line break inside
    "\x81\x40\x81\x40",                  // full-width blanks
};

TEST_P(ValuesTest, ShiftJisBytesComeBackIdentical)
{
    // The character set is a connection parameter, so the connection is closed and opened again
    // with it. NONE keeps the server from converting the bytes between character sets.
    tr->commit();
    db->close();
    db->addParam("lc_ctype=NONE");
    db->open();
    tr->start();
    Exec("create table sj (id integer, v varchar(40), c char(12), b blob sub_type 1)");
    // The name :V stands three times but is set once, and the value goes to all three columns.
    Statement ins(*db, *tr, "insert into sj values (:ID, :V, :V, :V)");
    int id = 0;
    for (const char* s : kShiftJis) {
        ins.param("ID").setInt64(++id);
        ins.param("V").setText(s);
        ins.execute();
        // The same bytes inside the statement text.
        std::string lit = "'" + QuoteLiteral(s) + "'";
        // Rows written through literals get the id of their parameter twin plus 1000, so 3 and
        // 1003 hold the same bytes.
        db->executeImmediate("insert into sj values (" + std::to_string(1000 + id) + ", " + lit +
                             ", " + lit + ", " + lit + ")", *tr);
    }
    // Commits the rows but keeps the transaction usable, so the queries below need no new start.
    tr->commitRetaining();
    Query q(*db, *tr, "select id, v, c, b from sj order by id");
    int rows = 0;
    for (q.open(); !q.eof(); q.next(), ++rows) {
        int64_t i = q.field(0).asInt64();
        // Maps both id ranges to the array index: 1003 becomes 3 and then index 2.
        std::string want = kShiftJis[(i > 1000 ? i - 1000 : i) - 1];
        SCOPED_TRACE(i);
        EXPECT_EQ(q.field(1).asText(), want);
        // char(12) comes back filled with blanks. An entry longer than 12 bytes would make the
        // unsigned subtraction wrap; the longest here has 10.
        std::string padded = want + std::string(12 - want.size(), ' ');
        EXPECT_EQ(q.field(2).asText(), padded);
        EXPECT_EQ(q.field(3).asText(), want);
        EXPECT_EQ(q.field(1).charsetId(), 0);
    }
    EXPECT_EQ(rows, 2 * static_cast<int>(std::size(kShiftJis)));
    // A search with such bytes finds its row.
    Query f(*db, *tr, "select id from sj where v = ? and id < 1000");
    // Index 3 was stored with id 4, as ids start at 1. The limit below 1000 leaves out its twin
    // 1004.
    f.param(0).setText(kShiftJis[3]);
    f.open();
    ASSERT_FALSE(f.eof());
    EXPECT_EQ(f.field(0).asInt64(), 4);
}

TEST_P(ValuesTest, BinaryValuesWithAll256ByteValues)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    Exec("create table bin (id integer, b blob sub_type 0, o varchar(256) character set octets, "
         "oc char(300) character set octets)");
    Statement ins(*db, *tr, "insert into bin values (?, ?, ?, ?)");
    ins.param(0).setInt64(1);
    ins.param(1).setBlob(all);
    ins.param(2).setText(all);
    ins.param(3).setText(all);
    ins.execute();
    ins.param(0).setInt64(2);
    ins.param(1).setText(all + all);  // text into a binary blob parameter writes a blob
    // An empty text must stay distinct from null, which the next parameter sets for comparison.
    ins.param(2).setText("");
    ins.param(3).setNull();
    ins.execute();
    Query q(*db, *tr, "select * from bin order by id");
    q.open();
    EXPECT_TRUE(q.field("B").isBinary());
    EXPECT_TRUE(q.field("O").isBinary());
    EXPECT_EQ(q.field("O").charsetId(), 1);
    EXPECT_EQ(q.field("B").asBytes(), all);
    EXPECT_EQ(q.field("O").asBytes(), all);
    // 300 - 256 leaves 44 bytes of padding.
    EXPECT_EQ(q.field("OC").asBytes(), all + std::string(44, '\0'));  // OCTETS pads with zeros
    q.next();
    EXPECT_EQ(q.field("B").asBytes(), all + all);
    EXPECT_EQ(q.field("O").asBytes(), "");
    EXPECT_FALSE(q.field("O").isNull());
    EXPECT_TRUE(q.field("OC").isNull());
}

INSTANTIATE_TEST_SUITE_P(Modes, ValuesTest, testing::Values(Mode::Embedded, Mode::Server),
                         dbtest::ModeName);

TEST(ValueForms, FormatHelpers)
{
    struct Scaled {
        int64_t v;
        int scale;
        const char* text;
    } scaled[] = {
        {12345, -2, "123.45"}, {-1, -4, "-0.0001"}, {0, -2, "0.00"}, {-100, -2, "-1.00"},
        {5, 0, "5"}, {7, 2, "700"}, {INT64_MIN, -4, "-922337203685477.5808"},
        {INT64_MAX, 0, "9223372036854775807"},
    };
    // The value is the integer times ten to the power of the scale: 7 with scale 2 gives "700", -1
    // with scale -4 gives "-0.0001". INT64_MIN is included because its positive counterpart does
    // not fit the type.
    for (const Scaled& c : scaled)
        EXPECT_EQ(FormatScaled(c.v, c.scale), c.text);
    EXPECT_EQ(FormatDate(0), "1858-11-17");
    EXPECT_EQ(FormatDate(-1), "1858-11-16");
    EXPECT_EQ(FormatDate(51544), "2000-01-01");
    EXPECT_EQ(FormatTime(0), "00:00:00.0000");
    // Times count ten-thousandths of a second: a day has 86400 * 10000 = 864000000 of them, so
    // this is the last.
    EXPECT_EQ(FormatTime(863999999), "23:59:59.9999");
    EXPECT_EQ(FormatTimestamp({51544, 10000 * 3600 + 1}), "2000-01-01 01:00:00.0001");
    EXPECT_EQ(FormatDouble(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(FormatDouble(0.035), "0.035");
    EXPECT_EQ(FormatDouble(1e-300), "1e-300");
    // The shortest form "-102167.84850444621" reaches the server as a neighbouring double.
    EXPECT_EQ(FormatDouble(-102167.84850444621), "-10216784850444622e-11");
    // Formatted with float precision; widened to a double, 0.1f would need many more digits.
    EXPECT_EQ(FormatFloat(0.1f), "0.1");
    // Only the inner quotes are doubled; the enclosing ones are left to the caller.
    EXPECT_EQ(QuoteLiteral("it's"), "it''s");
}

} // namespace

namespace {

// Dialect 1: DATE holds a timestamp, NUMERIC(15,2) is a double with a scale.
TEST(Dialect1, ValuesAndTheirTextForms)
{
    testenv::TempDir dir;
    Database d(dir.file("d1.fdb"), dbtest::Credentials());
    // Must come before create, which makes the database with this dialect.
    d.setDialect(1);
    d.create("DEFAULT CHARACTER SET NONE");
    Transaction t(d);
    t.start();
    d.executeImmediate("create table d1 (d date, n numeric(15,2), s varchar(10))", t);
    t.commit();
    t.start();
    d.executeImmediate("insert into d1 values ('2024-02-29 13:14:15.1234', 12.34, \"dq\")", t);
    Query q(d, t, "select * from d1");
    q.open();
    EXPECT_EQ(q.field(0).sqlType(), SQL_TIMESTAMP);
    EXPECT_EQ(q.field(0).asText(), "2024-02-29 13:14:15.1234");
    EXPECT_EQ(q.field(1).sqlType(), SQL_DOUBLE);
    // The declared scale survives although the storage is a double, and the value is already
    // 12.34, so the scale must not be applied again.
    EXPECT_EQ(q.field(1).scale(), -2);
    EXPECT_EQ(q.field(1).asText(), "12.34");
    EXPECT_EQ(q.field(1).asInt64(), 12);
    EXPECT_EQ(q.field(2).asText(), "dq");  // double quotes delimit strings in dialect 1
    // Commits the inserted row so that the second connection can see it.
    t.commit();
    d.close();
    // Reopened with the dialect line of the interpreter's CONNECT.
    Database again(dir.file("d1.fdb"), {"lc_ctype=None", "isc_dpb_sql_dialect=1"});
    again.setDialect(1);
    again.open();
    Transaction t2(again);
    t2.start();
    // In dialect 3 "dq" would name a column and the statement would fail, so a count of 1 also
    // shows that dialect 1 is in force.
    Query q2(again, t2, "select count(*) from d1 where s = \"dq\"");
    q2.open();
    EXPECT_EQ(q2.field(0).asInt64(), 1);
    EXPECT_EQ(again.infoItem(isc_info_db_sql_dialect), 1);
}

} // namespace

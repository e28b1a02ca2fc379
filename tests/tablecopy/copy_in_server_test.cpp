// The direct copy inside the server against the rows sent through the program: the same
// tables of awkward values copied both ways, embedded and through the server, must read back
// byte for byte the same, with the same failures (row, message, rows counted), the same log
// and the same generator values; and a cancel during a copy inside the server rolls the
// table back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>

#include "copy_support.h"
#include "ui/qt_prompter.h"

using namespace voriz;
using namespace copytest;

namespace {

// Builds one source database of awkward rows, copies it into fresh targets with CopyInsideServer
// off and on, and compares everything the two runs leave behind. SourceSchema and TargetSchema
// define the two sides and Fill writes the rows. The fixture's Copy then drives one engine run and
// returns an Outcome, whose rows come from DumpAll. The engine has to close its connections before
// DumpAll opens the target. A second test cancels during a copy and expects the target as it was.
const char* kHostile =
    "create table HOSTILE (ID integer not null primary key, S varchar(40), C char(8), B blob sub_type 1, "
    "P blob sub_type 0, O char(4) character set octets, VO varchar(6) character set octets, SI smallint, "
    "I integer, BI bigint, N2 numeric(9,2), N4 numeric(18,4), D double precision, F float, DT date, TM time, "
    "TS timestamp, BO boolean)";

// Source and target differ where a copy converts (types, lengths, CHAR and VARCHAR, a
// column only in the target, a trigger drawing from a generator) and where a row fails.
std::vector<std::string> SourceSchema()
{
    return {kHostile,
            "create table TYPED (ID integer, A numeric(9,2), B integer, C double precision, D varchar(30), "
            "E date, F timestamp, G char(20), H varchar(20), K smallint)",
            "create table FAIL1 (ID integer, V varchar(20))",
            "create table FAIL2 (ID integer, V varchar(20))",
            "create table FAIL3 (ID integer, AMOUNT integer)",
            "create table \"my table\" (\"id\" integer, \"Name x\" varchar(10), \"it's\" char(3))",
            "create table PADS (ID integer, C char(10), V varchar(10), CB char(10), VB varchar(10))",
            "create table TRG (ID integer, NAME varchar(20))",
            "create table MANY (ID integer, NAME varchar(30), CODE char(4), AMOUNT numeric(12,2), "
            "MEMO blob sub_type 1)",
            "create table EMPTYT (ID integer, NAME varchar(10))",
            "create table EDGES (ID integer, B blob sub_type 1, V varchar(200))"};
}

// MakeDb commits each statement by itself, so the order counts: G_TRG has to exist before the
// trigger that names it, and a table before the rows put in it. The old rows in EMPTYT and MANY
// are there to show that a copy replaces what the target held, even when the source table is
// empty.
std::vector<std::string> TargetSchema()
{
    return {kHostile,
            "create table TYPED (ID integer, A numeric(18,2), B varchar(20), C numeric(18,4), D integer, "
            "E timestamp, F varchar(30), G varchar(20), H char(20), K integer)",
            "create table FAIL1 (ID integer, V varchar(19))",
            "create table FAIL2 (ID integer not null primary key, V varchar(20))",
            "create table FAIL3 (ID integer, AMOUNT integer check (AMOUNT < 1000))",
            "create table \"my table\" (\"id\" integer, \"Name x\" varchar(10), \"it's\" char(3), "
            "EXTRA varchar(5) default 'dflt')",
            "create table PADS (ID integer, C varchar(10), V char(10), CB blob sub_type 1, VB char(12))",
            "create generator G_TRG",
            "create table TRG (ID integer, NAME varchar(20), SEQ integer)",
            "create trigger TRG_BI for TRG before insert as begin new.SEQ = gen_id(G_TRG, 1); end",
            "create table MANY (ID integer, NAME varchar(30), CODE char(4), AMOUNT numeric(12,2), "
            "MEMO blob sub_type 1, ONLYDST integer)",
            "create table EMPTYT (ID integer, NAME varchar(10))",
            "create table EDGES (ID integer, B blob sub_type 1, V varchar(200))",
            "insert into EMPTYT values (1, 'old')",
            "insert into MANY (ID, NAME) values (-1, 'old')"};
}

// The cancel test needs a table long enough to be stopped halfway, and the pump counts in the
// comparison test are measured against this number.
constexpr int kManyRows = 5000;

// Writes all source rows in one transaction, so the copies see either the full set or nothing.
// HOSTILE, EDGES and MANY go through parameters because their bytes would not survive as SQL
// literals; the simpler tables use literal inserts.
void Fill(const std::string& file)
{
    db::Database d(file);
    d.open();
    db::Transaction t(d);
    t.start();
    // Texts with blanks and control bytes at either end, NUL bytes, quotes, Shift-JIS with
    // the trail byte 0x5C, full-width blanks, half-width kana, a full column.
    const std::vector<std::string> texts = {
        "plain", "  pad both  ", "   ", "", std::string("\0", 1), std::string("a\0b", 3),
        std::string("\0x\0", 3), "\tx\t", "x\r\n", "\r\nx", "it's", "''", "\"dq\"", "back\\slash",
        SJ("表示ソ十"), SJ("髙橋　一郎"), SJ("　全角空白　"), SJ("ﾀｶﾊｼ ｲﾁﾛｳ"), "!\x01", "!", "\x01!",
        "\x1f", "\x7f", "\x82\xa0", "x\x82", "a \x01 b", "\x20\x01", std::string(40, 'M'),
        std::string(39, ' ') + "z", "z" + std::string(39, ' '), "%_*?", "null", "NULL", "x\x1f ",
        // Tested at both ends apart: a last byte after a control byte, one control byte
        // alone, a blank inside only.
        "a\x01!", "\x01", "a b"};
    db::Statement s(d, t,
                    "insert into HOSTILE (ID,S,C,B,P,O,VO,SI,I,BI,N2,N4,D,F,DT,TM,TS,BO) values "
                    "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    const std::int64_t i64[] = {0, 1, -1, INT64_MIN, INT64_MAX};
    // Includes negative zero, the largest finite values, the smallest denormal (4.9e-324) and the
    // smallest normal double, where a detour through decimal text would most easily change bits.
    const double dbl[] = {0.0, -0.0, 0.1 + 0.2, 1.7976931348623157e308, -1.7976931348623157e308,
                          4.9e-324, 2.2250738585072014e-308, 443590.62652780465, 1e-300, 123456789012345678.0};
    const float flt[] = {0.1f, 3.4e38f, -3.4e38f, 1.4e-45f, 1.17549435e-38f};
    const char* dates[] = {"0001-01-01", "9999-12-31", "1899-12-30", "2000-02-29", "1970-01-01"};
    const char* times[] = {"00:00:00.0000", "23:59:59.9999", "12:34:56.7891", "00:00:00.0001"};
    const char* stamps[] = {"0001-01-01 00:00:00.0000", "9999-12-31 23:59:59.9999", "2024-01-31 09:30:15.1234"};
    // numeric(9,2) is stored as a 32-bit integer scaled by 100, so 21474836.47 is INT32_MAX and
    // -21474836.48 is INT32_MIN. The N4 values do the same for 64 bits with a scale of 10000.
    const char* n2[] = {"21474836.47", "-21474836.48", "0.01", "-0.01", "0"};
    const char* n4[] = {"922337203685477.5807", "-922337203685477.5808", "0.0001", "-0.0001",
                        "12345678901234.5678"};
    const int sis[] = {-32768, 32767, 0, -1};
    const std::int64_t is[] = {INT32_MIN, INT32_MAX, 0, 7};
    // The six extra rows wrap round to the first texts, beside other values and NULLs. Row k = 5
    // stores NULL in S, for example, so the text with a NUL in its middle (index 5) reaches S only
    // at k = 42, where 42 % 37 = 5. The different moduli below keep the NULLs of the columns from
    // falling on the same rows.
    for (std::size_t k = 0; k < texts.size() + 6; ++k) {
        auto txt = [&](std::size_t j) { return texts[(k + j) % texts.size()]; };
        s.param(0).setInt64(static_cast<std::int64_t>(k + 1));
        k % 11 == 5 ? s.param(1).setNull() : s.param(1).setText(txt(0));
        // C takes the text three places further on, so S and C of a row differ. It is cut to 8
        // bytes because a longer value would not fit the char(8) column.
        std::string c = txt(3);
        if (c.size() > 8)
            c.resize(8);
        k % 13 == 7 ? s.param(2).setNull() : s.param(2).setText(c);
        std::string memo = txt(5) + (k % 3 == 0 ? SJ("扶養家族 2 名") + "\r\n" : std::string()) + txt(7);
        // 70000 bytes is more than the 65535 a single blob segment can hold, so this memo has to
        // be written and read in several pieces.
        if (k == 4)
            memo = std::string(70000, 'x') + "\r\n";
        // The blank and control bytes at the ends run to 62 in front (2 + 60) and 63 behind (60 +
        // 3), just below the shortest run of 65 used for EDGES.
        if (k == 6)
            memo = "  " + std::string(60, '\0') + "x\x01y" + std::string(60, '\0') + " \t ";
        k % 7 == 3 ? s.param(3).setNull() : s.param(3).setBlob(memo, 1);
        // Row 2 gets a picture of 200000 bytes; rows with k % 5 == 1 get an empty blob, which must
        // stay distinct from the NULL stored when k % 9 == 4.
        std::string pic = k == 2 ? Bytes(200000, 9) : k % 5 == 1 ? std::string() : Bytes(k * 13, static_cast<unsigned>(k));
        // A binary blob of nothing but blanks: trimming it like a text would leave it empty.
        if (k == 8)
            pic = "   ";
        k % 9 == 4 ? s.param(4).setNull() : s.param(4).setBlob(pic, 0);
        std::string o = Bytes(4, static_cast<unsigned>(k + 100));
        // In an OCTETS column 0x20 is data and padding is done with NUL, so leading blanks, an
        // inner NUL (row 1) and a value of four blanks (row 3) must all come back unchanged.
        if (k == 1)
            o = std::string("\x20\x20\x00\x41", 4);
        if (k == 3)
            o = std::string(4, ' ');
        k % 6 == 2 ? s.param(5).setNull() : s.param(5).setRaw(SQL_TEXT, o, 0, 1);
        // Lengths run from 0 to 6 bytes, from empty up to the full width of VO.
        std::string vo = Bytes(k % 7, static_cast<unsigned>(k + 200));
        k % 8 == 6 ? s.param(6).setNull() : s.param(6).setRaw(SQL_TEXT, vo, 0, 1);
        s.param(7).setInt64(sis[k % 4]);
        s.param(8).setInt64(is[k % 4]);
        s.param(9).setInt64(i64[k % 5]);
        k % 10 == 9 ? s.param(10).setNull() : s.param(10).setText(n2[k % 5]);
        s.param(11).setText(n4[k % 5]);
        s.param(12).setDouble(dbl[k % 10]);
        s.param(13).setDouble(flt[k % 5]);
        s.param(14).setText(dates[k % 5]);
        s.param(15).setText(times[k % 4]);
        k % 12 == 11 ? s.param(16).setNull() : s.param(16).setText(stamps[k % 3]);
        k % 3 == 2 ? s.param(17).setNull() : s.param(17).setBool(k % 2);
        s.execute();
    }
    auto run = [&](const std::string& sql) { d.executeImmediate(sql, t); };
    // Each value is used twice: G takes tv[i - 1] and H takes tv[i % 10], so it crosses once from
    // CHAR to VARCHAR and once the other way. For i = 10, G gets the two blanks and H gets "1.5".
    const char* tv[] = {"1.5", " 42 ", "x", "", "7", "-0", "1e3", "2024-01-31", "2024-01-31 10:11:12", "  "};
    // The factors keep each value inside its source column: K ends at 30000, below the smallint
    // limit of 32767, and i % 9 + 1 keeps the month at one digit. D holds whole numbers as text,
    // once with blanks around it, because the target column is an integer.
    for (int i = 1; i <= 10; ++i)
        run("insert into TYPED values (" + std::to_string(i) + ", " + std::to_string(i * 1234567) + ".25, " +
            std::to_string(i * 1000003) + ", " + std::to_string(i) + ".1e" + std::to_string(i) + ", '" +
            std::string(i == 3 ? "  8 " : std::to_string(i * 7)) + "', '2024-0" + std::to_string(i % 9 + 1) +
            "-15', '2024-01-31 09:30:15.123" + std::to_string(i % 10) + "', '" + std::string(tv[i - 1]) +
            "', '" + std::string(tv[i % 10]) + "', " + std::to_string(i * 3000) + ")");
    // FAIL1: row 150 too long for the target; FAIL2: row 200 repeats a key; FAIL3: row 77
    // breaks a check.
    for (int i = 1; i <= 300; ++i) {
        // The long text has 20 characters: it fits the source's varchar(20) and is one too many
        // for the target's varchar(19).
        run("insert into FAIL1 values (" + std::to_string(i) + ", '" +
            (i == 150 ? std::string("this one is too long") : "v" + std::to_string(i)) + "')");
        // The source table has no key, so a second 17 can be stored here and is refused only by
        // the target's primary key.
        run("insert into FAIL2 values (" + std::to_string(i == 200 ? 17 : i) + ", 'w" + std::to_string(i) + "')");
        run("insert into FAIL3 values (" + std::to_string(i) + ", " + std::to_string(i == 77 ? 5000 : i) + ")");
    }
    run("insert into \"my table\" values (1, 'a\"b', 'x''y')");
    run("insert into \"my table\" values (2, '" + SJ("ソ") + "', null)");
    // The four columns take neighbouring entries, so over six rows each value passes through each
    // column. "full10char" fills the 10 characters exactly, leaving no room for padding.
    const char* pads[] = {"ab", "  lead", "", "   ", "full10char", "x\x01"};
    for (int i = 0; i < 6; ++i)
        run("insert into PADS values (" + std::to_string(i) + ", '" + pads[i] + "', '" + pads[(i + 1) % 6] +
            "', '" + pads[(i + 2) % 6] + "', '" + pads[(i + 3) % 6] + "')");
    for (int i = 1; i <= 50; ++i)
        run("insert into TRG values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
    // More control bytes at an end of a text than the copy inside the server trims.
    db::Statement edges(d, t, "insert into EDGES values (?,?,?)");
    // Row 0 is a blob of 40004 bytes with nothing but blanks and NULs, row 1 has 70 control bytes
    // before its only letter, and row 2 has 65 line feeds after it. V and B take turns so that
    // both a varchar and a blob carry such a run.
    const std::string texts2[][2] = {{"  " + std::string(40000, '\0') + "  ", "plain"},
                                     {"x", std::string(70, '\x01') + "y"},
                                     {"z" + std::string(65, '\n'), "w"}};
    for (int i = 0; i < 3; ++i) {
        edges.param(0).setInt64(i);
        edges.param(1).setBlob(texts2[i][0], 1);
        edges.param(2).setText(texts2[i][1]);
        edges.execute();
    }
    db::Statement m(d, t, "insert into MANY values (?,?,?,?,?)");
    for (int i = 1; i <= kManyRows; ++i) {
        m.param(0).setInt64(i);
        i % 17 == 0 ? m.param(1).setNull()
                    : m.param(1).setText(i % 1000 == 500 ? "\ttabbed" : SJ("社員") + std::to_string(i));
        // CODE is char(4); the remainder keeps the number to four digits even if kManyRows were
        // raised above 9999.
        m.param(2).setText(i % 5 == 0 ? "" : std::to_string(i % 10000));
        // 10 + i % 90 gives 10 to 99, so there are always two decimals: i = 89 gives 3293.99 and i
        // = 90 gives 3330.10.
        m.param(3).setText(std::to_string(i * 37) + "." + std::to_string(10 + i % 90));
        if (i % 100 == 0)
            m.param(4).setBlob(SJ("メモ") + std::to_string(i) + (i % 300 == 0 ? "\r\n" : ""), 1);
        else
            m.param(4).setNull();
        m.execute();
    }
    t.commit();
    d.close();
}

// Every row of every table (sorted, so that the order of a scan does not matter) and the
// value of every generator.
std::vector<std::string> DumpAll(const std::string& file)
{
    std::vector<std::string> tables, gens, out;
    // Dump puts "V:" before a value that is not NULL, and substr(2) takes it off again: "V:TRG"
    // becomes "TRG". The system flag leaves out the tables of the database itself.
    for (const auto& r : Dump(file, "select trim(rdb$relation_name) from rdb$relations "
                                    "where rdb$system_flag = 0 order by 1"))
        tables.push_back(r.substr(2));
    for (const auto& r : Dump(file, "select trim(rdb$generator_name) from rdb$generators "
                                    "where coalesce(rdb$system_flag, 0) = 0 order by 1"))
        gens.push_back(r.substr(2));
    for (const auto& t : tables) {
        // The name is quoted because "my table" has a blank and lower-case letters.
        auto rows = Dump(file, "select * from \"" + t + "\"");
        std::sort(rows.begin(), rows.end());
        // The heading carries the row count, so a lost row shows at once, and the test can look
        // for a line such as "== EMPTYT 0".
        out.push_back("== " + t + " " + std::to_string(rows.size()));
        out.insert(out.end(), rows.begin(), rows.end());
    }
    // An increment of 0 reads a generator without moving it. The value keeps its "V:" mark here,
    // hence the expected line "gen G_TRG V:50".
    for (const auto& g : gens)
        out.push_back("gen " + g + " " + Dump(file, "select gen_id(\"" + g + "\", 0) from rdb$database")[0]);
    return out;
}

// What one run left behind, in a form that two runs can be compared by. pumps counts the engine's
// calls to ProcessEvents and is the one member expected to differ between the two ways.
struct Outcome {
    std::vector<std::string> rows, log, messages;
    std::int32_t rowsDone = 0;
    std::vector<std::string> failures;
    int pumps = 0;
};

class CopyInServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPrompter(&prompter);
        src = dir.file("src.fdb");
        MakeDb(src, SourceSchema());
        Fill(src);
        testenv::GiveToServer(src);
    }
    // The prompter is a member of the fixture, so the global pointer to it has to be cleared
    // before the fixture goes.
    void TearDown() override { SetPrompter(nullptr); }

    // Copies every table of the source into a new target, inside the server or not.
    Outcome Copy(const std::string& target, bool inside, const std::string& prefix)
    {
        MakeDb(target, TargetSchema());
        testenv::GiveToServer(target);
        // One prompter serves all runs of a test; without this, messages of the run before would
        // be counted again.
        prompter.calls.clear();
        RecLog log;
        RecView view;
        Outcome o;
        view.onEvents = [&] { ++o.pumps; };
        {
            // The engine lives in a block of its own, inside the lifetime of the log and the view
            // it points to, and is gone before the target is read.
            CopyEngine e(&log, &view);
            e.CopyInsideServer = inside;
            e.SetDatabaseText(1, prefix + src);
            e.ToggleConnection(1);
            e.SetDatabaseText(2, prefix + target);
            e.ToggleConnection(2);
            e.Mode = CopyMode::DbCommit;
            e.SkipConfirmation = true;
            // The table list can be ticked only now, as it is filled by opening the source.
            for (std::size_t i = 0; i < e.Tables(1).size(); ++i)
                e.SetTicked(static_cast<int>(i), true);
            EXPECT_TRUE(e.Run());
            o.rowsDone = e.RowsDone;
            for (const auto& f : e.LastRun().failures)
                o.failures.push_back(f.name + ": " + f.reason);
            e.CloseAll();
        }
        // The elapsed time differs from run to run, so each line is cut where it begins. In a line
        // without it, find returns npos and substr keeps the whole line.
        for (const auto& l : log.lines)   // without the times
            o.log.push_back(l.substr(0, l.find("経過時間")));
        for (const auto& m : prompter.CallsOf("message"))
            o.messages.push_back(m.text);
        o.rows = DumpAll(target);
        return o;
    }

    testenv::TempDir dir;
    ScriptedPrompter prompter;
    std::string src;
};

} // namespace

// Runs the comparison embedded first and then, if a server is listening, over the local address.
// Each of the four copies has its own target file.
TEST_F(CopyInServerTest, SameBytesFailuresAndLogBothWays)
{
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "through the server" : "embedded");
        if (server && !testenv::ServerListening()) {
            REQUIRE_SERVER();
            continue;
        }
        const std::string prefix = server ? "127.0.0.1:" : "";
        const std::string way = server ? "server" : "embedded";
        const Outcome through = Copy(dir.file("through-" + way + ".fdb"), false, prefix);
        const Outcome inside = Copy(dir.file("inside-" + way + ".fdb"), true, prefix);
        // Has to stop the test when the sizes differ, because the loop below indexes both lists
        // with the same i.
        ASSERT_EQ(through.rows.size(), inside.rows.size());
        for (std::size_t i = 0; i < through.rows.size(); ++i)
            ASSERT_EQ(through.rows[i], inside.rows[i]) << "line " << i;
        EXPECT_EQ(through.log, inside.log);
        EXPECT_EQ(through.messages, inside.messages);
        EXPECT_EQ(through.failures, inside.failures);
        EXPECT_EQ(through.rowsDone, inside.rowsDone);
        // What the tables hold: the failing tables as they were, the others copied.
        for (const char* l : {"E:▲【FAIL1】 - 150件処理終了", "E:▲【FAIL2】 - 200件処理終了",
                              "E:▲【FAIL3】 - 77件処理終了"})
            EXPECT_NE(std::find(inside.log.begin(), inside.log.end(), l), inside.log.end()) << l;
        // One message for each failing table, and the first belongs to FAIL1 with its text that is
        // too long.
        ASSERT_EQ(inside.messages.size(), 3u);
        EXPECT_NE(inside.messages[0].find("truncation"), std::string::npos) << inside.messages[0];
        // Exactly the source's rows: the old row with ID -1 would have made it 5001.
        EXPECT_NE(std::find(inside.rows.begin(), inside.rows.end(), "== MANY " + std::to_string(kManyRows)),
                  inside.rows.end());
        EXPECT_NE(std::find(inside.rows.begin(), inside.rows.end(), "== EMPTYT 0"), inside.rows.end());
        // The trigger draws one number for each of the 50 rows of TRG, starting from 0.
        EXPECT_NE(std::find(inside.rows.begin(), inside.rows.end(), "gen G_TRG V:50"), inside.rows.end());
        // The rows of MANY did not come through the program one by one.
        EXPECT_GT(through.pumps, kManyRows);
        // A fifth of the rows in MANY, so handing that table through the program row by row would
        // break this limit.
        EXPECT_LT(inside.pumps, 1000);
    }
}

TEST_F(CopyInServerTest, CancelDuringTheCopyRollsTheTableBack)
{
    const std::string dst = dir.file("dst.fdb");
    MakeDb(dst, TargetSchema());
    // Holds the old row with ID -1, so the later comparison also proves that emptying the table
    // was undone.
    const auto before = Dump(dst, "select * from MANY");
    RecLog log;
    RecView view;
    CopyEngine e(&log, &view);
    e.SetDatabaseText(1, src);
    e.ToggleConnection(1);
    e.SetDatabaseText(2, dst);
    e.ToggleConnection(2);
    e.Mode = CopyMode::DbCommit;
    e.SkipConfirmation = true;
    Tick(e, {"MANY", "TRG"});
    // Cancel once the first rows of MANY were reported.
    view.onEvents = [&] {
        if (e.RowsDone > 0)
            e.CancelRequested = true;
    };
    // A cancelled run still returns true; the cancel shows only in LastRun and the log.
    EXPECT_TRUE(e.Run());
    e.CloseAll();
    EXPECT_GT(e.RowsDone, 0);
    // Together with the check above, this proves that the cancel fell inside the copy and not
    // before or after it.
    EXPECT_LT(e.RowsDone, kManyRows);
    EXPECT_EQ(Dump(dst, "select * from MANY"), before);
    // TRG was ticked as well, but the cancel ends the whole run and not just the table being
    // copied.
    EXPECT_EQ(Count(dst, "TRG"), 0);
    EXPECT_TRUE(log.Has("E:▲【MANY】 - 中止しました。このテーブルへの書き込みは取り消しました。"));
    EXPECT_TRUE(e.LastRun().cancelled);
    EXPECT_EQ(e.LastRun().cancelledTable, "MANY");
    EXPECT_EQ(e.LastRun().rowsLeftIn, 0);
}

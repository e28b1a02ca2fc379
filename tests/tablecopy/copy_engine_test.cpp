// The copy engine on pairs of small embedded databases: the three modes, the column and
// null rules, failures, cancel, the merge, byte-exact round trips and check-list files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

#include "common/db_failure.h"
#include "ui/qt_prompter.h"
#include "copy_support.h"
#include "tablecopy/row_render.h"

using namespace voriz;
using namespace copytest;

namespace {

// TableA fills in the %EXTRA% mark, so a source and a target table can share the thirteen fixed
// columns and differ in just that place.
const char* kTableA =
    "create table TBL_A (ID integer not null primary key, NAME varchar(40), D double precision, "
    "N numeric(18,4), DT date, TS timestamp, TM time, PIC blob sub_type 0, MEMO blob sub_type 1, "
    "OCT char(4) character set octets, %EXTRA% varchar(10), SI smallint, BI bigint, F float)";

// Replaces the seven characters of %EXTRA%, which stand directly before "varchar(10)". A caller
// can slip in one more column that way: "ONLYDST varchar(10) default 'dflt', XDUMMY" gives ONLYDST
// with a default and XDUMMY as varchar(10).
std::string TableA(const std::string& extra)
{
    std::string s = kTableA;
    s.replace(s.find("%EXTRA%"), 7, extra);
    return s;
}

// In the plain string members an empty text stands for null. The optional members tell null from
// empty, which PIC needs: a blob of length 0 and a null blob are different values and must still
// differ after a copy.
struct RowA {
    int id;
    std::string name;
    std::optional<double> d;
    std::string n, dt, ts, tm;
    std::optional<std::string> pic, memo, oct;
    std::optional<float> f;
};

// Writes the rows with one statement and bound parameters in one transaction, so no value passes
// through SQL text on its way in. The %EXTRA% column is not named and so gets null or its default;
// SI and BI are derived from the id.
void InsertA(const std::string& path, const std::vector<RowA>& rows)
{
    db::Database d(path);
    d.open();
    db::Transaction t(d);
    t.start();
    db::Statement s(d, t,
                    "insert into TBL_A (ID,NAME,D,N,DT,TS,TM,PIC,MEMO,OCT,SI,BI,F) values "
                    "(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (const auto& r : rows) {
        s.param(0).setInt64(r.id);
        r.name.empty() ? s.param(1).setNull() : s.param(1).setText(r.name);
        r.d ? s.param(2).setDouble(*r.d) : s.param(2).setNull();
        r.n.empty() ? s.param(3).setNull() : s.param(3).setText(r.n);
        r.dt.empty() ? s.param(4).setNull() : s.param(4).setText(r.dt);
        r.ts.empty() ? s.param(5).setNull() : s.param(5).setText(r.ts);
        r.tm.empty() ? s.param(6).setNull() : s.param(6).setText(r.tm);
        r.pic ? s.param(7).setBlob(*r.pic, 0) : s.param(7).setNull();
        r.memo ? s.param(8).setBlob(*r.memo, 1) : s.param(8).setNull();
        // Given as raw bytes, not as text, because the samples hold values such as 00 and FF that
        // are no characters.
        r.oct ? s.param(9).setRaw(SQL_TEXT, *r.oct, 0, 1) : s.param(9).setNull();
        s.param(10).setInt64(-r.id);
        // 9007199254740993 is 2^53 + 1. With id 2 the value is 9007199254740995, which a double
        // cannot hold, so a copy that went through floating point would show.
        s.param(11).setInt64(9007199254740993LL + r.id);
        r.f ? s.param(12).setDouble(*r.f) : s.param(12).setNull();
        s.execute();
    }
    t.commit();
    d.close();
}

// Gives a test two database paths, a recording log and view, and a prompter that answers from a
// script. The databases do not exist yet: a test makes them with MakeDb before Open. Engines take
// pointers to log and view and are locals of the test body, so they go before these members do.
class CopyEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPrompter(&prompter);
        src = dir.file("src.fdb");
        dst = dir.file("dst.fdb");
    }
    // The prompter is a member of the fixture and goes with it, so it is withdrawn before that.
    void TearDown() override { SetPrompter(nullptr); }

    void Open(CopyEngine& e, bool target = true)
    {
        // The blanks around the path are deliberate input: the engine has to find the file in
        // spite of them.
        e.SetDatabaseText(1, "  " + src + " ");
        // This call switches, it does not just open: a second one on the same side would close it
        // again. Open is therefore meant for a fresh engine.
        e.ToggleConnection(1);
        if (target) {
            e.SetDatabaseText(2, dst);
            e.ToggleConnection(2);
        }
    }

    testenv::TempDir dir;
    ScriptedPrompter prompter;
    std::string src, dst;
    RecLog log;
    RecView view;
};

// Four rows at the edges of the types: a full row with long blobs, one with an empty blob and
// early dates, one that is null but for ID, D and the derived numbers, and one with the largest
// negative double. Texts have no blanks at their ends, because the copy trims those and the
// comparison would then fail.
std::vector<RowA> SampleRows()
{
    std::vector<RowA> rows;
    RowA a;
    a.id = 1;
    a.name = SJ("髙橋　一郎 ﾀｶﾊｼ") + "\xED\x40\xFA\x5C";
    // The sum is 0.30000000000000004, not 0.3; it takes 17 significant digits to get the same
    // double back from text.
    a.d = 0.1 + 0.2;
    // Eighteen digits, the full precision of numeric(18,4).
    a.n = "12345678901234.5678";
    a.dt = "2024-01-31";
    a.ts = "2024-01-31 09:30:15.1234";
    a.tm = "09:30:15.0001";
    a.pic = Bytes(256, 1) + Bytes(200000, 2);
    // The 70000 characters exceed the 65535 bytes that one blob segment can hold, so the memo
    // spans several segments. The line ends inside it must come through as they are.
    a.memo = SJ("扶養家族 2 名") + "\r\n" + std::string(70000, 'x') + "\r\nend";
    a.oct = std::string("\x00\x01\xFE\xFF", 4);
    a.f = 0.1f;
    rows.push_back(a);
    RowA b;
    b.id = 2;
    b.name = "it's";
    b.d = 443590.62652780465;
    b.n = "-0.0001";
    b.dt = "1899-12-30";
    b.ts = "2000-02-29 23:59:59.9999";
    b.tm = "00:00:00.0000";
    // An optional that holds an empty string: a blob of length 0, not null. Text mode writes it as
    // X''.
    b.pic = std::string();
    b.memo = SJ("it''s ノート");
    // Starts with two blanks and holds a NUL. Trimming as for text would lose the blanks; as bytes
    // the value must come out as X'20200041'.
    b.oct = std::string("\x20\x20\x00\x41", 4);
    b.f = 3.4e38f;
    rows.push_back(b);
    RowA c;
    c.id = 3;
    // The smallest normal double. Members left unset here reach the table as null.
    c.d = 2.2250738585072014e-308;
    rows.push_back(c);
    RowA d;
    d.id = 4;
    d.d = -1.7976931348623157e308;
    d.name = SJ("ｱ");
    rows.push_back(d);
    return rows;
}

} // namespace

// ---- pure texts -----------------------------------------------------------------------

TEST(RowRender, WorkedExample)
{
    // One number, one text with a quote and one null, through both formats. The INSERT head ends
    // with the open bracket of the value list, and RenderInsertValues adds the values and the
    // closing ");".
    std::vector<std::string> cols = {"CODE", "NAME", "MEMO"};
    std::vector<CellValue> v(3);
    v[0].bytes = "1";
    v[1].bytes = "it's";
    v[2].isNull = true;
    EXPECT_EQ(RenderInsertValues(BuildInsertHead("TBL_A", cols), v),
              "insert into TBL_A (CODE,NAME,MEMO) values ('1','it''s',null);");
    EXPECT_EQ(BuildCsvHeader(cols), "'CODE','NAME','MEMO'");
    EXPECT_EQ(BuildCsvLine(v), "'1','it''s',null");
}

// The two formats part ways on blank text: INSERT turns it into null, CSV into ''. Blanks and
// control characters go at both ends of a text, while the ideographic space (E3 80 80) and inner
// line ends stay. Binary values are not trimmed: 00 89 50 20 keeps its last blank and gives
// X'00895020'.
TEST(RowRender, TrimNullAndQuoteRules)
{
    struct Case {
        CellValue v;
        std::string insert, csv;
    };
    auto text = [](std::string s) { CellValue c; c.bytes = std::move(s); return c; };
    auto bin = [](std::string s) { CellValue c; c.binary = true; c.bytes = std::move(s); return c; };
    CellValue null;
    null.isNull = true;
    std::vector<Case> cases = {
        {text("  abc \t"), "'abc'", "'abc'"},
        {text("   "), "null", "''"},
        {text(""), "null", "''"},
        {null, "null", "null"},
        {text("a'b''c"), "'a''b''''c'", "'a''b''''c'"},
        {text("\xE3\x80\x80x\xE3\x80\x80"), "'\xE3\x80\x80x\xE3\x80\x80'", "'\xE3\x80\x80x\xE3\x80\x80'"},
        {text("l1\r\nl2"), "'l1\r\nl2'", "'l1\r\nl2'"},
        {text(std::string("\x01z\x1f", 3)), "'z'", "'z'"},
        {bin(std::string("\x00\x89P ", 4)), "X'00895020'", "X'00895020'"},
        {bin(""), "X''", "X''"},
    };
    for (const auto& c : cases) {
        std::string s;
        AppendInsertValues(s, {c.v});
        // Even a single value is closed with ");", because AppendInsertValues writes the rest of
        // the statement.
        EXPECT_EQ(s, c.insert + ");");
        EXPECT_EQ(BuildCsvLine({c.v}), c.csv);
    }
    // Nulls at both ends and a value between them check the commas: one between neighbours, none
    // before the first or after the last.
    CellValue one = text("1");
    EXPECT_EQ(RenderInsertValues("h(", {null, one, null}), "h(null,'1',null);");
}

TEST(RowRender, NamesAndElapsed)
{
    // Catalogue names come padded with blanks, so names are trimmed before they are put into a
    // statement or a header.
    EXPECT_EQ(BuildInsertHead("T", {"A   ", " B  "}), "insert into T (A,B) values (");
    EXPECT_EQ(BuildCsvHeader({"A   ", "B "}), "'A','B'");
    // Capitals, digits, "_" and "$" pass without quotes. A lower-case letter or a blank inside
    // calls for them, since an unquoted name is folded to capitals, and a quote within a name is
    // doubled.
    EXPECT_EQ(SqlName("TBL_X$1   "), "TBL_X$1");
    EXPECT_EQ(SqlName("my table "), "\"my table\"");
    EXPECT_EQ(SqlName("a\"b"), "\"a\"\"b\"");
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, so 1 hour, 2 minutes, 3 seconds and 4 ms. The
    // flag adds the milliseconds.
    EXPECT_EQ(FormatElapsed(3723004, true), "01:02:03:004");
    EXPECT_EQ(FormatElapsed(45, true), "00:00:00:045");
    EXPECT_EQ(FormatElapsed(90000, false), "00:01:30");
    EXPECT_EQ(FormatElapsed(0, true), "00:00:00:000");
    EXPECT_EQ(FormatElapsed(0, false), "00:00:00");
    // The largest 32-bit count: 1193 hours are 4294800000 ms and the remaining 167295 ms are
    // 2:47.295. Hours grow past two digits instead of starting again at 0.
    EXPECT_EQ(FormatElapsed(4294967295u, true), "1193:02:47:295");
}

// ---- direct copy --------------------------------------------------------------------------

TEST_F(CopyEngineTest, DirectCopyIsByteExactForCommonColumns)
{
    MakeDb(src, {TableA("ONLYSRC"), "create table TBL_B (CODE char(4) not null, NAME varchar(20))",
                 "insert into TBL_B values ('0001', 'b1')"});
    // ONLYSRC is missing here and ONLYDST is missing in the source. Columns of one side alone must
    // neither stop the copy nor be named in its insert, or the default 'dflt' would not be used.
    MakeDb(dst, {TableA("ONLYDST varchar(10) default 'dflt', XDUMMY"),
                 "create table TBL_B (CODE char(4) not null, NAME varchar(20))",
                 "insert into TBL_B values ('OLD', 'old')"});
    auto rows = SampleRows();
    InsertA(src, rows);
    Exec(src, {"update TBL_A set ONLYSRC = 'only'"});
    // Row 99 and the row 'OLD' exist in the target alone. They must be gone afterwards: a direct
    // copy replaces the contents of a table, it does not add to them.
    Exec(dst, {"insert into TBL_A (ID, NAME) values (99, 'old row')"});

    // Through the program in batches of 1, 3 and 64 rows, and inside the server (0).
    for (int batch : {1, 3, 64, 0}) {
        CopyEngine e(&log, &view);
        // Round 0 stands for the copy inside the server; the row count is still kept at 1 or more.
        e.BatchRows = std::max(batch, 1);
        e.BatchEmbedded = true;
        e.CopyInsideServer = batch == 0;
        Open(e);
        e.Mode = CopyMode::DbCommit;
        e.SkipConfirmation = true;
        Tick(e, {"TBL_A", "TBL_B"});
        e.Run();
        // The text after << is evaluated just when the check fails, and then a first message
        // exists. Outside the macro, index 0 of the empty list would be out of range.
        EXPECT_TRUE(prompter.CallsOf("message").empty()) << prompter.CallsOf("message")[0].text;
        const char* cols = "ID,NAME,D,N,DT,TS,TM,PIC,MEMO,OCT,SI,BI,F";
        auto a = Dump(src, std::string("select ") + cols + " from TBL_A order by ID");
        auto b = Dump(dst, std::string("select ") + cols + " from TBL_A order by ID");
        ASSERT_EQ(a.size(), 4u);
        EXPECT_EQ(a, b) << "batch " << batch;
        // Four rows with the default show that ONLYDST was left out of the insert; naming it with
        // null would give "N".
        EXPECT_EQ(Dump(dst, "select ONLYDST from TBL_A"),
                  std::vector<std::string>(4, "V:dflt"));
        EXPECT_EQ(Dump(dst, "select CODE, NAME from TBL_B"),
                  std::vector<std::string>{"V:0001|V:b1"});
        EXPECT_TRUE(view.out.empty());   // "ログ出力する" not ticked
        EXPECT_TRUE(log.Has("D:▼【TBL_A】 - 4件処理開始"));
        // A table that went well leaves no closing line in this mode. Failed and cancelled tables
        // get one with "E:", and the merge writes its own with "D:".
        EXPECT_EQ(log.CountStarting("D:▲"), 0);
        EXPECT_EQ(log.CountStarting("D:●完了しました。\r\n経過時間 = "), 1);
        // Four rows of TBL_A and one of TBL_B; both the total and the position of the overall
        // progress must end at that sum.
        EXPECT_EQ(e.RowsDone, 5);
        EXPECT_EQ(view.allMax, 5);
        EXPECT_EQ(view.allPos, 5);
        EXPECT_TRUE(view.enabled);
        // The log belongs to the fixture and outlives the engine of this round. Without clearing,
        // the next round would count two closing lines instead of one.
        log.lines.clear();
    }
}

// The text rules hold for a direct copy too, not just for text output. MemoFlag is on, so the
// INSERT text of the same rows can be compared with what the target holds.
TEST_F(CopyEngineTest, DirectCopyTrimsTextAndTurnsBlankIntoNull)
{
    MakeDb(src, {"create table T (ID integer, S varchar(20), C char(6))",
                 "insert into T values (1, '  pad  ', 'ab')", "insert into T values (2, '   ', '')",
                 "insert into T values (3, 'x''y', null)"});
    MakeDb(dst, {"create table T (ID integer, S varchar(20), C char(6))"});
    CopyEngine e(&log, &view);
    Open(e);
    e.Mode = CopyMode::DbCommit;
    e.MemoFlag = true;
    e.SkipConfirmation = true;
    Tick(e, {"T"});
    e.Run();
    // 'ab' is read from char(6) with four blanks, trimmed to 'ab' and padded again by the target
    // column, hence "ab    ". The '' of row 2 comes from the column as six blanks, counts as blank
    // and becomes null.
    EXPECT_EQ(Dump(dst, "select ID, S, C from T order by ID"),
              (std::vector<std::string>{"V:1|V:pad|V:ab    ", "V:2|N|N", "V:3|V:x'y|N"}));
    EXPECT_EQ(view.out, (std::vector<std::string>{
                            "insert into T (ID,S,C) values ('1','pad','ab');",
                            "insert into T (ID,S,C) values ('2',null,null);",
                            "insert into T (ID,S,C) values ('3','x''y',null);"}));
}

TEST_F(CopyEngineTest, FailureAtThirdRowRollsBackAndGoesOn)
{
    // The target column is narrower: the third row does not fit.
    std::vector<std::string> s = {"create table T1 (ID integer, V varchar(20))",
                                  "create table T2 (ID integer)", "insert into T2 values (7)"};
    // Row 3 gets 12 characters, while the target column takes 5; the rows around it have two and
    // fit.
    for (int i = 1; i <= 6; ++i)
        s.push_back("insert into T1 values (" + std::to_string(i) + ", '" +
                    (i == 3 ? std::string("toolongvalue") : "v" + std::to_string(i)) + "')");
    MakeDb(src, s);
    // Row 100 shows the reach of the rollback: emptying the target belongs to the same transaction
    // as the inserts, so after the failure this row has to be back.
    MakeDb(dst, {"create table T1 (ID integer, V varchar(5))", "insert into T1 values (100, 'keep')",
                 "create table T2 (ID integer)"});
    // The batch size must not show in the result. With 64 the six rows of T1 fit into one batch,
    // yet the count, the INSERT text and the message have to stop at row 3 just as they do row by
    // row.
    for (int batch : {1, 2, 64}) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        prompter.calls.clear();
        log.lines.clear();
        view.out.clear();
        CopyEngine e(&log, &view);
        e.BatchRows = batch;
        e.BatchEmbedded = true;
        Open(e);
        e.Mode = CopyMode::DbCommit;
        e.MemoFlag = true;
        e.SkipConfirmation = true;
        Tick(e, {"T1", "T2"});
        e.Run();
        auto msgs = prompter.CallsOf("message");
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_NE(msgs[0].text.find("truncation"), std::string::npos) << msgs[0].text;
        // A Japanese line says what failed before the library's text.
        EXPECT_EQ(msgs[0].text.rfind("文字列が列の長さを超えています。\n", 0), 0u) << msgs[0].text;
        EXPECT_EQ(msgs[0].caption, "データベース間テーブルコピーツール");
        // The count includes the row that failed: two good ones and the third.
        EXPECT_TRUE(log.Has("E:▲【T1】 - 3件処理終了"));   // a failed table is red
        // The INSERT text of the rows up to the failing one, then of the next table's row.
        ASSERT_EQ(view.out.size(), 4u);
        EXPECT_EQ(view.out[2], "insert into T1 (ID,V) values ('3','toolongvalue');");
        EXPECT_EQ(view.out[3], "insert into T2 (ID) values ('7');");
        EXPECT_EQ(Dump(dst, "select ID, V from T1"), std::vector<std::string>{"V:100|V:keep"});
        EXPECT_EQ(Count(dst, "T2"), 1);
        EXPECT_EQ(e.RowsDone, 4);   // 3 of T1 (the failing row counted) and 1 of T2
        EXPECT_TRUE(view.enabled);
        // Leaves T2 empty for the next round, so its row there must come from that round's copy
        // and cannot be left over from this one.
        Exec(dst, {"delete from T2"});
    }
}

// A table that the target lacks fails by itself with one message, and the next one is still
// handled. An empty source table is no reason to skip: its target must end up empty as well.
TEST_F(CopyEngineTest, TableMissingInTargetAndEmptyTables)
{
    MakeDb(src, {"create table MISSING (ID integer)", "insert into MISSING values (1)",
                 "create table EMPTY1 (ID integer)"});
    MakeDb(dst, {"create table EMPTY1 (ID integer)", "insert into EMPTY1 values (5)"});
    CopyEngine e(&log, &view);
    Open(e);
    e.Mode = CopyMode::DbCommit;
    e.SkipConfirmation = true;
    Tick(e, {"MISSING", "EMPTY1"});
    e.Run();
    EXPECT_EQ(prompter.CallsOf("message").size(), 1u);
    EXPECT_TRUE(log.Has("E:▲【MISSING】 - 0件処理終了"));
    EXPECT_TRUE(log.Has("D:▼【EMPTY1】 - 0件処理開始"));
    EXPECT_EQ(Count(dst, "EMPTY1"), 0);   // emptied and committed
    // There were no rows, but the maximum of the row progress is 1, so the range does not shrink
    // to nothing.
    EXPECT_EQ(view.recMax, 1);
}

// With no row in the source, the overall total still is not 0: it is 1 for the ticked table alone
// and 3 when the merge of the two bank tables is added.
TEST_F(CopyEngineTest, AllTablesEmptyGivesTotalOneOrThree)
{
    MakeDb(src, {"create table E (ID integer)", "create table TBL_GINKO (GINKO_CODE char(4))",
                 "create table TBL_SITEN (GINKO_CODE char(4), SITEN_CODE char(3))"});
    MakeDb(dst, {"create table E (ID integer)", "create table TBL_GINKO (GINKO_CODE char(4))",
                 "create table TBL_SITEN (GINKO_CODE char(4), SITEN_CODE char(3))"});
    for (bool merge : {false, true}) {
        CopyEngine e(&log, &view);
        Open(e);
        e.Mode = CopyMode::DbCommit;
        e.SkipConfirmation = true;
        e.MergeBankMasters = merge;
        Tick(e, {"E"});
        e.Run();
        EXPECT_EQ(view.allMax, merge ? 3 : 1);
    }
}

TEST_F(CopyEngineTest, CancelMidTableRollsTheTableBackAndSkipsTheRestAndTheMerge)
{
    // The bank row 9900 is named 'new' in the source and 'old' in the target, so a merge that ran
    // in spite of the cancel would change the dump of TBL_GINKO.
    const char* ginko = "create table TBL_GINKO (GINKO_CODE char(4), GINKO_NAME varchar(40))";
    const char* siten = "create table TBL_SITEN (GINKO_CODE char(4), SITEN_CODE char(3))";
    std::vector<std::string> s = {"create table T1 (ID integer)", "create table T2 (ID integer)",
                                  "insert into T2 values (1)", ginko, siten,
                                  "insert into TBL_GINKO values ('9900', 'new')"};
    for (int i = 1; i <= 10; ++i)
        s.push_back("insert into T1 values (" + std::to_string(i) + ")");
    MakeDb(src, s);
    MakeDb(dst, {"create table T1 (ID integer)", "insert into T1 values (500)",
                 "create table T2 (ID integer)", "insert into T2 values (600)", ginko, siten,
                 "insert into TBL_GINKO values ('9900', 'old')"});
    // Taken once, before both rounds: a cancelled run must leave the target as it was, so the
    // second round starts from the same contents and is measured against the same dumps.
    const auto t1 = Dump(dst, "select * from T1"), t2 = Dump(dst, "select * from T2"),
               bank = Dump(dst, "select * from TBL_GINKO");
    // One statement per row, and batches of four rows (the batch in hand is dropped).
    for (int batch : {1, 4}) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        log.lines.clear();
        CopyEngine e(&log, &view);
        e.BatchRows = batch;
        e.BatchEmbedded = true;
        // The rows one by one through the program (copy_in_server_test.cpp cancels a copy
        // inside the server).
        e.CopyInsideServer = false;
        Open(e);
        e.Mode = CopyMode::DbCommit;
        e.SkipConfirmation = true;
        e.MergeBankMasters = true;
        Tick(e, {"T1", "T2"});
        int events = 0;
        view.onEvents = [&] {
            // Run loop: one pump per list entry, one per table before its rows, then per row.
            if (++events == 9)
                e.CancelRequested = true;
        };
        // True although cancelled: the result says that the run took place, not how it ended. That
        // is what LastRun is for.
        EXPECT_TRUE(e.Run());
        // The function refers to events and e, which end with this round, while the view lives on.
        view.onEvents = nullptr;
        // Pumps: entry T1 (1), before rows (2), rows 1..7 (3..9): cancel during row 7.
        EXPECT_EQ(Dump(dst, "select * from T1"), t1);
        EXPECT_EQ(Dump(dst, "select * from T2"), t2);
        EXPECT_EQ(Dump(dst, "select * from TBL_GINKO"), bank);
        EXPECT_TRUE(log.Has("E:▲【T1】 - 中止しました。このテーブルへの書き込みは取り消しました。"));
        EXPECT_EQ(log.CountStarting("D:▼【T2】"), 0);
        EXPECT_EQ(log.CountStarting("D:▼【TBL_GINKO】"), 0);
        // rfind with position 0 matches at the start alone, so this asks whether the line begins
        // with the text; the elapsed time after it varies.
        EXPECT_EQ(log.lines.back().rfind("E:●中止しました。\r\n経過時間 = ", 0), 0u) << log.lines.back();
        for (const auto& l : log.lines)
            EXPECT_EQ(l.find("完了"), std::string::npos) << l;
        const CopyOutcome& o = e.LastRun();
        EXPECT_TRUE(o.cancelled);
        EXPECT_EQ(o.cancelledTable, "T1");
        // The table in hand was rolled back, so none of its rows written so far remain in the
        // target.
        EXPECT_EQ(o.rowsLeftIn, 0);
        EXPECT_FALSE(o.Complete());
        EXPECT_TRUE(view.enabled);
    }
}

// ---- text modes ---------------------------------------------------------------------------

TEST_F(CopyEngineTest, InsertAndCsvTextOfTheWorkedExample)
{
    MakeDb(src, {"create table TBL_W (CODE integer, NAME varchar(10), MEMO varchar(10))",
                 "insert into TBL_W values (1, 'it''s', null)"});
    CopyEngine e(&log, &view);
    // Text modes read the source and write to the view, so the target side stays closed.
    Open(e, false);
    e.SkipConfirmation = true;
    e.MemoFlag = true;
    Tick(e, {"TBL_W"});
    e.Mode = CopyMode::Insert;
    e.Run();
    EXPECT_EQ(view.out, std::vector<std::string>{
                            "insert into TBL_W (CODE,NAME,MEMO) values ('1','it''s',null);"});
    e.Mode = CopyMode::Csv;
    e.Run();
    // The output holds the CSV lines alone although the test did not clear it: a run empties what
    // the run before wrote. CSV puts a header line first, INSERT text has none.
    EXPECT_EQ(view.out, (std::vector<std::string>{"'CODE','NAME','MEMO'", "'1','it''s',null"}));
    EXPECT_TRUE(prompter.CallsOf("message").empty());
}

TEST_F(CopyEngineTest, TextModesRenderEveryType)
{
    MakeDb(src, {TableA("ONLYSRC")});
    // ONLYSRC must exist here as well. Without a target to compare with, the INSERT text names the
    // source's columns in full, and this table has to accept it further down.
    MakeDb(dst, {TableA("ONLYSRC")});
    auto rows = SampleRows();
    // Short values in place of the long blobs, so the expected line can be written out: the four
    // bytes 89 50 4E 47 become X'89504E47'.
    rows[0].pic = std::string("\x89PNG", 4);
    rows[0].memo = "a\r\nb";
    InsertA(src, {rows[0], rows[1]});
    CopyEngine e(&log, &view);
    Open(e, false);
    e.SkipConfirmation = true;
    e.MemoFlag = true;
    Tick(e, {"TBL_A"});
    e.Mode = CopyMode::Insert;
    e.Run();
    ASSERT_EQ(view.out.size(), 2u);
    // Numbers, dates and times are quoted like text, bytes take the X form, and null stands bare.
    // BI is 9007199254740993 + 1. F must read '0.1', the short form of a float, and not the digits
    // of the double nearest to it.
    EXPECT_EQ(view.out[0],
              "insert into TBL_A (ID,NAME,D,N,DT,TS,TM,PIC,MEMO,OCT,ONLYSRC,SI,BI,F) values ('1','" +
                  rows[0].name +
                  "','" + db::FormatDouble(0.1 + 0.2) + "','12345678901234.5678','2024-01-31','2024-01-31 "
                  "09:30:15.1234','09:30:15.0001',X'89504E47','a\r\nb',X'0001FEFF',null,'-1',"
                  "'9007199254740994','0.1');");
    // The memo itself holds two quotes, so four appear in the text. The empty blob is X'' and not
    // null.
    EXPECT_EQ(view.out[1],
              "insert into TBL_A (ID,NAME,D,N,DT,TS,TM,PIC,MEMO,OCT,ONLYSRC,SI,BI,F) values "
              "('2','it''s','" + db::FormatDouble(443590.62652780465) + "','-0.0001','1899-12-30','2000-02-29 "
              "23:59:59.9999','00:00:00.0000',X'','" + SJ("it''''s ノート") +
                  "',X'20200041',null,'-2','9007199254740995','3.4e+38');");
    // The INSERT text runs on the target and gives the same rows.
    {
        db::Database d(dst);
        d.open();
        db::Transaction t(d);
        t.start();
        for (const auto& l : view.out)
            d.executeImmediate(l, t);
        t.commit();
    }
    // Here PIC and MEMO show whether the bytes and line ends written as literals were read back by
    // the server unchanged.
    const char* cols = "ID,NAME,D,N,DT,TS,TM,PIC,MEMO,OCT,SI,BI";
    EXPECT_EQ(Dump(src, std::string("select ") + cols + " from TBL_A order by ID"),
              Dump(dst, std::string("select ") + cols + " from TBL_A order by ID"));
    e.Mode = CopyMode::Csv;
    e.Run();
    ASSERT_EQ(view.out.size(), 3u);
    EXPECT_EQ(view.out[0], "'ID','NAME','D','N','DT','TS','TM','PIC','MEMO','OCT','ONLYSRC','SI','BI','F'");
    EXPECT_EQ(view.out[2].substr(0, 12), "'2','it''s',");
    EXPECT_NE(view.out[2].find(",X'',"), std::string::npos);
    EXPECT_NE(view.out[1].find(",null,'-1',"), std::string::npos);
}

// Blanks and small letters make quotes necessary around the table and the columns, in reading as
// in writing. Within a value a double quote is an ordinary character: a"b is written as it is.
TEST_F(CopyEngineTest, NamesThatNeedQuotes)
{
    MakeDb(src, {"create table \"my table\" (\"id\" integer, \"Name x\" varchar(10))",
                 "insert into \"my table\" values (1, 'a\"b')"});
    MakeDb(dst, {"create table \"my table\" (\"id\" integer, \"Name x\" varchar(10))"});
    CopyEngine e(&log, &view);
    Open(e);
    e.SkipConfirmation = true;
    e.MemoFlag = true;
    Tick(e, {"my table"});
    e.Mode = CopyMode::DbCommit;
    e.Run();
    EXPECT_TRUE(prompter.CallsOf("message").empty());
    EXPECT_EQ(view.out, std::vector<std::string>{
                            "insert into \"my table\" (\"id\",\"Name x\") values ('1','a\"b');"});
    EXPECT_EQ(Dump(dst, "select \"id\", \"Name x\" from \"my table\""),
              std::vector<std::string>{"V:1|V:a\"b"});
}

TEST_F(CopyEngineTest, ValidationMessagesAndFocus)
{
    MakeDb(src, {"create table T (ID integer)"});
    MakeDb(dst, {"create table T (ID integer)"});
    CopyEngine e(&log, &view);
    struct Case {
        bool openSrc, openDst;
        CopyMode mode;
        bool memo, tick;
        std::string msg;
        CopyFocus focus;
    };
    // The cases follow the order of the checks, and the first one that fails decides message and
    // focus. In the second case the target is closed and no table is ticked, and the closed target
    // is what gets reported. The memo check concerns the text modes; the last case passes without
    // it.
    std::vector<Case> cases = {
        {false, false, CopyMode::DbCommit, true, false, "コピー元DBをオープンして下さい。", CopyFocus::DataBase1},
        {true, false, CopyMode::DbCommit, false, false, "コピー先DBをオープンして下さい。", CopyFocus::DataBase2},
        {true, true, CopyMode::Insert, false, true, "DB更新の指定以外は、ログ出力のチェックを付けて下さい。", CopyFocus::MemoFlag},
        {true, true, CopyMode::Csv, true, false, "対象となるテーブルを選択して下さい。", CopyFocus::TableList1},
        {true, true, CopyMode::DbCommit, false, true, "", CopyFocus::None},
    };
    for (const auto& c : cases) {
        // The connection call switches, so it is made just when the state differs from the one
        // wanted; otherwise it would close a side opened for an earlier case.
        if (e.Connected(1) != c.openSrc) {
            e.SetDatabaseText(1, src);
            e.ToggleConnection(1);
        }
        if (e.Connected(2) != c.openDst) {
            e.SetDatabaseText(2, dst);
            e.ToggleConnection(2);
        }
        e.Mode = c.mode;
        e.MemoFlag = c.memo;
        e.SetTicked(0, c.tick);
        CopyFocus f;
        EXPECT_EQ(e.ValidateRun(&f), c.msg);
        EXPECT_EQ(f, c.focus);
    }
    // A failed check shows the warning and does not run; Cancel to the question neither.
    e.Mode = CopyMode::Insert;
    e.MemoFlag = false;
    e.Run();
    ASSERT_EQ(prompter.CallsOf("message").size(), 1u);
    EXPECT_EQ(prompter.CallsOf("message")[0].icon, MsgIcon::Warning);
    e.MemoFlag = true;
    // This answer is used by the next question. SkipConfirmation is off here, so the run asks
    // first, and false ends it before anything is logged.
    prompter.answers.push_back(false);
    e.Run();
    ASSERT_EQ(prompter.CallsOf("yesno").size(), 1u);
    EXPECT_EQ(prompter.CallsOf("yesno")[0].text, "テーブルInsert文エクスポートを行いますか？");
    EXPECT_EQ(prompter.CallsOf("yesno")[0].icon, MsgIcon::Question);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CopyEngineTest, BadConnectionLeavesSideClosed)
{
    MakeDb(src, {"create table T (ID integer)"});
    CopyEngine e(&log, &view);
    e.SetDatabaseText(1, dir.file("nosuch.fdb"));
    // The error goes to the caller instead of the prompter, and the side must be left as if it had
    // not been tried: closed and without tables.
    EXPECT_THROW(e.ToggleConnection(1), db::Error);
    EXPECT_FALSE(e.Connected(1));
    EXPECT_TRUE(e.Tables(1).empty());
    // Open, then close with a second press; a changed name reopens the new file.
    e.SetDatabaseText(1, src);
    e.ToggleConnection(1);
    EXPECT_TRUE(e.Connected(1));
    ASSERT_EQ(e.Tables(1).size(), 1u);
    EXPECT_EQ(TrimControl(e.Tables(1)[0]), "T");
    // One letter and 30 blanks, 31 characters in total. Code that compares or shows these names
    // has to trim them itself.
    EXPECT_EQ(e.Tables(1)[0], "T" + std::string(30, ' '));   // untrimmed catalogue name
    e.ToggleConnection(1);
    EXPECT_FALSE(e.Connected(1));
    EXPECT_TRUE(e.Tables(1).empty());
}

// Choosing a source table also chooses the target table of exactly the same name. AAA is found;
// "bbb" and BBB differ in case, are different tables to the server, and so do not match.
TEST_F(CopyEngineTest, SelectingMatchesTargetCaseSensitively)
{
    MakeDb(src, {"create table AAA (X integer, Y integer)", "create table \"bbb\" (Z integer)"});
    MakeDb(dst, {"create table AAA (Y integer, W integer)", "create table BBB (Q integer)"});
    CopyEngine e(&log, &view);
    Open(e);
    ASSERT_EQ(e.Tables(1).size(), 2u);
    e.SelectSource(0);   // AAA
    EXPECT_EQ(e.Selected(2), 0);
    ASSERT_EQ(e.Fields(1).size(), 2u);
    EXPECT_EQ(TrimControl(e.Fields(1)[0]), "X");
    EXPECT_EQ(TrimControl(e.Fields(2)[1]), "W");
    e.SelectSource(1);   // bbb: no exact match, the target side stays as it was
    EXPECT_EQ(e.Selected(2), 0);
    EXPECT_EQ(TrimControl(e.Fields(2)[1]), "W");
    EXPECT_EQ(TrimControl(e.Fields(1)[0]), "Z");
}

// Saving writes the ticked names at their full padded length with CR LF. Loading is more lenient:
// it ignores case, takes other line ends and returns the names it could not find.
TEST_F(CopyEngineTest, CheckListSaveAndRestore)
{
    MakeDb(src, {"create table TBL_ONE (X integer)", "create table TBL_TWO (X integer)",
                 "create table TBL_THREE (X integer)"});
    CopyEngine e(&log, &view);
    Open(e, false);
    std::string f = dir.file("list.txt");
    EXPECT_FALSE(e.SaveCheckList(f));   // nothing ticked: no file
    EXPECT_FALSE(std::filesystem::exists(f));
    Tick(e, {"TBL_ONE", "TBL_TWO"});
    EXPECT_TRUE(e.SaveCheckList(f));
    std::string bytes = testenv::ReadBytes(f);
    const auto& t = e.Tables(1);   // TBL_ONE, TBL_THREE, TBL_TWO
    // The names are sorted, which puts TBL_THREE between the two ticked ones; t[0] and t[2] are
    // therefore the lines expected.
    EXPECT_EQ(bytes, t[0] + "\r\n" + t[2] + "\r\n");
    // Restore: every line ends at CR, LF or CR LF; the file written before restores exactly.
    std::string pad(t[1].size() - 9, ' ');
    testenv::WriteBytes(f, "tbl_three" + pad + "\n" + "nosuch\r" + t[2]);
    EXPECT_EQ(e.LoadCheckList(f), std::vector<std::string>{"nosuch"});
    EXPECT_FALSE(e.Ticked(0));
    EXPECT_TRUE(e.Ticked(1));
    EXPECT_TRUE(e.Ticked(2));
    // Tick adds to what is ticked already. The load left 1 and 2, this adds 0, and the next line
    // takes 1 away, so 0 and 2 are saved.
    Tick(e, {"TBL_ONE"});
    e.SetTicked(1, false);
    EXPECT_TRUE(e.SaveCheckList(f));
    EXPECT_EQ(testenv::ReadBytes(f), t[0] + "\r\n" + t[2] + "\r\n");
    EXPECT_TRUE(e.LoadCheckList(f).empty());
    EXPECT_TRUE(e.Ticked(0));
    EXPECT_FALSE(e.Ticked(1));
    EXPECT_TRUE(e.Ticked(2));
    EXPECT_THROW(e.LoadCheckList(dir.file("none.txt")), std::runtime_error);
    EXPECT_TRUE(e.Ticked(0));   // the ticks stay as they were
    EXPECT_FALSE(e.Ticked(1));
    EXPECT_THROW(e.SaveCheckList(dir.file("no/such/folder.txt")), std::runtime_error);
}

// A line matches by its trimmed name without regard to case, so files written by hand work as well
// as saved ones. This differs from choosing a target table, where case counts.
TEST_F(CopyEngineTest, CheckListLinesMatchWithOrWithoutPaddingAndNameWhatTheyMiss)
{
    MakeDb(src, {"create table TBL_ONE (X integer)", "create table TBL_TWO (X integer)",
                 "create table \"Mixed\" (X integer)", "create table TBL_ZZZ (X integer)"});
    CopyEngine e(&log, &view);
    Open(e, false);
    std::vector<std::string> names;   // the source tables, trimmed, in list order
    for (const auto& t : e.Tables(1))
        names.push_back(TrimControl(t));
    ASSERT_EQ(names, (std::vector<std::string>{"Mixed", "TBL_ONE", "TBL_TWO", "TBL_ZZZ"}));
    const std::string pad(20, ' ');
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> ticked;
        std::vector<std::string> unmatched;
    };
    // The misspelt name stands in the file twice, once with a blank after it, and is reported
    // once, trimmed. Blank lines name nothing: they tick no table and are not reported either.
    const std::vector<Case> cases = {
        {"padded as saved", e.Tables(1)[1] + "\r\n" + e.Tables(1)[3] + "\r\n", {"TBL_ONE", "TBL_ZZZ"}, {}},
        {"written by hand", "TBL_ONE\r\nTBL_TWO\r\n", {"TBL_ONE", "TBL_TWO"}, {}},
        {"LF, no last line end", "TBL_TWO\ntbl_zzz", {"TBL_TWO", "TBL_ZZZ"}, {}},
        {"other case, blanks around", "  tbl_one" + pad + "\r\nmixed\t\r\n", {"Mixed", "TBL_ONE"}, {}},
        {"a typo", "TBL_ONE\r\nTBL_TOW\r\nTBL_TOW \r\n" + SJ("社員") + "\r\n", {"TBL_ONE"},
         {"TBL_TOW", SJ("社員")}},
        {"an empty file", "", {}, {}},
        {"blank lines only", "\r\n   \r\n\n" + pad + "\r\n", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < names.size(); ++i)
            e.SetTicked(static_cast<int>(i), true);   // ticks made before do not survive
        const std::string f = dir.file("case.txt");
        testenv::WriteBytes(f, c.file);
        EXPECT_EQ(e.LoadCheckList(f), c.unmatched);
        std::vector<std::string> ticked;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (e.Ticked(static_cast<int>(i)))
                ticked.push_back(names[i]);
        EXPECT_EQ(ticked, c.ticked);
    }
    EXPECT_EQ(CopyEngine::UnmatchedLine("TBL_TOW"), "[ TBL_TOW ]はコピー元DBのテーブルにありません。");
}

TEST_F(CopyEngineTest, RunSaysWhetherTheRunTookPlace)
{
    MakeDb(src, {"create table T (ID integer)", "insert into T values (1)"});
    CopyEngine e(&log, &view);
    Open(e, false);
    e.Mode = CopyMode::Insert;
    e.MemoFlag = true;
    EXPECT_FALSE(e.Run());   // nothing ticked: the warning
    Tick(e, {"T"});
    // Answers are used up in order: false for the next run's question, true for the one after it.
    prompter.answers = {false, true};
    EXPECT_FALSE(e.Run());   // the question answered Cancel
    EXPECT_TRUE(view.out.empty());
    EXPECT_TRUE(e.Run());
    EXPECT_EQ(view.out, std::vector<std::string>{"insert into T (ID) values ('1');"});
    EXPECT_EQ(prompter.CallsOf("message").size(), 1u);
    // Three runs but two questions: the first run stopped at the warning and did not get as far as
    // asking.
    EXPECT_EQ(prompter.CallsOf("yesno").size(), 2u);
}

// ---- bank and branch master merge ------------------------------------------------------

TEST_F(CopyEngineTest, MergeReplacesBankRowsAndKeepsOthers)
{
    // The merge moves the rows of bank 9900, not whole tables. Bank 0001 is in the source to show
    // that it stays there, and branch 777 is in the target to show that it is kept.
    const char* ginko = "create table TBL_GINKO (GINKO_CODE char(4) not null primary key, GINKO_NAME varchar(40))";
    MakeDb(src, {ginko,
                 "create table TBL_SITEN (GINKO_CODE char(4) not null, SITEN_CODE char(3) not null, "
                 "SITEN_NAME varchar(40), primary key (GINKO_CODE, SITEN_CODE))",
                 "insert into TBL_GINKO values ('9900', '" + SJ("ゆうちょ銀行") + "')",
                 "insert into TBL_GINKO values ('0001', 'other')",
                 "insert into TBL_SITEN values ('9900', '019', 'new019')",
                 "insert into TBL_SITEN values ('9900', 'a08', 'lower')"});
    MakeDb(dst, {"create table TBL_GINKO (GINKO_CODE char(4) not null primary key, GINKO_NAME varchar(40), EXTRA varchar(5) default 'x')",
                 "create table TBL_SITEN (GINKO_CODE char(4) not null, SITEN_CODE char(3) not null, "
                 "SITEN_NAME varchar(40), primary key (GINKO_CODE, SITEN_CODE))",
                 "insert into TBL_GINKO values ('9900', 'old', 'keep?')",
                 "insert into TBL_SITEN values ('9900', '019', 'old019')",
                 "insert into TBL_SITEN values ('9900', 'A08', 'upper')",
                 "insert into TBL_SITEN values ('9900', '777', 'target only')"});
    CopyEngine e(&log, &view);
    Open(e);
    e.Mode = CopyMode::DbCommit;
    e.SkipConfirmation = true;
    e.MergeBankMasters = true;
    Tick(e, {});
    // No table ticked: the run refuses; run the merge members directly like the run does.
    e.MergeBankMaster();
    e.MergeBranchMaster();
    // The old row was replaced as a whole: 'keep?' is gone. EXTRA ends as null and not as its
    // default 'x', unlike a direct copy, where a column that the source lacks gets its default.
    EXPECT_EQ(Dump(dst, "select GINKO_CODE, GINKO_NAME, EXTRA from TBL_GINKO"),
              std::vector<std::string>{"V:9900|V:" + SJ("ゆうちょ銀行") + "|N"});
    // The source's a08 has taken the place of the target's A08, so branch codes are matched
    // without regard to case. Exact matching would leave both rows, since the primary key tells
    // them apart.
    EXPECT_EQ(Dump(dst, "select SITEN_CODE, SITEN_NAME from TBL_SITEN order by SITEN_NAME"),
              (std::vector<std::string>{"V:a08|V:lower", "V:019|V:new019", "V:777|V:target only"}));
    EXPECT_TRUE(log.Has("D:▼【TBL_GINKO】 - 1件処理開始"));
    EXPECT_TRUE(log.Has("D:▲【TBL_GINKO】 - 1件処理終了"));
    EXPECT_TRUE(log.Has("D:▼【TBL_SITEN】 - 2件処理開始"));
    EXPECT_TRUE(log.Has("D:▲【TBL_SITEN】 - 2件処理終了"));
    EXPECT_FALSE(e.Tables(2).empty());
}

// The bank name has 38 characters, which fit the source column of 40 but not the target's 5. The
// failure comes after T was copied, so T must keep its row, and the branch merge still has its
// turn.
TEST_F(CopyEngineTest, MergeWithNoBankRowsAndAfterAFailure)
{
    MakeDb(src, {"create table TBL_GINKO (GINKO_CODE char(4), GINKO_NAME varchar(40))",
                 "create table TBL_SITEN (GINKO_CODE char(4), SITEN_CODE char(3))",
                 "insert into TBL_GINKO values ('9900', 'a name that is too long for the target')",
                 "create table T (ID integer)", "insert into T values (1)"});
    MakeDb(dst, {"create table TBL_GINKO (GINKO_CODE char(4), GINKO_NAME varchar(5))",
                 "create table TBL_SITEN (GINKO_CODE char(4), SITEN_CODE char(3))",
                 "create table T (ID integer)"});
    CopyEngine e(&log, &view);
    Open(e);
    e.Mode = CopyMode::DbCommit;
    e.SkipConfirmation = true;
    e.MergeBankMasters = true;
    Tick(e, {"T"});
    e.Run();
    EXPECT_EQ(Count(dst, "T"), 1);
    EXPECT_EQ(prompter.CallsOf("message").size(), 1u);
    EXPECT_TRUE(log.Has("E:▲【TBL_GINKO】 - 0件処理終了"));   // the failed merge
    // The branch merge still runs; the source has no branch rows.
    EXPECT_TRUE(log.Has("D:▼【TBL_SITEN】 - 0件処理開始"));
    EXPECT_TRUE(log.Has("D:▲【TBL_SITEN】 - 0件処理終了"));
    EXPECT_EQ(view.recMax, 1);
    // The rollback of the target's default transaction emptied its lists.
    EXPECT_TRUE(e.Tables(2).empty());
    // A run with a failure never ends "完了": it ends red, and the outcome names the failure.
    EXPECT_EQ(log.CountStarting("D:●完了しました。"), 0);
    EXPECT_EQ(log.lines.back().rfind("E:●エラーで終了しました。失敗したテーブル 1件\r\n", 0), 0u) << log.lines.back();
    ASSERT_EQ(e.LastRun().failures.size(), 1u);
    // The failed merge is entered under its table name like a failed copy, though TBL_GINKO was
    // not ticked.
    EXPECT_EQ(e.LastRun().failures[0].name, "TBL_GINKO");
    EXPECT_NE(e.LastRun().failures[0].reason.find("truncation"), std::string::npos);
}

// ---- through the server -----------------------------------------------------------------

TEST_F(CopyEngineTest, DirectCopyThroughTheServerInBatches)
{
    REQUIRE_SERVER();
    std::vector<std::string> s = {TableA("ONLYSRC")};
    MakeDb(src, s);
    // T1 takes 19 characters here and 20 in the source. Row 150, "this one is too long", has
    // exactly 20 and fails by one character; the other values are far shorter.
    MakeDb(dst, {TableA("ONLYSRC"), "create table T1 (ID integer, V varchar(19))"});
    Exec(src, {"create table T1 (ID integer, V varchar(20))"});
    std::vector<std::string> ins;
    for (int i = 1; i <= 300; ++i)
        ins.push_back("insert into T1 values (" + std::to_string(i) + ", '" +
                      (i == 150 ? std::string("this one is too long") : "v" + std::to_string(i)) + "')");
    Exec(src, ins);
    InsertA(src, SampleRows());
    // The files were created by this process, so the server is given access to them before it is
    // asked to open them.
    testenv::GiveToServer(src);
    testenv::GiveToServer(dst);
    // Both ways must give the same result, down to the count of 150 that includes the failing row.
    // The second round copies over the TBL_A filled by the first.
    for (bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside the server" : "through the program");
        prompter.calls.clear();
        log.lines.clear();
        CopyEngine e(&log, &view);
        e.CopyInsideServer = inside;
        e.SetDatabaseText(1, "127.0.0.1:" + src);
        e.ToggleConnection(1);
        e.SetDatabaseText(2, "127.0.0.1:" + dst);
        e.ToggleConnection(2);
        e.Mode = CopyMode::DbCommit;
        e.SkipConfirmation = true;
        Tick(e, {"TBL_A", "T1"});
        e.Run();
        // Dump and Count below open the files by their plain paths, so the connections through the
        // server are closed first.
        e.CloseAll();
        const char* cols = "ID,NAME,D,N,DT,TS,TM,PIC,MEMO,OCT,SI,BI,F";
        EXPECT_EQ(Dump(src, std::string("select ") + cols + " from TBL_A order by ID"),
                  Dump(dst, std::string("select ") + cols + " from TBL_A order by ID"));
        EXPECT_TRUE(log.Has("E:▲【T1】 - 150件処理終了"));
        // The 149 rows before the failing one were rolled back with it.
        EXPECT_EQ(Count(dst, "T1"), 0);
        ASSERT_EQ(prompter.CallsOf("message").size(), 1u);
        EXPECT_NE(prompter.CallsOf("message")[0].text.find("truncation"), std::string::npos);
    }
}

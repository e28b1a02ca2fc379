// The console's data copy step and generator reset, end to end on embedded databases made
// from the suite's schema fixture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../tablecopy/copy_support.h"
#include "ui/qt_prompter.h"
#include "console/data_copy_step.h"
#include "console/generator_reset.h"
#include "platform/file_access.h"
#include "tablecopy/windows/frm_swap_main.h"
#include "platform/fileops.h"

#include <cerrno>
#include <filesystem>

using namespace voriz;
using namespace copytest;

namespace {

// The statements of the fixture script (Shift-JIS bytes), without comments and COMMITs.
std::vector<std::string> FixtureStatements(bool withRows)
{
    // Reads the script as raw bytes and splits it by hand. In Shift-JIS the second byte of a
    // character is 0x40 or higher, so a quote, semicolon, slash or asterisk found here is a real
    // one and not half of a character.
    std::string s = testenv::ReadBytes(testenv::Fixture("suite_schema.sql"));
    std::vector<std::string> out;
    std::string cur;
    bool quote = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (!quote && c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i = s.find("*/", i + 2) + 1;
            continue;
        }
        // A doubled quote inside a literal flips the flag twice and leaves it as it was, so
        // escaped quotes need no case of their own.
        if (c == '\'')
            quote = !quote;
        // A semicolon ends a statement only outside a literal. It is not kept in the text, and
        // whatever follows the last semicolon of the script is dropped.
        if (!quote && c == ';') {
            std::string t = TrimControl(cur);
            cur.clear();
            if (t.empty() || t == "COMMIT")
                continue;
            // Generator values count as rows: without them a database has the schema with its
            // generators unset, which EmptyTablesGiveZero relies on.
            bool row = t.rfind("INSERT", 0) == 0 || t.rfind("SET GENERATOR", 0) == 0;
            if (withRows || !row)
                out.push_back(t);
            continue;
        }
        cur += c;
    }
    return out;
}

// Gives each test four files: a template with the schema and no rows, a data database with the
// schema and rows, an old suite database to be replaced, and a table list. The step is run on one
// shared tool while its log and prompts are recorded, so a test can check the files, the log lines
// and the questions asked.
class DataCopyTest : public ::testing::Test {
protected:
    // The prompter is installed before the tool is made, so a dialog raised from then on goes to
    // the script and does not wait for a person.
    void SetUp() override
    {
        SetPrompter(&prompter);
        tmpl = dir.file("MLXXX_TOLVEX.GDB");
        suite = dir.file("tolvex.gdb");
        data = dir.file("work_tolvex.gdb");
        list = dir.file("list.txt");
        // The template holds no rows, so a row found later in the suite database must have come
        // from the copy.
        MakeDb(tmpl, FixtureStatements(false));
        auto all = FixtureStatements(true);
        // A few more rows of bank 9900 in the DATA database.
        all.push_back("INSERT INTO TBL_SITEN VALUES ('9900', '500', '" + SJ("五〇〇店") + "', 'ｺﾞ')");
        MakeDb(data, all);
        // OLD_DATA is made here for the old suite database alone. If it can still be read after a
        // run, the file was not replaced.
        MakeDb(suite, {"create table OLD_DATA (X integer)", "insert into OLD_DATA values (42)"});
        // Names as the tool saves them: with the catalogue's padding blanks (31 characters).
        auto pad = [](std::string n) { return n + std::string(31 - n.size(), ' ') + "\r\n"; };
        // Each name is filled up to 31 characters, so TBL_JIGYOSYO gets 19 blanks. A name longer
        // than 31 would make the unsigned subtraction wrap. One name is in lower case because the
        // match must not depend on case.
        testenv::WriteBytes(list, pad("TBL_JIGYOSYO") + pad("tbl_syain") + pad("TBL_YUBIN"));
        // The tool has no Qt parent, so this pointer is its one owner. It keeps the address of
        // log, which must outlive it.
        tool = std::make_unique<TfrmSwapMain>(nullptr, &log);
    }
    void TearDown() override
    {
        // The tool goes first, while the prompter and the log are still there. The global prompter
        // is then cleared, because it points to a member of this fixture.
        tool.reset();
        SetPrompter(nullptr);
    }
    // Temporary copies left beside the suite's database.
    std::vector<std::string> LeftOverCopies() const
    {
        // Looks in the suite database's own folder. The prefix is built on the file name set in
        // SetUp, so a change of that name must be made here too, or the search would find nothing
        // and the checks would pass for no reason.
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(suite).parent_path()))
            if (e.path().filename().string().rfind(".tolvex.gdb.copy-", 0) == 0)
                out.push_back(e.path().string());
        return out;
    }
    int LinesWith(const std::string& text) const
    {
        // Counts lines, not occurrences: each comparison adds 0 or 1, even if the text stands
        // twice in a line.
        int n = 0;
        for (const auto& l : log.lines)
            n += l.find(text) != std::string::npos;
        return n;
    }
    // Built anew from the members on each call, so a test can point a member to another file and
    // have the next run use it. The blanks around the template path check that the step trims it.
    DataCopyInputs Inputs(bool merge) const
    {
        DataCopyInputs in;
        in.templatePath = " " + tmpl + " ";
        in.newDbPath = suite;
        in.dataPath = data;
        in.tableListPath = list;
        in.mergeBankMasters = merge;
        return in;
    }

    // Members are destroyed in reverse order, so the tool would go before the log and the prompter
    // even without TearDown.
    testenv::TempDir dir;
    ScriptedPrompter prompter;
    RecLog log;
    std::string tmpl, suite, data, list;
    std::unique_ptr<TfrmSwapMain> tool;
};

} // namespace

TEST_F(DataCopyTest, CopiesTheListedTablesAndMergesTheBankMasters)
{
    // Both passes share one tool and one target: the second replaces the database the first one
    // made. That also shows that a finished run leaves the tool fit for another.
    for (bool merge : {false, true}) {
        log.lines.clear();
        DataCopyStep step(log, tool->Engine(), tool.get());
        // A false result ends the test here, as the checks below would only repeat the failure on
        // an unreplaced file.
        ASSERT_TRUE(step.Run(Inputs(merge)));
        for (const auto& m : prompter.CallsOf("message"))
            ADD_FAILURE() << m.text;
        for (const char* t : {"TBL_JIGYOSYO", "TBL_SYAIN", "TBL_YUBIN"})
            EXPECT_EQ(Dump(suite, std::string("select * from ") + t + " order by 1"),
                      Dump(data, std::string("select * from ") + t + " order by 1")) << t;
        // These two tables are not in the list, so they must stay as empty as in the template.
        EXPECT_EQ(Count(suite, "TBL_SEIKYU_PASSWORD"), 0);
        EXPECT_EQ(Count(suite, "TBL_SIKYUKOJO_KOMOKU_TEIGI"), 0);
        if (merge) {
            // The bank masters are not in the list either: their rows can come only from the
            // merge, and it must bring those of bank 9900 and no others. The 3 rows reported for
            // TBL_SITEN include the one added in SetUp.
            EXPECT_EQ(Dump(suite, "select * from TBL_GINKO"),
                      Dump(data, "select * from TBL_GINKO where GINKO_CODE = '9900'"));
            EXPECT_EQ(Dump(suite, "select * from TBL_SITEN order by 2"),
                      Dump(data, "select * from TBL_SITEN where GINKO_CODE = '9900' order by 2"));
            EXPECT_TRUE(log.Has("D:▲【TBL_SITEN】 - 3件処理終了"));
        } else {
            // Without the merge the table must be empty and its start line absent, so it was not
            // even begun.
            EXPECT_EQ(Count(suite, "TBL_GINKO"), 0);
            EXPECT_EQ(log.CountStarting("D:▼【TBL_GINKO】"), 0);
        }
        EXPECT_EQ(log.lines.front(), "D:▼データコピーを開始します。");
        EXPECT_TRUE(log.Has("S:新DB [ " + suite + " ] 作成しました。"));
        EXPECT_TRUE(log.Has("D:▼【TBL_SYAIN】 - 3件処理開始"));
        EXPECT_EQ(log.lines.back(), "D:▲データコピーを完了しました。");
        // The tool is closed with both connections.
        EXPECT_FALSE(tool->Engine().Connected(1));
        // The connections are checked after each pass, since one left open could hold the file
        // that the next run has to replace.
        EXPECT_FALSE(tool->Engine().Connected(2));
        EXPECT_FALSE(tool->isVisible());
        EXPECT_TRUE(tool->SkipConfirmation);
    }
}

TEST_F(DataCopyTest, TheNewDatabaseKeepsTheReplacedOwnershipOrOpensToTheServer)
{
    // Changing a file's owner to another user needs root. On CI a missing precondition fails the
    // test, because a skip there could go unnoticed.
    auto server = LookUpUser(ServerUserName());
    if (::geteuid() != 0 || !server) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "needs root and the server's user";
        GTEST_SKIP() << "needs root and the server's user";
    }
    // Replacing a file of the server's user with its own mode: the new one ends alike.
    ASSERT_EQ(::chown(suite.c_str(), server->uid, server->gid), 0);
    // The modes differ on purpose: 0640 on the replaced file and 0600 on the template, so the mode
    // found afterwards tells which of the two was followed.
    ASSERT_EQ(::chmod(suite.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(tmpl.c_str(), 0600), 0);
    {
        DataCopyStep step(log, tool->Engine(), tool.get());
        ASSERT_TRUE(step.Run(Inputs(false)));
    }
    struct stat st{};
    ASSERT_EQ(::stat(suite.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, server->uid);
    EXPECT_EQ(st.st_gid, server->gid);
    // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // No file there before, the template root's own: the server may read and write it.
    std::filesystem::remove(suite);
    // With root as owner and the mode still 0600, a plain copy of the template's rights would shut
    // the server out.
    ASSERT_EQ(::chown(tmpl.c_str(), 0, 0), 0);
    {
        DataCopyStep step(log, tool->Engine(), tool.get());
        ASSERT_TRUE(step.Run(Inputs(false)));
    }
    ASSERT_EQ(::stat(suite.c_str(), &st), 0);
    // Checks the access that results, not one exact owner or mode, so the step may grant it in
    // more than one way.
    EXPECT_TRUE(UserHasAccess(*server, st.st_uid, st.st_gid, st.st_mode, R_OK | W_OK));
    EXPECT_EQ(Count(suite, "TBL_SYAIN"), 3);
}

TEST_F(DataCopyTest, AMissingInputLeavesTheSuiteDatabaseUntouched)
{
    // The whole file is kept as bytes. Comparing them afterwards finds any write to it, even one
    // that leaves the tables alike.
    const std::string before = testenv::ReadBytes(suite);
    struct Case {
        // Points to a member of the fixture, so that setting it changes what Inputs returns for
        // this case.
        std::string* field;
        std::string value;
        std::string line;
    };
    std::string missing = dir.file("missing.gdb");
    // The first three cases each take away one input. In the last one the file exists but is also
    // the one to be replaced, so the copy would destroy its own source.
    std::vector<Case> cases = {
        {&tmpl, missing, "E:[ " + missing + " ]が存在しません。"},
        {&data, missing, "E:[ " + missing + " ]が存在しません。"},
        {&list, missing, "E:[ " + missing + " ]が存在しません。"},
        {&data, suite, "E:[ " + suite + " ]は置き換えるDB [ " + suite + " ] と同じファイルです。"},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        // The good path is put back after the run, so each case has one wrong input and its
        // expected line is the one reason logged.
        std::string keep = *c.field;
        *c.field = c.value;
        DataCopyStep step(log, tool->Engine(), tool.get());
        EXPECT_FALSE(step.Run(Inputs(true)));
        *c.field = keep;
        // Three lines are the start, the reason and the end. The count also shows that the step
        // stopped at the first reason and logged nothing of a copy.
        ASSERT_EQ(log.lines.size(), 3u);
        EXPECT_EQ(log.lines[1], c.line);
        EXPECT_EQ(log.lines[2].rfind("E:▲データコピーに失敗しました。 - ", 0), 0u);
        EXPECT_EQ(log.lines[2].back(), '\n');
        EXPECT_EQ(testenv::ReadBytes(suite), before);
    }
}

TEST_F(DataCopyTest, ASuiteDatabaseHeldOpenIsNotReplaced)
{
    // This second connection is open during the run, so the engine has the file in use when the
    // step wants to replace it.
    db::Database held(suite);
    held.open();
    DataCopyStep step(log, tool->Engine(), tool.get());
    EXPECT_FALSE(step.Run(Inputs(false)));
    held.close();
    ASSERT_EQ(log.lines.size(), 3u);
    // The expected path is the canonical one, which can differ from suite if the temporary folder
    // is reached through a link.
    EXPECT_EQ(log.lines[1], "E:[ " + std::filesystem::canonical(suite).string() + " ]はデータベースエンジンが使用中です。");
    EXPECT_EQ(log.lines[2], "E:▲データコピーに失敗しました。 - " + SystemErrorText(EBUSY));
    EXPECT_EQ(Count(suite, "OLD_DATA"), 1);   // still the old database
}

TEST_F(DataCopyTest, ALinkedSuiteDatabaseIsReplacedThroughItsLink)
{
    // The suite path becomes a link to the moved file. A rename onto the link itself would leave a
    // plain file there and the old data behind it, so both the link and its target are checked.
    const std::string real = dir.file("real_tolvex.gdb");
    std::filesystem::rename(suite, real);
    std::filesystem::create_symlink(real, suite);
    DataCopyStep step(log, tool->Engine(), tool.get());
    ASSERT_TRUE(step.Run(Inputs(false)));
    EXPECT_TRUE(std::filesystem::is_symlink(suite));
    EXPECT_EQ(Dump(real, "select * from TBL_SYAIN order by 1"), Dump(data, "select * from TBL_SYAIN order by 1"));
}

TEST_F(DataCopyTest, AListThatTicksNothingStopsBeforeTheSuiteDatabaseIsReplaced)
{
    const std::string before = testenv::ReadBytes(suite);
    // Two ways to tick nothing: names that match no table, and lines that are blank after
    // trimming.
    for (const std::string& file : {std::string("NO_SUCH_TABLE\r\nTBL_SYAINN\r\n"), std::string("\r\n  \r\n")}) {
        log.lines.clear();
        testenv::WriteBytes(list, file);
        DataCopyStep step(log, tool->Engine(), tool.get());
        EXPECT_FALSE(step.Run(Inputs(true)));
        EXPECT_TRUE(prompter.CallsOf("message").empty());   // no warning box under the busy window
        std::vector<std::string> red;
        // Only the error lines are collected, in order, so the comparison also fails on an extra
        // or repeated one.
        for (const auto& l : log.lines)
            if (l.rfind("E:", 0) == 0)
                red.push_back(l);
        std::vector<std::string> want;
        // The first list starts with N, which tells the two apart. Its unknown names are each
        // reported, while the blank lines of the second are not taken for names.
        if (file[0] == 'N')
            want = {"E:[ NO_SUCH_TABLE ]はコピー元DBのテーブルにありません。",
                    "E:[ TBL_SYAINN ]はコピー元DBのテーブルにありません。"};
        want.push_back("E:[ " + list + " ]にコピーするテーブルがありません。");
        want.push_back("E:▲データコピーに失敗しました。");
        EXPECT_EQ(red, want);
        EXPECT_EQ(log.lines.back(), "E:▲データコピーに失敗しました。");
        EXPECT_EQ(log.CountStarting("D:▲データコピーを完了しました。"), 0);
        // No line about a new database may appear: the list is judged before one is made.
        EXPECT_EQ(log.CountStarting("S:新DB"), 0);
        EXPECT_EQ(testenv::ReadBytes(suite), before);
        EXPECT_FALSE(tool->Engine().Connected(1));
        EXPECT_FALSE(tool->isVisible());
    }
}

TEST_F(DataCopyTest, AMisspeltNameStopsWithAQuestionBeforeAnyFileChanges)
{
    // Names as a person writes them, one misspelt.
    testenv::WriteBytes(list, "tbl_seikyu_password\r\n  TBL_JIGYOSYO\r\nTBL_SYAINN\r\nTBL_YUBIN\r\n");
    // The list now has a lower case name, leading blanks and no padding, and three of its four
    // names are good, so there is something to copy and a question to ask.
    const std::string before = testenv::ReadBytes(suite);
    {
        // The question's default is to stop.
        DataCopyStep step(log, tool->Engine(), tool.get());
        EXPECT_FALSE(step.Run(Inputs(true)));
        auto asked = prompter.CallsOf("choice");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].text.find("[ TBL_SYAINN ]"), std::string::npos) << asked[0].text;
        EXPECT_EQ(testenv::ReadBytes(suite), before);
        // Stopping at the question must leave no temporary copy beside the suite database either.
        EXPECT_TRUE(LeftOverCopies().empty());
        EXPECT_TRUE(log.Has("E:[ TBL_SYAINN ]はコピー元DBのテーブルにありません。"));
        EXPECT_EQ(log.lines.back(), "E:▲データコピーを中止しました。");
        EXPECT_EQ(log.CountStarting("S:新DB"), 0);
        // A stopped run must not claim completion anywhere in its log, not just in its last line.
        EXPECT_EQ(LinesWith("完了"), 0);
        EXPECT_FALSE(tool->Engine().Connected(1));
    }
    {
        // 続行 is an explicit choice, and the log records it.
        log.lines.clear();
        // The scripted answer is the index of the button, and 0 is the one that goes on. The first
        // block gave no answer and so got the default.
        prompter.choices = {0};
        DataCopyStep step(log, tool->Engine(), tool.get());
        EXPECT_TRUE(step.Run(Inputs(false)));
        EXPECT_TRUE(log.Has("S:[ TBL_SYAINN ]を除いて続行しました（操作者の選択）。"));
        for (const char* t : {"TBL_JIGYOSYO", "TBL_YUBIN", "TBL_SEIKYU_PASSWORD"})
            EXPECT_EQ(Dump(suite, std::string("select * from ") + t + " order by 1"),
                      Dump(data, std::string("select * from ") + t + " order by 1")) << t;
        // The misspelt name is left out and not matched to the nearest table, so TBL_SYAIN stays
        // empty.
        EXPECT_EQ(Count(suite, "TBL_SYAIN"), 0);
        EXPECT_EQ(log.lines.back(), "D:▲データコピーを完了しました。");
    }
}

TEST_F(DataCopyTest, ATableThatRejectsItsRowsLeavesTheSuiteDatabaseAsItWas)
{
    std::filesystem::remove(tmpl);
    auto st = FixtureStatements(false);
    // The condition is false for every row, so each insert into TBL_YUBIN fails while the other
    // listed tables can still be filled. One failing table must be enough to discard the whole
    // copy.
    st.push_back("alter table TBL_YUBIN add constraint CK_NEVER check (1=0)");
    MakeDb(tmpl, st);
    const std::string before = testenv::ReadBytes(suite);
    for (bool merge : {false, true}) {
        log.lines.clear();
        DataCopyStep step(log, tool->Engine(), tool.get());
        EXPECT_FALSE(step.Run(Inputs(merge)));
        EXPECT_EQ(testenv::ReadBytes(suite), before);
        EXPECT_TRUE(LeftOverCopies().empty());
        // The failed table is named in red with the reason, in the log itself.
        int named = 0;
        // The constraint's name must be in the line, which shows that the database's own error
        // text reaches the log. Exactly one such line is wanted.
        for (const auto& l : log.lines)
            if (l.rfind("E:【TBL_YUBIN】をコピーできませんでした。 - ", 0) == 0 &&
                l.find("CK_NEVER") != std::string::npos)
                ++named;
        EXPECT_EQ(named, 1);
        EXPECT_TRUE(log.Has("E:[ " + suite + " ]は元のままです。"));
        EXPECT_EQ(log.lines.back(), "E:▲データコピーに失敗しました。");
        EXPECT_EQ(LinesWith("完了"), 0);
        EXPECT_EQ(log.CountStarting("S:新DB [ " + suite), 0);
        EXPECT_FALSE(tool->Engine().Connected(2));
    }
}

TEST_F(DataCopyTest, AnUnopenableDataDatabaseIsReportedInTheLogAndClosesTheTool)
{
    // The file exists, so it passes the check for missing inputs and fails later, when the tool
    // tries to connect to it.
    testenv::WriteBytes(data, "not a database");
    const std::string before = testenv::ReadBytes(suite);
    DataCopyStep step(log, tool->Engine(), tool.get());
    EXPECT_FALSE(step.Run(Inputs(false)));
    EXPECT_FALSE(tool->Engine().Connected(1));
    EXPECT_FALSE(tool->Engine().Connected(2));
    // The reason is in the log before the step's end.
    ASSERT_GE(log.lines.size(), 3u);
    // Counted from the end, because the number of lines before the failure is not fixed here. The
    // size check above keeps the index in range.
    const std::string& reason = log.lines[log.lines.size() - 3];
    EXPECT_EQ(reason.rfind("E:", 0), 0u) << reason;
    EXPECT_NE(reason.find("work_tolvex.gdb"), std::string::npos) << reason;
    EXPECT_EQ(log.lines[log.lines.size() - 2], "E:[ " + suite + " ]は元のままです。");
    EXPECT_EQ(log.lines.back(), "E:▲データコピーに失敗しました。");
    EXPECT_EQ(testenv::ReadBytes(suite), before);
}

// ---- generator reset ----------------------------------------------------------------------

class GeneratorTest : public ::testing::Test {
protected:
    // Ties the transaction and both statements to one connection, as GeneratorReset takes them
    // ready made. With nowait a lock conflict is an error at once instead of a hang. No file is
    // created: each test makes its own, and MissingFileIsReported depends on there being none.
    void SetUp() override
    {
        path = dir.file("gen.gdb");
        tr.setDatabase(&database);
        tr.setParams({"read_committed", "rec_version", "nowait"});
        database.setDefaultTransaction(&tr);
        select.setDatabase(database);
        select.setTransaction(tr);
        exec.setDatabase(database);
        exec.setTransaction(tr);
    }
    // A step of 0 reads a generator without moving it. The system table rdb$database has one row,
    // so the result is one line with the five values in the order in which they are reset.
    std::vector<std::string> Generators()
    {
        return Dump(path,
                    "select gen_id(GEN_JIGYOSYO_ID, 0), gen_id(GEN_SIKYUKOJO_KOMOKU_TEIGI_ID, 0), "
                    "gen_id(GEN_SYAIN_ID, 0), gen_id(GEN_SYAIN_LISTPATTERN_ID, 0), "
                    "gen_id(GEN_YUBIN_ID, 0) from rdb$database");
    }
    // The blank and the tab around the path check that it is trimmed. The connection and
    // statements are the fixture's, so a second call also tests that they can be used again.
    bool Run()
    {
        GeneratorReset g(log, database, tr, select, exec);
        return g.Run(" " + path + "\t");
    }

    testenv::TempDir dir;
    RecLog log;
    std::string path;
    db::Database database;
    db::Transaction tr;
    db::Statement select, exec;
};

TEST_F(GeneratorTest, SetsTheFiveGeneratorsTwiceAlike)
{
    auto st = FixtureStatements(true);
    // The id 1234 is far above the number of rows, so the expected value shows that the generator
    // follows the id and not a count.
    st.push_back("INSERT INTO TBL_YUBIN VALUES (1234, '1000000', 'x')");
    MakeDb(path, st);
    // Starts one generator too high: the reset must also bring it down, from 99999 to 3.
    Exec(path, {"SET GENERATOR GEN_SYAIN_ID TO 99999"});
    // The second round must give the same values. A reset that added to the current value would
    // pass the first round at most for generators that start at 0.
    for (int round = 0; round < 2; ++round) {
        log.lines.clear();
        EXPECT_TRUE(Run());
        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "D:▼ジェネレータ設定開始します。",
                                 "D:SET GENERATOR GEN_JIGYOSYO_ID TO 2",
                                 "D:SET GENERATOR GEN_SIKYUKOJO_KOMOKU_TEIGI_ID TO 4",
                                 "D:SET GENERATOR GEN_SYAIN_ID TO 3",
                                 "D:SET GENERATOR GEN_SYAIN_LISTPATTERN_ID TO 2",
                                 "D:SET GENERATOR GEN_YUBIN_ID TO 1234",
                                 "D:▲ジェネレータ設定終了しました。"}));
        EXPECT_FALSE(database.connected());
        EXPECT_EQ(Generators(), std::vector<std::string>{"V:2|V:4|V:3|V:2|V:1234"});
    }
}

TEST_F(GeneratorTest, EmptyTablesGiveZero)
{
    MakeDb(path, FixtureStatements(false));
    // With no rows there is no highest id to take. The generator must then go back to 0 and not
    // keep its 50.
    Exec(path, {"SET GENERATOR GEN_YUBIN_ID TO 50"});
    EXPECT_TRUE(Run());
    EXPECT_TRUE(log.Has("D:SET GENERATOR GEN_YUBIN_ID TO 0"));
    EXPECT_EQ(Generators(), std::vector<std::string>{"V:0|V:0|V:0|V:0|V:0"});
}

TEST_F(GeneratorTest, MissingTableStopsAtItsRow)
{
    auto st = FixtureStatements(true);
    std::vector<std::string> kept;
    // The filter looks for the table's name with its TBL_ prefix, so statements that name just the
    // generator stay and Generators can still read all five.
    for (const auto& s : st)
        if (s.find("TBL_SIKYUKOJO_KOMOKU_TEIGI") == std::string::npos)
            kept.push_back(s);
    // Comes last, so it overrides the value set by the fixture. If row 3 ran, it would replace 77
    // with 3.
    kept.push_back("SET GENERATOR GEN_SYAIN_ID TO 77");
    MakeDb(path, kept);
    // The result is true although a row failed: the failure shows in the log alone, unlike a
    // missing file, which gives false.
    EXPECT_TRUE(Run());
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[1], "D:SET GENERATOR GEN_JIGYOSYO_ID TO 2");
    EXPECT_EQ(log.lines[2].rfind("E:▲ジェネレータ制御に失敗しました。 - ", 0), 0u);
    EXPECT_NE(log.lines[2].find("TBL_SIKYUKOJO_KOMOKU_TEIGI"), std::string::npos);
    EXPECT_EQ(log.lines[3], "D:▲ジェネレータ設定終了しました。");
    EXPECT_FALSE(database.connected());
    // Row 1 stays executed (generators are outside transactions); row 3 never ran.
    auto g = Generators();
    EXPECT_EQ(g[0].substr(0, 4), "V:2|");
    // 77 stands between two separators and so is matched as a whole value, not as part of another
    // number.
    EXPECT_NE(g[0].find("|V:77|"), std::string::npos);
}

TEST_F(GeneratorTest, MissingFileIsReported)
{
    EXPECT_FALSE(Run());
    // Start, reason and failure, with no closing line, in contrast to a reset that stops at a row.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[1], "E:[ " + path + " ]が存在しません。");
    EXPECT_EQ(log.lines[2].rfind("E:▲ジェネレータ制御に失敗しました。 - ", 0), 0u);
}

// ---- through the console --------------------------------------------------------------------

#include "console/windows/frm_main.h"
#include "ui/frm_log.h"

TEST_F(DataCopyTest, ConsoleStepsAndFreeUseOfTheTool)
{
    // The console's code reaches the log and the tool through globals. They are pointed at this
    // test's objects and put back once the console has gone out of scope.
    TfrmLogForm logForm;
    TfrmLogForm* oldLog = frmLogForm;
    frmLogForm = &logForm;
    TfrmSwapMain* oldSwap = frmSwapMain;
    frmSwapMain = tool.get();
    {
        TfrmMain console;
        console.dxbeNewDB->setTextUtf8(tmpl);
        console.dxbeSourceDB2->setTextUtf8(suite);
        console.dxbeDataDB->setTextUtf8(data);
        console.dxbeTableList->setTextUtf8(list);
        console.dxcbGinkoMove->setChecked(true);
        // Without this the lines would still go to the fixture's log, and the checks on the log
        // form's text would find nothing.
        tool->SetLog(nullptr);   // the tool writes to frmLogForm
        EXPECT_TRUE(console.RunDataCopy());
        QString text = logForm.PlainText();
        EXPECT_TRUE(text.contains(QString::fromUtf8("▲データコピーを完了しました。")));
        EXPECT_TRUE(text.contains(QString::fromUtf8("▼【TBL_GINKO】 - 1件処理開始")));
        EXPECT_EQ(Count(suite, "TBL_SITEN"), 3);

        // Cleared so that the next check can match only what the generator reset writes.
        logForm.ClearLog();
        console.dxbeDataBaseName->setTextUtf8(suite);
        EXPECT_TRUE(console.ResetGenerators());
        EXPECT_TRUE(logForm.PlainText().contains(QStringLiteral("SET GENERATOR GEN_SYAIN_ID TO 3")));

        // Free use: the tool modally, then the log. What the step set is undone: runs ask
        // again, and the bank master merge follows the console's box.
        EXPECT_TRUE(tool->SkipConfirmation);
        EXPECT_TRUE(tool->MergeBankMasters);
        // The step left the merge on, so a false value seen later must come from this box.
        console.dxcbGinkoMove->setChecked(false);
        prompter.calls.clear();
        // Both start at the failing value: if the hook is not called for the tool, the checks
        // after the click fail.
        bool asked = false, merge = true;
        // Runs while Button5Click is inside a modal dialog and plays the user's part. It is called
        // for the log dialog as well, which it ignores.
        prompter.onModal = [&](QDialog* d) {
            if (d != tool.get())
                return;
            merge = tool->MergeBankMasters;
            tool->dxBE_DataBase1->setTextUtf8(data);
            tool->btDataBase1Click();
            tool->Engine().SetTicked(0, true);
            tool->rbInsert->setChecked(true);
            tool->chkMemoFlag->setChecked(true);
            // Queued before the click, as the question takes its answer from this list. One
            // recorded question shows that the confirmation the step had turned off is on again.
            prompter.answers.push_back(false);   // Cancel: nothing runs
            EXPECT_FALSE(tool->btnCreateClick());
            asked = prompter.CallsOf("yesno").size() == 1;
        };
        console.Button5Click();
        // The hook refers to local variables of this block, so it is removed before they go away.
        prompter.onModal = nullptr;
        EXPECT_TRUE(asked);
        EXPECT_FALSE(merge);
        auto modal = prompter.CallsOf("modal");
        // The recorded calls were cleared before the click, so these two are the tool and, after
        // it, the log.
        ASSERT_EQ(modal.size(), 2u);
        EXPECT_EQ(modal[0].text, "データベース間テーブルコピーツール");
    }
    frmSwapMain = oldSwap;
    frmLogForm = oldLog;
}

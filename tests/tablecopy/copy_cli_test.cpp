// voriz-copy, the command line on the copy engine: output text, exit status per outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "copy_support.h"

using namespace copytest;

namespace {

int RunCopy(const std::string& args)
{
    const std::string exe = testenv::BuiltProgram("voriz-copy");
    int rc = std::system((exe + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// With standard error into a file.
int RunCopyErr(const std::string& args, const std::string& errFile)
{
    std::string exe = std::string(VORIZ_BINARY_DIR) + "/voriz-copy";
    if (!std::filesystem::exists(exe))
        return -100;
    int rc = std::system((exe + " " + args + " 2>" + errFile).c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace

TEST(CopyCli, TextModesDirectCopyAndFailures)
{
    REQUIRE_PROGRAM("voriz-copy");
    testenv::TempDir dir;
    std::string a = dir.file("a.fdb"), b = dir.file("b.fdb"), out = dir.file("out.sql");
    MakeDb(a, {"create table T (ID integer, NAME varchar(20))", "insert into T values (1, 'it''s')",
               "insert into T values (2, '" + SJ("髙橋") + "')"});
    MakeDb(b, {"create table T (ID integer, NAME varchar(20))"});
    testenv::WriteBytes(dir.file("list.txt"), "t" + std::string(30, ' ') + "\r\n");
    EXPECT_EQ(RunCopy("--tables " + dir.file("list.txt") + " --mode insert --output " + out + " " + a), 0);
    EXPECT_EQ(testenv::ReadBytes(out),
              "insert into T (ID,NAME) values ('1','it''s');\r\n"
              "insert into T (ID,NAME) values ('2','" + SJ("髙橋") + "');\r\n");
    EXPECT_EQ(RunCopy("--all " + a + " " + b), 0);
    EXPECT_EQ(Dump(b, "select NAME from T order by ID"),
              (std::vector<std::string>{"V:it's", "V:" + SJ("髙橋")}));
    MakeDb(dir.file("c.fdb"), {"create table T (ID integer, NAME varchar(3))"});
    EXPECT_EQ(RunCopy("--all " + a + " " + dir.file("c.fdb")), 1);   // a row does not fit
    EXPECT_EQ(RunCopy("--all " + a), 2);                              // db mode needs a target
    EXPECT_EQ(RunCopy("--help"), 0);
    EXPECT_EQ(RunCopy("--version"), 0);
    EXPECT_EQ(RunCopy("--no-such-option " + a), 2);
    EXPECT_EQ(RunCopy("--all --mode xml " + a), 2);
    EXPECT_EQ(RunCopy("--all " + dir.file("none.fdb") + " " + b), 2); // cannot be opened
}

TEST(CopyCli, NamesWhatTheListMissesAndWritesOnePlainLinePerTableToAFile)
{
    testenv::TempDir dir;
    std::string a = dir.file("a.fdb"), b = dir.file("b.fdb"), err = dir.file("err.txt");
    std::string list = dir.file("list.txt");
    MakeDb(a, {"create table T (ID integer)", "insert into T values (1)", "insert into T values (2)",
               "create table U (ID integer)"});
    MakeDb(b, {"create table T (ID integer)", "create table U (ID integer)"});
    if (RunCopy("--help") == -100)
        GTEST_SKIP() << "voriz-copy is not built";
    // A typo beside a good name: the good one is copied, the typo named, exit 1.
    testenv::WriteBytes(list, "T\r\nTX\r\n");
    EXPECT_EQ(RunCopyErr("--tables " + list + " " + a + " " + b, err), 1);
    std::string text = testenv::ReadBytes(err);
    EXPECT_NE(text.find("[ TX ]はコピー元DBのテーブルにありません。\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;   // no progress line rewritten in place
    EXPECT_NE(text.find("\nT 2件 00:"), std::string::npos) << text;
    EXPECT_EQ(Count(b, "T"), 2);
    // Only typos: nothing runs, the names are given, exit 1.
    testenv::WriteBytes(list, "NOPE\r\n");
    EXPECT_EQ(RunCopyErr("--tables " + list + " " + a + " " + b, err), 1);
    text = testenv::ReadBytes(err);
    EXPECT_NE(text.find("[ NOPE ]"), std::string::npos) << text;
    EXPECT_EQ(text.find("warning:"), std::string::npos) << text;
    // An empty list names nothing: the run's own warning, exit 2.
    testenv::WriteBytes(list, "");
    EXPECT_EQ(RunCopyErr("--tables " + list + " " + a + " " + b, err), 2);
    EXPECT_NE(testenv::ReadBytes(err).find("対象となるテーブルを選択して下さい。"), std::string::npos);
}

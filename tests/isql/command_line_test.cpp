// voriz-isql, the command line that runs a script through the interpreter.
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the built program through the shell and judges it only by what a caller sees: exit status,
// both output streams and the files it leaves behind. Each test writes scripts into a temporary
// directory, RunIsql runs the program there and hands back a Result, and the checks search its
// texts. Runs within a test build on each other, because later scripts use the database and tables
// that earlier ones committed. The statuses expected are 0 for success, 1 for a script that failed
// and 2 for a wrong command line.
struct Result {
    // Stays -1 when the command could not be started or did not exit normally, so it cannot be
    // mistaken for an exit status.
    int status = -1;
    std::string out;
    std::string err;
};

// The arguments go into the shell line as they are. Callers must therefore quote paths themselves,
// and may add redirections such as "< ins.sql".
Result RunIsql(const testenv::TempDir& dir, const std::string& args)
{
    const std::string program = testenv::BuiltProgram("voriz-isql");
    const std::string errFile = dir.file("stderr.txt");
    // Changing directory first lets scripts be named without a path and puts DEBUG.SQL in the
    // test's directory. popen reads only standard output, so standard error goes to a file.
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + program + "' " + args + " 2>'" + errFile + "'";
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    // pclose waits for the command to end, so the error file is complete before it is read.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = testenv::ReadBytes(errFile);
    return r;
}

} // namespace

TEST(IsqlCommandLine, RunsAScriptCommitsAndReportsFailures)
{
    REQUIRE_PROGRAM("voriz-isql");
    testenv::TempDir dir;
    const std::string db = dir.file("cli.fdb");
    testenv::WriteBytes(dir.file("a.sql"),
                        "CREATE DATABASE '" + db + "' USER 'SYSDBA' PASSWORD 'cli-secret' PAGE_SIZE 4096;\r\n"
                        "CREATE TABLE T (A INTEGER, B VARCHAR(10));\r\n"
                        "INSERT INTO T VALUES (1, 'x');\r\n"
                        "SELECT A, B FROM T;\r\n");
    Result r = RunIsql(dir, "a.sql");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("evCreate subDatabase " + db + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("evCreate subTable " + db + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("evDML subNone 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("A | B\n1 | x\n"), std::string::npos);
    EXPECT_NE(r.out.find("Records Fetched~|1\n"), std::string::npos);
    EXPECT_NE(r.out.find("Transaction committed.\n"), std::string::npos);
    EXPECT_EQ(r.out.find("cli-secret"), std::string::npos);
    EXPECT_EQ(testenv::ReadBytes(dir.file("DEBUG.SQL")).find("cli-secret"), std::string::npos);

    // The first INSERT succeeds and the second names a table that does not exist. Status 1 and the
    // rollback message show that the good row goes too, which c.sql confirms by counting.
    testenv::WriteBytes(dir.file("b.sql"), "INSERT INTO T VALUES (2, 'y');\nINSERT INTO NOPE VALUES (1);\n");
    r = RunIsql(dir, "b.sql '" + db + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Transaction rolled back.\n"), std::string::npos);
    EXPECT_NE(r.err.find("SQL Error"), std::string::npos);
    EXPECT_NE(r.err.find("\r\nStatement: INSERT INTO NOPE VALUES (1)"), std::string::npos) << r.err;

    testenv::WriteBytes(dir.file("c.sql"), "SELECT COUNT(*) FROM T;\n");
    r = RunIsql(dir, "c.sql '" + db + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("COUNT\n1\n"), std::string::npos) << r.out;   // the rolled-back row is gone
}

TEST(IsqlCommandLine, HelpVersionAndWrongLines)
{
    REQUIRE_PROGRAM("voriz-isql");
    testenv::TempDir dir;
    Result r = RunIsql(dir, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("SCRIPT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << r.out;
    r = RunIsql(dir, "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("voriz-isql ", 0), 0u) << r.out;
    // No script at all, an unknown option, and one operand too many: each must end with status 2
    // and point to the help.
    for (const char* wrong : {"", "--no-such-option a.sql", "a.sql b.fdb c"}) {
        r = RunIsql(dir, wrong);
        EXPECT_EQ(r.status, 2) << wrong;
        EXPECT_NE(r.err.find("voriz-isql --help"), std::string::npos) << r.err;
    }
}

// isql's habits: each command line with the script, the exit status and what it shows.
TEST(IsqlCommandLine, IsqlOptions)
{
    REQUIRE_PROGRAM("voriz-isql");
    testenv::TempDir dir;
    const std::string db = dir.file("opt.fdb");
    testenv::WriteBytes(dir.file("make.sql"), "CREATE DATABASE '" + db + "' PAGE_SIZE 4096;\n"
                                             "CREATE TABLE T (A INTEGER);\n");
    ASSERT_EQ(RunIsql(dir, "make.sql").status, 0);
    testenv::WriteBytes(dir.file("ins.sql"), "INSERT INTO T VALUES (1);\n");
    testenv::WriteBytes(dir.file("cs.sql"),
                        "SELECT TRIM(C.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS A JOIN RDB$CHARACTER_SETS C\n"
                        "  ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION;\n");
    struct Case {
        std::string args;
        int status;
        std::string out;      // expected in standard output ("" none)
        std::string notOut;   // not expected in standard output
    };
    const std::string q = "'" + db + "'";
    // T has no key, so the same row can be inserted by case after case in one database. The rows
    // also cover upper case and shortened option names, and a script read from standard input.
    const Case cases[] = {
        {"-i ins.sql " + q, 0, "evDML subNone 1\n", ""},
        {"-INPUT ins.sql " + q, 0, "Transaction committed.\n", ""},
        {"-inp ins.sql -q " + q, 0, "Transaction committed.\n", "evDML"},
        {"ins.sql " + q, 0, "evDML subNone 1\n", ""},                       // its own form stays
        {"-i ins.sql -user SYSDBA -pas x-secret " + q, 0, "Transaction committed.\n", "x-secret"},
        {"-i cs.sql -ch UTF8 " + q, 0, "\nUTF8\n", ""},
        {"-i cs.sql " + q, 0, "\nNONE\n", ""},
        {"-i ins.sql -o out.txt " + q, 0, "", "evDML"},
        {"- " + q + " < ins.sql", 0, "evDML subNone 1\n", ""},
        {"-i - " + q + " < ins.sql", 0, "evDML subNone 1\n", ""},
        {"-b -e ins.sql " + q, 2, "", ""},                                 // -e is not taken
        {"-i ins.sql a.fdb b.fdb", 2, "", ""},
        {"-i missing.sql " + q, 1, "", ""},
    };
    for (const Case& c : cases) {
        const Result r = RunIsql(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (!c.out.empty()) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
        }
        // Searching for an empty text finds it at position 0, so without this guard a case that
        // excludes nothing would fail. The guard above skips a check that could never fail.
        if (!c.notOut.empty()) {
            EXPECT_EQ(r.out.find(c.notOut), std::string::npos) << c.args << "\n" << r.out;
        }
        EXPECT_EQ(r.err.find("x-secret"), std::string::npos) << c.args;
    }
    EXPECT_NE(testenv::ReadBytes(dir.file("out.txt")).find("evDML subNone 1\n"), std::string::npos);
    EXPECT_EQ(testenv::ReadBytes(dir.file("DEBUG.SQL")).find("x-secret"), std::string::npos);
}

// A failure names the file and its line; the closing line says what stays committed.
TEST(IsqlCommandLine, FailuresNameTheFileLineAndWhatStaysCommitted)
{
    REQUIRE_PROGRAM("voriz-isql");
    testenv::TempDir dir;
    const std::string db = dir.file("f.fdb");
    testenv::WriteBytes(dir.file("make.sql"), "CREATE DATABASE '" + db + "' PAGE_SIZE 4096;\n");
    ASSERT_EQ(RunIsql(dir, "make.sql").status, 0);
    testenv::WriteBytes(dir.file("f.sql"), "CREATE TABLE K (A INTEGER);\n\n  INSERT INTO NOPE VALUES (1);\n");
    Result r = RunIsql(dir, "-i f.sql '" + db + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 3, column 15"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\r\nFile: f.sql, line 3"), std::string::npos) << r.err;
    // The failing statement was refused when prepared: no transaction was open.
    EXPECT_NE(r.out.find("No open transaction. 1 DDL statement(s) committed by AutoDDL before the failure stay "
                         "committed.\n"),
              std::string::npos)
        << r.out;

    // K exists because the CREATE TABLE of f.sql stayed committed. The message must quote the
    // statement without the comment before it.
    testenv::WriteBytes(dir.file("g.sql"), "SELECT 1 FROM RDB$DATABASE;\n/* note */ DROP TABLE K;\n");
    r = RunIsql(dir, "-i g.sql '" + db + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("isql reads \u00abDROP TABLE K\u00bb"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File: g.sql, line 2"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("evOtherDDL"), std::string::npos) << r.out;
}

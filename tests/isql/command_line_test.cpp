// voriz-isql, the command line that runs a script through the interpreter.
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

Result RunIsql(const testenv::TempDir& dir, const std::string& args)
{
    const std::string program = testenv::BuiltProgram("voriz-isql");
    const std::string errFile = dir.file("stderr.txt");
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + program + "' " + args + " 2>'" + errFile + "'";
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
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
    for (const char* wrong : {"", "--no-such-option a.sql", "a.sql b.fdb c"}) {
        r = RunIsql(dir, wrong);
        EXPECT_EQ(r.status, 2) << wrong;
        EXPECT_NE(r.err.find("voriz-isql --help"), std::string::npos) << r.err;
    }
}

// The checks every script passes before any of it runs: one table of scripts, each read
// as the run and its preview read it, and a huge statement through voriz-isql with its
// peak memory measured.
#include "isql/isql_settings.h"
#include "isql/script_checks.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace voriz;
namespace fs = std::filesystem;

TEST(ScriptChecks, EveryFileAnUpdateRunsIsCheckedThroughItsInputs)
{
    FillIsqlSettings();
    testenv::TempDir dir;
    const std::string d = dir.path().string() + "/";
    fs::create_directories(d + "sub");
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;   // the first is the script checked
        std::string says;                           // "" when the script passes
        std::string file;                           // the file the fault is in
        std::size_t line;
    };
    const std::string big(kMaxStatementBytes / 2 + 10, 'x');
    const Case cases[] = {
        {"plain", {{"a.sql", "SELECT 1 FROM RDB$DATABASE;\r\n\r\n"}}, "", "", 0},
        {"nested inputs", {{"a.sql", "INPUT " + d + "sub/b.sql;\nSELECT 1 FROM RDB$DATABASE;\n"},
                           {"sub/b.sql", "INPUT " + d + "sub/c.sql;\n"}, {"sub/c.sql", "SELECT 2 FROM RDB$DATABASE;\n"}},
         "", "", 0},
        {"input twice in a row is no cycle", {{"a.sql", "INPUT " + d + "c.sql;\nINPUT " + d + "c.sql;\n"},
                                              {"c.sql", "SELECT 1 FROM RDB$DATABASE;\n"}},
         "", "", 0},
        // INPUT as the interpreter reads it: in quotes, relative to the folder of the script
        // that holds the statement (not the current folder), the path's case kept.
        {"quoted and relative names", {{"a.sql", "INPUT 'sub/b.sql';\nINPUT \"" + d + "sub/c.sql\";\n"},
                                       {"sub/b.sql", "INPUT c.sql;\n"}, {"sub/c.sql", "SELECT 2 FROM RDB$DATABASE;\n"}},
         "", "", 0},
        {"quoted missing name", {{"a.sql", "INPUT '" + d + "Sub/None.sql';\n"}}, "Cannot open file \"" + d + "Sub/None.sql\"",
         "a.sql", 1},
        {"upper-cased name found", {{"a.sql", "INPUT " + d + "sub/lower.sql;\n"}, {"sub/LOWER.SQL", "SELECT 1 FROM T;\n"}},
         "", "", 0},
        {"NUL byte", {{"a.sql", std::string("SELECT 1 FROM T;\nSELECT '\0' FROM T;\n", 36)}}, "holds a NUL byte", "a.sql", 2},
        {"self INPUT", {{"a.sql", "SELECT 1 FROM T;\nINPUT " + d + "a.sql;\n"}},
         "is already being run by the INPUT that led here", "a.sql", 2},
        {"cycle of two", {{"a.sql", "INPUT " + d + "b.sql;\n"}, {"b.sql", "\n\nINPUT " + d + "a.sql;\n"}},
         "is already being run by the INPUT that led here", "b.sql", 3},
        {"missing INPUT file", {{"a.sql", "SELECT 1 FROM T;\nINPUT " + d + "none.sql;\n"}}, "Cannot open file", "a.sql", 2},
        {"NUL byte in an INPUT file", {{"a.sql", "INPUT " + d + "b.sql;\n"}, {"b.sql", std::string("SELECT 1 FROM T;\nSELECT '\0' FROM T;\n", 36)}},
         "holds a NUL byte", "b.sql", 2},
        {"unclosed comment", {{"a.sql", "SELECT 1 FROM T;\n/* open\n"}}, "Unable to parse script", "a.sql", 2},
        {"statement past the server's bound", {{"a.sql", "SELECT 1 FROM T;\nSELECT '" + big + "'\n|| '" + big + "' FROM T;\n"}},
         "longer than the server accepts (10485760 bytes)", "a.sql", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string first;
        for (const auto& [name, bytes] : c.files) {
            testenv::WriteBytes(d + name, bytes);
            if (first.empty() || name == "a.sql")
                first = name;
        }
        const std::optional<ScriptFault> f = CheckScriptFile(d + first);
        if (c.says.empty()) {
            EXPECT_FALSE(f.has_value()) << FaultText(*f);
        } else {
            ASSERT_TRUE(f.has_value());
            EXPECT_NE(f->message.find(c.says), std::string::npos) << f->message;
            EXPECT_EQ(f->file, d + c.file);
            EXPECT_EQ(f->line, c.line);
            EXPECT_NE(FaultText(*f).find(d + c.file + ", line " + std::to_string(c.line)), std::string::npos);
        }
        for (const auto& [name, bytes] : c.files)
            fs::remove(d + name);
    }
}

// A 100 MB statement is refused at the split: voriz-isql says which line, and its peak
// memory stays within a small multiple of the script (it used to take 1.37 GB and 100 s
// before the server refused it).
TEST(ScriptChecks, AHugeStatementIsRefusedWithMemoryBounded)
{
    REQUIRE_PROGRAM("voriz-isql");
    testenv::TempDir dir;
    const std::string db = dir.file("x.fdb");
    testenv::WriteBytes(dir.file("small.sql"), "SELECT 1 FROM RDB$DATABASE;\n");
    const testenv::MeasuredRun small =
        testenv::RunMeasured(testenv::BuiltProgram("voriz-isql"), {dir.file("small.sql")}, dir.path().string());
    const std::size_t size = 100u << 20;
    testenv::WriteBytes(dir.file("huge.sql"),
                        "SELECT 1 FROM RDB$DATABASE;\n\nSELECT '" + std::string(size, 'x') + "' FROM RDB$DATABASE;\n");
    const testenv::MeasuredRun r =
        testenv::RunMeasured(testenv::BuiltProgram("voriz-isql"), {dir.file("huge.sql")}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1) << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find("the statement that begins on line 3 is longer than the server accepts"), std::string::npos)
        << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find(dir.file("huge.sql")), std::string::npos) << r.output.substr(0, 2000);
    // The script's lines (the file is read in pieces, a long line grows as it is read), and no
    // more: DEBUG.SQL is written from the lines as they are masked, and the split stops at the
    // statement's bound.
    const long inputKb = static_cast<long>(size / 1024);
    EXPECT_LT(r.peakKb, small.peakKb + 3 * inputKb / 2 + 16 * 1024) << "small script: " << small.peakKb << " KiB";
    std::printf("[ measure ] 100 MB statement: peak %ld KiB (small script: %ld KiB)\n", r.peakKb, small.peakKb);
}

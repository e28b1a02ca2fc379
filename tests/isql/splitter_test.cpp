// The splitter, the command recognition and the CONNECT / CREATE DATABASE parsers: no
// database needed.
#include "isql/db_statements.h"
#include "isql/failure_text.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_commands.h"
#include "isql/masking.h"
#include "isql/splitter.h"
#include "isql/text_ops.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace voriz;

namespace {

// CP932 bytes of a few characters: "タ" ends with the byte of "^", "ヂ" with "a".
const std::string kTa = "\x83\x5e";
const std::string kDi = "\x83\x61";
// The second byte here is 0x5C, the ASCII backslash, so code that treated that byte as an escape
// or a separator would damage the literal this is used in.
const std::string kSo = "\x83\x5c";

// One script and the statements it must split into. The expected texts are compared whole, so
// blanks, line ends and the missing terminator are all part of what a case fixes.
struct SplitCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    // The terminator in force before the first line is read; SET TERM lines inside a case change
    // it from there. One case passes "^" here instead, so that the second byte of kTa is tested
    // against the starting terminator.
    std::string terminator = ";";
};

// The cases together fix one main rule: a terminator counts at the end of a line, not wherever it
// stands. In "INSERT INTO T VALUES (1," / "  'Italian; some German'," / "  2);" the first
// semicolon is inside a line and stays, and the one closing the third line ends the statement and
// is dropped. A block comment after the terminator still lets the statement end, while a "--"
// remark after it makes the statement run on into the next line.
std::vector<SplitCase> SplitCases()
{
    return {
        {"empty script", {}, {}},
        {"blank lines and comments only",
         {"", "   ", "/* one */", "/* two", " still two", "*/", "\t"},
         {}},
        {"one statement", {"SELECT 1 FROM T;"}, {"SELECT 1 FROM T"}},
        {"three lines with a blank one between, which stays",
         {"SELECT A,", "    B,", "", "    C FROM T;"},
         {"SELECT A,\r\n    B,\r\n\r\n    C FROM T"}},
        {"blank lines and blanks-only lines inside a procedure stay as written",
         {"SET TERM ^ ;", "CREATE PROCEDURE P AS", "BEGIN", "", "  EXIT;", "   ", "", "END^", "", "SET TERM ; ^"},
         {"CREATE PROCEDURE P AS\r\nBEGIN\r\n\r\n  EXIT;\r\n   \r\n\r\nEND"}},
        {"blank lines after a last statement without terminator go",
         {"DELETE FROM U", "", "WHERE A = 1", "", "  "},
         {"DELETE FROM U\r\n\r\nWHERE A = 1"}},
        {"SET TERM with several blanks and tabs between its words",
         {"set  term ^;", "SELECT 1 FROM T^", "SET\t TERM  ;  ^", "SELECT 2 FROM T;"},
         {"SELECT 1 FROM T", "SELECT 2 FROM T"}},
        {"SET TERMINATOR and its abbreviations",
         {"SET TERMINATOR ! ;", "SELECT 1 FROM T!", "set termin ; !", "SELECT 2 FROM T;"},
         {"SELECT 1 FROM T", "SELECT 2 FROM T"}},
        {"SET TER and SET TERMS are no terminator change",
         {"SET TER ^;", "SET TERMS ^;"},
         {"SET TER ^", "SET TERMS ^"}},
        {"procedure under SET TERM",
         {"SET TERM ^ ;", "CREATE PROCEDURE P AS", "BEGIN", "  DELETE FROM T;",
          "  DELETE FROM U;", "END ^", "SET TERM ; ^", "DELETE FROM V;"},
         {"CREATE PROCEDURE P AS\r\nBEGIN\r\n  DELETE FROM T;\r\n  DELETE FROM U;\r\nEND",
          "DELETE FROM V"}},
        {"comment after the terminator stays",
         {"DELETE FROM T; /* remark */"},
         {"DELETE FROM T /* remark */"}},
        {"line comment after the terminator runs on",
         {"DELETE FROM T; -- remark", "DELETE FROM U;"},
         {"DELETE FROM T; -- remark\r\nDELETE FROM U"}},
        {"trailing blanks after the terminator of a continuation line",
         {"UPDATE T SET A = 1", "  WHERE X = 1;  ", "DELETE FROM U;"},
         {"UPDATE T SET A = 1\r\n  WHERE X = 1;  \r\nDELETE FROM U"}},
        {"comment block with text after it on one line is skipped",
         {"/* note */ DELETE FROM T;"},
         {}},
        {"text after a closing comment starts the next statement",
         {"/* start", "still comment", "*/ DELETE FROM T", "WHERE A = 1;"},
         {"DELETE FROM T WHERE A = 1"}},
        {"last statement without terminator",
         {"SELECT 1 FROM T;", "DELETE FROM U", "WHERE A = 1"},
         {"SELECT 1 FROM T", "DELETE FROM U\r\nWHERE A = 1"}},
        {"single last line without terminator", {"COMMIT"}, {"COMMIT"}},
        {"lower-case set term",
         {"set term ^ ;", "SELECT 1 FROM T^", "set term ; ^", "SELECT 2 FROM T;"},
         {"SELECT 1 FROM T", "SELECT 2 FROM T"}},
        {"terminator of two characters",
         {"SET TERM ^^ ;", "SELECT 1 FROM T^^", "SELECT 2", "FROM T ^^", "SET TERM ; ^^",
          "SELECT 3 FROM T;"},
         {"SELECT 1 FROM T", "SELECT 2\r\nFROM T", "SELECT 3 FROM T"}},
        {"a terminator inside a literal does not end the line",
         {"INSERT INTO T VALUES ('a;b');", "COMMIT;"},
         {"INSERT INTO T VALUES ('a;b');\r\nCOMMIT"}},
        {"a terminator in an earlier line of a statement stays where it is",
         {"INSERT INTO T VALUES (1,", "  'Italian; some German',", "  2);", "UPDATE T SET A = 2", "  -- was 1; now 2", "  WHERE A = 1;"},
         {"INSERT INTO T VALUES (1,\r\n  'Italian; some German',\r\n  2)",
          "UPDATE T SET A = 2\r\n  -- was 1; now 2\r\n  WHERE A = 1"}},
        {"a lone comment end joins the last statement",
         {"DELETE FROM T; /* remark", "   */", "DELETE FROM U;"},
         {"DELETE FROM T /* remark   */", "DELETE FROM U"}},
        {"comment block and SET TERM inside a statement are statement text",
         {"CREATE VIEW V AS", "/* inner */", "SET TERM X", "SELECT A FROM T;"},
         {"CREATE VIEW V AS\r\n/* inner */\r\nSET TERM X\r\nSELECT A FROM T"}},
        {"SET TERM without the old terminator takes the whole rest",
         {"SET TERM !!", "SELECT 1 FROM T!!"},
         {"SELECT 1 FROM T"}},
        {"indentation of inner lines remains",
         {"  CREATE TABLE T (", "      A INTEGER,", "      B INTEGER", "  );"},
         {"CREATE TABLE T (\r\n      A INTEGER,\r\n      B INTEGER\r\n  )"}},
        {"Shift-JIS: the terminator never matches a second byte",
         {"SET TERM ^ ;", "INSERT INTO T VALUES ('" + kTa + "')^", "SET TERM ; ^"},
         {"INSERT INTO T VALUES ('" + kTa + "')"}},
        {"Shift-JIS: a second byte that looks like the terminator does not end a line",
         {"INSERT INTO T VALUES ('" + kTa + "x')", "^"},
         {"INSERT INTO T VALUES ('" + kTa + "x')"},
         "^"},
        {"-- line before SET TERM",
         {"-- procedures follow;", "SET TERM ^ ;", "SELECT 1 FROM T^", "SET TERM ; ^"},
         {"SELECT 1 FROM T"}},
        {"-- line before SET SQL DIALECT and CREATE DATABASE",
         {"-- This is a generated file", "set sql dialect 3;", "  -- the database",
          "create database 'employee.fdb';"},
         {"set sql dialect 3", "create database 'employee.fdb'"}},
        {"-- line before CONNECT, INPUT and an ordinary statement",
         {"--connect", "CONNECT 'x.fdb';", "\t-- more", "INPUT sub.sql;", "-- rows", "DELETE FROM T;"},
         {"CONNECT 'x.fdb'", "INPUT sub.sql", "DELETE FROM T"}},
        {"a -- line with a terminator is no statement",
         {"-- old value;", "DELETE FROM T;", "-- SET TERM ^ ;", "DELETE FROM U;"},
         {"DELETE FROM T", "DELETE FROM U"}},
        {"-- lines inside a procedure body stay",
         {"SET TERM ^ ;", "CREATE PROCEDURE P AS", "-- header;", "BEGIN", "  -- inner; no",
          "  DELETE FROM T;", "END ^", "SET TERM ; ^"},
         {"CREATE PROCEDURE P AS\r\n-- header;\r\nBEGIN\r\n  -- inner; no\r\n  DELETE FROM T;\r\nEND"}},
        {"-- line inside a multi-line INSERT stays",
         {"INSERT INTO T (A,", "  -- the key", "  B) VALUES (1, 2);"},
         {"INSERT INTO T (A,\r\n  -- the key\r\n  B) VALUES (1, 2)"}},
        {"-- line after text left by a comment block stays",
         {"/* a", "*/ DELETE FROM T", "-- x", "WHERE A = 1;"},
         {"DELETE FROM T -- x\r\nWHERE A = 1"}},
        {"Shift-JIS literal passes byte for byte",
         {"INSERT INTO T VALUES ('" + kSo + kDi + "');"},
         {"INSERT INTO T VALUES ('" + kSo + kDi + "')"}},
    };
}

} // namespace

TEST(IsqlSplitter, TableOfScripts)
{
    // The table is returned by value, and the loop keeps that temporary alive until it ends, so
    // the reference c stays valid in each round.
    for (const SplitCase& c : SplitCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        // Taken before the call, so that the last check can tell whether the split changed the
        // lines it was given.
        const std::vector<std::string> before = c.lines;
        EXPECT_TRUE(ParseScript(c.lines, c.terminator, got));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(c.lines, before);
    }
}

// Line numbers from the splitter count from 0. "SELECT 1" is at index 1 and "FROM T;" at index 2,
// so the first statement is 1 to 2. The second begins at index 4, the line where the comment
// closes and DELETE stands, and not at index 3, where the comment opens.
TEST(IsqlSplitter, LineRangesOfStatements)
{
    std::vector<SplitStatement> out;
    const std::vector<std::string> lines = {"", "SELECT 1", "FROM T;", "/* a", "*/ DELETE", "FROM U;"};
    ASSERT_EQ(SplitScript(lines, ";", out).result, SplitResult::Ok);
    // This stops the test on a wrong count, because out[0] and out[1] are read right after it.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].firstLine, 1u);
    EXPECT_EQ(out[0].lastLine, 2u);
    EXPECT_EQ(out[1].text, "DELETE FROM U");
    EXPECT_EQ(out[1].firstLine, 4u);
    EXPECT_EQ(out[1].lastLine, 5u);
}

// A failed split reports its reason and a line, and leaves in the output the statements completed
// before the fault. A caller therefore has to look at the result and can't take a filled vector as
// a sign of success.
TEST(IsqlSplitter, FailuresKeepWhatWasFound)
{
    std::vector<SplitStatement> out;
    SplitOutcome r = SplitScript({"DELETE FROM T;", "/* never closed", "DELETE FROM U;"}, ";", out);
    EXPECT_EQ(r.result, SplitResult::UnclosedComment);
    EXPECT_EQ(r.line, 1u);
    EXPECT_EQ(out.size(), 1u);

    // The vector still holds the first script's statement. Emptying it makes the later check for
    // an empty vector speak for the second script alone.
    out.clear();
    r = SplitScript({"  */", "DELETE FROM T;"}, ";", out);
    EXPECT_EQ(r.result, SplitResult::LoneCommentEnd);
    EXPECT_TRUE(out.empty());

    std::vector<std::string> stmts;
    // ParseScript reduces the outcome to a bool, so this form tells that the script failed but not
    // why or where.
    EXPECT_FALSE(ParseScript({"/*"}, ";", stmts));
}

// A statement longer than the server accepts ends the split where it began; the splitter
// holds no more of it than the bound.
TEST(IsqlSplitter, StatementsLongerThanTheServerTakesAreRefusedWhereTheyBegin)
{
    // One body fits and two don't. "SELECT '" and "' FROM T" add 16 bytes, so a statement with one
    // body is 24 bytes below the bound, while two bodies come to twice the bound less 80 bytes.
    const std::string body(kMaxStatementBytes - 40, 'x');
    struct Case { const char* name; std::vector<std::string> lines; SplitResult result; std::size_t line; };
    // The line is the 0-based index where the long statement begins, not where the bound was
    // passed: in "many lines past it" SELECT stands at index 1, and the text becomes too long two
    // lines later. "never ended" has no closing terminator, so the bound has to be noticed while
    // lines are being collected. For the passing case the line is not checked.
    const Case cases[] = {
        {"one line at the bound", {"SELECT 1;", "SELECT '" + body + "' FROM T;"}, SplitResult::Ok, 0},
        {"one line past it", {"SELECT 1;", "", "SELECT '" + body + body + "' FROM T;"}, SplitResult::TooLong, 2},
        {"many lines past it", {"SELECT 1;", "SELECT", "'" + body + "'", "|| '" + body + "'", "FROM T;"},
         SplitResult::TooLong, 1},
        {"never ended", {"SELECT 1;", "SELECT", "'" + body + "'", "|| '" + body + "'"}, SplitResult::TooLong, 1},
        {"after a comment block", {"/*", "*/ SELECT '" + body + body + "';"}, SplitResult::TooLong, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SplitStatement> out;
        const SplitOutcome r = SplitScript(c.lines, ";", out);
        EXPECT_EQ(r.result, c.result);
        if (c.result == SplitResult::TooLong) {
            EXPECT_EQ(r.line, c.line);
        } else {
            // Of these cases only the first one passes, and it has two statements. The count is
            // asserted because the next check reads out[1].
            ASSERT_EQ(out.size(), 2u);
            EXPECT_LE(out[1].text.size(), kMaxStatementBytes);
        }
        // This holds for refused scripts too: a statement that is too long must not be left in the
        // output, not even in part beyond the bound.
        for (const SplitStatement& st : out)
            EXPECT_LE(st.text.size(), kMaxStatementBytes);
    }
}

// The 40000 lines make 20000 statements of two lines each. The count shows that none was lost or
// merged, and the last text, built with i = 19999, shows that the end of the script is still split
// correctly.
TEST(IsqlSplitter, LargeScriptSplitsCompletely)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        lines.push_back("INSERT INTO T (A, B)");
        lines.push_back("  VALUES (" + std::to_string(i) + ", 'x');");
    }
    std::vector<std::string> out;
    ASSERT_TRUE(ParseScript(lines, ";", out));
    ASSERT_EQ(out.size(), 20000u);
    EXPECT_EQ(out.back(), "INSERT INTO T (A, B)\r\n  VALUES (19999, 'x')");
}

TEST(IsqlText, UpperCasingLeavesDoubleByteCharactersAlone)
{
    // The second byte of kDi is 0x61, which is also the letter "a". Upper-casing byte by byte
    // would turn it into 0x41 and make another character, so the function has to step over both
    // bytes of a pair and go on with the plain "abc" after it.
    EXPECT_EQ(UpperAnsi("set names " + kDi + "abc"), "SET NAMES " + kDi + "ABC");
    // The trim takes the control byte 0x01 off the end as well as blanks, tabs and line ends.
    EXPECT_EQ(TrimText(" \t\r\n x \x01"), "x");
}

// ---------------------------------------------------------------------------------------

TEST(IsqlCommands, Classification)
{
    // The expected result of one classification. A field that has no meaning for a command is
    // still compared, so its default is fixed as well: onOff is true and text is empty.
    struct C {
        const char* statement;
        TISQLCommand code;
        bool onOff;
        std::string text;
    };
    // In this table onOff turns false just for the word OFF. A missing word (SET LIST) or an
    // unknown one (SET TIME X) leaves it true. Command words must match whole, so SHOWX is no SHOW
    // and SET STATISTICS is no SET STATS. The text comes back in upper case, "sub.sql" as
    // "SUB.SQL", so it can't be used where the case of a file name matters.
    const C cases[] = {
        {"EXIT", icIgnored, true, ""},
        {"quit", icIgnored, true, ""},
        {"HELP", icIgnored, true, ""},
        {"SHOW TABLES", icIgnored, true, ""},
        {"BLOBDUMP 1:2 x.bin", icIgnored, true, ""},
        {"EDIT x", icIgnored, true, ""},
        {"SHOWX", icNone, true, ""},
        {"INPUT sub.sql", icInput, true, "SUB.SQL"},
        {"in  sub.sql ", icInput, true, "SUB.SQL"},
        {"OUTPUT x.txt", icOutput, true, "X.TXT"},
        {"OUT x.txt", icOutput, true, "X.TXT"},
        {"INSERT INTO T VALUES (1)", icNone, true, ""},
        {"SET COUNT OFF", icCount, false, ""},
        {"SET ECHO ON", icEcho, true, ""},
        {"SET LIST", icList, true, ""},
        {"SET NAMES unicode_fss", icNames, true, "UNICODE_FSS"},
        {"SET PLAN OFF", icPlan, false, ""},
        {"SET STATS OFF", icStats, false, ""},
        {"SET TIME X", icTime, true, ""},
        {"SET AUTODDL OFF", icAutoDDL, false, ""},
        {"SET AUTODDL", icAutoDDL, true, ""},
        {"set autoddl on", icAutoDDL, true, ""},
        {"SET AUTO OFF", icAutoDDL, false, ""},
        {"SET AUTO", icAutoDDL, true, ""},
        {"SET GENERATOR G TO 5", icNone, true, ""},
        {"SET TRANSACTION", icNone, true, ""},
        {"SET STATISTICS INDEX I", icNone, true, ""},
        {"COMMIT", icNone, true, ""},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.statement);
        const ISQLCommandInfo info = ClassifyISQLCommand(c.statement);
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.onOff, c.onOff);
        EXPECT_EQ(info.text, c.text);
    }
    EXPECT_EQ(ClassifyISQLCommand("SET SQL DIALECT 1").dialect, 1);
    EXPECT_EQ(ClassifyISQLCommand("set  sql\t dialect  1").dialect, 1);
    // One comparison covers both outcomes: the result must be None exactly when the string
    // contains "TABLE". "DROP TABLE DATABASE" is the case to watch, since DATABASE occurs in it
    // but not as the second word. A string added here has to keep to this rule, or the expected
    // value comes out wrong.
    for (const char* s : {"DROP DATABASE", "drop  database", "CREATE DATABASE 'x'", "create\t database 'x'",
                          "CREATE  SCHEMA 'x'", "CONNECT 'x'", "  connect x", "CREATE TABLE T (A INTEGER)",
                          "DROP TABLE DATABASE"})
        EXPECT_EQ(DatabaseStatementOf(s) == DatabaseStatement::None, std::string(s).find("TABLE") != std::string::npos) << s;
    EXPECT_EQ(ClassifyISQLCommand("set sql dialect 3").code, icDialect);
    // Classifying converts the number and passes it on without a range check, so 4 comes back as
    // 4. Text that is no number, or no text at all, throws instead of giving a default.
    EXPECT_EQ(ClassifyISQLCommand("SET SQL DIALECT 4").dialect, 4);
    EXPECT_THROW(ClassifyISQLCommand("SET SQL DIALECT X"), EConvertError);
    EXPECT_THROW(ClassifyISQLCommand("SET SQL DIALECT"), EConvertError);
    // EXPECT_THROW checks the type of the exception but not its text, so the call is made again to
    // read the message. If nothing were thrown here the block would pass silently, but the check
    // above would already have failed.
    try {
        ClassifyISQLCommand("SET SQL DIALECT X");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'X' is not a valid integer value");
    }
}

TEST(IsqlCommands, ClassifyDDL)
{
    struct C {
        const char* statement;
        TSQLEvent event;
        TSQLSubEvent sub;
    };
    // The event and the object are recognised with different strictness. "CREATE  TABLE" with two
    // blanks, or with a line end between the words, still gives evCreate but loses the object and
    // gives subNone. An index has no sub-event of its own here, and statements that begin with
    // another word, RECREATE among them, give evOtherDDL.
    const C cases[] = {
        {"CREATE TABLE T2 (A INTEGER)", evCreate, subTable},
        {"CREATE  TABLE T2 (A INTEGER)", evCreate, subNone},
        {"create view V as select * from T", evCreate, subView},
        {"CREATE PROCEDURE P AS BEGIN END", evCreate, subProcedure},
        {"CREATE DOMAIN D AS INTEGER", evCreate, subDomain},
        {"DROP EXTERNAL FUNCTION F", evDrop, subExternalFunction},
        {"DROP FILTER F", evDrop, subFilter},
        {"CREATE EXCEPTION E 'x'", evCreate, subException},
        {"CREATE ROLE R", evCreate, subRole},
        {"CREATE GENERATOR G", evCreate, subGenerator},
        {"ALTER TRIGGER TR INACTIVE", evAlter, subTrigger},
        {"ALTER TABLE T ADD B INTEGER", evAlter, subTable},
        {"DROP INDEX I", evDrop, subNone},
        {"CREATE UNIQUE INDEX I ON T (A)", evCreate, subNone},
        {"GRANT SELECT ON T TO PUBLIC", evOtherDDL, subNone},
        {"SET GENERATOR G TO 5", evOtherDDL, subNone},
        {"RECREATE TABLE T (A INTEGER)", evOtherDDL, subNone},
        {"CREATE\r\nTABLE T (A INTEGER)", evCreate, subNone},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.statement);
        const DDLKind k = ClassifyDDL(c.statement);
        EXPECT_EQ(k.event, c.event);
        EXPECT_EQ(k.sub, c.sub);
    }
}

// ---------------------------------------------------------------------------------------

TEST(IsqlDatabaseStatements, ParseCreateDatabase)
{
    struct C {
        const char* statement;
        bool ok;
        std::string name;
        std::string clauses;
    };
    // The clauses come back ready to be appended to a name: they begin with one blank, and are a
    // single blank when there are none. Line ends and extra blanks between the name and the first
    // clause shrink to that blank, and double quotes around clause values become single quotes. A
    // quote doubled inside the name is dropped, so 'a''b.gdb' gives ab.gdb. The name must be
    // quoted, but it may be empty.
    const C cases[] = {
        {"CREATE DATABASE 'x.gdb' PAGE_SIZE 4096", true, "x.gdb", " PAGE_SIZE 4096"},
        {"CREATE DATABASE 'x.gdb'", true, "x.gdb", " "},
        {"create database \"y.fdb\" page_size 8192 default character set NONE", true, "y.fdb",
         " page_size 8192 default character set NONE"},
        {"CREATE DATABASE 'x.gdb' USER \"SYSDBA\" PASSWORD \"pw\"", true, "x.gdb",
         " USER 'SYSDBA' PASSWORD 'pw'"},
        {"CREATE SCHEMA 'a''b.gdb'", true, "ab.gdb", " "},
        {"CREATE DATABASE 'it''s x.gdb' PAGE_SIZE 4096", true, "its x.gdb", " PAGE_SIZE 4096"},
        {"CREATE DATABASE '127.0.0.1:/srv/db/a.fdb'\r\n  PAGE_SIZE 4096", true,
         "127.0.0.1:/srv/db/a.fdb", " PAGE_SIZE 4096"},
        {"CREATE DATABASE 'x.gdb", false, "", ""},
        {"CREATE DATABASE x.gdb", false, "", ""},
        {"CREATE DATABASE", false, "", ""},
        {"CREATE SCHEMA ''", true, "", " "},
        {"create   database\t'x.gdb'  PAGE_SIZE 4096", true, "x.gdb", " PAGE_SIZE 4096"},
        {"CREATE\r\n  SCHEMA 'x.gdb'", true, "x.gdb", " "},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.statement);
        CreateDatabaseParts p;
        EXPECT_EQ(ParseCreateDatabase(c.statement, p), c.ok);
        // When parsing fails the parts are not compared, so nothing is promised about what they
        // then hold.
        if (c.ok) {
            EXPECT_EQ(p.name, c.name);
            EXPECT_EQ(p.clauses, c.clauses);
        }
    }
}

TEST(IsqlDatabaseStatements, ParseConnect)
{
    struct C {
        const char* statement;
        bool ok;
        std::string name;
        std::vector<std::string> params;
    };
    // Each clause becomes a "NAME=value" entry in the order of the statement: USER and USERNAME
    // give USER_NAME, PASS and PASSWORD give PASSWORD, and CACHE gives NUM_BUFFERS. Unlike CREATE
    // DATABASE, the name may stand without quotes. A bare CONNECT also succeeds, with an empty
    // name, so success alone doesn't mean that there is a database to connect to; an unclosed
    // quote does fail.
    const C cases[] = {
        {"CONNECT x.gdb", true, "x.gdb", {}},
        {"CONNECT 'c:\\db\\a.gdb' USER 'SYSDBA'", true, "c:\\db\\a.gdb", {"USER_NAME=SYSDBA"}},
        {"CONNECT 'x.gdb' ROLE 'ADMIN' USER 'SYSDBA'", true, "x.gdb",
         {"SQL_ROLE_NAME='ADMIN'", "USER_NAME='SYSDBA'"}},
        {"CONNECT 'x.gdb' USER SYSDBA CACHE", true, "x.gdb",
         {"USER_NAME=SYSDBA", "USER_NAME=SYSDBA CACHE"}},
        {"CONNECT 'x.gdb' USER SYSDBA FOO 75", true, "x.gdb",
         {"USER_NAME=SYSDBA", "USER_NAME=SYSDBA75"}},
        {"CONNECT 'x.gdb' USER 'SYSDBA' PASSWORD \"masterkey\" CACHE 100", true, "x.gdb",
         {"USER_NAME=SYSDBA", "PASSWORD=masterkey", "NUM_BUFFERS=100"}},
        {"connect \"127.0.0.1:/srv/a.fdb\" user sysdba pass pw", true, "127.0.0.1:/srv/a.fdb",
         {"USER_NAME=sysdba", "PASSWORD=pw"}},
        {"CONNECT x.gdb USERNAME u", true, "x.gdb", {"USER_NAME=u"}},
        {"CONNECT 'x.gdb'\r\n  USER 'SYSDBA'\r\n  PASSWORD 'pw'", true, "x.gdb",
         {"USER_NAME=SYSDBA", "PASSWORD=pw"}},
        {"CONNECT 'a''b.gdb' USER u", true, "ab.gdb", {"USER_NAME=u"}},
        {"CONNECT 'x.gdb", false, "", {}},
        {"CONNECT", true, "", {}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.statement);
        ConnectParts p;
        EXPECT_EQ(ParseConnect(c.statement, p), c.ok);
        if (c.ok) {
            EXPECT_EQ(p.name, c.name);
            EXPECT_EQ(p.params, c.params);
        }
    }
}

TEST(IsqlDatabaseStatements, PasswordsAreMaskedForShowing)
{
    struct C {
        std::string in;
        std::string out;
    };
    // The value is replaced by four asterisks whatever its length, and its quotes stay, so the
    // statement keeps its shape. A doubled quote belongs to the value: 'it''s' is one secret, not
    // two texts. What stands around the word decides the rest. "password=" in a comment is
    // followed by a secret, but SET PASSWORD = 'x' in an UPDATE names a column, and VARCHAR after
    // a column called PASSWORD is a type. The word inside a longer name or inside a file name
    // doesn't count.
    const C cases[] = {
        {"CONNECT 'x.gdb' USER 'SYSDBA' PASSWORD 'secret'",
         "CONNECT 'x.gdb' USER 'SYSDBA' PASSWORD '****'"},
        {"connect x.gdb user a pass secret cache 10", "connect x.gdb user a pass **** cache 10"},
        {"CREATE DATABASE 'x.gdb' USER 'a' PASSWORD \"se cret\" PAGE_SIZE 4096",
         "CREATE DATABASE 'x.gdb' USER 'a' PASSWORD \"****\" PAGE_SIZE 4096"},
        {"CREATE SCHEMA 'x.gdb'\r\nPASSWORD\r\n'it''s'", "CREATE SCHEMA 'x.gdb'\r\nPASSWORD\r\n'****'"},
        {"CREATE USER bob PASSWORD 'x'", "CREATE USER bob PASSWORD '****'"},
        {"CREATE USER BOB PASSWORD secret;", "CREATE USER BOB PASSWORD ****;"},
        {"ALTER USER BOB SET PASSWORD 'x' FIRSTNAME 'Bob'", "ALTER USER BOB SET PASSWORD '****' FIRSTNAME 'Bob'"},
        {"/* CONNECT 'x.fdb' USER 'SYSDBA' PASSWORD 'pw'; */", "/* CONNECT 'x.fdb' USER 'SYSDBA' PASSWORD '****'; */"},
        {"-- CONNECT 'x.fdb' USER 'SYSDBA' PASSWORD 'pw';\nDELETE FROM T",
         "-- CONNECT 'x.fdb' USER 'SYSDBA' PASSWORD '****';\nDELETE FROM T"},
        {"-- don't: connect x pass pw", "-- don't: connect x pass ****"},
        {"/* x */ CONNECT 'x.fdb' USER u PASSWORD pw;", "/* x */ CONNECT 'x.fdb' USER u PASSWORD ****;"},
        {"SELECT 1 FROM T; CONNECT 'x.fdb' USER u PASSWORD pw;",
         "SELECT 1 FROM T; CONNECT 'x.fdb' USER u PASSWORD ****;"},
        {"EXECUTE BLOCK AS BEGIN\r\n  EXECUTE STATEMENT 'SELECT 1' ON EXTERNAL 'x' AS USER 'SYSDBA' PASSWORD pw;\r\nEND",
         "EXECUTE BLOCK AS BEGIN\r\n  EXECUTE STATEMENT 'SELECT 1' ON EXTERNAL 'x' AS USER 'SYSDBA' PASSWORD ****;\r\nEND"},
        {"EXECUTE STATEMENT 'CREATE USER BOB PASSWORD ''pw'''",
         "EXECUTE STATEMENT 'CREATE USER BOB PASSWORD ''****'''"},
        {"INSERT INTO T VALUES ('" + kTa + "', 'a') /* pass " + kTa + "x */",
         "INSERT INTO T VALUES ('" + kTa + "', 'a') /* pass **** */"},
        // Prose in comments: a colon or an equals sign before the value.
        {"/* admin password: Secr3t */", "/* admin password: **** */"},
        {"-- password=Secr3t\nDELETE FROM T", "-- password=****\nDELETE FROM T"},
        {"/* PASS : 'Secr3t' */", "/* PASS : '****' */"},
        // Left as they are.
        {"CONNECT 'password.gdb' USER u", "CONNECT 'password.gdb' USER u"},
        {"CREATE TABLE T (PASSWORD VARCHAR(10))", "CREATE TABLE T (PASSWORD VARCHAR(10))"},
        {"INSERT INTO TBL_SEIKYU_PASSWORD VALUES (1, 'pass', 'x')",
         "INSERT INTO TBL_SEIKYU_PASSWORD VALUES (1, 'pass', 'x')"},
        {"UPDATE T SET PASSWORD = 'x' WHERE PASS IS NULL", "UPDATE T SET PASSWORD = 'x' WHERE PASS IS NULL"},
    };
    for (const C& c : cases)
        EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;

    // The masked values can be collected for use on other texts. A server message may repeat the
    // password on a line of its own, with no PASSWORD before it to find it by, so MaskTokens looks
    // for the collected values themselves.
    std::vector<std::string> secrets;
    MaskSecrets("CREATE USER BOB PASSWORD secret", &secrets);
    EXPECT_EQ(secrets, std::vector<std::string>{"secret"});
    EXPECT_EQ(MaskTokens("Token unknown - line 1, column 26\nsecret", secrets),
              "Token unknown - line 1, column 26\n****");

    // Long statements: cut, with the full length; a password within the shown part masked.
    const std::string big = "CONNECT 'x' PASSWORD pw " + std::string(10 << 20, 'x');
    // The statement is 24 bytes of CONNECT text and 10485760 times "x". The shown form must stay
    // below 2100 bytes and end its cut with the full length, 10485784, which is counted on the
    // original and not on the masked text.
    const std::string shown = ShownStatement(big);
    EXPECT_LT(shown.size(), 2100u);
    // The 26 bytes compared are the masked beginning, up to and including the blank after the
    // asterisks.
    EXPECT_EQ(shown.compare(0, 26, "CONNECT 'x' PASSWORD **** "), 0) << shown.substr(0, 40);
    EXPECT_NE(shown.find("\u2026 (" + std::to_string(big.size()) + " bytes)"), std::string::npos);
    EXPECT_EQ(ShownStatement("SELECT 1"), "SELECT 1");
}

// DEBUG.SQL is masked piece by piece as it is written: the pieces must give what masking the
// whole script gives, wherever a quoted text, a comment, a password value or the words that
// make unquoted values secret fall across the place where a piece ends.
TEST(IsqlDatabaseStatements, ScriptMaskedPieceByPieceAsWhole)
{
    // A filler line is 100 bytes long and holds a quoted text of its own, so a cut that falls into
    // a filler also tests that the quote state is carried over.
    const std::string filler = "INSERT INTO T (ID, NAME) VALUES (1, '" + std::string(60, 'n') + "');";
    struct C {
        const char* what;
        std::vector<std::string> part;   // repeated, with fillers of several lengths between
        std::vector<std::string> once;   // at the end
    };
    // Several cases need knowledge from outside the current piece. In "the mark only at the end"
    // the CONNECT that makes the unquoted "pw" a secret is in the last line of the script, so the
    // whole script has to be searched for such words before the first piece is masked. In "mark
    // over lines" CREATE and DATABASE stand on different lines. In the last case a quote stays
    // open up to the end of the script.
    const C cases[] = {
        {"no password anywhere", {filler}, {}},
        {"text over lines", {"INSERT INTO T VALUES ('a", "PASSWORD 'x' ", "b');"}, {}},
        {"comment block over lines", {"/* admin", "password: s3cret", "*/ DELETE FROM T;"}, {}},
        {"line comment", {"-- pass 'x'", "DELETE FROM T; -- password=y"}, {}},
        {"value on the next line", {"CREATE USER BOB PASSWORD", "", "  'se''cret';"}, {}},
        {"unquoted value, the mark only at the end", {"UPDATE T SET PASS = 1 WHERE PASSWORD", "pw;"}, {"CONNECT 'x.fdb';"}},
        {"mark over lines", {"UPDATE T SET A = PASSWORD x;", "CREATE", "", "DATABASE 'y';"}, {}},
        {"double-byte characters at line ends", {"INSERT INTO T VALUES ('" + kTa, kTa + "') /* pass " + kTa, "x */"}, {}},
        {"quote never closed", {"UPDATE T SET A = 1;"}, {"SELECT 'PASSWORD x", "CONNECT y PASSWORD z"}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        // The number of fillers before each repetition runs from 0 to 6 and starts again, which
        // shifts the part against the places where pieces end. That way no knowledge of the piece
        // size is needed here. The 6000 lines come to more than 200 KB, enough for several pieces.
        for (int k = 0; lines.size() < 6000; ++k) {
            for (int f = 0; f < k % 7; ++f)
                lines.push_back(filler);
            lines.insert(lines.end(), c.part.begin(), c.part.end());
        }
        lines.insert(lines.end(), c.once.begin(), c.once.end());
        // The reference text has "\n" after each line, the last one included, so MaskScriptLines
        // must write its line ends in the same way for the two to be equal.
        std::string whole;
        for (const std::string& l : lines)
            whole += l + "\n";
        std::string pieces;
        std::size_t count = 0;
        MaskScriptLines(lines, [&](std::string_view piece) {
            pieces += piece;
            ++count;
        });
        EXPECT_EQ(pieces, MaskSecrets(whole));
        // With a single piece the comparison above would say nothing about the joins, so at least
        // three are required.
        EXPECT_GT(count, 2u);
    }
}

// ---------------------------------------------------------------------------------------

TEST(IsqlFailureText, DetailByKind)
{
    struct C {
        TFailureKind kind;
        const char* detail;
    };
    // For the first three kinds the subject is passed but left out of the detail. For the others
    // it follows on a second line, after CR LF, with a label that depends on the kind.
    const C cases[] = {
        {fkSetup, "msg"},
        {fkParse, "msg"},
        {fkStatistics, "msg"},
        {fkDialect, "msg\r\nInvalid client dialect subj"},
        {fkInputFile, "msg\r\nUnable to open file subj"},
        {fkCreateDatabase, "msg\r\nDatabase: subj"},
        {fkConnect, "msg\r\nDatabase: subj"},
        {fkStatement, "msg\r\nStatement: subj"},
        {fkCommit, "msg\r\nStatement: subj"},
        {fkRollback, "msg\r\nStatement: subj"},
        {fkDDL, "msg\r\nStatement: subj"},
        {fkDML, "msg\r\nStatement: subj"},
        {fkSelect, "msg\r\nStatement: subj"},
    };
    for (const C& c : cases)
        EXPECT_EQ(IsqlFailureDetail(EISQLException(c.kind, "msg", "subj")), c.detail)
            << FailureKindName(c.kind);
    EXPECT_EQ(IsqlFailureSummary(48), "SQL Error");
    EXPECT_EQ(IsqlFailureSummary(61), "Error occured opening file.");
    // The kind sets the failure code: fkDML gives 48, the code whose summary is checked above as
    // "SQL Error".
    EXPECT_EQ(EISQLException(fkDML, "m", "s").FailureCode, 48);
}

TEST(IsqlStatistics, LinesOfAFreshRecord)
{
    // An untouched record must still give all ten lines, in this order. "~|" divides the label
    // from the value. The two times differ in the mark before their last four digits, a point for
    // execution and a colon for prepare. An empty plan is shown as "Not Available".
    const std::vector<std::string> expected = {
        "Execution Time (hh:mm:ss.ssss)~|00:00:00.0000",
        "Prepare Time (hh:mm:ss.ssss)~|00:00:00:0000",
        "Starting Memory~|0",
        "Current Memory~|0",
        "Delta Memory~|0",
        "Number of Buffers~|0",
        "Reads~|0",
        "Writes~|0",
        "Plan~|Not Available",
        "Records Fetched~|0",
    };
    EXPECT_EQ(StatisticsLines(TQueryStats{}), expected);

    TQueryStats s;
    // Times are kept as fractions of a day, hence the division by 86400. 3723.25 seconds are 1
    // hour, 2 minutes and 3 seconds with 250 milliseconds left, and the milliseconds are padded to
    // four digits, which gives 01:02:03.0250. The prepare time of 0.007 seconds gives 0007 in the
    // same way.
    s.ExecuteTime = (3600.0 + 2 * 60 + 3.25) / 86400.0;
    s.PrepareTime = 0.007 / 86400.0;
    s.StartingMemory = 100;
    s.CurrentMemory = 90;
    s.Plan = "\nPLAN (T NATURAL)";
    const auto lines = StatisticsLines(s);
    EXPECT_EQ(lines[0], "Execution Time (hh:mm:ss.ssss)~|01:02:03.0250");
    EXPECT_EQ(lines[1], "Prepare Time (hh:mm:ss.ssss)~|00:00:00:0007");
    // The delta is worked out from the two memory values, 90 - 100, and keeps its sign when memory
    // has gone down.
    EXPECT_EQ(lines[4], "Delta Memory~|-10");
    EXPECT_EQ(lines[8], "Plan~|\nPLAN (T NATURAL)");
}

// Inputs of the kind a fuzzer throws: none may crash or hang the splitter or the parsers.
TEST(IsqlSplitter, OddInputsNeverCrash)
{
    // The two strings with a NUL byte are built with an explicit length, because a plain literal
    // would end at that byte and the test would lose the input it is meant to try.
    const std::vector<std::vector<std::string>> scripts = {
        {"SET TERM ;", "SELECT 1 FROM T;", "SELECT 2 FROM T;"},   // the terminator becomes empty
        {"SET TERM", "x"},
        {"\x83"},                                              // a lead byte at the line's end
        {"SELECT '\x83", "^", "\x83^"},
        {"/*", "*/"},
        {"/**/"},
        {"*/ x"},
        {"SET TERM \x83\x5e ;", "SELECT 1\x83\x5e"},
        {std::string(1, '\0'), std::string("SELECT\0 1;", 10)},
    };
    for (const auto& s : scripts) {
        // Each script is run with four starting terminators, among them an empty one. The result
        // of ParseScript is ignored because some of these scripts are meant to fail; the
        // statements found before the fault still go through the parsers.
        for (const char* term : {";", "^", "^^", ""}) {
            std::vector<std::string> out;
            ParseScript(s, term, out);
            for (const auto& st : out) {
                CreateDatabaseParts c;
                ConnectParts p;
                ParseCreateDatabase(st, c);
                ParseConnect(st, p);
                MaskSecrets(st);
                ClassifyDDL(st);
            }
        }
    }
    std::vector<std::string> out;
    // Under ";" the line "SET TERM ;" leaves nothing once the old terminator is taken off, so the
    // new one is empty. From then on no line ends a statement, and the two SELECTs become one text
    // with both semicolons in it.
    EXPECT_TRUE(ParseScript({"SET TERM ;", "SELECT 1 FROM T;", "SELECT 2 FROM T;"}, ";", out));
    EXPECT_EQ(out, (std::vector<std::string>{"SELECT 1 FROM T;\r\nSELECT 2 FROM T;"}));
    // Open quotes, an empty quoted name and clauses without a value. Both parsers get each string,
    // including the ones that belong to the other statement, and their answers are not checked.
    for (const char* odd : {"CONNECT '", "CONNECT \"", "CONNECT ' '' '", "CREATE DATABASE '",
                            "CREATE SCHEMA", "CONNECT x USER", "CONNECT x USER 'a", "CONNECT 'x' ROLE"}) {
        CreateDatabaseParts c;
        ConnectParts p;
        ParseCreateDatabase(odd, c);
        ParseConnect(odd, p);
        MaskSecrets(odd);
    }
    EXPECT_EQ(MaskSecrets("CONNECT x PASSWORD"), "CONNECT x PASSWORD");
    // A quote that never closes makes the rest of the text the value, so all of it is masked. The
    // opening quote stays and no closing one is added.
    EXPECT_EQ(MaskSecrets("CONNECT x PASSWORD 'open"), "CONNECT x PASSWORD '****");
}

// A script file is read in pieces: a line end across the place where a piece ends gives the
// lines and the line end that the whole file's bytes give.
TEST(IsqlSplitter, AFileReadInPiecesGivesTheLinesOfItsBytes)
{
    testenv::TempDir dir;
    const std::string file = dir.file("s.sql");
    for (const std::string end : {"\r\n", "\r", "\n", "\r\r\n", "\n\r", "\r\n\r\n"}) {
        // The lengths put the line end just before, across and just after a multiple of 65536
        // bytes. With 65535 and CR LF, the CR is the last byte of the first 64 KiB and the LF the
        // first byte of the next, so a reader that took each piece by itself would count two line
        // ends. 131071 repeats this at 128 KiB.
        for (const std::size_t at : {65534u, 65535u, 65536u, 131071u}) {
            for (const std::string after : {"", "DELETE FROM T;", "  \n"}) {
                const std::string bytes = std::string(at, 'x') + end + after;
                SCOPED_TRACE(std::to_string(at) + " " + std::to_string(end.size()) + " " + after);
                testenv::WriteBytes(file, bytes);
                std::vector<std::string> lines, expected;
                std::string lineBreak;
                int err = 0;
                ASSERT_TRUE(ReadScriptFile(file, lines, err, &lineBreak));
                SplitLineEnds(bytes, expected);
                // ReadScriptFile leaves out blank lines at the end of the file and SplitLineEnds
                // keeps them, so they are removed here before the two are compared. The line of
                // "x" is never blank, so the loop stops there at the latest.
                while (!expected.empty() && TrimView(expected.back()).empty())
                    expected.pop_back();
                EXPECT_EQ(lines, expected);
                EXPECT_EQ(lineBreak, LineBreakOf(bytes));
            }
        }
    }
    std::vector<std::string> lines;
    int err = 0;
    EXPECT_FALSE(ReadScriptFile(dir.file("missing.sql"), lines, err));
    // A file that can't be opened gives false and the system's error number, so the caller can say
    // why it failed.
    EXPECT_EQ(err, ENOENT);
}

TEST(IsqlSplitter, CrLfAndCrCrLfFilesGiveTheSameStatements)
{
    const std::string script =
        "-- head\nSET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  DELETE FROM T;\nEND ^\nSET TERM ; ^\n"
        "UPDATE T SET A = 1\n  WHERE B = 2;\nDELETE FROM U;\n\n";
    testenv::TempDir dir;
    std::vector<std::vector<std::string>> results;
    // The three runs use a bare LF, a bare CR and CR LF, in that order, so results[0] belongs to
    // the LF file and serves as the measure for the other two.
    for (const std::string& end : {std::string("\n"), std::string("\r"), std::string("\r\n")}) {
        std::string bytes;
        for (char c : script)
            bytes += c == '\n' ? end : std::string(1, c);
        const std::string file = dir.file("s.sql");
        testenv::WriteBytes(file, bytes);
        std::vector<std::string> lines;
        int err = 0;
        ASSERT_TRUE(ReadScriptFile(file, lines, err));
        std::vector<std::string> out;
        ASSERT_TRUE(ParseScript(lines, ";", out));
        results.push_back(out);
    }
    // The procedure, the UPDATE and the DELETE make three statements; the comment line and the SET
    // TERM lines give none. The count is asserted because the next check reads the second entry.
    ASSERT_EQ(results[0].size(), 3u);
    // This is the LF file, and its lines are still joined with CR LF: the text of a statement does
    // not depend on the line ends of the file it came from.
    EXPECT_EQ(results[0][1], "UPDATE T SET A = 1\r\n  WHERE B = 2");
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

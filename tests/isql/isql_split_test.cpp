// Scripts as release authors write them and try them with isql: the two splits compared,
// isql's display commands, and failures that name the script's file and line.
#include "db/db.h"
#include "isql/failure_text.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_commands.h"
#include "isql/isql_settings.h"
#include "isql/isql_split.h"
#include "isql/splitter.h"
#include "isql/text_ops.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

using namespace voriz;
namespace fs = std::filesystem;

namespace {

bool Has(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

// The expected outcome of a fragment: the same statements as isql, or refused at a line.
struct FragmentCase {
    // Names the case in the failure messages of the tests; nothing is looked up by it.
    const char* name;
    // The script without its line ends, one element for each line. A blank line is an element of
    // its own, so it counts towards refusedAt.
    std::vector<std::string> lines;
    std::size_t refusedAt;   // 1-based line of the refusal; 0: the splits agree
};

// Four tests draw on this table, so a new row must suit them all. A refused row is also run behind
// a CREATE TABLE line and behind 300 INSERT lines. An agreeing row is also executed by isql-fb and
// by the interpreter, against tables T, U and V, after its column names and VALUES lists have been
// rewritten.
std::vector<FragmentCase> FragmentCases()
{
    return {
        // Silent differences of the line-oriented split, now refused.
        {"a terminator at the start of a literal's second line", {"insert into t values('a", ";b');"}, 1},
        {"a statement after a comment block on its line", {"SELECT 1 FROM T;", "/* note */ CREATE TABLE T (A INT);"}, 2},
        {"a terminator inside a one-line literal", {"INSERT INTO T VALUES ('a;b');", "COMMIT;"}, 1},
        {"a line comment after the terminator", {"DELETE FROM T; -- note", "DELETE FROM U;"}, 1},
        {"two statements on one line", {"SELECT 1 FROM T;", "", "DELETE FROM T; DELETE FROM U;"}, 3},
        {"a blank after the terminator of a continuation line",
         {"UPDATE T SET A = 1", "  WHERE X = 1;  ", "DELETE FROM U;"}, 1},

        // The same statements both ways: the split stands.
        {"procedure with blank lines under SET TERM",
         {"SET TERM ^ ;", "CREATE PROCEDURE P AS", "BEGIN", "", "  DELETE FROM T;", "", "END ^",
          "SET TERM ; ^", "DELETE FROM V;"}, 0},
        {"comment lines and blocks", {"-- a; b", "/* x; */", "/* one", "two; */", "DELETE FROM T; /* r */"}, 0},
        {"a comment closed by a lone end", {"DELETE FROM T; /* remark", "   */", "DELETE FROM U;"}, 0},
        {"a literal over two lines", {"INSERT INTO T VALUES ('a", "b');"}, 0},
        {"a line comment inside a statement", {"UPDATE T SET A = 2", "  -- was 1; now 2", "  WHERE A = 1;"}, 0},
        {"a last statement without terminator", {"SELECT 1 FROM T;", "DELETE FROM U", "WHERE A = 1"}, 0},
        {"a double-byte character ending in the terminator's byte",
         {"SET TERM ^ ;", "INSERT INTO T VALUES ('\x83\x5e')^", "SET TERM ; ^"}, 0},
        {"SET TERMINATOR in full", {"SET TERMINATOR ! ;", "SELECT 1 FROM T!", "SET TERM ;!", "SELECT 2 FROM T;"}, 0},
        {"a blank line inside a literal", {"INSERT INTO T VALUES ('a", "", "b');"}, 0},
        {"SET TERM written with two blanks", {"SET  TERM ^ ;", "SELECT 1 FROM T^", "set  term  ;^"}, 0},
        {"SET TERM with no blank before the terminator", {"set term ^;", "SELECT 1 FROM T^", "SET TERM ;^"}, 0},
    };
}

} // namespace

TEST(IsqlSplit, FragmentsAgreeOrAreRefusedAtTheirLine)
{
    for (const FragmentCase& c : FragmentCases()) {
        std::vector<SplitStatement> own;
        // The comparison takes the statements found here as its input, so a split that failed
        // would leave it nothing meaningful to judge. ASSERT ends the whole test at that case, and
        // later rows are then not tried.
        ASSERT_EQ(SplitScript(c.lines, ";", own).result, SplitResult::Ok) << c.name;
        // An empty optional means that both splits give the same statements; otherwise it holds
        // the first place where they part.
        const auto d = CompareWithIsqlSplit(c.lines, ";", own);
        if (c.refusedAt == 0) {
            EXPECT_FALSE(d.has_value()) << c.name << ": " << (d ? SplitDifferenceText(*d) : "");
        } else {
            ASSERT_TRUE(d.has_value()) << c.name;
            EXPECT_EQ(d->line + 1, c.refusedAt) << c.name << ": " << SplitDifferenceText(*d);
        }
    }
}

// Texts of Shift-JIS and of UTF-8 through both splits. A lead byte of CP932 takes the byte
// after it into its character only where that byte can trail it (0x40-0x7E, 0x80-0xFC), so
// a quote, blank or terminator after a UTF-8 character whose last byte is a CP932 lead byte
// stays what it is; isql reads bytes.
TEST(IsqlSplit, ByteSequencesThroughBothSplits)
{
    struct Sequence {
        const char* name;
        // Placed unchanged into the scripts. The literals below hold no zero byte, which would cut
        // the string short when it is built from a character pointer.
        std::string bytes;
    };
    const Sequence sequences[] = {
        {"CP932 kana, trail 0x41 (\u30a2)", "\x83\x41"},
        {"CP932 kana ending in 0x5C (\u30bd)", "\x83\x5c"},
        {"CP932 kana ending in the byte of ^ (\u30bf)", "\x83\x5e"},
        {"CP932 kanji ending in 0x5C (\u8868\u80fd\u7533)", "\x95\x5c\x94\x5c\x90\x5c"},
        {"CP932 trails 0x40 and 0x7E", "\x81\x40\x81\x7e"},
        {"CP932 trails 0x80 and 0xFC", "\x81\x80\x88\xfc"},
        {"CP932 leads 0x9F, 0xE0 and 0xFC", "\x9f\x5e\xe0\x40\xfc\x4b"},
        {"CP932 half-width kana", "\xb1\xdf"},
        {"UTF-8 kana ending in a CP932 lead byte (\u30c8\u30dd)", "\xe3\x83\x88\xe3\x83\x9d"},
        {"UTF-8 kana (\u30a2\u30bf)", "\xe3\x82\xa2\xe3\x82\xbf"},
        {"UTF-8 kanji (\u65e5\u672c\u8a9e)", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"a lone CP932 lead byte", "\x83"},
    };
    for (const Sequence& q : sequences) {
        const std::string& x = q.bytes;
        struct Script {
            std::vector<std::string> lines;
            std::vector<std::string> statements;
        };
        // In these scripts x is followed by a quote, a semicolon, a blank or an asterisk, all
        // below 0x40. None can be the second byte of a CP932 character, so both splits must agree
        // even where x ends in a lead byte. SET TERM lines yield no statement, and the two lines
        // of the UPDATE are joined by CR LF, the line break used when SplitScript is given none.
        const Script scripts[] = {
            {{"INSERT INTO T VALUES (1, '" + x + "');", "INSERT INTO T VALUES (2, '" + x + "' || '" + x + "');"},
             {"INSERT INTO T VALUES (1, '" + x + "')", "INSERT INTO T VALUES (2, '" + x + "' || '" + x + "')"}},
            {{"SET TERM ^ ;", "INSERT INTO T VALUES (1, '" + x + "')^", "UPDATE T SET V = '" + x + "'", "  WHERE V = '" + x + "'^",
              "SET TERM ; ^"},
             {"INSERT INTO T VALUES (1, '" + x + "')", "UPDATE T SET V = '" + x + "'\r\n  WHERE V = '" + x + "'"}},
            // The character right before a terminator, a quote, a comment's end and a name's quote.
            {{"SELECT " + x + ";", "DELETE FROM T WHERE V = '" + x + "' /* " + x + "*/;", "DELETE FROM \"" + x + "\";"},
             {"SELECT " + x, "DELETE FROM T WHERE V = '" + x + "' /* " + x + "*/", "DELETE FROM \"" + x + "\""}},
        };
        for (const Script& script : scripts) {
            // Twelve sequences go through three scripts each, so a failure has to name both the
            // sequence and the script, here by its first line.
            SCOPED_TRACE(std::string(q.name) + ": " + script.lines[0]);
            std::vector<SplitStatement> own;
            ASSERT_EQ(SplitScript(script.lines, ";", own).result, SplitResult::Ok);
            // With the texts gathered in one vector, a single comparison checks their number,
            // their order and their content.
            std::vector<std::string> texts;
            for (const SplitStatement& st : own)
                texts.push_back(st.text);
            EXPECT_EQ(texts, script.statements);
            const auto d = CompareWithIsqlSplit(script.lines, ";", own);
            EXPECT_FALSE(d.has_value()) << (d ? SplitDifferenceText(*d) : "");
        }
    }

    // Where a UTF-8 character read as CP932 would take in the terminator after it, the script
    // is refused, and the refusal says what was found.
    const std::vector<std::string> lines = {"SET TERM ^ ;", "SELECT 1 FROM T -- ok", "^",
                                            "SELECT 1 AS \xe3\x83\x88^", "SET TERM ; ^"};
    std::vector<SplitStatement> own;
    // The split by itself still returns Ok, so only the comparison can find the trouble. The bytes
    // E3 83 88 5E read as CP932 are the pairs E3 83 and 88 5E, and the second pair swallows the ^
    // that should end the statement.
    ASSERT_EQ(SplitScript(lines, ";", own).result, SplitResult::Ok);
    const auto d = CompareWithIsqlSplit(lines, ";", own);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->line + 1, 4u);
    const std::string text = SplitDifferenceText(*d);
    EXPECT_TRUE(Has(text, "not CP932 text at line 4 (it is UTF-8)")) << text;
    EXPECT_TRUE(Has(text, "Set [text] codepage=UTF-8")) << text;
    EXPECT_TRUE(Has(text, "isql reads \u00abSELECT 1 AS \xe3\x83\x88\u00bb")) << text;
    // Read as Shift-JIS where a byte of the terminator is a second byte, isql's reading is
    // named as it is: isql ends the statement inside the character.
    const std::vector<std::string> sjis = {"SET TERM ^ ;", "SELECT 1 AS X\x83\x5eY FROM T^", "SET TERM ; ^"};
    // The vector still holds the statements of the previous script; emptied here, it gives the
    // comparison those of sjis alone.
    own.clear();
    SplitScript(sjis, ";", own);
    const auto e = CompareWithIsqlSplit(sjis, ";", own);
    ASSERT_TRUE(e.has_value());
    // npos says that no byte was found that fails as CP932. The pair 83 5E is a complete character
    // there, so the refusal must not blame the encoding as it did for the UTF-8 script.
    EXPECT_EQ(e->notInCodePage, std::string::npos);
    // isql cuts at the byte 5E and leaves 83 standing alone. Half a character cannot be shown as
    // UTF-8, so the message has the replacement character, EF BF BD, in its place.
    EXPECT_TRUE(Has(SplitDifferenceText(*e), "isql reads \u00abSELECT 1 AS X\xef\xbf\xbd")) << SplitDifferenceText(*e);
}

TEST(IsqlSplit, TheRefusalShowsBothReadings)
{
    const std::vector<std::string> lines = {"DELETE FROM T; DELETE FROM U;"};
    std::vector<SplitStatement> own;
    SplitScript(lines, ";", own);
    const auto d = CompareWithIsqlSplit(lines, ";", own);
    ASSERT_TRUE(d);
    // isql ends the statement at the first terminator it meets, in the middle of the line. The
    // line-oriented split takes the line as one statement, so the two readings differ in length as
    // well as in the semicolon.
    EXPECT_EQ(d->isqlReads, "DELETE FROM T");
    EXPECT_EQ(d->ownReads, "DELETE FROM T DELETE FROM U;");   // the first terminator taken out
    const std::string text = SplitDifferenceText(*d);
    EXPECT_TRUE(Has(text, "isql reads \u00abDELETE FROM T\u00bb")) << text;
    EXPECT_TRUE(Has(text, "refused before any of its statements ran")) << text;
}

TEST(IsqlSplit, LiteralsKeepTheFileLineEnd)
{
    const std::vector<std::string> lines = {"INSERT INTO T VALUES ('a", "b');"};
    // The list holds character pointers, and the loop variable turns each into a std::string so
    // that it can be joined to the literals below with +.
    for (const std::string lineBreak : {"\r\n", "\n"}) {
        std::vector<SplitStatement> own;
        SplitScript(lines, ";", own, nullptr, lineBreak);
        ASSERT_EQ(own.size(), 1u);
        // The elements of lines hold no line end, so the break inside the literal can only come
        // from the lineBreak argument.
        EXPECT_EQ(own[0].text, "INSERT INTO T VALUES ('a" + lineBreak + "b')");
        // One entry for each line of the text, giving its index in the script from 0. It is what
        // lets a position inside a statement be turned back into a line of the file.
        EXPECT_EQ(own[0].textLines, (std::vector<std::size_t>{0, 1}));
        // The comparison is given the same line break as the split; the literal spans two lines,
        // so its text depends on that argument.
        EXPECT_FALSE(CompareWithIsqlSplit(lines, ";", own, lineBreak));
    }
    // The first line end in the text decides, even when later ones differ: LF comes first here and
    // CR LF on the next line. A lone CR counts as a line end too, and a text without any gives CR
    // LF.
    EXPECT_EQ(LineBreakOf("a\nb\r\n"), "\n");
    EXPECT_EQ(LineBreakOf("a\r\nb\n"), "\r\n");
    EXPECT_EQ(LineBreakOf("a\rb"), "\r");
    EXPECT_EQ(LineBreakOf("ab"), "\r\n");
}

TEST(IsqlSplit, ScriptFilesForThePreview)
{
    testenv::TempDir dir;
    testenv::WriteBytes(dir.file("good.sql"), "SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n\n  EXIT;\nEND^\nSET TERM ; ^\n");
    testenv::WriteBytes(dir.file("bad.sql"), "SELECT 1 FROM T;\r\n/* note */ CREATE TABLE T (A INT);\r\n");
    testenv::WriteBytes(dir.file("open.sql"), "SELECT 1 FROM T;\r\n/* never closed\r\n");
    // An empty string means that the script would be accepted. This file has LF ends and a blank
    // line inside a procedure, neither of which is a reason to refuse.
    EXPECT_EQ(ScriptFileSplitRefusal(dir.file("good.sql")), "");
    EXPECT_TRUE(Has(ScriptFileSplitRefusal(dir.file("bad.sql")), "line 2: ")) << ScriptFileSplitRefusal(dir.file("bad.sql"));
    // A comment left open is refused by the same call, at the line where it opens.
    EXPECT_TRUE(Has(ScriptFileSplitRefusal(dir.file("open.sql")), "line 2")) << ScriptFileSplitRefusal(dir.file("open.sql"));
    // A file that cannot be read must also give a text, since an empty result would pass for a
    // script without differences.
    EXPECT_FALSE(ScriptFileSplitRefusal(dir.file("missing.sql")).empty());
}

TEST(IsqlSplit, DisplayCommandsArePassedOver)
{
    struct Case {
        const char* statement;
        TISQLCommand code;
    };
    // The match is on whole words, with several blanks or a tab allowed between them. Short forms
    // count only where isql has them: STAT and BLOB are known, HEAD and BLO are not. SET
    // STATISTICS INDEX, SET GENERATOR and SET TRANSACTION are SQL statements that merely begin
    // like commands, so they must give icNone. SET STATS without ON or OFF has a code of its own.
    const Case cases[] = {
        {"SET BAIL ON", icIgnored},          {"set heading off", icIgnored},
        {"SET BLOB ALL", icIgnored},         {"SET BLOBDISPLAY 1", icIgnored},
        {"SET WIDTH A 10", icIgnored},       {"SET WNG ON", icIgnored},
        {"SET WARNINGS OFF", icIgnored},     {"SET STAT ON", icIgnored},
        {"SET STATS", icStats},              {"SET ROWCOUNT 10", icIgnored},
        {"SET SQLDA_DISPLAY OFF", icIgnored}, {"SET EXPLAIN ON", icIgnored},
        {"SET MAXROWS 5", icIgnored},        {"SET KEEP_TRAN_PARAMS ON", icIgnored},
        {"SET  LIST ON", icList},            {"SET\tCOUNT  OFF", icCount},
        {"SET  AUTODDL   OFF", icAutoDDL},   {"SET PLANONLY ON", icUnsupported},
        {"SET BULK_INSERT INSERT INTO T VALUES (?)", icUnsupported},
        {"SET STATISTICS INDEX I_T", icNone}, {"SET GENERATOR G TO 5", icNone},
        {"SET TRANSACTION", icNone},          {"SET HEAD ON", icNone},   // isql refuses it too
        {"SET BLO ON", icNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyISQLCommand(c.statement).code, c.code) << c.statement;
    // The loop checks codes only. This checks that the argument is still found when several blanks
    // stand before it.
    EXPECT_FALSE(ClassifyISQLCommand("SET  AUTODDL   OFF").onOff);
}

// ---------------------------------------------------------------------------------------
// Runs on a database.

namespace {

// Each test gets a fresh fixture and so an empty database of its own. Within a test, several calls
// of Run share that database and its two transactions, so a later script can use the tables an
// earlier one made.
class ScriptPlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillIsqlSettings();
        // The working directory belongs to the whole process, so it is saved here and put back in
        // TearDown; otherwise later tests would resolve relative paths in this test's temporary
        // directory.
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.path());
        db_ = std::make_unique<db::Database>(dir_.file("p.fdb"));
        db_->create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
        // newTransaction writes the index of the new transaction into its second argument. The
        // interpreter is later given these indexes, one for ordinary statements and one for DDL,
        // and not the transactions themselves.
        db_->newTransaction({}, &def_);
        db_->newTransaction({}, &ddl_);
    }
    void TearDown() override
    {
        // The interpreter holds plain pointers to the database and perhaps to lines_, so it goes
        // before the database is closed.
        obj_.reset();
        // A script that failed or had no COMMIT can leave a transaction active. These are rolled
        // back before the close, and the index loop passes over empty slots.
        for (int i = 0; i < db_->transactionCount(); ++i)
            if (auto* t = db_->transaction(i); t && t->active())
                t->rollback();
        db_->close();
        fs::current_path(oldCwd_);
    }

    // Runs a script as read from a file of that name and line end; the failure, if any.
    std::optional<EISQLException> Run(std::vector<std::string> lines, const std::string& name = "s.sql",
                                      const std::string& lineBreak = "\r\n")
    {
        // The lines are kept in a member because Query only points at them and the interpreter
        // outlives this call. The previous interpreter may still point here, but it is not used
        // again and the next line replaces it.
        lines_ = std::move(lines);
        obj_ = std::make_unique<TIBSQLObj>();
        obj_->Database = db_.get();
        obj_->DefaultTransIDX = def_;
        obj_->DDLTransIDX = ddl_;
        // The two ways of giving the script: TakeQuery receives the lines themselves, which leaves
        // lines_ without usable content, while Query borrows them and leaves them in place.
        if (handOver_)
            obj_->TakeQuery(std::move(lines_));
        else
            obj_->Query = &lines_;
        // Used as a name for messages. The lines are already in memory, so a test can give a path
        // such as /srv/release/ML00013.sql that does not exist.
        obj_->ScriptName = name;
        obj_->LineBreak = lineBreak;
        // Only the interpreter's own exception becomes a result, copied so that it outlives the
        // handler. Anything else leaves Run and fails the test.
        try {
            obj_->RunScript();
        } catch (const EISQLException& e) {
            return e;
        }
        return std::nullopt;
    }

    // Reads in a transaction of its own, so it sees only what a script has committed. This is why
    // scripts whose rows are read back end in COMMIT.
    std::string Text(const std::string& sql)
    {
        db::Transaction t(*db_);
        t.start();
        db::Query q(*db_, t, sql);
        q.open();
        // A query without rows gives a marker, so that it cannot be mistaken for a row holding an
        // empty text.
        const std::string v = q.eof() ? "<none>" : q.field(0).asText();
        q.close();
        t.commit();
        return v;
    }
    bool TableExists(const std::string& name)
    {
        // Names written without quotes are stored in upper case, so the argument has to be in
        // upper case as well. The catalogue pads names with blanks, which the comparison ignores.
        return Text("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + name + "'") == "1";
    }

    testenv::TempDir dir_;
    fs::path oldCwd_;
    std::unique_ptr<db::Database> db_;
    int def_ = 0, ddl_ = 0;
    std::vector<std::string> lines_;
    bool handOver_ = false;   // Run hands the lines over (they go while the script is split)
    // Declared last and so destroyed first, before the lines and the database it points to; dir_,
    // declared first, outlasts the database file kept in it.
    std::unique_ptr<TIBSQLObj> obj_;
};

} // namespace

TEST_F(ScriptPlaces, DifferencesAreRefusedBeforeAnyStatementRuns)
{
    for (const FragmentCase& c : FragmentCases()) {
        if (c.refusedAt == 0)
            continue;
        std::vector<std::string> lines = {"CREATE TABLE FIRST_ONE (A INTEGER);"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const auto e = Run(lines, "/srv/release/ML00013.sql");
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->FailureKind, fkParse) << c.name;
        EXPECT_EQ(e->ScriptLine, c.refusedAt + 1) << c.name;
        EXPECT_TRUE(Has(IsqlFailureDetail(*e), "File: /srv/release/ML00013.sql, line " + std::to_string(c.refusedAt + 1)))
            << IsqlFailureDetail(*e);
        EXPECT_FALSE(TableExists("FIRST_ONE")) << c.name;
    }
}

TEST_F(ScriptPlaces, DisplayCommandsChangeNothingAndPlanOnlyIsRefused)
{
    const auto ok = Run({"SET BAIL ON;", "SET HEADING OFF;", "SET BLOB ALL;", "SET WIDTH A 10;", "SET WNG ON;",
                         "SET STATS ON;", "SET  LIST ON;", "CREATE TABLE D (A INTEGER);", "INSERT INTO D VALUES (7);",
                         "COMMIT;"});
    // Despite its name, ok holds the failure if there is one; an empty optional is success, and
    // the message is read only when the assertion has failed.
    ASSERT_FALSE(ok) << ok->what();
    EXPECT_EQ(Text("SELECT A FROM D"), "7");

    const auto e = Run({"CREATE TABLE E (A INTEGER);", "", "SET PLANONLY ON;", "INSERT INTO D VALUES (8);"});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ScriptLine, 3u);
    EXPECT_TRUE(Has(e->what(), "\"SET PLANONLY\" is an isql command")) << e->what();
    EXPECT_FALSE(TableExists("E"));
}

TEST_F(ScriptPlaces, AProcedureFailingOnItsLastLineNamesTheFileLine)
{
    const auto e = Run({"CREATE TABLE T (A INTEGER);", "", "SET TERM ^ ;", "CREATE PROCEDURE P AS", "BEGIN", "",
                        "  DELETE FROM T;", "", "", "  DELETE FROM T WHERE A = ;", "END^", "SET TERM ; ^"},
                       "/srv/release/ML00014.sql");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->FailureKind, fkStatement);
    EXPECT_EQ(e->ScriptLine, 4u);
    // The server counts line 7 of the statement (its blank lines too): the script's line 10.
    EXPECT_TRUE(Has(e->what(), "line 10, column 27")) << e->what();
    EXPECT_TRUE(Has(IsqlFailureDetail(*e), "\r\nFile: /srv/release/ML00014.sql, line 4")) << IsqlFailureDetail(*e);

    // One-line statement: the column counts from the start of the script line.
    const auto f = Run({"", "   INSERT INTO NOPE VALUES (1);"});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ScriptLine, 2u);
    EXPECT_TRUE(Has(f->what(), "line 2, column 16")) << f->what();
}

// Lines handed over go while the script is split and compared with the tool's split; the
// run reports what it reports with lines it only borrows.
TEST_F(ScriptPlaces, LinesHandedOverGiveTheSameResults)
{
    ASSERT_FALSE(Run({"CREATE TABLE T (A VARCHAR(5));", "COMMIT;"}));
    const std::vector<std::string> before(300, "INSERT INTO T VALUES ('x');");
    std::vector<std::vector<std::string>> scripts;
    auto add = [&](const std::vector<std::string>& last) {
        scripts.push_back(before);
        scripts.back().insert(scripts.back().end(), last.begin(), last.end());
    };
    for (const FragmentCase& c : FragmentCases())
        if (c.refusedAt != 0)
            add(c.lines);
    // The zero byte is added as a string of length one, because a zero inside a literal would end
    // the text when it is converted.
    add({"INSERT INTO T VALUES ('a" + std::string(1, '\0') + "b');", "INSERT INTO T VALUES ('y');"});
    add({"", "   INSERT INTO NOPE VALUES (1);"});
    add({"INSERT INTO T VALUES ('y');", "*/"});
    add({"INSERT INTO T VALUES ('y'); INSERT INTO T VALUES ('z');"});
    // The text has eight characters and the column takes five, so this one splits well and fails
    // only when the server executes it. The last script, without a terminator, is meant to
    // succeed.
    add({"INSERT INTO T", "", "  VALUES ('too long');"});
    add({"INSERT INTO T VALUES ('y')"});
    for (const auto& script : scripts) {
        // Index 300 is the first line after the common part, the one that tells the scripts apart.
        SCOPED_TRACE(script[before.size()]);
        handOver_ = false;
        // Run takes its lines by value, so script stays whole for the second run and for the split
        // below, whatever TakeQuery does with its copy.
        const auto borrowed = Run(script);
        handOver_ = true;
        const auto handed = Run(script);
        handOver_ = false;
        ASSERT_EQ(borrowed.has_value(), handed.has_value());
        // The comparison made while splitting refuses what the comparison of the whole does.
        std::vector<SplitStatement> own;
        SplitScript(script, ";", own);
        const auto d = CompareWithIsqlSplit(script, ";", own);
        // Some of these scripts fail for other reasons, such as the missing table. The words "isql
        // reads" mark a refusal by comparison, so they must appear exactly when comparing the
        // whole script finds a difference.
        EXPECT_EQ(d.has_value(), borrowed && Has(borrowed->what(), "isql reads"));
        if (!borrowed)
            continue;
        // One side is made a std::string so that the characters are compared and not the two
        // pointers.
        EXPECT_EQ(std::string(borrowed->what()), handed->what());
        EXPECT_EQ(borrowed->ScriptLine, handed->ScriptLine);
        EXPECT_EQ(borrowed->FailureKind, handed->FailureKind);
    }
}

TEST_F(ScriptPlaces, ALiteralOverTwoLinesHoldsTheFileLineEnd)
{
    ASSERT_FALSE(Run({"CREATE TABLE S (K INTEGER, V VARCHAR(10));"}));
    // The lines are the same in both runs apart from the key, so the bytes read back below differ
    // only through the line break given here.
    ASSERT_FALSE(Run({"INSERT INTO S VALUES (1, 'a", "b');", "COMMIT;"}, "lf.sql", "\n"));
    ASSERT_FALSE(Run({"INSERT INTO S VALUES (2, 'a", "b');", "COMMIT;"}, "crlf.sql", "\r\n"));
    EXPECT_EQ(Text("SELECT V FROM S WHERE K = 1"), "a\nb");
    EXPECT_EQ(Text("SELECT V FROM S WHERE K = 2"), "a\r\nb");
}

// ---------------------------------------------------------------------------------------
// The same file through isql-fb and through the interpreter: the bytes read back agree.

namespace {

class AgainstIsql {
public:
    AgainstIsql() { FillIsqlSettings(); }

    // Runs body (after setup) on a fresh database with isql-fb and with the interpreter, each
    // from a file; afterwards the rows of T and the procedures of each, as text.
    std::pair<std::string, std::string> Run(const std::string& setup, const std::string& body)
    {
        // The number goes into the database names, so each call starts from new files although one
        // object serves many calls. The script files keep their names and are overwritten.
        ++round_;
        const std::string theirs = dir_.file("theirs" + std::to_string(round_) + ".fdb");
        const std::string ours = dir_.file("ours" + std::to_string(round_) + ".fdb");
        testenv::WriteBytes(dir_.file("theirs.sql"), "CREATE DATABASE '" + theirs + "';\n" + setup + body);
        // isql goes on after a failure and commits at the end of its input, as a release
        // author's trial does.
        const int status =
            std::system(("cd '" + dir_.path().string() + "' && isql-fb -q -i theirs.sql >/dev/null 2>&1").c_str());
        // A non-zero exit status is accepted, because isql carries on after a failed statement;
        // what counts is the content of the database, compared afterwards.
        EXPECT_NE(status, -1) << "isql-fb could not be started";
        {
            // isql-fb creates its database from its script, while this one is made beforehand. The
            // block ends the connection before RunOurs opens the file again. Character set NONE
            // keeps the bytes of texts as they were written.
            db::Database d(ours);
            d.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
            d.close();
        }
        // Setup and body run as two scripts, each with a new interpreter, so a terminator set in
        // one does not reach the other. Setup therefore has to end its own work with COMMIT.
        RunOurs(ours, setup);
        RunOurs(ours, body);
        return {Rows(theirs), Rows(ours)};
    }

private:
    // Returns void because ASSERT_TRUE leaves the function with a plain return; its failure ends
    // this function only, not the caller.
    void RunOurs(const std::string& file, const std::string& script)
    {
        testenv::WriteBytes(dir_.file("ours.sql"), script);
        std::vector<std::string> lines;
        std::string lineBreak;
        int err = 0;
        // The script goes through a file and the real reader, which also reports the line break
        // found, so reading is part of what is compared with isql.
        ASSERT_TRUE(ReadScriptFile(dir_.file("ours.sql"), lines, err, &lineBreak));
        const fs::path oldCwd = fs::current_path();
        fs::current_path(dir_.path());
        db::Database d(file);
        d.open();
        int def = 0, ddl = 0;
        db::Transaction& t1 = d.newTransaction({}, &def);
        db::Transaction& t2 = d.newTransaction({}, &ddl);
        TIBSQLObj o;
        o.Database = &d;
        o.DefaultTransIDX = def;
        o.DDLTransIDX = ddl;
        o.Query = &lines;
        o.ScriptName = "ours.sql";
        o.LineBreak = lineBreak;
        // EXPECT and not ASSERT, so that after a failure the transactions are still ended, the
        // database closed and the working directory put back.
        EXPECT_NO_THROW(o.RunScript()) << script;
        // What the script left open is committed, matching isql, which commits at the end of its
        // input; without this, a body lacking COMMIT would differ for that reason alone.
        for (db::Transaction* t : {&t1, &t2})
            if (t->active())
                t->commit();
        d.close();
        fs::current_path(oldCwd);
    }

    static std::string Rows(const std::string& file)
    {
        db::Database d(file);
        d.open();
        db::Transaction t(d);
        t.start();
        std::string out;
        // The source of procedures, triggers and views as the server keeps it.
        for (const char* sql : {"SELECT K, V FROM T ORDER BY K, V",
                                "SELECT TRIM(RDB$PROCEDURE_NAME), RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES "
                                "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1",
                                "SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
                                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
                                "SELECT TRIM(RDB$RELATION_NAME), RDB$VIEW_SOURCE FROM RDB$RELATIONS "
                                "WHERE RDB$VIEW_BLR IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"}) {
            // Each query gives two columns and is ordered, so the rows join into one comparable
            // text of the form first=second|, as in 1=a|. NULL is written as <null>, apart from an
            // empty text.
            db::Query q(d, t, sql);
            for (q.open(); !q.eof(); q.next())
                out += (q.field(0).isNull() ? std::string("<null>") : q.field(0).asText()) + "=" +
                       (q.field(1).isNull() ? std::string("<null>") : q.field(1).asText()) + "|";
            q.close();
        }
        t.commit();
        d.close();
        return out;
    }

    testenv::TempDir dir_;
    int round_ = 0;
};

} // namespace

TEST(IsqlSplitAgainstIsql, AgreeingScriptsGiveTheSameRows)
{
    REQUIRE_OR_SKIP(std::system("command -v isql-fb >/dev/null 2>&1") == 0, "isql-fb is not installed");
    AgainstIsql both;
    const std::string setup = "CREATE TABLE T (K INTEGER, V VARCHAR(20));\nCOMMIT;\n";
    const auto [theirs, ours] = both.Run(setup,
                                         "-- a comment line; with a terminator\n"
                                         "INSERT INTO T VALUES (1, 'a\n"
                                         "b');\n"
                                         "SET TERM ^ ;\n"
                                         "CREATE PROCEDURE P AS\n"
                                         "BEGIN\n"
                                         "\n"
                                         "  INSERT INTO T VALUES (2, 'x;y');\n"
                                         "END^\n"
                                         "SET TERM ; ^\n"
                                         "SET BAIL ON;\n"
                                         "SET  HEADING OFF;\n"
                                         "EXECUTE PROCEDURE P;\n"
                                         "INSERT INTO T VALUES (3, 'c'); /* after */\n"
                                         "COMMIT;\n");
    // The outcome of isql is also pinned to a literal, so the two cannot pass by being wrong in
    // the same way, for instance by both being empty. Row 2 exists only if the procedure was
    // created and executed, and its x;y shows that a semicolon in a literal does not end anything
    // while ^ is the terminator.
    EXPECT_EQ(theirs, "1=a\nb|2=x;y|3=c|P=BEGIN\n\n  INSERT INTO T VALUES (2, 'x;y');\nEND|");
    EXPECT_EQ(ours, theirs);
}

// Procedure, trigger and view source with blank lines (and lines of blanks) in it is kept as
// isql keeps it, and isql commands written with several blanks between their words are read
// as isql reads them.
TEST(IsqlSplitAgainstIsql, StoredSourceAndCommandsAsIsqlKeepsAndReadsThem)
{
    REQUIRE_OR_SKIP(std::system("command -v isql-fb >/dev/null 2>&1") == 0, "isql-fb is not installed");
    AgainstIsql both;
    const std::string setup = "CREATE TABLE T (K INTEGER, V VARCHAR(20));\nCOMMIT;\n";
    const auto [theirs, ours] = both.Run(setup,
                                         "set  sql  dialect 3;\n"
                                         "set  term  ^;\n"
                                         "CREATE PROCEDURE P (N INTEGER)\n"
                                         "AS\n"
                                         "\n"
                                         "  DECLARE X INTEGER;\n"
                                         "BEGIN\n"
                                         "   \n"
                                         "  X = N;\n"
                                         "\n"
                                         "\n"
                                         "  INSERT INTO T VALUES (:X, '\x83\x5e\x83\x5c');\n"
                                         "END^\n"
                                         "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS\n"
                                         "BEGIN\n"
                                         "\n"
                                         "  NEW.V = NEW.V || '!';\n"
                                         "\n"
                                         "END^\n"
                                         "set\tterm ;^\n"
                                         "CREATE VIEW W (K)\n"
                                         "AS\n"
                                         "\n"
                                         "SELECT K FROM T;\n"
                                         "set  heading  off;\n"
                                         "EXECUTE PROCEDURE P 7;\n"
                                         "INSERT INTO T VALUES (8, '\xe3\x83\x88');\n"
                                         "COMMIT;\n");
    // The trigger adds the ! to both rows. The source of P begins at DECLARE, without the blank
    // line after AS, but the line of three blanks and the double blank line inside the body have
    // to be there.
    EXPECT_TRUE(Has(theirs, "7=\x83\x5e\x83\x5c!|8=\xe3\x83\x88!|P=DECLARE X INTEGER;\nBEGIN\n   \n  X = N;\n\n\n  INSERT"))
        << theirs;
    // The stored text of a trigger starts at AS and that of a view at SELECT, so the blank line
    // after the view's AS is not part of it.
    EXPECT_TRUE(Has(theirs, "|T_BI=AS\nBEGIN\n\n  NEW.V = NEW.V || '!';\n\nEND|W=SELECT K FROM T|")) << theirs;
    EXPECT_EQ(ours, theirs);
}

// Texts of UTF-8 in a script run as isql runs them: the same bytes reach the database.
TEST(IsqlSplitAgainstIsql, Utf8TextsRunAsIsqlRunsThem)
{
    REQUIRE_OR_SKIP(std::system("command -v isql-fb >/dev/null 2>&1") == 0, "isql-fb is not installed");
    AgainstIsql both;
    const std::string setup = "CREATE TABLE T (K INTEGER, V VARCHAR(40));\nCOMMIT;\n";
    // The last bytes, 88, 9D and 9E, are all lead bytes in CP932, so each text ends where a wrong
    // reading could take in the quote or comment end after it.
    const std::string to = "\xe3\x83\x88", po = "\xe3\x83\x9d", nihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
    const auto [theirs, ours] = both.Run(setup,
                                         "INSERT INTO T VALUES (1, '" + to + "');\n"
                                         "INSERT INTO T VALUES (2, '" + po + to + "'); /* " + to + "*/\n"
                                         "SET TERM ^ ;\n"
                                         "INSERT INTO T VALUES (3, '" + nihongo + "')^\n"
                                         "CREATE PROCEDURE P AS\n"
                                         "BEGIN\n"
                                         "  -- " + to + "\n"
                                         "  INSERT INTO T VALUES (4, '" + to + "''" + to + "');\n"
                                         "END^\n"
                                         "SET TERM ; ^\n"
                                         "EXECUTE PROCEDURE P;\n"
                                         "UPDATE T SET V = V || '" + po + "' WHERE V = '" + to + "';\n"
                                         "COMMIT;\n");
    // Only the rows before the procedure are pinned; the next check covers the source too. The
    // UPDATE matches row 1 alone, which becomes to followed by po, and the doubled quote in row 4
    // is stored as one.
    EXPECT_EQ(theirs.substr(0, theirs.find("|P=")), "1=" + to + po + "|2=" + po + to + "|3=" + nihongo + "|4=" + to + "'" + to);
    EXPECT_EQ(ours, theirs);
}

// Every fragment of the table that the interpreter does not refuse leaves what isql leaves.
TEST(IsqlSplitAgainstIsql, AgreeingFragmentsLeaveWhatIsqlLeaves)
{
    REQUIRE_OR_SKIP(std::system("command -v isql-fb >/dev/null 2>&1") == 0, "isql-fb is not installed");
    AgainstIsql both;
    // T has two columns here, and its row (1, '1') gives the fragment that updates where the value
    // is 1 something to change.
    const std::string setup = "CREATE TABLE T (K INTEGER, V VARCHAR(20));\nCREATE TABLE U (V INTEGER);\n"
                              "CREATE TABLE V (V INTEGER);\nINSERT INTO T VALUES (1, '1');\nCOMMIT;\n";
    for (const FragmentCase& c : FragmentCases()) {
        if (c.refusedAt != 0)
            continue;
        // LF line ends: isql-fb takes a CR LF file's line end inside a literal as LF, where the
        // interpreter keeps the file's CR LF.
        std::string body;
        for (const std::string& l : c.lines)
            body += l + "\n";
        // The fragments name a column A: here it is V.
        for (std::size_t p = body.find(" A = "); p != std::string::npos; p = body.find(" A = ", p + 1))
            body.replace(p, 5, " V = ");
        // T needs a key as well, so VALUES ('a becomes VALUES (9, 'a. The new text does not
        // contain the text searched for, so the loop cannot find its own replacement and ends.
        for (std::size_t p = body.find("VALUES ('"); p != std::string::npos; p = body.find("VALUES ('", p + 1))
            body.replace(p, 9, "VALUES (9, '");
        const auto [theirs, ours] = both.Run(setup, body);
        EXPECT_EQ(ours, theirs) << c.name;
    }
}

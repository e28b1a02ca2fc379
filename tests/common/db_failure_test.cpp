// The Japanese line that leads a database failure shown to the operator: what failed, from
// the library's codes and text, or from what the caller was doing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <exception>
#include <filesystem>

#include "common/db_failure.h"
#include "db/db.h"
#include "support/testenv.h"
#include "ui/error_display.h"

using namespace voriz;

namespace {

// The error the client library gives when `name` is opened.
db::Error OpenError(const std::string& name)
{
    // Returns a copy of the caught error, so it outlives the Database object, whose destructor has
    // run by then.
    try {
        db::Database d(name);
        d.open();
    } catch (const db::Error& e) {
        return e;
    }
    // ADD_FAILURE is used because the fatal ASSERT macros cannot stand in a function that returns
    // a value. The blank error after it only lets the caller carry on to its own checks.
    ADD_FAILURE() << "opening " << name << " did not fail";
    return db::Error("");
}

} // namespace

TEST(DbFailure, KindFromCodesTextAndWhatTheCallerWasDoing)
{
    // during is what the caller says it was doing, expected is the verdict. The two differ in many
    // rows, to show when the code or the text outweighs the caller's hint.
    struct Case {
        const char* name;
        const char* text;
        long gds;
        DbFailure during;
        DbFailure expected;
    };
    // The code 335544344 alone decides nothing: its rows give Permission, Open, Read or Write
    // depending on the text. In the "write" row the text wins over a caller that was reading. For
    // the key violation neither code nor text names an operation, so the caller's Write is the
    // answer.
    const Case cases[] = {
        {"network", "Unable to complete network request to host \"d\".", 335544721L,
         DbFailure::Open, DbFailure::ServerUnreachable},
        {"connection lost", "Connection lost to database", 335544741L, DbFailure::Read,
         DbFailure::ServerUnreachable},
        {"login", "Your user name and password are not defined.", 335544472L, DbFailure::Open,
         DbFailure::Permission},
        {"no privilege", "no permission for SELECT access to TABLE T", 335544352L,
         DbFailure::Read, DbFailure::Permission},
        {"system refusal", "I/O error during \"open\" operation for file \"/x.gdb\"\n"
                           "-Error while trying to open file\n-Permission denied",
         335544344L, DbFailure::Open, DbFailure::Permission},
        {"bad format", "file /x.txt is not a valid database", 335544323L, DbFailure::Open,
         DbFailure::NotADatabase},
        {"open", "I/O error during \"open\" operation for file \"/no/x.gdb\"\n"
                 "-Error while trying to open file\n-No such file or directory",
         335544344L, DbFailure::Other, DbFailure::Open},
        {"read", "I/O error during \"read\" operation for file \"/x.gdb\"", 335544344L,
         DbFailure::Other, DbFailure::Read},
        {"write", "I/O error during \"write\" operation for file \"/x.gdb\"", 335544344L,
         DbFailure::Read, DbFailure::Write},
        {"read-only database", "attempted update on read-only database", 335544765L,
         DbFailure::Other, DbFailure::Write},
        {"caller was writing", "violation of PRIMARY or UNIQUE KEY constraint", 335544665L,
         DbFailure::Write, DbFailure::Write},
        {"nothing known", "Dynamic SQL Error", 335544569L, DbFailure::Other, DbFailure::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const db::Error e(c.text, 0, c.gds);
        EXPECT_EQ(ClassifyDbFailure(e, c.during), c.expected);
        const std::string shown = DbFailureText(e, c.during);
        // The text shown is the lead line of the expected kind, a line break, and the library's
        // text unchanged.
        EXPECT_EQ(shown, DbFailureLead(c.expected) + "\n" + c.text);
    }
}

TEST(DbFailure, RealFailuresOfTheClientLibrary)
{
    testenv::TempDir dir;
    const std::string notDb = dir.file("一覧.txt");
    // 8192 bytes of 'x' make a readable file without a database header, so the open gets as far as
    // the content and fails there.
    testenv::WriteBytes(notDb, std::string(8192, 'x'));

    struct Case { const char* name; std::string database; DbFailure expected; std::string lead; };
    // The rows use errors the client library really raises, so they also check the codes and texts
    // that the table above writes out by hand. The last one asks for port 1 on the local machine,
    // where no server is expected to listen.
    const Case cases[] = {
        // The server names the file: the first line names it too.
        {"missing file", dir.file("無い/tolvex.gdb"), DbFailure::Open,
         "データベースファイル「" + dir.file("無い/tolvex.gdb") + "」のオープンに失敗しました。"},
        {"not a database", notDb, DbFailure::NotADatabase, DbFailureLead(DbFailure::NotADatabase)},
        {"no server on the port", "127.0.0.1/1:" + dir.file("tolvex.gdb"), DbFailure::ServerUnreachable,
         DbFailureLead(DbFailure::ServerUnreachable)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const db::Error e = OpenError(c.database);
        EXPECT_EQ(ClassifyDbFailure(e, DbFailure::Open), c.expected) << e.what();
        // The library's text follows the lead line unchanged (file names stay readable).
        const std::string shown = DbFailureText(e, DbFailure::Open);
        EXPECT_EQ(shown, c.lead + "\n" + e.what());
    }
}

TEST(DbFailure, TheDefaultErrorDisplayLeadsWithTheJapaneseLine)
{
    // Built by hand and not raised by the library, this error gets the general line about opening
    // without a file name. An exception that is not a db::Error passes through with its text
    // unchanged.
    const db::Error e("I/O error during \"open\" operation for file \"/x.gdb\"", 0, 335544344L);
    EXPECT_EQ(ErrorText(std::make_exception_ptr(e)),
              "データベースを開けませんでした。\nI/O error during \"open\" operation for file \"/x.gdb\"");
    EXPECT_EQ(ErrorText(std::make_exception_ptr(std::runtime_error("他"))), "他");
}

// What the server refuses, in the operator's terms: the first line names the table, the
// key, the constraint or the column (from the status vector), Japanese; the server's own
// text follows on the next lines.
TEST(DbFailure, TheServersRefusalsInTheOperatorsTerms)
{
    testenv::TempDir dir;
    db::Database d(dir.file("refusals.fdb"));
    d.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
    {
        // The tables are committed before the rows are inserted, because Firebird lets statements
        // use a new table only after the transaction that created it has been committed.
        db::Transaction tr(d);
        tr.start();
        d.executeImmediate("create table T (ID integer not null constraint PK_T primary key,"
                           " NAME varchar(5), N integer constraint CK_N check (N > 0))", tr);
        d.executeImmediate("create table C (ID integer, TID integer constraint FK_C references T(ID))", tr);
        tr.commit();
        tr.start();
        // These two rows set up the refusals below: T already has key 1, and C refers to it, so a
        // second key 1 and deleting that row both have to fail.
        d.executeImmediate("insert into T values (1, 'a', 1)", tr);
        d.executeImmediate("insert into C values (1, 1)", tr);
        tr.commit();
    }
    struct Case {
        const char* sql;
        const char* firstLine;
        const char* serverText;
    };
    // Each statement breaks one rule: no T row has ID 99, -1 fails N > 0, and 'toolongname' has 11
    // characters for a varchar(5). The two foreign key rows share the same server text, yet need
    // different first lines, depending on whether the parent row is missing or still referenced.
    const Case cases[] = {
        {"insert into T values (1, 'b', 1)",
         "テーブル「T」に同じキーの行がすでにあります（キー (\"ID\" = 1)）。主キー・一意制約「PK_T」に違反します。",
         "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\""},
        {"insert into C values (2, 99)",
         "テーブル「C」の外部キー「FK_C」に違反します。参照先の行がありません（キー (\"TID\" = 99)）。",
         "violation of FOREIGN KEY constraint \"FK_C\""},
        {"delete from T where ID = 1",
         "テーブル「C」の外部キー「FK_C」に違反します。この行を参照している行が他のテーブルにあります（キー (\"ID\" = 1)）。",
         "violation of FOREIGN KEY constraint \"FK_C\""},
        {"insert into T values (3, 'x', -1)", "テーブル「T」のチェック制約「CK_N」に違反する値です。",
         "Operation violates CHECK constraint CK_N"},
        {"insert into T values (null, 'x', 1)", "列 \"T\".\"ID\" には値が必要です（NULL は入れられません）。",
         "validation error for column \"T\".\"ID\""},
        {"insert into T values (4, 'toolongname', 1)", "文字列が列の長さを超えています。", "string right truncation"},
        {"insert into NOPE values (1)", "テーブル「NOPE」がありません。", "Table unknown"},
        {"select NOCOL from T", "列「NOCOL」がありません。", "Column unknown"},
        {"selec 1 from RDB$DATABASE", "SQL 文の 1 行 1 列目「selec」の付近に誤りがあります。", "Token unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Every statement gets its own transaction and is rolled back, so one that went through
        // unexpectedly could not change the data the next case relies on.
        db::Transaction tr(d);
        tr.start();
        try {
            d.executeImmediate(c.sql, tr);
            ADD_FAILURE() << "no refusal";
        } catch (const db::Error& e) {
            const std::string text = DbFailureText(e);
            const std::string first = text.substr(0, text.find('\n'));
            EXPECT_EQ(first, c.firstLine) << text;
            // The search starts after the first line, so the server's wording has to appear in the
            // lines below it and cannot be matched in the lead.
            EXPECT_NE(text.find(c.serverText, first.size()), std::string::npos) << text;
        }
        tr.rollback();
    }
    d.close();
}

// A missing database file: the first line names the file, the system's reason follows.
TEST(DbFailure, AMissingFileIsNamed)
{
    testenv::TempDir dir;
    // The folder "no" was never created, so the open already fails in the file system, before any
    // content could be judged.
    const std::string missing = dir.file("no/such.gdb");
    const db::Error e = OpenError(missing);
    const std::string text = DbFailureText(e, DbFailure::Open);
    EXPECT_EQ(text.substr(0, text.find('\n')), "データベースファイル「" + missing + "」のオープンに失敗しました。") << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
}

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
    try {
        db::Database d(name);
        d.open();
    } catch (const db::Error& e) {
        return e;
    }
    ADD_FAILURE() << "opening " << name << " did not fail";
    return db::Error("");
}

} // namespace

TEST(DbFailure, KindFromCodesTextAndWhatTheCallerWasDoing)
{
    struct Case {
        const char* name;
        const char* text;
        long gds;
        DbFailure during;
        DbFailure expected;
    };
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
        EXPECT_EQ(shown, DbFailureLead(c.expected) + "\n" + c.text);
    }
}

TEST(DbFailure, RealFailuresOfTheClientLibrary)
{
    testenv::TempDir dir;
    const std::string notDb = dir.file("一覧.txt");
    testenv::WriteBytes(notDb, std::string(8192, 'x'));

    struct Case { const char* name; std::string database; DbFailure expected; };
    const Case cases[] = {
        {"missing file", dir.file("無い/tolvex.gdb"), DbFailure::Open},
        {"not a database", notDb, DbFailure::NotADatabase},
        {"no server on the port", "127.0.0.1/1:" + dir.file("tolvex.gdb"), DbFailure::ServerUnreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const db::Error e = OpenError(c.database);
        EXPECT_EQ(ClassifyDbFailure(e, DbFailure::Open), c.expected) << e.what();
        // The library's text follows the lead line unchanged (file names stay readable).
        const std::string shown = DbFailureText(e, DbFailure::Open);
        EXPECT_EQ(shown, DbFailureLead(c.expected) + "\n" + e.what());
    }
}

TEST(DbFailure, TheDefaultErrorDisplayLeadsWithTheJapaneseLine)
{
    const db::Error e("I/O error during \"open\" operation for file \"/x.gdb\"", 0, 335544344L);
    EXPECT_EQ(ErrorText(std::make_exception_ptr(e)),
              "データベースを開けませんでした。\nI/O error during \"open\" operation for file \"/x.gdb\"");
    EXPECT_EQ(ErrorText(std::make_exception_ptr(std::runtime_error("他"))), "他");
}

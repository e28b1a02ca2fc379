#pragma once
// Helpers for the database client layer tests: fresh databases, embedded or on the server.
#include "db/db.h"
#include "support/testenv.h"

#include <memory>
#include <string>
#include <vector>

namespace dbtest {

enum class Mode { Embedded, Server };

inline const char* ModeName(const testing::TestParamInfo<Mode>& i)
{
    return i.param == Mode::Embedded ? "Embedded" : "Server";
}

inline std::vector<std::string> Credentials()
{
    return {"USER_NAME=" + testenv::ServerUser(), "PASSWORD=" + testenv::ServerPassword()};
}

// Database name of a file in dir, reached embedded or through the server.
inline std::string Name(const testenv::TempDir& dir, const std::string& file, Mode m)
{
    return m == Mode::Server ? "127.0.0.1:" + dir.file(file) : dir.file(file);
}

// Base for tests that run both embedded and through the server: each test gets a
// fresh database in its own folder, connected, with a started transaction tr.
class DbTest : public testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        if (GetParam() == Mode::Server) {
            REQUIRE_SERVER();
        }
        db = std::make_unique<voriz::db::Database>(Name(dir, "test.fdb", GetParam()), Credentials());
        db->create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
        tr = std::make_unique<voriz::db::Transaction>(*db);
        tr->start();
    }
    void TearDown() override
    {
        tr.reset();
        db.reset();
    }
    // Executes DDL or DML in tr, commits and starts tr again (a new snapshot sees it).
    void Exec(const std::string& sql)
    {
        db->executeImmediate(sql, *tr);
        tr->commit();
        tr->start();
    }
    // First column of the first row of a query in tr.
    std::string Scalar(const std::string& sql)
    {
        voriz::db::Query q(*db, *tr, sql);
        q.open();
        EXPECT_FALSE(q.eof()) << sql;
        return q.eof() ? std::string() : q.field(0).asText();
    }

    testenv::TempDir dir;
    std::unique_ptr<voriz::db::Database> db;
    std::unique_ptr<voriz::db::Transaction> tr;
};

} // namespace dbtest

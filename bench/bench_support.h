#pragma once
// Pieces the interpreter benchmarks share: the generated scripts and a fresh database.
#include <chrono>
#include <string>
#include <vector>

#include "db/db.h"

namespace voriz::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The table the master-data scripts fill, and its row i (a Shift-JIS name included).
inline const char* kMasterTable =
    "CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY, CODE CHAR(4), NAME VARCHAR(40), AMOUNT NUMERIC(12,2));";
inline std::string MasterInsert(int i)
{
    return "INSERT INTO M (ID, CODE, NAME, AMOUNT) VALUES (" + std::to_string(i) + ", '" +
           std::to_string(1000 + i % 9000) + "', '\x8b\xe2\x8d\x73 " + std::to_string(i) + "', " +
           std::to_string(i % 1000) + ".25);";
}

// n DDL statements: tables, columns added, indexes, generators and views, in turn.
inline std::vector<std::string> DdlScript(int n)
{
    std::vector<std::string> s;
    for (int i = 0; (int)s.size() < n; ++i) {
        const std::string t = "T" + std::to_string(i);
        s.push_back("CREATE TABLE " + t + " (ID INTEGER NOT NULL, NAME VARCHAR(20));");
        s.push_back("ALTER TABLE " + t + " ADD AMOUNT NUMERIC(12,2);");
        s.push_back("CREATE INDEX I_" + t + " ON " + t + " (NAME);");
        s.push_back("CREATE GENERATOR G_" + t + ";");
        s.push_back("CREATE VIEW V_" + t + " AS SELECT ID, NAME FROM " + t + ";");
    }
    s.resize(n);
    return s;
}

// Creates the database and leaves d attached to it. Forced writes off: a commit then costs
// no disk flush, so a comparison shows the work of the paths compared rather than the disk.
inline void NewDatabase(db::Database& d, const std::string& name)
{
    d.setName(name);
    d.create("PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE");
    d.close();
    d.setParams({"FORCE_WRITE=0"});
    d.open();
    d.close();
    d.setParams({});
    d.open();
}

} // namespace voriz::bench

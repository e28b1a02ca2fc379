#pragma once
// Pieces the benchmarks share: timing, medians and shell commands; for the interpreter's,
// the generated scripts and a fresh database.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/db.h"

namespace voriz::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

inline double Since(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The median (of an even count, the mean of the middle two); 0 for none.
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// s as one word for the shell, in single quotes.
inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command through the shell; true when it exits with 0.
inline bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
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

// A release's data changes on tables as payroll schemas have them: ID triggers on
// generators, computed columns, a domain with a default and a check, foreign keys (one with
// a cascade). The schema first, then n INSERT, UPDATE and DELETE statements in all: employees
// and their monthly pay rows (no ID given: the triggers number them), a pay rise after every
// 20th row, a deleted employee (whose pay rows go with it) after every 40th.
inline std::vector<std::string> RealTablesScript(int n)
{
    std::vector<std::string> s = {
        "CREATE SEQUENCE G_SHAIN;",
        "CREATE SEQUENCE G_KYUYO;",
        "CREATE DOMAIN D_KINGAKU AS NUMERIC(12,2) DEFAULT 0 CHECK (VALUE >= 0);",
        "CREATE TABLE BUMON (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40));",
        "CREATE TABLE SHAIN (ID INTEGER NOT NULL PRIMARY KEY, BUMON_ID INTEGER NOT NULL REFERENCES BUMON (ID),",
        "  CODE CHAR(6), NAME VARCHAR(40), KIHON D_KINGAKU, TEATE D_KINGAKU, SOGAKU COMPUTED BY (KIHON + TEATE));",
        "CREATE TABLE KYUYO (ID INTEGER NOT NULL PRIMARY KEY,",
        "  SHAIN_ID INTEGER NOT NULL REFERENCES SHAIN (ID) ON DELETE CASCADE, NENGETSU CHAR(6),",
        "  SHIKYU D_KINGAKU, KOJO D_KINGAKU, SASHIHIKI COMPUTED BY (SHIKYU - KOJO), CHECK (KOJO <= SHIKYU));",
        "SET TERM ^ ;",
        "CREATE TRIGGER SHAIN_BI FOR SHAIN BEFORE INSERT AS",
        "BEGIN",
        "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_SHAIN, 1);",
        "END^",
        "CREATE TRIGGER KYUYO_BI FOR KYUYO BEFORE INSERT AS",
        "BEGIN",
        "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_KYUYO, 1);",
        "END^",
        "SET TERM ; ^",
        "INSERT INTO BUMON (ID, NAME) VALUES (1, '\x91\x8d\x96\xb1');",
        "INSERT INTO BUMON (ID, NAME) VALUES (2, '\x89\x63\x8b\xc6');",
        "COMMIT;",
    };
    int changes = 0, employees = 0;
    for (int i = 0; changes < n; ++i) {
        if (i % 4 == 0) {
            ++employees;
            s.push_back("INSERT INTO SHAIN (BUMON_ID, CODE, NAME, KIHON, TEATE) VALUES (" + std::to_string(1 + i % 2) +
                        ", '" + std::to_string(100000 + employees) + "', '\x8e\x81\x96\xbc " + std::to_string(i) +
                        "', " + std::to_string(200000 + i % 5000) + ".00, " + std::to_string(i % 300) + ".50);");
        } else {
            s.push_back("INSERT INTO KYUYO (SHAIN_ID, NENGETSU, SHIKYU, KOJO) VALUES (" + std::to_string(employees) +
                        ", '2024" + std::to_string(10 + i % 3) + "', " + std::to_string(250000 + i % 7000) + ".00, " +
                        std::to_string(30000 + i % 900) + ".00);");
        }
        ++changes;
        if (i % 20 == 19 && changes < n) {
            s.push_back("UPDATE SHAIN SET KIHON = KIHON + 1000 WHERE ID = " + std::to_string(employees) + ";");
            ++changes;
        }
        if (i % 40 == 39 && changes < n && employees > 3) {
            s.push_back("DELETE FROM SHAIN WHERE ID = " + std::to_string(employees - 3) + ";");
            ++changes;
        }
    }
    s.push_back("COMMIT;");
    return s;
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

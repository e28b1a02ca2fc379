// Insert and read speed of the database client layer, embedded and through the server.
//   bench_db_insert [rows] [folder]
// The server run needs ISC_USER / ISC_PASSWORD and a folder the server may write
// (group firebird). Prints rows per second for each way of inserting and for reading.
#include "db/db.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace voriz::db;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void Run(const std::string& label, const std::string& name, int rows)
{
    const char* u = std::getenv("ISC_USER");
    const char* p = std::getenv("ISC_PASSWORD");
    Database db(name, {std::string("USER_NAME=") + (u ? u : "SYSDBA"),
                       std::string("PASSWORD=") + (p ? p : "")});
    db.create("PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE");
    Transaction tr(db, {"read_committed", "rec_version", "nowait"});
    tr.start();
    db.executeImmediate("create table t (id integer, name varchar(40), amount numeric(18,4), "
                        "ts timestamp, rate double precision)", tr);
    tr.commit();

    auto report = [&](const char* what, Clock::time_point t0, int n) {
        double s = Seconds(t0);
        std::printf("%-9s %-34s %8d rows %8.2f s %10.0f rows/s\n", label.c_str(), what, n, s, n / s);
    };

    // 1. A literal INSERT prepared anew for every row.
    tr.start();
    auto t0 = Clock::now();
    Statement lit(db, tr);
    for (int i = 0; i < rows; ++i) {
        lit.setSql("insert into t values ('" + std::to_string(i) + "','name " + std::to_string(i) +
                   "','-12.3456','2024-02-29 13:14:15.1234','0.30000000000000004');");
        lit.execute();
    }
    tr.commit();
    report("literal INSERT, prepared per row", t0, rows);

    // 2. One prepared INSERT, values bound as text.
    tr.start();
    t0 = Clock::now();
    Statement ins(db, tr, "insert into t values (:ID, :NAME, :AMOUNT, :TS, :RATE)");
    ins.prepare();
    Param id = ins.param("ID"), nm = ins.param("NAME"), am = ins.param("AMOUNT"),
          ts = ins.param("TS"), rt = ins.param("RATE");
    for (int i = 0; i < rows; ++i) {
        id.setText(std::to_string(i));
        nm.setText("name " + std::to_string(i));
        am.setText("-12.3456");
        ts.setText("2024-02-29 13:14:15.1234");
        rt.setText("0.30000000000000004");
        ins.execute();
    }
    tr.commit();
    report("prepared INSERT, text parameters", t0, rows);

    // 3. Reading every row with every value as text.
    tr.start();
    t0 = Clock::now();
    Query q(db, tr, "select * from t");
    size_t bytes = 0;
    int n = 0;
    for (q.open(); !q.eof(); q.next(), ++n)
        for (int c = 0; c < q.fieldCount(); ++c)
            bytes += q.field(c).asText().size();
    report("SELECT *, every value as text", t0, n);

    // 4. Copying the rows into another table with field values bound as they are.
    db.executeImmediate("create table t2 (id integer, name varchar(40), amount numeric(18,4), "
                        "ts timestamp, rate double precision)", tr);
    tr.commit();
    tr.start();
    t0 = Clock::now();
    Statement cp(db, tr, "insert into t2 values (?, ?, ?, ?, ?)");
    Transaction rd(db);
    rd.start();
    Query src(db, rd, "select * from t");
    n = 0;
    for (src.open(); !src.eof(); src.next(), ++n) {
        for (int c = 0; c < 5; ++c)
            cp.param(c).setFromField(src.field(c));
        cp.execute();
    }
    rd.commit();
    tr.commit();
    report("read + prepared INSERT, raw values", t0, n);
    db.drop();
    (void)bytes;
}

} // namespace

int main(int argc, char** argv)
{
    int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::string dir = argc > 2 ? argv[2] : "/tmp/voriz_bench_db";
    std::filesystem::create_directories(dir);
    std::system(("chgrp firebird '" + dir + "' 2>/dev/null; chmod 2775 '" + dir + "'").c_str());
    try {
        Run("embedded", dir + "/bench_embedded.fdb", rows);
        Run("server", "127.0.0.1:" + dir + "/bench_server.fdb", rows);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

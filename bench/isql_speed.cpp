// Speed of the script interpreter against the floor of the database layer.
//
//   bench_isql_speed [--no-server] [--no-embedded] [--no-ddl] [--no-split]
//                    [--inserts N] [--ddl N] [--rounds N] [--only floor|interpreter|statistics]
//
// Generates a script of INSERT statements and one of DDL statements, runs each
//   floor:        the same statements straight through the db layer, one prepare and one
//                 execute per statement (DDL committed after each statement, as AutoDDL
//                 does; the INSERTs committed once at the end, as a script's COMMIT does)
//   interpreter:  TIBSQLObj with AutoDDL on, Statistics off and on (the console runs with
//                 it on)
// on an embedded database and on the server at 127.0.0.1 (credentials from ISC_USER /
// ISC_PASSWORD or the settings), and prints the times and the ratios. Then splits a
// script of 200,000 lines. Run by hand; databases go to a temporary folder.
#include "bench/bench_support.h"
#include "db/db.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_settings.h"
#include "isql/splitter.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace voriz;
namespace fs = std::filesystem;
using namespace voriz::bench;

namespace {

std::vector<std::string> InsertScript(int n)
{
    std::vector<std::string> s;
    s.push_back(kMasterTable);
    for (int i = 0; i < n; ++i)
        s.push_back(MasterInsert(i));
    s.push_back("COMMIT;");
    return s;
}

// The statements of a script (all end with ";" on their line here).
std::vector<std::string> Statements(const std::vector<std::string>& script)
{
    std::vector<std::string> out;
    ParseScript(script, ";", out);
    return out;
}

double Floor(const std::string& name, const std::vector<std::string>& stmts, bool ddl)
{
    db::Database d;
    NewDatabase(d, name);
    db::Transaction t(d);
    const auto t0 = Clock::now();
    t.start();
    for (const std::string& sql : stmts) {
        if (sql == "COMMIT") {
            t.commit();
            t.start();
            continue;
        }
        db::Statement st(d, t);
        st.setParamCheck(false);
        st.setSql(sql);
        st.prepare();
        st.execute();
        if (ddl || sql.rfind("CREATE TABLE", 0) == 0) {
            t.commit();
            t.start();
        }
    }
    t.commit();
    const double s = Seconds(t0);
    d.drop();
    return s;
}

// Diagnostic: prepared in a read-committed transaction, executed in the main one.
double FloorSwitch(const std::string& name, const std::vector<std::string>& stmts, bool info)
{
    db::Database d;
    NewDatabase(d, name);
    db::Transaction t(d);
    db::Transaction tc(d, {"read_committed", "rec_version", "read"});
    const auto t0 = Clock::now();
    t.start();
    tc.start();
    for (const std::string& sql : stmts) {
        if (sql == "COMMIT") {
            t.commit();
            t.start();
            continue;
        }
        db::Statement st(d, tc);
        st.setParamCheck(false);
        st.setSql(sql);
        st.prepare();
        st.setTransaction(t);
        st.execute();
        if (info)
            st.rowsAffected();
        if (sql.rfind("CREATE TABLE", 0) == 0) {
            t.commit();
            t.start();
        }
    }
    t.commit();
    tc.commit();
    const double s = Seconds(t0);
    d.drop();
    return s;
}

double Interpreter(const std::string& name, const std::vector<std::string>& script, bool statistics)
{
    db::Database d;
    NewDatabase(d, name);
    int ddlIdx = 0, defIdx = 0;
    d.newTransaction({}, &ddlIdx);
    d.newTransaction({}, &defIdx);
    TIBSQLObj o;
    o.Query = &script;
    o.Database = &d;
    o.DefaultTransIDX = defIdx;
    o.DDLTransIDX = ddlIdx;
    o.AutoDDL = true;
    o.Statistics = statistics;
    const auto t0 = Clock::now();
    o.RunScript();
    if (auto* t = d.transaction(defIdx); t->active())
        t->commit();
    const double s = Seconds(t0);
    d.drop();
    return s;
}

int g_rounds = 3;
std::string g_only;   // --only floor|interpreter|statistics

void Compare(const char* what, const std::string& base, const std::vector<std::string>& script, bool ddl)
{
    const auto stmts = Statements(script);
    // Rounds alternate the three runs; the best time of each counts (the machine is shared).
    double f = 1e30, i0 = 1e30, i1 = 1e30;
    for (int r = 0; r < g_rounds; ++r) {
        const std::string n = std::to_string(r);
        if (g_only.empty() || g_only == "floor")
            f = std::min(f, Floor(base + "_f" + n + ".fdb", stmts, ddl));
        if (g_only == "switch" || g_only == "switchinfo")
            f = std::min(f, FloorSwitch(base + "_x" + n + ".fdb", stmts, g_only == "switchinfo"));
        if (g_only.empty() || g_only == "interpreter")
            i0 = std::min(i0, Interpreter(base + "_i" + n + ".fdb", script, false));
        if (g_only.empty() || g_only == "statistics")
            i1 = std::min(i1, Interpreter(base + "_s" + n + ".fdb", script, true));
    }
    std::printf("%-28s %6zu stmts  floor %7.3f s  interpreter %7.3f s (x%.2f)  with statistics %7.3f s (x%.2f)\n",
                what, stmts.size(), f, i0, i0 / f, i1, i1 / f);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool server = true, embedded = true, withDdl = true, split = true;
    int inserts = 20000, ddl = 2000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-server"))
            server = false;
        else if (!std::strcmp(argv[i], "--no-embedded"))
            embedded = false;
        else if (!std::strcmp(argv[i], "--no-ddl"))
            withDdl = false;
        else if (!std::strcmp(argv[i], "--no-split"))
            split = false;
        else if (!std::strcmp(argv[i], "--inserts") && i + 1 < argc)
            inserts = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            g_only = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            g_rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--ddl") && i + 1 < argc)
            ddl = std::atoi(argv[++i]);
    }
    FillIsqlSettings();
    const fs::path dir = fs::temp_directory_path() / ("voriz_bench_isql_" + std::to_string(getpid()));
    fs::create_directories(dir);
    if (const group* g = getgrnam("firebird"))
        if (chown(dir.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) { /* best effort */ }
    fs::permissions(dir, static_cast<fs::perms>(02775), fs::perm_options::replace);
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir);   // DEBUG.SQL goes here

    const auto ins = InsertScript(inserts);
    const auto dd = DdlScript(ddl);
    try {
        if (embedded) {
            Compare("INSERT script, embedded", (dir / "e_ins").string(), ins, false);
            if (withDdl)
                Compare("DDL script, embedded", (dir / "e_ddl").string(), dd, true);
        }
        if (server) {
            Compare("INSERT script, server", "127.0.0.1:" + (dir / "s_ins").string(), ins, false);
            if (withDdl)
                Compare("DDL script, server", "127.0.0.1:" + (dir / "s_ddl").string(), dd, true);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }

    // Splitting 200,000 lines: statements over two lines, a procedure block, comments.
    std::vector<std::string> big;
    big.reserve(200000);
    while (big.size() < 200000) {
        big.push_back("INSERT INTO M (ID, NAME)");
        big.push_back("  VALUES (" + std::to_string(big.size()) + ", '\x8b\xe2\x8d\x73');");
        big.push_back("/* a remark */");
        big.push_back("SET TERM ^ ;");
        big.push_back("CREATE PROCEDURE P AS BEGIN DELETE FROM M; END ^");
        big.push_back("SET TERM ; ^");
        big.push_back("");
        big.push_back("UPDATE M SET NAME = 'x' WHERE ID = 1;");
    }
    if (!split)
        big.clear();
    std::vector<std::string> out;
    const auto t0 = Clock::now();
    ParseScript(big, ";", out);
    std::printf("split %zu lines into %zu statements in %.3f s\n", big.size(), out.size(), Seconds(t0));

    fs::current_path(oldCwd);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

// The script interpreter against Firebird's own interactive SQL tool, side by side.
//
//   bench_isql_vs_isqlfb [--inserts N] [--real N] [--ddl N] [--rounds N] [--no-server]
//                        [--no-embedded] [--fw on|off|both] [--isql PATH]
//
// Writes a script of N INSERT statements with an UPDATE after every 20th and a DELETE after
// every 40th into a bare table (default 20,000 INSERTs), a script of N INSERT, UPDATE and
// DELETE statements into tables with ID triggers, computed columns, a domain and foreign
// keys (RealTablesScript, default 20,000), and a script of N DDL statements (default
// 2,000), each ending with COMMIT. Every round runs each script on a fresh database
//   isql-fb:      `isql-fb -q -i SCRIPT DATABASE` (a process of its own, as a user runs it)
//   interpreter:  TIBSQLObj as voriz-isql sets it up (dataset, statistics and AutoDDL on),
//                 with blocks of data changes (the default) and one statement at a time
// through the server at 127.0.0.1 and embedded, with forced writes off and on (--fw), and
// prints the median wall times, the ratios to isql-fb and the peak resident memory of each
// (every run is a process of its own: the interpreter's in a child forked before it touches
// a database, which holds the script's lines as voriz-isql does). Credentials come from ISC_USER / ISC_PASSWORD (isql-fb reads them
// too). Run by hand; the databases go to a temporary folder. isql-fb is in the Debian
// package firebird3.0-utils.
#include "bench/bench_support.h"
#include "db/db.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_settings.h"
#include "isql/script_session.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace voriz;
namespace fs = std::filesystem;
using namespace voriz::bench;

namespace {

std::vector<std::string> DmlScript(int n)
{
    std::vector<std::string> s;
    s.push_back(kMasterTable);
    for (int i = 0; i < n; ++i) {
        s.push_back(MasterInsert(i));
        if (i % 20 == 19)
            s.push_back("UPDATE M SET AMOUNT = AMOUNT + 1 WHERE ID = " + std::to_string(i - 10) + ";");
        if (i % 40 == 39)
            s.push_back("DELETE FROM M WHERE ID = " + std::to_string(i - 30) + ";");
    }
    s.push_back("COMMIT;");
    return s;
}

void WriteScript(const std::string& file, const std::vector<std::string>& lines)
{
    std::ofstream out(file, std::ios::binary);
    for (const auto& l : lines)
        out << l << "\n";
}

bool g_forcedWrites = false;

// A new database with forced writes as g_forcedWrites says, detached again.
void NewDatabase(const std::string& name)
{
    db::Database d;
    bench::NewDatabase(d, name);
    if (g_forcedWrites) {
        d.close();
        d.setParams({"FORCE_WRITE=1"});
        d.open();
    }
}

struct Measured {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs work in a child process (its own database attachments) and returns the seconds it
// reports with the child's peak resident memory.
template <class Work>
Measured InChild(Work work)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double s = -1;
        try {
            s = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
        }
        if (write(fds[1], &s, sizeof s) != static_cast<ssize_t>(sizeof s))
            _exit(1);
        _exit(s < 0 ? 1 : 0);
    }
    close(fds[1]);
    Measured m;
    if (read(fds[0], &m.seconds, sizeof m.seconds) != static_cast<ssize_t>(sizeof m.seconds))
        m.seconds = -1;
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    m.peakKiB = ru.ru_maxrss;
    if (m.seconds < 0)
        std::exit(1);
    return m;
}

void Drop(const std::string& name)
{
    db::Database d(name);
    d.open();
    d.drop();
}

Measured IsqlFb(const std::string& isql, const std::string& script, const std::string& name)
{
    InChild([&] {
        NewDatabase(name);
        return 0.0;
    });
    std::vector<std::string> args = {isql, "-q", "-i", script, name};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, isql.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
        std::perror("isql-fb");
        std::exit(2);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Measured m{Seconds(t0), ru.ru_maxrss};
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "isql-fb ended with status %d on %s\n", status, script.c_str());
    InChild([&] {
        Drop(name);
        return 0.0;
    });
    return m;
}

Measured Interpreter(const std::vector<std::string>& script, const std::string& name, bool batch)
{
    return InChild([&] {
        NewDatabase(name);
        db::Database d(name);
        const auto t0 = Clock::now();
        d.open();
        ScriptSession session(d);
        TIBSQLObj& o = session.sql;
        o.Query = &script;
        o.BatchDML = batch;
        o.RunScript();
        if (db::Transaction& def = *d.transaction(session.defaultIndex); def.active())
            def.commit();
        d.close();
        const double s = Seconds(t0);
        Drop(name);
        return s;
    });
}

double Median(const std::vector<Measured>& m)
{
    std::vector<double> v;
    for (const Measured& x : m)
        v.push_back(x.seconds);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double PeakMiB(const std::vector<Measured>& m)
{
    long peak = 0;
    for (const Measured& x : m)
        peak = std::max(peak, x.peakKiB);
    return static_cast<double>(peak) / 1024.0;
}

int g_rounds = 5;
std::string g_isql = "/usr/bin/isql-fb";

void Compare(const char* what, const std::string& base, const std::string& file,
             const std::vector<std::string>& script)
{
    std::vector<Measured> fb, on, off;
    for (int r = 0; r < g_rounds; ++r) {
        const std::string n = std::to_string(r);
        fb.push_back(IsqlFb(g_isql, file, base + "_fb" + n + ".fdb"));
        on.push_back(Interpreter(script, base + "_on" + n + ".fdb", true));
        off.push_back(Interpreter(script, base + "_off" + n + ".fdb", false));
    }
    const double f = Median(fb), b = Median(on), o = Median(off);
    std::printf("%-24s fw %-3s %7zu lines  isql-fb %7.3f s %5.0f MiB   blocks %7.3f s (x%.2f) %5.0f MiB"
                "   one at a time %7.3f s (x%.2f) %5.0f MiB\n",
                what, g_forcedWrites ? "on" : "off", script.size(), f, PeakMiB(fb), b, b / f, PeakMiB(on), o,
                o / f, PeakMiB(off));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool server = true, embedded = true;
    int inserts = 20000, real = 20000, ddl = 2000;
    std::string fw = "both";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-server"))
            server = false;
        else if (!std::strcmp(argv[i], "--no-embedded"))
            embedded = false;
        else if (!std::strcmp(argv[i], "--inserts") && i + 1 < argc)
            inserts = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--real") && i + 1 < argc)
            real = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--ddl") && i + 1 < argc)
            ddl = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            g_rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--isql") && i + 1 < argc)
            g_isql = argv[++i];
        else if (!std::strcmp(argv[i], "--fw") && i + 1 < argc)
            fw = argv[++i];
    }
    std::vector<bool> forcedWrites;
    if (fw != "on")
        forcedWrites.push_back(false);
    if (fw != "off")
        forcedWrites.push_back(true);
    if (access(g_isql.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s not found (Debian package firebird3.0-utils)\n", g_isql.c_str());
        return 2;
    }
    FillIsqlSettings();
    const fs::path dir = fs::temp_directory_path() / ("voriz_bench_isqlfb_" + std::to_string(getpid()));
    fs::create_directories(dir);
    if (const group* g = getgrnam("firebird"))
        if (chown(dir.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) { /* best effort */ }
    fs::permissions(dir, static_cast<fs::perms>(02775), fs::perm_options::replace);
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir);   // DEBUG.SQL goes here

    const auto dml = DmlScript(inserts);
    const auto rt = RealTablesScript(real);
    auto dd = DdlScript(ddl);
    dd.push_back("COMMIT;");
    const std::string dmlFile = (dir / "dml.sql").string(), ddlFile = (dir / "ddl.sql").string();
    const std::string realFile = (dir / "real.sql").string();
    WriteScript(dmlFile, dml);
    WriteScript(realFile, rt);
    WriteScript(ddlFile, dd);
    int status = 0;
    try {
        for (const bool on : forcedWrites) {
            g_forcedWrites = on;
            if (server) {
                Compare("DML script, server", "127.0.0.1:" + (dir / "s_dml").string(), dmlFile, dml);
                Compare("DML real tables, server", "127.0.0.1:" + (dir / "s_real").string(), realFile, rt);
                Compare("DDL script, server", "127.0.0.1:" + (dir / "s_ddl").string(), ddlFile, dd);
            }
            if (embedded) {
                Compare("DML script, embedded", (dir / "e_dml").string(), dmlFile, dml);
                Compare("DML real tables, embedded", (dir / "e_real").string(), realFile, rt);
                Compare("DDL script, embedded", (dir / "e_ddl").string(), ddlFile, dd);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        status = 1;
    }
    fs::current_path(oldCwd);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}

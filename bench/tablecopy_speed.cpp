// Speed of the table copy tool's direct copy, against the floor of one prepared,
// parameterised INSERT in one transaction through the db layer.
//
//   bench_tablecopy_speed [ROWS] [FOLDER] [server] [ROUNDS]
//       (defaults: 1000000 rows, folder /dev/shm/voriz_bench, embedded and server, 3 rounds)
//
// Makes a source database with one table of ROWS rows and ten mixed columns (integers,
// scaled decimals, dates, timestamps, Shift-JIS text), then measures, embedded and through
// the server on 127.0.0.1 (credentials from ISC_USER / ISC_PASSWORD):
//   floor        the same rows inserted with one prepared INSERT with typed parameters, the
//                values made in memory (the insert alone)
//   copy floor   what a careful copy tool does: the source read with one SELECT and every
//                row inserted with one prepared INSERT, its fields bound as they are
//   per row      the copy engine with every row executed as soon as it is read (BatchRows 1,
//                rows through the program)
//   batches      the rows through the program in batches (executed while the next rows are
//                read; through a server one round trip a batch)
//   engine       the copy engine as shipped (the table copied inside the server, where the
//                target's side can open the source)
//   window       the same run through the table copy window (labels, bars and the event
//                pump once per row), embedded only
// and the INSERT text of the table into the window's output area. Every copy goes into a
// new, empty target. BENCH_ONLY=text in the environment runs only the lines whose label
// holds the text. Each line is the best of ROUNDS runs (wall time), with the CPU time of
// that run and the peak resident memory.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "ui/qt_prompter.h"
#include "db/db.h"
#include "platform/codepage.h"
#include "tablecopy/copy_engine.h"
#include "tablecopy/windows/frm_swap_main.h"

using namespace voriz;
namespace fs = std::filesystem;

namespace {

const char* kTable =
    "create table BIG (ID integer not null primary key, QTY smallint, NO64 bigint, "
    "AMOUNT numeric(12,2), RATE numeric(9,4), BIRTH date, UPDATED timestamp, NAME varchar(40), "
    "KANA varchar(40), CODE char(6))";

struct NullLog : ILogSink {
    void LogError(const std::string& t) override { std::cerr << t << "\n"; }
    void LogStage(const std::string&) override {}
    void LogDetail(const std::string&) override {}
    void ClearLog() override {}
};

double Seconds(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// CPU time of this process (user + system), seconds.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void GiveToServer(const std::string& f)
{
    if (const group* g = getgrnam("firebird")) {
        if (chown(f.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) { /* best effort */ }
    }
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write,
                    fs::perm_options::replace);
}

void MakeEmpty(const std::string& name, const std::string& file)
{
    fs::remove(file);
    db::Database d(name);
    d.create("PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE");
    db::Transaction t(d);
    t.start();
    d.executeImmediate(kTable, t);
    t.commit();
    d.close();
}

// The floor: every row inserted with one prepared INSERT and typed parameters.
double Floor(const std::string& name, int rows)
{
    db::Database d(name);
    d.open();
    db::Transaction t(d, {"read_committed", "rec_version", "nowait"});
    t.start();
    db::Statement s(d, t, "insert into BIG values (?,?,?,?,?,?,?,?,?,?)");
    s.prepare();
    std::vector<db::Param> p;
    for (int i = 0; i < 10; ++i)
        p.push_back(s.param(i));
    const std::string name1 = FromUtf8("髙橋　一郎"), kana = FromUtf8("ﾀｶﾊｼ ｲﾁﾛｳ");
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; i <= rows; ++i) {
        p[0].setInt64(i);
        p[1].setInt64(i % 30000);
        p[2].setInt64(9000000000000LL + i);
        int64_t amount = i * 137LL;
        p[3].setRaw(SQL_INT64, std::string_view(reinterpret_cast<const char*>(&amount), 8), -2);
        int64_t rate = i % 100000;
        p[4].setRaw(SQL_INT64, std::string_view(reinterpret_cast<const char*>(&rate), 8), -4);
        ISC_DATE dt = 50000 + i % 20000;
        p[5].setRaw(SQL_TYPE_DATE, std::string_view(reinterpret_cast<const char*>(&dt), 4));
        ISC_TIMESTAMP ts{58000 + i % 3000, static_cast<ISC_TIME>((i * 7919LL) % 864000000LL)};
        p[6].setRaw(SQL_TIMESTAMP, std::string_view(reinterpret_cast<const char*>(&ts), 8));
        p[7].setText(name1 + std::to_string(i));
        p[8].setText(kana);
        p[9].setText(i % 7 ? "A" + std::to_string(i % 1000) : "");
        s.execute();
    }
    t.commit();
    double sec = Seconds(t0);
    d.close();
    return sec;
}

// A careful copy tool: the source read front to back, every row inserted with one prepared
// INSERT whose parameters take the fields as they are.
double CopyFloor(const std::string& src, const std::string& dst)
{
    db::Database s(src), d(dst);
    s.open();
    d.open();
    db::Transaction rt(s, {"read_committed", "rec_version", "nowait", "read"});
    db::Transaction wt(d, {"read_committed", "rec_version", "nowait"});
    rt.start();
    wt.start();
    auto t0 = std::chrono::steady_clock::now();
    db::Query q(s, rt, "select * from BIG");
    db::Statement ins(d, wt, "insert into BIG values (?,?,?,?,?,?,?,?,?,?)");
    ins.prepare();
    std::vector<db::Param> p;
    for (int i = 0; i < 10; ++i)
        p.push_back(ins.param(i));
    for (q.open(); !q.eof(); q.next()) {
        for (int i = 0; i < 10; ++i)
            p[i].setFromField(q.field(i));
        ins.execute();
    }
    q.close();
    wt.commit();
    rt.commit();
    double sec = Seconds(t0);
    d.close();
    s.close();
    return sec;
}

double Copy(const std::string& src, const std::string& dst, int batch, ICopyView* view,
            TfrmSwapMain* window, bool inside = true)
{
    NullLog log;
    auto t0 = std::chrono::steady_clock::now();
    if (window) {
        window->SetLog(&log);
        window->dxBE_DataBase1->setTextUtf8(src);
        window->dxBE_DataBase2->setTextUtf8(dst);
        window->rbDBCommit->setChecked(true);
        window->SkipConfirmation = true;
        window->Engine().BatchRows = batch;
        window->btDataBase1Click();
        window->btDataBase2Click();
        window->Engine().SetTicked(0, true);
        t0 = std::chrono::steady_clock::now();
        window->btnCreateClick();
        double sec = Seconds(t0);
        window->CloseTool();
        return sec;
    }
    CopyEngine e(&log, view);
    e.BatchRows = batch;
    e.CopyInsideServer = inside;
    e.SetDatabaseText(1, src);
    e.ToggleConnection(1);
    e.SetDatabaseText(2, dst);
    e.ToggleConnection(2);
    e.Mode = CopyMode::DbCommit;
    e.SkipConfirmation = true;
    e.SetTicked(0, true);
    t0 = std::chrono::steady_clock::now();
    e.RunChecked();
    double sec = Seconds(t0);
    e.CloseAll();
    return sec;
}

// Runs a measurement `rounds` times (prepare before each, not timed) and prints the best
// wall time with the CPU time of this process in that run (with embedded access all the
// database work is in this process).
void Best(const char* what, int rows, int rounds, const std::function<void()>& prepare,
          const std::function<double()>& run)
{
    // BENCH_ONLY=text runs only the measurements whose label holds the text.
    if (const char* only = std::getenv("BENCH_ONLY"); only && !std::strstr(what, only))
        return;
    double best = 0, bestCpu = 0;
    for (int r = 0; r < rounds; ++r) {
        prepare();
        double c0 = CpuSeconds();
        double sec = run();
        double cpu = CpuSeconds() - c0;
        if (r == 0 || sec < best) {
            best = sec;
            bestCpu = cpu;
        }
    }
    std::printf("%-46s %8.2f s %9.0f rows/s | cpu %7.2f s | peak RSS %ld MB\n", what, best,
                rows / best, bestCpu, PeakRssMb());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::string folder = argc > 2 ? argv[2] : "/dev/shm/voriz_bench";
    // A third argument "server" skips the embedded measurements.
    const bool serverOnly = argc > 3 && std::string(argv[3]) == "server";
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    fs::create_directories(folder);
    if (const group* g = getgrnam("firebird")) {
        if (chown(folder.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) { /* best effort */ }
    }
    fs::permissions(folder, static_cast<fs::perms>(02775), fs::perm_options::replace);
    const std::string src = folder + "/src.fdb", dst = folder + "/dst.fdb";
    ScriptedPrompter prompter;   // no dialog may block a benchmark
    SetPrompter(&prompter);
    std::printf("rows: %d, folder: %s, best of %d\n", rows, folder.c_str(), rounds);

    // The source, made once with the floor's INSERT.
    MakeEmpty(src, src);
    Floor(src, rows);
    GiveToServer(src);
    const auto fresh = [&](const std::string& name) {
        return [&, name] {
            MakeEmpty(dst, dst);
            GiveToServer(dst);
        };
    };

    if (!serverOnly) {
        Best("embedded floor (prepared typed INSERT)", rows, rounds, fresh(dst), [&] { return Floor(dst, rows); });
        Best("embedded copy floor (SELECT, prepared INSERT)", rows, rounds, fresh(dst),
             [&] { return CopyFloor(src, dst); });
        Best("embedded copy engine, one execute per row", rows, rounds, fresh(dst),
             [&] { return Copy(src, dst, 1, nullptr, nullptr, false); });
        Best("embedded copy engine, batches through the program", rows, rounds, fresh(dst),
             [&] { return Copy(src, dst, 64, nullptr, nullptr, false); });
        Best("embedded copy engine as shipped", rows, rounds, fresh(dst),
             [&] { return Copy(src, dst, 64, nullptr, nullptr); });
        Best("embedded copy through the window", rows, rounds, fresh(dst), [&] {
            TfrmSwapMain w(nullptr);
            return Copy(src, dst, 64, nullptr, &w);
        });

        // INSERT text of the table into the window's output area.
        Best("INSERT text into the output area", rows, 1, [] {}, [&] {
            TfrmSwapMain w(nullptr);
            NullLog log;
            w.SetLog(&log);
            w.dxBE_DataBase1->setTextUtf8(src);
            w.btDataBase1Click();
            w.rbInsert->setChecked(true);
            w.chkMemoFlag->setChecked(true);
            w.SkipConfirmation = true;
            w.Engine().SetTicked(0, true);
            auto t0 = std::chrono::steady_clock::now();
            w.btnCreateClick();
            double sec = Seconds(t0);
            std::printf("   output area lines: %d\n", w.memQuery1->blockCount());
            w.btnClearClick();
            w.CloseTool();
            return sec;
        });
    }

    // Through the server on 127.0.0.1.
    const std::string ssrc = "127.0.0.1:" + src, sdst = "127.0.0.1:" + dst;
    try {
        Best("server floor (prepared typed INSERT)", rows, rounds, fresh(dst),
             [&] { return Floor(sdst, rows); });
        Best("server copy floor (SELECT, prepared INSERT)", rows, rounds, fresh(dst),
             [&] { return CopyFloor(ssrc, sdst); });
        Best("server copy engine, one execute per row", rows, rounds, fresh(dst),
             [&] { return Copy(ssrc, sdst, 1, nullptr, nullptr, false); });
        Best("server copy engine, batches through the program", rows, rounds, fresh(dst),
             [&] { return Copy(ssrc, sdst, 64, nullptr, nullptr, false); });
        Best("server copy engine as shipped", rows, rounds, fresh(dst),
             [&] { return Copy(ssrc, sdst, 64, nullptr, nullptr); });
    } catch (const std::exception& e) {
        std::printf("server: %s\n", e.what());
    }
    if (prompter.CallsOf("message").size())
        std::printf("messages: %s\n", prompter.CallsOf("message")[0].text.c_str());
    SetPrompter(nullptr);
    return 0;
}

// How long the suite is down during the unattended run, against the same work done by hand,
// side by side on the demo suite grown to several sizes:
//   by hand:  service stop, "cp" of the database into backup_qk/ and "sync", service start,
//             then isql-fb running the three update scripts (ML00013 to ML00015) through the
//             server, once the server accepts connections
//   the run:  TUnattendedRun as voriz-batch drives it (checks before the run, run lock, the
//             preview's checks of the scripts through the running server, stop, backup,
//             start, script update with its journal, history), its processing log written
//             through to its file; the fixed 5-second wait after the start is replaced by the
//             same wait for the server to accept connections as by hand
//
//   bench_run_downtime [--sizes 1,10,100,1000] [--rounds N] [--folder DIR] [--isql PATH] [--keep] [--each]
//
// For each size the demo suite (scripts/demo-suite.sh) is laid out in FOLDER/xN and its
// database grown to N times its first size with rows of blobs, then kept as a template.
// Every round puts the template back (outside the time), flushes the disk, and runs both
// ways in turn (which one goes first alternates). Prints per size the median of every phase,
// the time the suite is down (by hand: all of it; the run: from its service stop on, its
// checks before that are made while the suite still runs), the time beyond the file copy,
// and the ratio of the run to the run by hand, down time and all.
//
// Both ways stop and start the Firebird service: run it as root inside a namespace of its
// own with a private server (/work/shared/tools/fbns NAME ...), with ISC_USER / ISC_PASSWORD
// set (isql-fb reads them too). FOLDER (default /var/tmp/voriz_downtime) needs room for four
// copies of the largest database; it is removed afterwards unless --keep. --each prints
// every round's phases as well.
#include "app/batch_prompter.h"
#include "app/unattended_run.h"
#include "bench/bench_support.h"
#include "console/db_file_checks.h"
#include "db/db.h"
#include "platform/file_guard.h"
#include "platform/fileops.h"
#include "common/log_file.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace voriz;
namespace fs = std::filesystem;
using bench::Clock;
using bench::Median;
using bench::Quote;
using bench::Shell;
using bench::Since;

namespace {

// Waits until the server accepts connections on 127.0.0.1:3050 (at most 60 s).
bool WaitServerListening()
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(3050);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string ServiceCommand(const char* action)
{
    return fs::exists("/run/systemd/system") ? std::string("systemctl ") + action + " firebird3.0"
                                             : std::string("/etc/init.d/firebird3.0 ") + action + " >/dev/null 2>&1";
}

db::Database Connect(const std::string& file)
{
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    return db::Database("127.0.0.1:" + file, {std::string("USER_NAME=") + (user ? user : "sysdba"),
                                              std::string("PASSWORD=") + (password ? password : "")});
}

std::string ScriptVersion(const std::string& file)
{
    db::Database d = Connect(file);
    d.open();
    db::Transaction t(d);
    t.start();
    db::Statement q(d, t, "select SCRIPT_VER from TBL_SEIKYU_PASSWORD");
    q.open();
    const std::string v = q.field("SCRIPT_VER").asTrimmedText();
    t.commit();
    d.close();
    return v;
}

// Grows the database through the server with rows of 32,000-byte blobs until it holds at
// least `bytes`.
void Grow(const std::string& file, std::int64_t bytes)
{
    if (FileSizeBytes(file) >= bytes)
        return;
    db::Database d = Connect(file);
    d.open();
    {
        db::Transaction t(d);
        t.start();
        d.executeImmediate("CREATE TABLE BENCH_FILL (ID INTEGER NOT NULL, B BLOB SUB_TYPE 0)", t);
        t.commit();
    }
    std::int64_t id = 0;
    for (std::int64_t left = bytes - FileSizeBytes(file); left > 0; left = bytes - FileSizeBytes(file)) {
        const std::int64_t rows = std::clamp<std::int64_t>(left / 32768, 1, 500);
        db::Transaction t(d);
        t.start();
        d.executeImmediate("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " + std::to_string(rows) +
                               ") DO BEGIN INSERT INTO BENCH_FILL VALUES (" + std::to_string(id) +
                               " + :i, LPAD('', 32000, UUID_TO_CHAR(GEN_UUID()))); i = i + 1; END END",
                           t);
        t.commit();
        id += rows;
    }
    d.close();
}

// The phases of one run; the names in the order they are printed.
using Phases = std::map<std::string, double>;
const char* const kHandPhases[] = {"stop", "copy", "start", "scripts", "total"};
const char* const kRunPhases[] = {"checks", "stop", "backup", "copy", "start", "scripts", "down", "total"};

// The log of the run: every line goes on to the processing log (and its file), and the
// moments that end a phase are noted.
class TimingLog : public ILogSink {
public:
    explicit TimingLog(TRunLog& to) : to_(to) {}
    void LogError(const std::string& text) override
    {
        errors.push_back(text);
        to_.LogError(text);
    }
    void LogStage(const std::string& text) override
    {
        const auto now = Clock::now();
        if (text == "ＤＢサービスを停止します。" && !stopAt)
            stopAt = now;
        else if (text == "ＤＢサービスを開始します。" && !startAt)
            startAt = now;
        else if (text.rfind("[ ", 0) == 0 && text.find(" ]作成しました。") != std::string::npos && !copyEnd)
            copyEnd = now;   // "[ backup ]作成しました。…"

        to_.LogStage(text);
    }
    void LogDetail(const std::string& text) override { to_.LogDetail(text); }
    void ClearLog() override {}

    std::optional<Clock::time_point> stopAt, startAt, copyEnd;
    std::vector<std::string> errors;

private:
    TRunLog& to_;
};

class TimingBusy : public IBusyIndicator {
public:
    void SetTitle(const std::string& text) override
    {
        if (text == "データベースバックアップ中" && !backupAt)
            backupAt = Clock::now();
        else if (text == "スクリプト実行中" && !scriptsAt)
            scriptsAt = Clock::now();
    }
    void SetDetail(const std::string& text) override
    {
        if (text.rfind("バックアップ[ ", 0) == 0 && text.ends_with("]の作成中・・・") && !copyAt)
            copyAt = Clock::now();
    }
    void ShowBusy() override {}
    void HideBusy() override {}
    void StartAnimation() override {}
    void StopAnimation() override {}

    std::optional<Clock::time_point> backupAt, copyAt, scriptsAt;
};

class BenchView : public IUnattendedRunView {
public:
    explicit BenchView(TRunLog& log) : log_(log) {}
    void RunStarting() override { log_.file.Begin(); }
    // Instead of the fixed wait: until the server accepts connections, as by hand.
    void Wait(int) override
    {
        WaitServerListening();
        waitedAt = Clock::now();
    }
    std::optional<Clock::time_point> waitedAt;

private:
    TRunLog& log_;
};

struct Suite {
    std::string root, db, templ, scripts;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0660;
};

// The database back as the template has it (owner, group, mode), everything a run leaves
// removed, the disk flushed, the service running.
bool Reset(const Suite& s)
{
    fs::remove_all(FolderOf(s.db) + "/backup_qk");
    fs::remove_all(s.root + "/UPD/voriz_history");
    for (const auto& e : fs::directory_iterator(FolderOf(s.db)))
        if (e.path().filename().string().rfind(".", 0) == 0)
            fs::remove(e.path());
    if (!WaitServerListening() || !WaitDatabaseFileFree(s.db, std::chrono::seconds(30)))
        return false;
    if (!CopyFileAtomic(s.templ, s.db) || ::chown(s.db.c_str(), s.uid, s.gid) != 0 || ::chmod(s.db.c_str(), s.mode) != 0)
        return false;
    ::sync();
    return true;
}

bool ByHand(const Suite& s, const std::string& isql, Phases& p)
{
    const std::string backupFolder = FolderOf(s.db) + "/backup_qk";
    fs::create_directories(backupFolder);
    const auto t0 = Clock::now();
    const bool stopped = Shell(ServiceCommand("stop"));
    const auto t1 = Clock::now();
    const bool copied = Shell("cp " + Quote(s.db) + " " + Quote(backupFolder + "/qk_bk01.gdb") + " && sync");
    const auto t2 = Clock::now();
    const bool started = Shell(ServiceCommand("start")) && WaitServerListening();
    const auto t3 = Clock::now();
    bool ran = true;
    for (const char* script : {"ML00013.sql", "ML00014.sql", "ML00015.sql"})
        ran = ran && Shell(Quote(isql) + " -q -bail -i " + Quote(s.scripts + script) + " " +
                           Quote("127.0.0.1:" + s.db) + " >/dev/null");
    const auto t4 = Clock::now();
    p = {{"stop", Since(t0, t1)}, {"copy", Since(t1, t2)}, {"start", Since(t2, t3)},
         {"scripts", Since(t3, t4)}, {"total", Since(t0, t4)}};
    return stopped && copied && started && ran;
}

bool TheRun(const Suite& s, Phases& p, std::string& why)
{
    TRunLog runLog;
    TimingLog log(runLog);
    TimingBusy busy;
    BenchView view(runLog);
    UnattendedRunInputs in;
    in.databaseFile = s.db;
    in.databaseName = "127.0.0.1:" + s.db;
    in.scriptList = s.root + "/UPD/差分Tolvexシリーズ.txt";
    in.programFolder = s.root + "/QUENMARK/UPD";
    in.workingFolder = s.root + "/UPD";
    in.caption = "bench";
    const std::string cwd = fs::current_path().string();
    fs::current_path(s.root + "/UPD");   // the log file and DEBUG.SQL go there
    TUnattendedRun run(in, log, busy, view);
    const auto t0 = Clock::now();
    const int status = run.Run();
    const auto t1 = Clock::now();
    fs::current_path(cwd);
    if (status != 0 || !log.stopAt || !busy.backupAt || !busy.copyAt || !log.copyEnd || !log.startAt ||
        !view.waitedAt || !busy.scriptsAt) {
        why = "exit status " + std::to_string(status) + (log.errors.empty() ? "" : ": " + log.errors.front());
        return false;
    }
    p = {{"checks", Since(t0, *log.stopAt)},
         {"stop", Since(*log.stopAt, *busy.backupAt)},
         {"backup", Since(*busy.backupAt, *log.startAt)},
         {"copy", Since(*busy.copyAt, *log.copyEnd)},   // within the backup
         {"start", Since(*log.startAt, *view.waitedAt)},
         {"scripts", Since(*busy.scriptsAt, t1)},
         {"down", Since(*log.stopAt, t1)},
         {"total", Since(t0, t1)}};
    return true;
}

std::vector<int> ParseSizes(const std::string& text)
{
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        out.push_back(std::atoi(part.c_str()));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes = {1, 10, 100, 1000};
    int rounds = 3;
    std::string folder = "/var/tmp/voriz_downtime";
    std::string isql = "/usr/bin/isql-fb";
    bool keep = false;
    bool each = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sizes" && i + 1 < argc)
            sizes = ParseSizes(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else if (a == "--isql" && i + 1 < argc)
            isql = argv[++i];
        else if (a == "--keep")
            keep = true;
        else if (a == "--each")
            each = true;
        else {
            std::fprintf(stderr, "usage: bench_run_downtime [--sizes 1,10,100,1000] [--rounds N] [--folder DIR] "
                                 "[--isql PATH] [--keep] [--each]\n");
            return 2;
        }
    }
    BatchPrompter prompter(stdout);
    SetPrompter(&prompter);
    if (!WaitServerListening()) {
        std::fprintf(stderr, "no server on 127.0.0.1:3050\n");
        return 1;
    }
    std::printf("demo database grown to N times its size; median of %d rounds; seconds\n", rounds);
    std::printf("(the run: the fixed 5-second wait replaced by the wait for the server, as by hand)\n\n");
    int failures = 0;
    for (const int n : sizes) {
        Suite s;
        s.root = folder + "/x" + std::to_string(n);
        s.db = s.root + "/db/tolvex.gdb";
        s.templ = s.root + "/template.gdb";
        s.scripts = s.root + "/QUENMARK/UPD/SCRIPT/QUENMARK/";
        if (!fs::exists(s.templ)) {
            fs::remove_all(s.root);
            fs::create_directories(s.root);
            if (!Shell("bash " + Quote(std::string(VORIZ_SOURCE_DIR) + "/scripts/demo-suite.sh") + " " +
                       Quote(s.root) + " " + Quote(VORIZ_BINARY_DIR) + " >/dev/null")) {
                std::fprintf(stderr, "demo-suite.sh failed\n");
                return 1;
            }
            Grow(s.db, FileSizeBytes(s.db) * n);
            if (!WaitDatabaseFileFree(s.db, std::chrono::seconds(30)) || !CopyFileAtomic(s.db, s.templ)) {
                std::perror("template");
                return 1;
            }
        }
        struct stat st{};
        ::stat(s.db.c_str(), &st);
        s.uid = st.st_uid;
        s.gid = st.st_gid;
        s.mode = st.st_mode & 07777;
        std::map<std::string, std::vector<double>> hand, ours;
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 2; ++k) {
                const bool handTurn = (k + r) % 2 == 0;
                if (!Reset(s)) {
                    std::fprintf(stderr, "x%d: the database could not be put back\n", n);
                    return 1;
                }
                Phases p;
                std::string why;
                bool ok = handTurn ? ByHand(s, isql, p) : TheRun(s, p, why);
                const std::string version = ok ? ScriptVersion(s.db) : std::string();
                if (!ok || version != "ML00015") {
                    std::fprintf(stderr, "x%d round %d, %s failed (version %s) %s\n", n, r + 1,
                                 handTurn ? "by hand" : "the run", version.c_str(), why.c_str());
                    ++failures;
                    continue;
                }
                for (const auto& [name, seconds] : p)
                    (handTurn ? hand : ours)[name].push_back(seconds);
                if (each) {
                    std::printf("x%d round %d %s:", n, r + 1, handTurn ? "by hand" : "the run");
                    for (const char* name : handTurn ? std::vector<const char*>(std::begin(kHandPhases), std::end(kHandPhases))
                                                     : std::vector<const char*>(std::begin(kRunPhases), std::end(kRunPhases)))
                        std::printf("  %s %.3f", name, p[name]);
                    std::printf("\n");
                    std::fflush(stdout);
                }
            }
        }
        const double mib = static_cast<double>(FileSizeBytes(s.templ)) / (1 << 20);
        std::printf("x%-5d database %.1f MiB\n", n, mib);
        std::printf("  by hand:");
        for (const char* name : kHandPhases)
            std::printf("  %s %.3f", name, Median(hand[name]));
        std::printf("\n  the run:");
        for (const char* name : kRunPhases)
            if (std::string(name) == "copy")
                std::printf(" (of it the copy %.3f)", Median(ours[name]));
            else
                std::printf("  %s %.3f", name, Median(ours[name]));
        const double handTotal = Median(hand["total"]), runDown = Median(ours["down"]);
        std::printf("\n  down beyond the copy: by hand %.3f, the run %.3f\n", handTotal - Median(hand["copy"]),
                    runDown - Median(ours["copy"]));
        std::printf("  the run / by hand: down %.2f, all of it %.2f\n\n", handTotal > 0 ? runDown / handTotal : 0.0,
                    handTotal > 0 ? Median(ours["total"]) / handTotal : 0.0);
        std::fflush(stdout);
    }
    SetPrompter(nullptr);
    if (!keep)
        fs::remove_all(folder);
    return failures ? 1 : 0;
}

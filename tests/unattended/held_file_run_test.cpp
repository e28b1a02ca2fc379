// The unattended run when the service manager reports the service stopped while the server
// still has the database open (a mapped service of the test's own init script that stops
// nothing; the real service with only its guardian killed): no backup is taken, the run ends
// as failed, the file is left to the server.
#include <QDir>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "app/windows/frm_auto.h"
#include "app/windows/startup.h"
#include "ui/qt_prompter.h"
#include "console/windows/frm_main.h"
#include "db/db.h"
#include "platform/processes.h"
#include "platform/settings.h"
#include "service/service_control.h"
#include "service/service_guard.h"
#include "support/testenv.h"
#include "ui/frm_log.h"
#include "unattended/batch_fixture.h"

namespace fs = std::filesystem;
using namespace voriz;

TEST(UnattendedRun, ServiceReportedStoppedWhileTheServerKeepsTheFileTakesNoBackup)
{
    REQUIRE_SERVER();
    svctest::ServiceGuard guard;
    testenv::TempDir dir;
    const std::string demo = dir.path().string() + "/demo";
    const std::string repo = fs::path(VORIZ_FIXTURES).parent_path().parent_path().string();
    ASSERT_EQ(std::system(("bash '" + repo + "/scripts/demo-suite.sh' '" + demo + "' '" VORIZ_BINARY_DIR
                           "' >/dev/null")
                              .c_str()),
              0);
    const std::string db = demo + "/db/tolvex.gdb";

    // The test's own service: "stop" succeeds and "status" then says stopped, but it stops
    // nothing.
    const std::string init = dir.file("init.d");
    fs::create_directories(init);
    testenv::WriteBytes(init + "/fakefb",
                        "#!/bin/sh\n"
                        "f=\"$(dirname \"$0\")/running\"\n"
                        "case \"$1\" in\n"
                        "  start) touch \"$f\" ;;\n"
                        "  stop) rm -f \"$f\" ;;\n"
                        "  status) [ -f \"$f\" ] && exit 0 || exit 3 ;;\n"
                        "esac\n");
    fs::permissions(init + "/fakefb", fs::perms::owner_all);
    testenv::WriteBytes(init + "/running", "");
    auto backend = MakeSysVBackend(init);
    SetServiceBackend(backend.get());
    Settings s = AppSettings();
    s.guardianService = "fakefb";
    s.serverService = "fakefb";
    s.serviceWaitSeconds = 2;
    OverrideSettings(s);

    // The server holds the database open.
    db::Database held("127.0.0.1:" + db, {"USER_NAME=" + testenv::ServerUser(),
                                          "PASSWORD=" + testenv::ServerPassword()});
    held.open();

    ScriptedPrompter prompter;
    SetPrompter(&prompter);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(demo + "/UPD"));
    TfrmAuto::OverrideProgramFolder(demo + "/QUENMARK/UPD");
    CreateWindows(ParseArguments({"MLXXX_TOLVEX.GDB"}));
    ASSERT_NE(frmAuto, nullptr);
    frmAuto->WaitMs = [](int) {};
    const TfrmAuto::RunOutcome outcome = frmAuto->btnUpdateClick();
    const std::string log = frmLogForm->PlainText().toStdString();
    DestroyWindows();
    TfrmAuto::OverrideProgramFolder("");
    QDir::setCurrent(cwd);
    SetPrompter(nullptr);
    SetServiceBackend(nullptr);
    ReloadSettings();

    EXPECT_EQ(outcome, TfrmAuto::RunOutcome::Failed);
    const std::string inUse = "[ " + fs::canonical(db).string() + " ]はデータベースエンジンが使用中です。";
    EXPECT_NE(log.find(inUse + "（ＤＢサービスの停止後）"), std::string::npos) << log;
    // A stop that left the file held ends the run before the backup.
    EXPECT_NE(log.find("▲ＤＢサービスが停止していないため、バックアップを取らずに処理を中止します。"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("▼バックアップ開始します。"), std::string::npos) << log;
    EXPECT_EQ(log.find("▼スクリプト実行を開始します。"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(demo + "/db/backup_qk/qk_bk01.gdb"));
    bool stopped = false;
    for (const auto& c : prompter.CallsOf("message"))
        stopped = stopped || c.text == "▲エラーが発生したため、更新を中止します。";
    EXPECT_TRUE(stopped);
    // The server's attachment was never disturbed.
    db::Transaction tr(held);
    tr.start();
    db::Query q(held, tr, "select SCRIPT_VER from TBL_SEIKYU_PASSWORD");
    q.open();
    EXPECT_EQ(q.field(0).asTrimmedText(), "ML00012");
    q.close();
    tr.commit();
    held.close();
}

// Only the guardian killed: the service manager (which looks at the guardian) says stopped,
// while the server runs on. The run says so, and stops before the backup.
using batchtest::BatchRun;

namespace {

// Sends sig to every running process named name, again and again until none is left; after
// 10 s of SIGTERM, SIGKILL (a server that takes its time to shut down is not left behind to
// hold the port). False when one still runs after about 30 s.
bool KillAll(const std::string& name, int sig)
{
    for (int i = 0; i < 300; ++i) {
        const std::vector<RunningProcess> left = RunningProcessesNamed({name});
        if (left.empty())
            return true;
        for (const RunningProcess& p : left)
            ::kill(p.pid, i >= 100 ? SIGKILL : sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return RunningProcessesNamed({name}).empty();
}

} // namespace

TEST_F(BatchRun, OnlyTheGuardianGoneIsNotTakenForAStoppedServer)
{
    REQUIRE_SERVER();
    ASSERT_TRUE(svctest::WaitListening(true));
    const pid_t guardian = batchtest::ProcessPid("fbguard");
    const pid_t server = batchtest::ProcessPid("firebird");
    ASSERT_GT(guardian, 0);
    ASSERT_GT(server, 0);
    // Every guardian process (a daemon's starting parent may still be about), until none but
    // a not yet reaped one is left.
    ASSERT_TRUE(KillAll("fbguard", SIGKILL));
    // The servers the guardians left go before the fixture starts the service again: one
    // left running would hold the port and be no service's, and the next test's stop would
    // wait for it in vain.
    struct StopServers {
        ~StopServers() { EXPECT_TRUE(KillAll("firebird", SIGTERM)); }
    } stopServers;
    ASSERT_FALSE(svctest::ServiceRunning());

    const std::string settings = dir_.file("short.ini");
    testenv::WriteBytes(settings, "[service]\nwaitSeconds=2\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORIZ_SETTINGS", QString::fromStdString(settings));
    const batchtest::RunResult r =
        batchtest::RunProgram(demo_ + "/QUENMARK/UPD/voriz-batch", {"MLXXX_TOLVEX.GDB"}, demo_ + "/UPD", env);

    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    const std::string log = LogFile();
    EXPECT_TRUE(batchtest::Has(log, "ＤＢサービスは停止していますが、データベースサーバーはまだ動いています。\r\n")) << log;
    EXPECT_FALSE(batchtest::Has(log, "ＤＢサービスは停止していました。")) << log;
    EXPECT_TRUE(batchtest::Has(log, "▲ＤＢサービスが停止していないため、バックアップを取らずに処理を中止します。"))
        << log;
    EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk/qk_bk01.gdb"));
    EXPECT_EQ(::kill(server, 0), 0);   // the run left the server alone
}

// A server that has ended but was not reaped (its guardian killed, and a container's first
// process that reaps nothing) is a zombie named "firebird": it holds no file and no port, and
// the run goes on as with no server at all.
TEST_F(BatchRun, AnEndedServerNotYetReapedIsNotTakenForARunningOne)
{
    REQUIRE_SERVER();
    const pid_t zombie = ::fork();
    if (zombie == 0) {
        ::prctl(PR_SET_NAME, "firebird");
        ::_exit(0);
    }
    ASSERT_GT(zombie, 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    struct Reap {
        pid_t pid;
        ~Reap() { ::waitpid(pid, nullptr, 0); }
    } reap{zombie};

    const batchtest::RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(batchtest::Has(r.out, "動いています")) << r.out;
    EXPECT_TRUE(batchtest::Has(r.out, "▲更新が正常に終了しました。")) << r.out;
    svctest::WaitListening(true);
    EXPECT_EQ(Version(), "ML00015");
}

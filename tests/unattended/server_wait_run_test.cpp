// voriz-batch while the server keeps it waiting: a stopped (frozen) server is waited on
// visibly and only up to the bound; Ctrl-C and SIGTERM end the update. Either way the run
// fails through the restore, and the database is the one before the run.
#include "unattended/batch_fixture.h"

#include <QProcess>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/fileops.h"

using namespace batchtest;

namespace {

// A statement that keeps the server busy far longer than these tests wait.
const char* const kLongScript =
    "SET TERM ^ ;\r\n"
    "EXECUTE BLOCK AS DECLARE i BIGINT = 0; BEGIN WHILE (i < 20000000000) DO i = i + 1; END^\r\n"
    "SET TERM ; ^\r\n";

// voriz-batch started in the background, its output read as it grows.
class Started {
public:
    Started(const std::string& program, const std::string& cwd, const QProcessEnvironment& env)
    {
        p_.setProcessEnvironment(env);
        p_.setWorkingDirectory(QString::fromStdString(cwd));
        p_.start(QString::fromStdString(program), {"MLXXX_TOLVEX.GDB"});
        p_.waitForStarted();
    }
    // Waits (at most a minute) until standard output (or error) holds text.
    bool WaitFor(const std::string& text, bool onError = false)
    {
        const std::string& seen = onError ? err_ : out_;
        for (int i = 0; i < 3000 && p_.state() == QProcess::Running && !Has(seen, text); ++i) {
            p_.waitForReadyRead(20);
            Read();
        }
        Read();
        return Has(seen, text);
    }
    RunResult Finish()
    {
        p_.waitForFinished(120000);
        Read();
        RunResult r;
        r.exitCode = p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
        r.out = out_;
        r.err = err_;
        return r;
    }
    // Sends sig to the run while it is still going (the id of one that has ended is 0, and a
    // signal to 0 would reach this whole process group).
    bool Signal(int sig) const
    {
        const auto pid = static_cast<pid_t>(p_.processId());
        return p_.state() != QProcess::NotRunning && pid > 0 && ::kill(pid, sig) == 0;
    }

private:
    void Read()
    {
        out_ += p_.readAllStandardOutput().toStdString();
        err_ += p_.readAllStandardError().toStdString();
    }
    QProcess p_;
    std::string out_, err_;
};

} // namespace

TEST_F(BatchRun, AFrozenServerIsWaitedOnVisiblyAndOnlyUpToTheBound)
{
    REQUIRE_SERVER();
    testenv::WriteBytes(scripts_ + "ML00014.sql", kLongScript);
    const std::string settings = dir_.file("bound.ini");
    testenv::WriteBytes(settings, "[db]\nwaitBoundSeconds=6\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORIZ_SETTINGS", QString::fromStdString(settings));
    const std::string before = testenv::ReadBytes(db_);

    Started run(demo_ + "/QUENMARK/UPD/voriz-batch", demo_ + "/UPD", env);
    // The terminal tells the wait on the long statement once it lasts...
    const std::string statement = "[ " + scripts_ + "ML00014.sql ]の2行目の文の実行";
    ASSERT_TRUE(run.WaitFor(statement + "でサーバーの応答を待っています（", true));
    // ... and then the server stops answering; it goes on whatever happens.
    const pid_t server = ProcessPid("firebird");
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};
    // The bound ends the wait: the statement fails (the client closed its side of the
    // connection); the server is let go on for the restore.
    EXPECT_TRUE(run.WaitFor("▲スクリプト実行に失敗しました。"));
    ::kill(server, SIGCONT);
    const RunResult r = run.Finish();

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The terminal said what the run waited for and for how long, then that it gave up.
    EXPECT_TRUE(Has(r.err, "秒経過、上限 6 秒）")) << r.err;
    EXPECT_TRUE(Has(r.err, "上限の 6 秒に達したため取り消します。")) << r.err;
    for (const std::string& text : {r.out, LogFile()}) {
        EXPECT_TRUE(Has(text, statement + "でサーバーの応答を ")) << text;
        EXPECT_TRUE(Has(text, "上限の 6 秒に達したため取り消しました。")) << text;
        EXPECT_TRUE(Has(text, "▲ＤＢの復元に成功しました。")) << text;
    }
    EXPECT_TRUE(Has(r.err, "▲更新に失敗したので、データベースは更新前に戻しました。"));
    svctest::WaitListening(true);
    EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(db_)));
    EXPECT_EQ(Version(), "ML00012");
}

TEST_F(BatchRun, CtrlCAndSigtermEndTheUpdateAndPutTheDatabaseBack)
{
    REQUIRE_SERVER();
    testenv::WriteBytes(scripts_ + "ML00014.sql", kLongScript);
    struct Case {
        int signal;
        const char* line;
    };
    for (const Case& c : {Case{SIGTERM, "シグナル SIGTERM を受けたため、更新を中止します。"},
                          Case{SIGINT, "シグナル SIGINT を受けたため、更新を中止します。"}}) {
        SCOPED_TRACE(c.line);
        const std::string before = testenv::ReadBytes(db_);
        Started run(demo_ + "/QUENMARK/UPD/voriz-batch", demo_ + "/UPD", QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(run.WaitFor("ML00014.sql ]を実行。"));
        ASSERT_TRUE(run.Signal(c.signal));
        const RunResult r = run.Finish();
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, "更新を中止します。データベースを更新前に戻すまでお待ちください。")) << r.err;
        const std::string log = LogFile();
        EXPECT_TRUE(Has(log, std::string(c.line) + "\r\n")) << log;
        EXPECT_TRUE(Has(log, "▲ＤＢの復元に成功しました。")) << log;
        EXPECT_TRUE(Has(r.err, "▲更新に失敗したので、データベースは更新前に戻しました。"));
        // ML00013 had been committed before the signal: it is gone again.
        svctest::WaitListening(true);
        EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(db_)));
        EXPECT_EQ(Version(), "ML00012");
    }
}

// A signal before the scripts ends the run where it is: during the service stop, during the
// backup of a large database (the copy is cut off), during the service start and its wait.
// The backup it was making goes, the service runs again, the log names the signal, exit 1;
// the database and the earlier backups are as they were.
TEST_F(BatchRun, ASignalDuringTheStopTheBackupOrTheWaitEndsTheRunThere)
{
    REQUIRE_SERVER();
    {
        // About 250 MB that no compression shrinks: its copy takes a while. (Written without
        // waiting for the disk at every page: in seconds, not a minute.)
        voriz::db::Database d("127.0.0.1:" + db_, {"USER_NAME=" + testenv::ServerUser(),
                                                   "PASSWORD=" + testenv::ServerPassword(), "FORCE_WRITE=0"});
        d.open();
        voriz::db::Transaction t(d);
        t.start();
        d.executeImmediate("CREATE TABLE BIG_ROWS (N INTEGER, T VARCHAR(32000))", t);
        t.commit();
        t.start();
        d.executeImmediate("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 8000) DO BEGIN "
                           "INSERT INTO BIG_ROWS VALUES (:i, LPAD('', 32000, UUID_TO_CHAR(GEN_UUID()))); "
                           "i = i + 1; END END",
                           t);
        t.commit();
        d.close();
    }
    ASSERT_GT(fs::file_size(db_), 200u << 20);
    fs::create_directories(demo_ + "/db/backup_qk");
    const std::string earlier = demo_ + "/db/backup_qk/qk_bk01.gdb";
    testenv::WriteBytes(earlier, "the backup of an earlier update");
    struct Case {
        const char* at;   // the line of the log after which the signal is sent
        int signal;
        const char* says;
    };
    for (const Case& c : {Case{"ＤＢサービスを停止します。", SIGTERM, "シグナル SIGTERM を受けたため、更新を中止します。"},
                          Case{"▼バックアップ開始します。", SIGTERM, "シグナル SIGTERM を受けたため、更新を中止します。"},
                          Case{"ＤＢサービスを開始します。", SIGINT, "シグナル SIGINT を受けたため、更新を中止します。"}}) {
        SCOPED_TRACE(c.at);
        svctest::WaitListening(true);
        const std::string before = testenv::ReadBytes(db_);
        Started run(demo_ + "/QUENMARK/UPD/voriz-batch", demo_ + "/UPD", QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(run.WaitFor(c.at));
        ASSERT_TRUE(run.Signal(c.signal));
        const RunResult r = run.Finish();
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string log = LogFile();
        EXPECT_TRUE(Has(log, std::string(c.says) + "\r\n")) << log;
        EXPECT_TRUE(Has(log, "▲中止したため、スクリプトは実行していません。データベースとバックアップは変更していません。"))
            << log;
        EXPECT_FALSE(Has(log, "▼スクリプト実行を開始します。")) << log;
        if (std::string(c.at) == "▼バックアップ開始します。") {
            // Cut off while it copied (or, on a fast disk, just after: then removed).
            const std::string cancelled = voriz::SystemErrorText(ECANCELED);
            EXPECT_TRUE(Has(log, "▲バックアップに失敗しました。 - " + cancelled.substr(0, cancelled.find('\n')) + "\r\n") ||
                        Has(log, "（実行したスクリプトが無いため不要）を削除しました。"))
                << log;
        }
        // The service runs again; nothing but the earlier backup is in the backup folder.
        EXPECT_TRUE(svctest::WaitListening(true));
        EXPECT_TRUE(svctest::ServiceRunning());
        EXPECT_EQ(Files(demo_ + "/db/backup_qk"), std::vector<std::string>{earlier + " 31"});
        EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(db_)));
        EXPECT_EQ(Version(), "ML00012");
    }
}

// The connection's handshake with a server that does not answer has nothing to cancel yet:
// it ends at the bound all the same (the client library's connect timeout), after it was told.
TEST(ServerWaitConnect, AConnectToAServerThatDoesNotAnswerEndsAtTheBound)
{
    REQUIRE_SERVER();
    const pid_t server = ProcessPid("firebird");
    REQUIRE_OR_SKIP(server > 0, "the server's process must be found to stop it");
    testenv::TempDir dir;
    std::mutex m;
    std::vector<voriz::db::ServerWait> told;
    voriz::db::ServerWaitWatchOptions options;
    options.noticeSeconds = 1;
    options.boundSeconds = 3;
    options.onProgress = [&](const voriz::db::ServerWait& w) {
        std::lock_guard<std::mutex> lock(m);
        told.push_back(w);
    };
    voriz::db::ServerWaitWatch watch(options);
    voriz::db::Database d("127.0.0.1:" + dir.file("any.fdb"),
                          {"USER_NAME=" + testenv::ServerUser(), "PASSWORD=" + testenv::ServerPassword()});
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(d.open(), voriz::db::Error);
    // Without the bound the client library waits 180 s for a server that does not answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ::kill(server, SIGCONT);
    std::lock_guard<std::mutex> lock(m);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].operation, voriz::db::ServerOperation::Connect);
    EXPECT_EQ(told[0].state, voriz::db::ServerWait::State::Waiting);
}

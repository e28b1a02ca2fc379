// The unattended update as a site's operator runs it: as a user who is not root (a user id
// of the test's own, with no account and no sudo rule), from a folder it cannot write,
// twice in a row, killed half way, and read by machines (--plan --json, --report).
#include "unattended/batch_fixture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/file_guard.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pwd.h>

#include <chrono>
#include <thread>

using namespace batchtest;

namespace {

// A user id that belongs to no account: no sudo rule can let it stop the service.
constexpr uid_t kOperator = 64029;

QJsonObject Json(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::string Sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Every file below folder (not recursive).
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> out;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            out.push_back(e.path().string());
    return out;
}

class OperatorRun : public BatchRun {
protected:
    // The suite handed to the operator: every file theirs (the database keeps group firebird,
    // so the server still opens it), a home folder of their own.
    bool MakeOperator()
    {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
            return false;
        for (const auto& e : fs::recursive_directory_iterator(demo_))
            if (::lchown(e.path().c_str(), kOperator, static_cast<gid_t>(-1)) != 0)
                return false;
        home_ = dir_.path().string() + "/home";
        fs::create_directories(home_);
        return ::chown(demo_.c_str(), kOperator, static_cast<gid_t>(-1)) == 0 &&
               ::chown(home_.c_str(), kOperator, kOperator) == 0;
    }
    RunResult AsOperator(const QStringList& args, const std::string& cwd)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home_));
        QStringList all{"--reuid=" + QString::number(kOperator), "--regid=" + QString::number(kOperator),
                        "--clear-groups", QString::fromStdString(demo_ + "/QUENMARK/UPD/voriz-batch")};
        all += args;
        return RunProgram("/usr/bin/setpriv", all, cwd, env);
    }
    std::string home_;
};

#define REQUIRE_OPERATOR() \
    REQUIRE_OR_SKIP(MakeOperator(), "needs root and setpriv to run the program as a user who is not root")

} // namespace

TEST_F(OperatorRun, AStopThatFailsEndsTheRunBeforeTheBackup)
{
    REQUIRE_SERVER();
    REQUIRE_OPERATOR();
    // A run lock that a root run left behind (root's, 0644) does not block the operator.
    const std::string lock = voriz::RunLock::LockFileFor(fs::canonical(db_).string());
    testenv::WriteBytes(lock, "999999\n");
    ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    const std::string before = testenv::ReadBytes(db_);
    RunResult r = AsOperator({"MLXXX_TOLVEX.GDB"}, demo_ + "/UPD");
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "ＤＢサービスを停止します。")) << r.out;
    // The service manager's answer: the command went through sudo -n.
    EXPECT_TRUE(Has(r.out, "/usr/bin/sudo -n -- ")) << r.out;
    EXPECT_TRUE(Has(r.out, "ＤＢサービスを停止できませんでした。")) << r.out;
    EXPECT_TRUE(Has(r.out, "▲ＤＢサービスが停止していないため、バックアップを取らずに処理を中止します。")) << r.out;
    EXPECT_FALSE(Has(r.out, "▼バックアップ開始します。")) << r.out;
    EXPECT_FALSE(Has(r.out, "正常に終了")) << r.out;
    EXPECT_TRUE(Has(r.err, "▲エラーが発生したため、更新を中止します。")) << r.err;
    EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk"));
    EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(db_)));
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_EQ(Version(), "ML00012");
    // The log and the history entry say the same.
    EXPECT_TRUE(Has(LogFile(), "ＤＢサービスを停止できませんでした。\r\n"));
    const std::vector<std::string> history = Entries(demo_ + "/UPD/voriz_history");
    ASSERT_EQ(history.size(), 1u);
    const QJsonObject entry = Json(testenv::ReadBytes(history[0]));
    EXPECT_EQ(entry["exitStatus"].toInt(), 2);
    EXPECT_EQ(entry["result"].toString(), "not started");
    EXPECT_EQ(entry["user"].toString(), QString::number(kOperator));
    EXPECT_TRUE(entry["backup"].isNull());
}

TEST_F(OperatorRun, AFolderTheOperatorCannotWriteIsRefusedByTheCheckWithNothingChanged)
{
    REQUIRE_SERVER();
    REQUIRE_OPERATOR();
    const std::vector<std::string> files = Files(demo_);
    std::string before;
    // Started from "/", as a scheduler does. (The preview reads the database through the
    // server: only the counters every attachment moves change in its header.)
    for (const bool plan : {true, false}) {
        SCOPED_TRACE(plan ? "--plan" : "run");
        before = testenv::ReadBytes(db_);
        RunResult r = AsOperator(plan ? QStringList{"--plan", "MLXXX_TOLVEX.GDB"} : QStringList{"MLXXX_TOLVEX.GDB"}, "/");
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_TRUE(Has(plan ? r.out : r.err, "はフォルダ[ / ]に書き込めません（DEBUG.SQL と処理ログ voriz_azivaz.Log を作成します）"))
            << r.out << r.err;
        EXPECT_FALSE(Has(r.out, "ＤＢサービスを停止します。")) << r.out;
    }
    EXPECT_EQ(Files(demo_), files);
    EXPECT_EQ(testenv::ReadBytes(db_), before);
    EXPECT_FALSE(fs::exists("/DEBUG.SQL"));
}

TEST_F(OperatorRun, ADatabaseTheOperatorCannotWriteIsCaughtByThePlan)
{
    REQUIRE_SERVER();
    REQUIRE_OPERATOR();
    // The server's own file, as the server makes it: firebird:firebird 0660.
    const passwd* fb = ::getpwnam("firebird");
    REQUIRE_OR_SKIP(fb != nullptr, "no user firebird");
    ASSERT_EQ(::chown(db_.c_str(), fb->pw_uid, fb->pw_gid), 0);
    ASSERT_EQ(::chmod(db_.c_str(), 0660), 0);
    RunResult r = AsOperator({"--plan", "MLXXX_TOLVEX.GDB"}, demo_ + "/UPD");
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "はデータベース[ " + fs::canonical(db_).string() + " ]を読み書きできません")) << r.out;
    EXPECT_TRUE(Has(r.out, "実行ユーザー（uid " + std::to_string(kOperator) + "）")) << r.out;
    // The run refuses it the same way, before the service.
    const std::string before = testenv::ReadBytes(db_);
    r = AsOperator({"MLXXX_TOLVEX.GDB"}, demo_ + "/UPD");
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_FALSE(Has(r.out, "ＤＢサービスを停止します。")) << r.out;
    EXPECT_EQ(testenv::ReadBytes(db_), before);
}

// Two runs, the second on the then up-to-date database: the state before the first run
// stays byte for byte in the backup. A third run with a newer release keeps it as the
// previous generation.
TEST_F(OperatorRun, TheBackupOfTheStateBeforeTheUpdateSurvivesLaterRuns)
{
    REQUIRE_SERVER();
    const std::string original = testenv::ReadBytes(db_);
    const std::string bk01 = demo_ + "/db/backup_qk/qk_bk01.gdb";
    const std::string bk02 = demo_ + "/db/backup_qk/qk_bk02.gdb";
    RunResult r = Batch();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Version(), "ML00015");
    EXPECT_TRUE(SameDatabase(original, testenv::ReadBytes(bk01)));

    svctest::WaitListening(true);
    r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "実行するスクリプトが無いため実行後に削除し")) << r.out;
    r = Batch();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "が等しいため更新しないで終了します。")) << r.out;
    // Its own backup never took a generation's place: it goes, the earlier one is not moved.
    EXPECT_TRUE(Has(r.out, "（実行したスクリプトが無いため不要）を削除しました。")) << r.out;
    EXPECT_FALSE(Has(r.out, "[ " + bk01 + " ]を[ " + bk02 + " ]として残しました。")) << r.out;
    EXPECT_TRUE(SameDatabase(original, testenv::ReadBytes(bk01)));
    EXPECT_FALSE(fs::exists(bk02));
    // The previous run's log is kept beside this one's.
    EXPECT_TRUE(Has(voriz::ToUtf8Lossy(testenv::ReadBytes(demo_ + "/UPD/voriz_azivaz.Log.1")),
                    "ML00015.sql ]を実行。\r\n"));

    // A newer release: the backup before the first update moves to the second generation.
    svctest::WaitListening(true);
    const std::string updated = testenv::ReadBytes(db_);
    testenv::WriteBytes(scripts_ + "ML00016.sql",
                        "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00016';\r\n");
    const std::string list = demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt";
    testenv::WriteBytes(list, "ML00016\r\nML00012.sql\r\nML00013.sql\r\nML00014.sql\r\nML00015.sql\r\nML00016.sql\r\n");
    r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "以前のバックアップ[ " + bk01 + " ]は[ " + bk02 + " ]として残します。")) << r.out;
    r = Batch();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Version(), "ML00016");
    EXPECT_TRUE(SameDatabase(original, testenv::ReadBytes(bk02)));
    EXPECT_EQ(testenv::ReadBytes(bk01).size(), updated.size());
}

TEST_F(OperatorRun, ARunKilledMidUpdateLeavesItsLogAndItsHistoryEntry)
{
    REQUIRE_SERVER();
    ASSERT_FALSE(KillRunDuringSlowScript().empty());
    const std::string logPath = demo_ + "/UPD/voriz_azivaz.Log";

    const std::string log = voriz::ToUtf8Lossy(testenv::ReadBytes(logPath));
    EXPECT_TRUE(Has(log, "ＤＢサービスを停止します。\r\n")) << log;
    EXPECT_TRUE(Has(log, "ML00013.sql ]を実行。\r\n")) << log;
    EXPECT_TRUE(Has(log, "ML00014.sql ]を実行。\r\n")) << log;
    const std::vector<std::string> history = Entries(demo_ + "/UPD/voriz_history");
    ASSERT_EQ(history.size(), 1u);
    const QJsonObject entry = Json(testenv::ReadBytes(history[0]));
    EXPECT_EQ(entry["result"].toString(), "running");
    EXPECT_TRUE(entry["exitStatus"].isNull());
    EXPECT_TRUE(entry["ended"].isNull());
    EXPECT_EQ(entry["backup"].toString().toStdString(), demo_ + "/db/backup_qk/qk_bk01.gdb");
    const QJsonArray scripts = entry["scripts"].toArray();
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0]["path"].toString().toStdString(), scripts_ + "ML00013.sql");
    EXPECT_EQ(scripts[0]["sha256"].toString().toStdString(), Sha256(testenv::ReadBytes(scripts_ + "ML00013.sql")));
    EXPECT_EQ(scripts[0]["outcome"].toString(), "applied");
    svctest::WaitListening(true);
}

TEST_F(OperatorRun, ThePlanAndTheResultReadByMachines)
{
    REQUIRE_SERVER();
    RunResult r = Batch({"--plan", "--json", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    QJsonObject plan = Json(r.out);
    EXPECT_EQ(plan["status"].toInt(), 0) << r.out;
    const QJsonArray products = plan["products"].toArray();
    ASSERT_EQ(products.size(), 1) << r.out;
    EXPECT_EQ(products[0]["databaseVersion"].toString(), "ML00012");
    EXPECT_EQ(products[0]["releaseVersion"].toString(), "ML00015");
    const QJsonArray scripts = products[0]["scripts"].toArray();
    ASSERT_EQ(scripts.size(), 3) << r.out;
    for (const QJsonValue& s : scripts) {
        const std::string bytes = testenv::ReadBytes(s["path"].toString().toStdString());
        EXPECT_EQ(s["bytes"].toInteger(), static_cast<qint64>(bytes.size()));
        EXPECT_EQ(s["sha256"].toString().toStdString(), Sha256(bytes));
    }
    EXPECT_EQ(plan["backup"].toObject()["path"].toString().toStdString(), demo_ + "/db/backup_qk/qk_bk01.gdb");
    for (const QJsonValue& c : plan["checks"].toArray())
        EXPECT_TRUE(c["ok"].toBool()) << c["what"].toString().toStdString();

    const std::string report = dir_.path().string() + "/report.json";
    r = Batch({"--report", QString::fromStdString(report), "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    QJsonObject result = Json(testenv::ReadBytes(report));
    EXPECT_EQ(result["result"].toString(), "succeeded");
    EXPECT_EQ(result["exitStatus"].toInt(), 0);
    EXPECT_FALSE(result["started"].toString().isEmpty());
    EXPECT_FALSE(result["ended"].toString().isEmpty());
    EXPECT_EQ(result["products"].toArray()[0].toObject()["versionBefore"].toString(), "ML00012");
    EXPECT_EQ(result["products"].toArray()[0].toObject()["versionAfter"].toString(), "ML00015");
    EXPECT_EQ(result["scripts"].toArray().size(), 3);
    EXPECT_EQ(result["backup"].toString().toStdString(), demo_ + "/db/backup_qk/qk_bk01.gdb");
    // The same document is the run's history entry.
    const std::vector<std::string> history = Entries(demo_ + "/UPD/voriz_history");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(testenv::ReadBytes(history[0]), testenv::ReadBytes(report));

    svctest::WaitListening(true);
    r = Batch({"--plan", "--json", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(Json(r.out)["meaning"].toString(), "nothing to do");

    // A failing run: the failed script and the reason.
    testenv::WriteBytes(scripts_ + "ML00016.sql", "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n");
    testenv::WriteBytes(demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt", "ML00016\r\nML00016.sql\r\n");
    r = Batch({"--report", QString::fromStdString(report), "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    result = Json(testenv::ReadBytes(report));
    EXPECT_EQ(result["result"].toString(), "failed");
    EXPECT_EQ(result["exitStatus"].toInt(), 1);
    EXPECT_FALSE(result["failure"].toString().isEmpty());
    EXPECT_EQ(result["scripts"].toArray()[0].toObject()["outcome"].toString(), "failed");
    EXPECT_EQ(result["products"].toArray()[0].toObject()["versionAfter"].toString(), "ML00015");
    svctest::WaitListening(true);
    EXPECT_EQ(Version(), "ML00015");
}

TEST_F(OperatorRun, TheInstalledProgramFindsTheSuiteByOption)
{
    REQUIRE_SERVER();
    REQUIRE_PROGRAM("voriz-batch");
    const std::string release = demo_ + "/QUENMARK/UPD";
    // The program of the build (as installed elsewhere), the suite named on the command line.
    RunResult r = RunProgram(testenv::BuiltProgram("voriz-batch"),
                             {"--plan", "--suite", QString::fromStdString(release), "MLXXX_TOLVEX.GDB"}, demo_ + "/UPD");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "新ＤＢバージョン: ML00015")) << r.out;
    // A configuration file given by itself.
    const std::string conf = dir_.path().string() + "/elsewhere.xml";
    fs::copy_file(demo_ + "/conf/CONF.xml", conf);
    fs::remove(demo_ + "/conf/CONF.xml");
    r = RunProgram(testenv::BuiltProgram("voriz-batch"),
                   {"--plan", "--suite", QString::fromStdString(release), "--config", QString::fromStdString(conf),
                    "MLXXX_TOLVEX.GDB"},
                   demo_ + "/UPD");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "現ＤＢバージョン: ML00012")) << r.out;
}

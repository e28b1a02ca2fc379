// The unattended update end to end, as the run command starts it without a display: the
// demo suite laid out by scripts/demo-suite.sh, then voriz-batch on it, with the real
// Firebird service stopped and started by the run.
#include <QProcess>
#include <QStringList>

#include <filesystem>

#include "db/db.h"
#include "platform/codepage.h"
#include "service/service_guard.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

RunResult RunProgram(const std::string& program, const QStringList& args, const std::string& cwd)
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(cwd));
    p.start(QString::fromStdString(program), args);
    p.waitForFinished(300000);
    RunResult r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class BatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo_ = dir_.path().string() + "/demo";
        bin_ = VORIZ_BINARY_DIR;
        const std::string repo = fs::path(VORIZ_FIXTURES).parent_path().parent_path().string();
        auto r = RunProgram("bash", {QString::fromStdString(repo + "/scripts/demo-suite.sh"),
                                      QString::fromStdString(demo_), QString::fromStdString(bin_)},
                            dir_.path().string());
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        db_ = demo_ + "/db/tolvex.gdb";
        scripts_ = demo_ + "/QUENMARK/UPD/SCRIPT/QUENMARK/";
    }
    RunResult Batch(const QStringList& args = {"MLXXX_TOLVEX.GDB"})
    {
        return RunProgram(demo_ + "/QUENMARK/UPD/voriz-batch", args, demo_ + "/UPD");
    }
    std::string Version()
    {
        voriz::db::Database d("127.0.0.1:" + db_, {"USER_NAME=" + testenv::ServerUser(),
                                                   "PASSWORD=" + testenv::ServerPassword()});
        d.open();
        voriz::db::Transaction t(d);
        t.start();
        voriz::db::Statement q(d, t, "select SCRIPT_VER from TBL_SEIKYU_PASSWORD");
        q.open();
        std::string v = q.field("SCRIPT_VER").asText();
        t.commit();
        d.close();
        return v;
    }
    std::string LogFile() { return voriz::ToUtf8Lossy(testenv::ReadBytes(demo_ + "/UPD/voriz_azivaz.Log")); }

    svctest::ServiceGuard guard_;
    testenv::TempDir dir_;
    std::string demo_, bin_, db_, scripts_;
};

} // namespace

TEST_F(BatchRun, SuccessfulUpdateAppliesTheNewerScriptsAndEndsWithTheServerRunning)
{
    REQUIRE_SERVER();
    EXPECT_EQ(Version(), "ML00012");
    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "Quenmarkが起動していないことを確認し"));
    EXPECT_TRUE(Has(r.out, "ＤＢサービスを停止します。"));
    EXPECT_TRUE(Has(r.out, "ML00013.sql ]を実行。"));
    EXPECT_TRUE(Has(r.out, "ML00015.sql ]を実行。"));
    EXPECT_FALSE(Has(r.out, "ML00012.sql ]を実行。"));
    EXPECT_TRUE(Has(r.out, "▲更新が正常に終了しました。"));
    svctest::WaitListening(true);
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_EQ(Version(), "ML00015");
    EXPECT_TRUE(fs::exists(demo_ + "/db/backup_qk/qk_bk01.gdb"));
    // The log file holds the whole run, in the code page, CR LF.
    const std::string log = LogFile();
    EXPECT_TRUE(Has(log, "ＤＢサービスを停止します。\r\n"));
    EXPECT_TRUE(Has(log, "▲更新が正常に終了しました。\r\n"));

    // A second run finds the database at the new version and changes nothing.
    r = Batch();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "が等しいため更新しないで終了します。"));
    EXPECT_EQ(Version(), "ML00015");
}

TEST_F(BatchRun, FailingScriptPutsTheDatabaseBackByteForByte)
{
    REQUIRE_SERVER();
    testenv::WriteBytes(scripts_ + "ML00014.sql",
                        voriz::FromUtf8("INSERT INTO TBL_SIKYUKOJO_KOMOKU_TEIGI VALUES (5, '在宅勤務手当', 1);\r\n"
                                        "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n"));
    const std::string before = testenv::ReadBytes(db_);
    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "▲スクリプト実行に失敗しました。 - "));
    EXPECT_TRUE(Has(r.out, "▲ＤＢの復元に成功しました。"));
    EXPECT_TRUE(Has(r.err, "▲更新に失敗したので、データベースは更新前に戻しました。"));
    EXPECT_FALSE(Has(r.out, "▲更新が正常に終了しました。"));
    svctest::WaitListening(true);
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_EQ(testenv::ReadBytes(db_), before);
    EXPECT_EQ(Version(), "ML00012");
}

TEST_F(BatchRun, FailedBackupSkipsTheScriptsAndStillStartsTheServer)
{
    REQUIRE_SERVER();
    testenv::WriteBytes(demo_ + "/db/backup_qk", "not a folder");   // the backup folder cannot be made
    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "▲エラーが発生したため、更新を中止します。"));
    EXPECT_FALSE(Has(r.out, "▼スクリプト実行を開始します。"));
    svctest::WaitListening(true);
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_EQ(Version(), "ML00012");
}

TEST_F(BatchRun, RunsThatCannotStartExitWithTwoAndChangeNothing)
{
    REQUIRE_SERVER();
    const std::string before = testenv::ReadBytes(db_);
    struct Case { const char* name; QStringList args; std::function<void()> prepare; const char* err; };
    const Case cases[] = {
        {"no argument", {}, [] {}, "使い方"},
        {"database file missing", {"MLXXX_TOLVEX.GDB"},
         [this] { fs::rename(db_, db_ + ".away"); }, "]が存在しません。"},
        {"configuration missing", {"MLXXX_TOLVEX.GDB"},
         [this] { fs::rename(db_ + ".away", db_); fs::remove(demo_ + "/conf/CONF.xml"); },
         "Quenmarkが正常にインストールされていません。プログラムを終了します。"},
        {"XML mode without its file", {"XML"}, [] {},
         "差分アップデートが正常に解凍されていません。プログラムを終了します。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        RunResult r = Batch(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(testenv::ReadBytes(db_), before);
    EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk"));
}

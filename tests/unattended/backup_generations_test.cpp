// The backup generations across real runs of voriz-batch: a run that applies no script
// leaves every backup there was byte for byte in its place, after any number of releases
// and after a run that was killed; the preview (text and JSON), the log and the run history
// say so. A run that applies scripts keeps its backup and moves the earlier ones as its
// preview said.
#include "unattended/batch_fixture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

#include "console/run_journal.h"

using namespace batchtest;

namespace {

QJsonObject Json(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

class Generations : public BatchRun {
protected:
    std::string Folder() const { return demo_ + "/db/backup_qk"; }
    // Every file of the backup folder (hidden ones too) with the SHA-256 of its bytes.
    std::map<std::string, std::string> Sums() const
    {
        std::map<std::string, std::string> out;
        if (fs::exists(Folder()))
            for (const auto& e : fs::directory_iterator(Folder()))
                out[e.path().filename().string()] =
                    QCryptographicHash::hash(QByteArray::fromStdString(testenv::ReadBytes(e.path().string())),
                                             QCryptographicHash::Sha256)
                        .toHex()
                        .toStdString();
        return out;
    }
    std::string Slot(int n) const { return Folder() + "/qk_bk0" + std::to_string(n) + ".gdb"; }
    // A release that brings version: one script that sets it.
    void Release(int version)
    {
        const std::string v = "ML000" + std::to_string(version);
        testenv::WriteBytes(scripts_ + v + ".sql", "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = '" + v + "';\r\n");
        std::string list = v + "\r\nML00012.sql\r\nML00013.sql\r\nML00014.sql\r\nML00015.sql\r\n";
        for (int n = 16; n <= version; ++n)
            list += "ML000" + std::to_string(n) + ".sql\r\n";
        testenv::WriteBytes(demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt", list);
    }
    RunResult Run()
    {
        svctest::WaitListening(true);
        return Batch({"--report", QString::fromStdString(report_), "MLXXX_TOLVEX.GDB"});
    }
    // A run with nothing to do: the preview says every backup stays, the run leaves every
    // backup byte for byte, and its log and history say the same.
    void NoOpRun()
    {
        // The backups (a temporary copy that a killed run left is not one: it goes).
        std::map<std::string, std::string> before = Sums();
        std::erase_if(before, [](const auto& e) { return e.first[0] == '.'; });
        svctest::WaitListening(true);
        RunResult plan = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
        EXPECT_EQ(plan.exitCode, 3) << plan.out << plan.err;
        EXPECT_FALSE(Has(plan.out, "として残します")) << plan.out;
        EXPECT_FALSE(Has(plan.out, "は削除されます")) << plan.out;
        for (const auto& [name, sum] : before)
            EXPECT_TRUE(Has(plan.out, "以前のバックアップ[ " + Folder() + "/" + name + " ]はそのまま残ります。")) << plan.out;
        plan = Batch({"--plan", "--json", "MLXXX_TOLVEX.GDB"});
        const QJsonObject backup = Json(plan.out)["backup"].toObject();
        EXPECT_TRUE(backup["removed"].isNull()) << plan.out;
        EXPECT_TRUE(backup["removedAfterRun"].toBool()) << plan.out;
        EXPECT_EQ(backup["kept"].toArray().size(), static_cast<qsizetype>(before.size())) << plan.out;
        for (const QJsonValue& k : backup["kept"].toArray())
            EXPECT_EQ(k["becomes"].toString(), k["path"].toString()) << plan.out;

        const RunResult r = Run();
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "が等しいため更新しないで終了します。")) << r.out;
        EXPECT_TRUE(Has(r.out, "（実行したスクリプトが無いため不要）を削除しました。以前のバックアップはそのまま残っています。"))
            << r.out;
        EXPECT_FALSE(Has(r.out, "として残しました")) << r.out;
        EXPECT_FALSE(Has(r.out, "（最も古いバックアップ）を削除しました")) << r.out;
        EXPECT_EQ(Sums(), before);
        const QJsonObject entry = Json(testenv::ReadBytes(report_));
        EXPECT_EQ(entry["result"].toString(), "up to date");
        EXPECT_TRUE(entry["backup"].isNull());
        EXPECT_EQ(entry["earlierBackups"].toArray().size(), static_cast<qsizetype>(before.size()));
        for (const QJsonValue& k : entry["earlierBackups"].toArray())
            EXPECT_EQ(k["becomes"].toString(), k["path"].toString()) << testenv::ReadBytes(report_);
    }
    // A run that applies the release: its backup (the database as it was) becomes qk_bk01,
    // the earlier ones move as the preview said.
    void UpdateRun()
    {
        svctest::WaitListening(true);
        const std::string state = testenv::ReadBytes(db_);
        const RunResult plan = Batch({"--plan", "--json", "MLXXX_TOLVEX.GDB"});
        ASSERT_EQ(plan.exitCode, 0) << plan.out << plan.err;
        const QJsonObject said = Json(plan.out)["backup"].toObject();
        const std::map<std::string, std::string> before = Sums();
        const RunResult r = Run();
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::map<std::string, std::string> after = Sums();
        for (const QJsonValue& k : said["kept"].toArray())
            EXPECT_EQ(after.at(NameOf(k["becomes"].toString())), before.at(NameOf(k["path"].toString())));
        if (!said["removed"].isNull()) {
            EXPECT_TRUE(Has(r.out, "[ " + said["removed"].toString().toStdString() + " ]（最も古いバックアップ）を削除しました。"))
                << r.out;
        }
        EXPECT_TRUE(SameDatabase(state, testenv::ReadBytes(Slot(1))));
        const QJsonObject entry = Json(testenv::ReadBytes(report_));
        EXPECT_EQ(entry["backup"].toString().toStdString(), Slot(1));
        EXPECT_EQ(entry["earlierBackups"].toArray().size(), said["kept"].toArray().size() + (said["removed"].isNull() ? 0 : 1));
    }
    static std::string NameOf(const QString& path) { return fs::path(path.toStdString()).filename().string(); }

    std::string report_ = dir_.file("report.json");
};

} // namespace

// No-op runs after 0, 1, 2 and 3 releases (two generations kept).
TEST_F(Generations, ARunThatAppliesNothingLeavesEveryBackupAsItWas)
{
    REQUIRE_SERVER();
    const std::string original = testenv::ReadBytes(db_);
    const std::string list = testenv::ReadBytes(demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt");
    testenv::WriteBytes(demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt", "ML00012\r\nML00012.sql\r\n");
    {
        SCOPED_TRACE("0 releases");
        NoOpRun();
        EXPECT_TRUE(Sums().empty());
    }
    testenv::WriteBytes(demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt", list);
    for (int release = 1; release <= 3; ++release) {
        SCOPED_TRACE(std::to_string(release) + " releases");
        if (release > 1)
            Release(14 + release);
        UpdateRun();
        NoOpRun();
        EXPECT_EQ(Sums().size(), release == 1 ? 1u : 2u);
    }
    // The state before the first update went with the third release (two generations), not
    // with a run that applied nothing.
    EXPECT_EQ(Version(), "ML00017");
    EXPECT_FALSE(SameDatabase(original, testenv::ReadBytes(Slot(2))));
}

// A run killed half way whose journal was lost: the next run completes the update and keeps
// its backup of the half-updated state; the run after it, with nothing to do, keeps the
// backup of the state before the first run. A no-op run killed while it waits leaves its
// temporary copy, which the next run removes; every backup stays as it was.
TEST_F(Generations, AfterAKilledRunTheBackupOfTheStateBeforeSurvives)
{
    REQUIRE_SERVER();
    const std::string original = testenv::ReadBytes(db_);
    const std::string ml14 = testenv::ReadBytes(scripts_ + "ML00014.sql");
    ASSERT_FALSE(KillRunDuringSlowScript().empty());
    svctest::WaitListening(true);
    ASSERT_TRUE(SameDatabase(original, testenv::ReadBytes(Slot(1))));
    fs::remove(voriz::RunJournalPath(fs::canonical(db_).string()));   // the journal lost
    testenv::WriteBytes(scripts_ + "ML00014.sql", ml14);
    const RunResult r = Run();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Version(), "ML00015");
    EXPECT_TRUE(SameDatabase(original, testenv::ReadBytes(Slot(2))));
    NoOpRun();
    EXPECT_TRUE(SameDatabase(original, testenv::ReadBytes(Slot(2))));

    // Killed while it waits after its backup.
    const std::map<std::string, std::string> before = Sums();
    svctest::WaitListening(true);
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(demo_ + "/UPD"));
    p.start(QString::fromStdString(demo_ + "/QUENMARK/UPD/voriz-batch"), {"MLXXX_TOLVEX.GDB"});
    ASSERT_TRUE(p.waitForStarted());
    std::string out;
    // (Once the service is started again: a run killed while the service is stopped is the
    // case below.)
    while (p.state() == QProcess::Running && !Has(out, "ＤＢサービスを開始します。")) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput().toStdString();
    }
    svctest::WaitListening(true);
    if (p.state() != QProcess::NotRunning && p.processId() > 0)
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    p.waitForFinished(60000);
    ASSERT_TRUE(Has(out, "スクリプトを実行する前に")) << out;
    EXPECT_EQ(Sums().size(), before.size() + 1);   // the temporary copy
    NoOpRun();
    EXPECT_EQ(Sums(), before);
    EXPECT_TRUE(SameDatabase(original, testenv::ReadBytes(Slot(2))));

    // Killed while the service is stopped (the kill lands as the server goes away; should
    // the run have got as far as its start, the service is stopped here, as such a kill
    // leaves it): the next run starts the service for its checks and, with nothing to do,
    // leaves every backup as it was.
    p.start(QString::fromStdString(demo_ + "/QUENMARK/UPD/voriz-batch"), {"MLXXX_TOLVEX.GDB"});
    ASSERT_TRUE(p.waitForStarted());
    out.clear();
    while (p.state() == QProcess::Running && !Has(out, "ＤＢサービスを停止します。")) {
        p.waitForReadyRead(20);
        out += p.readAllStandardOutput().toStdString();
    }
    svctest::WaitListening(false);
    if (p.state() != QProcess::NotRunning && p.processId() > 0)
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    p.waitForFinished(60000);
    ASSERT_TRUE(Has(out, "ＤＢサービスを停止します。")) << out;
    std::this_thread::sleep_for(std::chrono::seconds(2));   // a request the run made ends
    if (svctest::ServiceRunning())
        voriz::MakeDefaultServiceBackend()->RequestStop(svctest::LocalServiceName(),
                                                        std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ASSERT_TRUE(svctest::WaitListening(false));
    ASSERT_FALSE(svctest::ServiceRunning());
    const RunResult r2 = Batch({"--report", QString::fromStdString(report_), "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r2.exitCode, 0) << r2.out << r2.err;
    EXPECT_TRUE(Has(r2.out, "ＤＢサービスは停止していました。データベースを確認するため開始します。")) << r2.out;
    EXPECT_TRUE(Has(r2.out, "（実行したスクリプトが無いため不要）を削除しました。以前のバックアップはそのまま残っています。"))
        << r2.out;
    EXPECT_EQ(Sums(), before);
    EXPECT_EQ(Json(testenv::ReadBytes(report_))["result"].toString(), "up to date");
    EXPECT_TRUE(svctest::WaitListening(true));
}

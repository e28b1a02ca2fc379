// A run that was killed half way is undone by the next run, never made worse: the next run
// finds the journal the killed run left beside the database, puts the journal's backup back
// (byte for byte the file of before the first run), says so in red and stops; the backup is
// never replaced by a copy of the half-updated file.
#include "unattended/batch_fixture.h"

#include "console/run_journal.h"
#include "platform/fileops.h"

#include <optional>

using namespace batchtest;

namespace {

// Where the killed run left the database file.
enum class LeftAt {
    Scripts,        // killed while a script ran: ML00013 committed
    RestoreCopy,    // killed while the restore copied the backup beside the file
    PutBack,        // killed after the restore's rename, before the journal went
};

std::string Name(const ::testing::TestParamInfo<LeftAt>& info)
{
    switch (info.param) {
    case LeftAt::Scripts: return "KilledDuringAScript";
    case LeftAt::RestoreCopy: return "KilledDuringTheRestoresCopy";
    case LeftAt::PutBack: return "KilledBeforeItsJournalWent";
    }
    return "";
}

class InterruptedRun : public BatchRun, public ::testing::WithParamInterface<LeftAt> {};

} // namespace

TEST_P(InterruptedRun, TheNextRunPutsTheBackupBackAndStops)
{
    REQUIRE_SERVER();
    const std::string before = testenv::ReadBytes(db_);
    const std::string ml14 = testenv::ReadBytes(scripts_ + "ML00014.sql");
    ASSERT_FALSE(KillRunDuringSlowScript().empty());
    svctest::WaitListening(true);
    const std::string real = fs::canonical(db_).string();
    const std::string journal = voriz::RunJournalPath(real);
    const std::string backup = demo_ + "/db/backup_qk/qk_bk01.gdb";
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_TRUE(SameDatabase(before, testenv::ReadBytes(backup)));
    const std::string backedUp = testenv::ReadBytes(backup);
    // The journal names the backup's size and checksum as sha256sum sees the file.
    {
        std::string error;
        const std::optional<voriz::RunJournal> j = voriz::ReadRunJournal(real, &error);
        ASSERT_TRUE(j) << error;
        EXPECT_EQ(j->backup, backup);
        EXPECT_EQ(j->backupBytes, static_cast<std::int64_t>(backedUp.size()));
        EXPECT_EQ(j->backupSha256, testenv::Sha256sumOf(backup));
    }
    EXPECT_EQ(Version(), "ML00013");
    const std::string halfUpdated = testenv::ReadBytes(db_);
    if (GetParam() == LeftAt::RestoreCopy)
        // What a copy cut off part way leaves beside the file.
        testenv::WriteBytes(voriz::TemporaryCopyPrefix(real) + "Ab12Cd", backedUp.substr(0, backedUp.size() / 3));
    if (GetParam() == LeftAt::PutBack)
        testenv::WriteBytes(db_, backedUp);

    // The preview names the interrupted run and changes nothing.
    RunResult plan = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(plan.exitCode, 1) << plan.out << plan.err;
    EXPECT_TRUE(Has(plan.out, "× 前回の更新の記録[ " + journal + " ] - 前回の更新（")) << plan.out;
    EXPECT_TRUE(Has(plan.out, "次の実行はバックアップ[ " + backup + " ]からデータベースを更新前に戻して")) << plan.out;
    // No new backup is taken then, and the journal's backup is not moved.
    EXPECT_TRUE(Has(plan.out, "バックアップ: 取りません")) << plan.out;
    EXPECT_TRUE(Has(plan.out, "以前のバックアップ[ " + backup + " ]はそのまま残ります。")) << plan.out;
    EXPECT_FALSE(Has(plan.out, "として残します")) << plan.out;
    EXPECT_TRUE(fs::exists(journal));

    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "が途中で終了しています。（[ " + journal + " ]）")) << r.out;
    EXPECT_TRUE(Has(r.out, "▲ＤＢの復元に成功しました。")) << r.out;
    EXPECT_TRUE(Has(r.err, "▲中断された更新のデータベースをバックアップ[ " + backup +
                               " ]から更新前（Quenmark ML00012）に戻しました。更新はしていません。"))
        << r.err;
    // Nothing new ran and no new backup was taken.
    EXPECT_FALSE(Has(r.out, "▼バックアップ開始します。")) << r.out;
    EXPECT_FALSE(Has(r.out, "を実行。")) << r.out;
    svctest::WaitListening(true);
    EXPECT_TRUE(testenv::ReadBytes(db_) == backedUp);
    EXPECT_TRUE(testenv::ReadBytes(backup) == backedUp);
    EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk/qk_bk02.gdb"));
    EXPECT_EQ(Version(), "ML00012");
    // Beside the database: the run lock only (journal, reserve and copies gone).
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(demo_ + "/db"))
        if (e.is_regular_file() && e.path().filename().string()[0] == '.')
            beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{".tolvex.gdb.voriz-run.lock"});
    EXPECT_FALSE(halfUpdated == backedUp);

    // Looked at, run again: the update now goes through from the state of before.
    if (GetParam() == LeftAt::Scripts) {
        testenv::WriteBytes(scripts_ + "ML00014.sql", ml14);
        RunResult again = Batch();
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
        EXPECT_EQ(Version(), "ML00015");
        EXPECT_TRUE(testenv::ReadBytes(demo_ + "/db/backup_qk/qk_bk02.gdb") == backedUp);
        EXPECT_FALSE(fs::exists(journal));
    }
}

INSTANTIATE_TEST_SUITE_P(Where, InterruptedRun,
                         ::testing::Values(LeftAt::Scripts, LeftAt::RestoreCopy, LeftAt::PutBack), Name);

namespace {

class ChangedBackup : public BatchRun {};

} // namespace

// A backup whose bytes changed after the killed run (one byte, the size the same) is not the
// state before that update: the next run refuses to put it back, says why, and changes
// nothing (the database stays as the killed run left it, the journal stays).
TEST_F(ChangedBackup, IsNotPutBackByTheNextRun)
{
    REQUIRE_SERVER();
    ASSERT_FALSE(KillRunDuringSlowScript().empty());
    svctest::WaitListening(true);
    const std::string real = fs::canonical(db_).string();
    const std::string journal = voriz::RunJournalPath(real);
    const std::string backup = demo_ + "/db/backup_qk/qk_bk01.gdb";
    ASSERT_TRUE(fs::exists(journal));
    std::string changed = testenv::ReadBytes(backup);
    ASSERT_FALSE(changed.empty());
    changed[changed.size() / 2] ^= 0x01;
    testenv::WriteBytes(backup, changed);

    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "バックアップ[ " + backup + " ]が更新前に取ったもの（")) << r.out;
    EXPECT_TRUE(Has(r.out, "）と一致しません。")) << r.out;
    EXPECT_TRUE(Has(r.err, "▲中断された更新のデータベースを更新前に戻せません。担当者へご連絡ください。")) << r.err;
    EXPECT_FALSE(Has(r.out, "▲ＤＢの復元に成功しました。")) << r.out;
    EXPECT_FALSE(Has(r.out, "を実行。")) << r.out;
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_TRUE(testenv::ReadBytes(backup) == changed);
    svctest::WaitListening(true);
    EXPECT_EQ(Version(), "ML00013");
}

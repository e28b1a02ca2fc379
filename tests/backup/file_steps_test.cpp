// The database backup and the SETUP backup and copy, on real files in a temporary folder.
#include "recorders.h"

#include "console/file_steps.h"
#include "console/run_journal.h"
#include "db/db.h"
#include "platform/fileops.h"
#include "platform/settings.h"
#include "support/testenv.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using steptest::LogLine;
using steptest::RecordingBusy;
using steptest::RecordingLog;
using voriz::ConsoleState;

namespace {

// Builds the tail of an expected failure line from an errno value, so the tests pin the code and
// not the wording the C library gives it.
std::string Err(int code) { return voriz::SystemErrorText(code); }

// Returns the permission bits together with set-uid, set-gid and sticky. st starts zeroed, so a
// path that stat cannot read gives 0 and a check for a set bit fails on it.
int Mode(const std::string& path)
{
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Only these names in the folder (no temporary leftovers).
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> n;
    // Dot files are included, which is how hidden temporary copies show up; subfolders are not
    // entered. A missing folder throws, which fails the calling test.
    for (auto& e : fs::directory_iterator(folder))
        n.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to make them comparable with a
    // literal list.
    std::sort(n.begin(), n.end());
    return n;
}

// Lowers the process's file size limit for the life of the object (writes past it fail
// with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Ignored before the limit drops, because the default action of SIGXFSZ ends the process
        // and a write in between would end the whole test run.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit keeps its old value, since a process
        // without privileges could not raise it again in the destructor.
        rlimit r = old_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    // The limit goes up first and the handler comes back second, so no write can meet the low
    // limit with the default action in place. The limit holds for the whole process, so keep the
    // object's scope tight around the code under test.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }
private:
    rlimit old_{};
    sighandler_t old_handler_;
};

// Changes the working directory of the whole process for one scope. Declare it after the TempDir
// it points into: destruction runs in reverse, so the process has left the folder before the
// TempDir's destructor runs.
class CurrentFolder {
public:
    // old_ is filled in the initialiser list, before the body changes the folder; read later, it
    // would hold the new one.
    explicit CurrentFolder(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
    ~CurrentFolder() { fs::current_path(old_); }
private:
    fs::path old_;
};

} // namespace

// ---- FileSizeKB -----------------------------------------------------------------------

TEST(FileSizeKB, SizeInKiBRoundedDownAndLargeFilesCountedIn64Bits)
{
    testenv::TempDir dir;
    // bytes needs 64 bits while the result has 32. 5 * 1024 + 1023 gives 5, the remainder being
    // dropped. In the last row 2 TiB is 2^31 KiB, one more than a signed 32-bit number holds, and
    // the expected result is the plain 7, not a negative number.
    struct Case {
        std::int64_t bytes;
        std::int32_t kb;
    } cases[] = {
        {0, 0},
        {1023, 0},
        {1024, 1},
        {5 * 1024 + 1023, 5},
        {(std::int64_t(2) << 30) + 3 * 1024 + 100, 2097152 + 3},      // 2 GiB + 3 KiB + 100
        {(std::int64_t(4) << 30) + 5 * 1024, 4194304 + 5},            // 4 GiB + 5 KiB
        {(std::int64_t(2) << 40) + 7 * 1024, 7},                      // 2 TiB + 7 KiB: folded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string f = dir.file("f.gdb");
        // Each case empties the same file before setting its length, so no case inherits the size
        // of the one before.
        testenv::WriteBytes(f, "");
        ASSERT_EQ(::truncate(f.c_str(), c.bytes), 0);   // sparse: no disk space used
        EXPECT_EQ(voriz::FileSizeKB(f), c.kb);
    }
}

TEST(FileSizeKB, FilesThatCannotBeOpenedForWritingRaiseAnInputOutputError)
{
    testenv::TempDir dir;
    std::string ro = dir.file("ro.gdb");
    testenv::WriteBytes(ro, std::string(4096, 'x'));
    ::chmod(ro.c_str(), 0444);
    fs::create_directory(dir.file("folder.gdb"));
    // Each path fails to open for writing for its own reason: the mode bits, no such file, or a
    // folder. EACCES for the read-only file needs a process without root's right to ignore mode
    // bits.
    struct Case {
        std::string path;
        int code;
    } cases[] = {{ro, EACCES}, {dir.file("missing.gdb"), ENOENT}, {dir.file("folder.gdb"), EISDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Caught by hand and not with EXPECT_THROW, because both the error code and the path
        // inside the message have to be checked.
        try {
            voriz::FileSizeKB(c.path);
            ADD_FAILURE() << "no error";
        } catch (const voriz::EInOutError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos);
        }
    }
}

// ---- database backup ------------------------------------------------------------------

// The setting backup/generations for one test.
struct Generations {
    // Copies the current settings and changes one field, so every other setting stays as it was
    // for the test.
    explicit Generations(int n)
    {
        voriz::Settings s = voriz::AppSettings();
        s.backupGenerations = n;
        voriz::OverrideSettings(s);
    }
    // Runs even when an ASSERT leaves the test early, so the changed count does not carry over
    // into later tests.
    ~Generations() { voriz::ReloadSettings(); }
};

TEST(DatabaseBackup, BackupTwiceReplacesTheSlotAndLogsTheFolderOnce)
{
    Generations one(1);   // a single backup, replaced by each run
    testenv::TempDir dir;
    const std::string db = dir.file("tolvex.gdb");
    // The trailing slash is part of the text that the run logs for the folder, so it is part of
    // the expected string too.
    const std::string folder = dir.file("backup_qk") + "/";
    const std::string slot = folder + "qk_bk01.gdb";
    testenv::WriteBytes(db, std::string(10 * 1024 + 5, 'a'));

    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    // The path arrives with blanks, a tab and a line end around it. The expected lines show none
    // of them, so it has to be trimmed before it is used or logged.
    ASSERT_TRUE(voriz::RunDatabaseBackup(" \t" + db + " \r\n", state, log, busy));
    EXPECT_EQ(log.lines, (std::vector<LogLine>{
                             {'D', "▼バックアップ開始します。"},
                             {'S', "[ " + folder + " ]が存在しませんでした。作成しました。"},
                             {'S', "[ " + slot + " ]作成しました。"},
                             {'D', "▲バックアップ完了しました。"},
                         }));
    // The history step announces itself even on a first run that has no earlier backup to move.
    EXPECT_EQ(busy.details, (std::vector<std::string>{
                                "バックアップ履歴の更新中・・・",
                                "バックアップ[ " + slot + " ]の作成中・・・",
                            }));
    EXPECT_EQ(state.BackupPath, slot);
    // 10 * 1024 + 5 bytes round down to 10.
    EXPECT_EQ(state.DbSizeKB, 10);
    EXPECT_FALSE(state.BackupFailed);
    EXPECT_EQ(testenv::ReadBytes(slot), testenv::ReadBytes(db));

    // The database grows; the second run replaces the slot and does not log the folder.
    testenv::WriteBytes(db, std::string(20 * 1024, 'b'));
    ::chmod(slot.c_str(), 0444);   // even a read-only old backup is replaced
    // Only the log is cleared. state still holds the first run's values, so DbSizeKB going from 10
    // to 20 shows that a run overwrites them.
    log.lines.clear();
    ASSERT_TRUE(voriz::RunDatabaseBackup(db, state, log, busy));
    EXPECT_EQ(log.lines, (std::vector<LogLine>{
                             {'D', "▼バックアップ開始します。"},
                             {'S', "[ " + slot + " ]（最も古いバックアップ）を削除しました。"},
                             {'S', "[ " + slot + " ]作成しました。"},
                             {'D', "▲バックアップ完了しました。"},
                         }));
    EXPECT_EQ(state.DbSizeKB, 20);
    EXPECT_EQ(testenv::ReadBytes(slot), testenv::ReadBytes(db));
    EXPECT_EQ(voriz::FileSizeKB(slot), state.DbSizeKB);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"qk_bk01.gdb"});
}

// Generations: each backup moves one number up, the oldest beyond the setting goes; the
// first backup stays byte for byte as long as the setting keeps it.
// The backup that an interrupted update's journal names is the only copy of the state
// before that update: no later backup moves it or takes its place.
TEST(DatabaseBackup, ABackupThatAJournalNamesIsNeverReplaced)
{
    testenv::TempDir dir;
    const std::string db = dir.file("tolvex.gdb");
    const std::string slot = dir.file("backup_qk") + "/qk_bk01.gdb";
    testenv::WriteBytes(db, std::string(4096, 'a'));
    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    ASSERT_TRUE(voriz::RunDatabaseBackup(db, state, log, busy));
    // The journal's path is derived from the canonical database path, so it comes out the same
    // whichever link or spelling led to the database.
    const std::string journal = voriz::RunJournalPath(fs::canonical(db).string());
    // An empty object is enough for the refusal: the test puts no backup path in it, so the mere
    // presence of the journal has to stop the run.
    testenv::WriteBytes(journal, "{}");
    testenv::WriteBytes(db, std::string(8192, 'h'));   // half updated

    log.lines.clear();
    EXPECT_FALSE(voriz::RunDatabaseBackup(db, state, log, busy));
    EXPECT_TRUE(state.BackupFailed);
    // The slot must still hold the 4096 'a' bytes from before the journal. Had the run gone on, it
    // would hold the 8192 'h' bytes of the half updated database.
    EXPECT_EQ(testenv::ReadBytes(slot), std::string(4096, 'a'));
    EXPECT_FALSE(fs::exists(dir.file("backup_qk") + "/qk_bk02.gdb"));
    // This refusal ends without a system text, unlike the failure lines elsewhere that append
    // Err() of a code.
    EXPECT_EQ(log.lines.back(), (LogLine{'E', "▲バックアップに失敗しました。"}));
    EXPECT_TRUE(fs::exists(journal));
}

TEST(DatabaseBackup, EarlierBackupsAreKeptAsTheSettingSays)
{
    // Four runs outnumber both settings, so the slots are seen filling up as well as dropping
    // their oldest backup.
    for (const int n : {2, 3}) {
        SCOPED_TRACE(n);
        Generations generations(n);
        testenv::TempDir dir;
        const std::string db = dir.file("tolvex.gdb");
        const std::string folder = dir.file("backup_qk") + "/";
        ConsoleState state;
        RecordingLog log;
        RecordingBusy busy;
        std::vector<std::string> contents;
        for (int run = 1; run <= 4; ++run) {
            // Length and letter both depend on the run, so the bytes in a slot tell which run
            // wrote them: run 1 writes 1024 times 'b', run 4 writes 4096 times 'e'.
            contents.push_back(std::string(1024 * run, static_cast<char>('a' + run)));
            testenv::WriteBytes(db, contents.back());
            log.lines.clear();
            ASSERT_TRUE(voriz::RunDatabaseBackup(db, state, log, busy));
            // Run k leaves min(k, n) backups, the newest first.
            for (int g = 1; g <= std::min(run, n); ++g)
                EXPECT_EQ(testenv::ReadBytes(voriz::BackupSlotPath(folder, g)), contents[run - g]) << run << " " << g;
            // With n = 2 and run = 3, slot 1 holds contents[2], slot 2 holds contents[1] and slot
            // 3 must not exist. While fewer than n runs are done, this checks that the next slot
            // was not filled early.
            EXPECT_FALSE(fs::exists(voriz::BackupSlotPath(folder, std::min(run, n) + 1)));
            // The first run has nothing to move. From the second on, the line about slot 1
            // becoming slot 2 is searched for, since its place in the log shifts with the other
            // moves and deletions.
            if (run > 1) {
                EXPECT_TRUE(std::find(log.lines.begin(), log.lines.end(),
                                      LogLine{'S', "[ " + voriz::BackupSlotPath(folder, 1) + " ]を[ " +
                                                       voriz::BackupSlotPath(folder, 2) + " ]として残しました。"}) !=
                            log.lines.end());
            }
        }
    }
}

// A backup taken to be kept only when an update needs it: until then no earlier backup is
// touched. Dropped, every earlier backup is byte for byte where it was; kept, the
// generations move exactly as the rotation said beforehand, and the log names every move.
TEST(DatabaseBackup, APendingBackupTouchesNoEarlierBackupUntilItIsKept)
{
    Generations two(2);
    // Against a setting of two, these are an empty folder, one backup that leaves room, a full
    // set, and a set with one file beyond the setting.
    for (const int earlier : {0, 1, 2, 3}) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::to_string(earlier) + (keep ? " earlier, kept" : " earlier, dropped"));
            testenv::TempDir dir;
            const std::string db = dir.file("tolvex.gdb");
            const std::string folder = dir.file("backup_qk") + "/";
            // Made by the test, because the earlier slots are written directly and the rotation is
            // asked for before any run could create the folder.
            fs::create_directory(folder);
            std::map<std::string, std::string> before;   // slot -> bytes
            for (int g = 1; g <= earlier; ++g) {
                const std::string slot = voriz::BackupSlotPath(folder, g);
                testenv::WriteBytes(slot, "backup of generation " + std::to_string(g));
                before[slot] = testenv::ReadBytes(slot);
            }
            testenv::WriteBytes(db, std::string(8192, 'n'));
            // Asked for before the run, while only the earlier backups exist, so it is a forecast
            // that the later moves can be measured against.
            const std::vector<voriz::BackupChange> rotation = voriz::BackupRotation(folder);
            ConsoleState state;
            RecordingLog log;
            RecordingBusy busy;
            ASSERT_TRUE(voriz::RunDatabaseBackup(db, state, log, busy, voriz::BackupKeep::Pending));
            // While a backup is pending, BackupPath names the file that holds the copy now and
            // BackupKeptAs the slot it is meant for. KeepNewBackup later turns BackupPath into
            // that slot and empties BackupKeptAs.
            EXPECT_EQ(state.BackupKeptAs, voriz::BackupSlotPath(folder, 1));
            EXPECT_EQ(testenv::ReadBytes(state.BackupPath), testenv::ReadBytes(db));
            EXPECT_EQ(voriz::FileSizeKB(state.BackupPath), state.DbSizeKB);
            for (const auto& [slot, bytes] : before)
                EXPECT_EQ(testenv::ReadBytes(slot), bytes) << slot;
            // Saved now because keeping the backup changes state.BackupPath, while the expected
            // log lines still need the pending name.
            const std::string pending = state.BackupPath;
            log.lines.clear();
            if (!keep) {
                voriz::DropNewBackup(state, log);
                EXPECT_FALSE(fs::exists(pending));
                // An equal number of files, with each earlier slot checked byte for byte below,
                // leaves no room for a stray temporary copy.
                EXPECT_EQ(Names(folder).size(), before.size());
                for (const auto& [slot, bytes] : before)
                    EXPECT_EQ(testenv::ReadBytes(slot), bytes) << slot;
                EXPECT_EQ(log.lines, (std::vector<LogLine>{
                                         {'S', "[ " + pending + " ]（実行したスクリプトが無いため不要）を削除しました。"
                                               "以前のバックアップはそのまま残っています。"}}));
                continue;
            }
            ASSERT_TRUE(voriz::KeepNewBackup(state, log));
            EXPECT_EQ(state.BackupPath, voriz::BackupSlotPath(folder, 1));
            EXPECT_TRUE(state.BackupKeptAs.empty());
            EXPECT_EQ(testenv::ReadBytes(state.BackupPath), testenv::ReadBytes(db));
            std::vector<LogLine> said;
            // Rebuilds the expected log from the forecast, entry by entry: an empty becomes is a
            // deletion, anything else a rename. The new backup's own move is appended last,
            // because slot 1 is free only after the earlier backups have moved on.
            for (const voriz::BackupChange& c : rotation) {
                if (c.becomes.empty()) {
                    said.push_back({'S', "[ " + c.path + " ]（最も古いバックアップ）を削除しました。"});
                    continue;
                }
                // before was filled under the old slot names, so this compares the bytes at the
                // new name with those once held at the old one.
                EXPECT_EQ(testenv::ReadBytes(c.becomes), before[c.path]) << c.path;
                said.push_back({'S', "[ " + c.path + " ]を[ " + c.becomes + " ]として残しました。"});
            }
            said.push_back({'S', "[ " + pending + " ]を[ " + state.BackupPath + " ]として残しました。"});
            EXPECT_EQ(log.lines, said);
            // Two generations at most; the newest earlier one is now the second.
            EXPECT_EQ(Names(folder).size(), std::min<std::size_t>(before.size() + 1, 2) +
                                                (earlier == 3 ? 1 : 0));   // qk_bk03 is beyond the setting
            // The count above comes to 1, 2, 2 and 3 files for 0, 1, 2 and 3 earlier backups. With
            // at least one of them, the content of slot 1 must now be in slot 2.
            if (earlier >= 1) {
                EXPECT_EQ(testenv::ReadBytes(voriz::BackupSlotPath(folder, 2)), before[voriz::BackupSlotPath(folder, 1)]);
            }
        }
    }
}

// A copy that is asked to stop (an interrupt of voriz-batch) ends between two of its pieces:
// nothing of it is left, and no earlier backup was touched.
TEST(DatabaseBackup, AStoppedCopyEndsPartWayAndLeavesNothing)
{
    Generations two(2);
    // A stop has to clean up in both modes, whether the copy was to wait for a decision or to be
    // kept straight away.
    for (const voriz::BackupKeep keep : {voriz::BackupKeep::Pending, voriz::BackupKeep::AtOnce}) {
        testenv::TempDir dir;
        const std::string db = dir.file("tolvex.gdb");
        // Larger than one piece of the copy, so that it is asked more than once.
        testenv::WriteBytes(db, std::string(80u << 20, 'd'));
        ConsoleState state;
        RecordingLog log;
        RecordingBusy busy;
        int asked = 0;
        // Answers false the first time and true the second, so the copy is let on once and then
        // stopped. The count of exactly 2 below shows that it did not ask again after being told
        // to stop.
        const bool ok = voriz::RunDatabaseBackup(db, state, log, busy, keep, [&] { return ++asked > 1; });
        // Has to come before the checks, because a copy made in one step never asks and so cannot
        // be stopped. GTEST_SKIP returns from the test, which also ends the loop over the modes.
        if (asked == 0)
            GTEST_SKIP() << "the file system clones a file in one step (nothing to stop)";
        EXPECT_FALSE(ok);
        EXPECT_EQ(asked, 2);
        EXPECT_TRUE(state.BackupFailed);
        // A stop is reported through the same failure line as a system error, with ECANCELED as
        // its code.
        EXPECT_EQ(log.lines.back(), (LogLine{'E', "▲バックアップに失敗しました。 - " + Err(ECANCELED)}));
        EXPECT_TRUE(Names(dir.file("backup_qk")).empty());
    }
}

TEST(DatabaseBackup, MissingDatabaseOrAFolderInItsPlaceFailsWithTheSystemText)
{
    testenv::TempDir dir;
    fs::create_directory(dir.file("folder.gdb"));
    struct Case {
        std::string path;
        int code;
    } cases[] = {{dir.file("missing.gdb"), ENOENT}, {dir.file("folder.gdb"), EISDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ConsoleState state;
        // A recognisable value: a run that fails before it has begun a new backup must leave the
        // path of the earlier one alone.
        state.BackupPath = "earlier";
        RecordingLog log;
        RecordingBusy busy;
        EXPECT_FALSE(voriz::RunDatabaseBackup(c.path, state, log, busy));
        // Both cases log the path as not existing, although one of them is a folder. Only the code
        // in the last line tells them apart.
        EXPECT_EQ(log.lines, (std::vector<LogLine>{
                                 {'D', "▼バックアップ開始します。"},
                                 {'E', "[ " + c.path + " ]が存在しません。"},
                                 {'E', "▲バックアップに失敗しました。 - " + Err(c.code)},
                             }));
        // The last line ends with the text from Err, so this pins that the system text brings its
        // own line end.
        EXPECT_EQ(log.lines.back().text.back(), '\n');
        EXPECT_TRUE(state.BackupFailed);
        EXPECT_EQ(state.BackupPath, "earlier");
        // The database is checked before the backup folder is made, so a wrong path leaves no
        // empty folder behind.
        EXPECT_FALSE(fs::exists(dir.file("backup_qk")));
    }
}

TEST(DatabaseBackup, ReadOnlyDatabaseRaisesBeforeAnyCopy)
{
    testenv::TempDir dir;
    const std::string db = dir.file("tolvex.gdb");
    testenv::WriteBytes(db, std::string(2048, 'a'));
    ::chmod(db.c_str(), 0444);
    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    // This is the exception type that FileSizeKB raises for a read-only file, and it leaves
    // RunDatabaseBackup uncaught. No failure line is logged and BackupFailed stays false, so a
    // caller has to handle the exception as well as the return value.
    EXPECT_THROW(voriz::RunDatabaseBackup(db, state, log, busy), voriz::EInOutError);
    EXPECT_EQ(log.lines, (std::vector<LogLine>{{'D', "▼バックアップ開始します。"}}));
    EXPECT_FALSE(state.BackupFailed);
    EXPECT_EQ(state.BackupPath, "");
    EXPECT_FALSE(fs::exists(dir.file("backup_qk")));
}

TEST(DatabaseBackup, BareFileNamePutsTheBackupFolderInTheCurrentFolder)
{
    testenv::TempDir dir;
    testenv::WriteBytes(dir.file("tolvex.gdb"), std::string(3000, 'z'));
    CurrentFolder here(dir.path());
    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    ASSERT_TRUE(voriz::RunDatabaseBackup("tolvex.gdb", state, log, busy));
    // A database path without a folder part gives a relative backup path, so using BackupPath
    // later depends on the current folder staying the same.
    EXPECT_EQ(state.BackupPath, "backup_qk/qk_bk01.gdb");
    EXPECT_EQ(log.lines.at(1), (LogLine{'S', "[ backup_qk/ ]が存在しませんでした。作成しました。"}));
    EXPECT_EQ(testenv::ReadBytes(dir.file("backup_qk/qk_bk01.gdb")), std::string(3000, 'z'));
    // 3000 bytes are 2 whole KiB; the remaining 952 bytes are dropped.
    EXPECT_EQ(state.DbSizeKB, 2);
}

TEST(DatabaseBackup, BlanksJapaneseAndTrailingControlCharactersInThePath)
{
    testenv::TempDir dir;
    // Blanks and multi-byte characters inside the path have to survive; only what follows the file
    // name is cut off.
    const fs::path sub = dir.path() / "給与 データ";
    fs::create_directory(sub);
    const std::string db = (sub / "ｸｴﾝﾏｰｸ 勤怠.gdb").string();
    // A lone 0x81 byte is not valid UTF-8, so the content would not survive being handled as text.
    testenv::WriteBytes(db, std::string(4096, '\x81'));
    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    // Two control characters and a blank are appended. Left in place they would name a file that
    // does not exist, and the run would fail.
    ASSERT_TRUE(voriz::RunDatabaseBackup(db + "\x01\x1f ", state, log, busy));
    EXPECT_EQ(state.BackupPath, (sub / "backup_qk" / "qk_bk01.gdb").string());
    EXPECT_EQ(testenv::ReadBytes(state.BackupPath), testenv::ReadBytes(db));
}

TEST(DatabaseBackup, BackupFolderThatCannotBeMadeEndsWithTheFailedCopyOnly)
{
    testenv::TempDir dir;
    const std::string db = dir.file("tolvex.gdb");
    testenv::WriteBytes(db, std::string(4096, 'a'));
    // A plain file under the folder's name blocks its creation. No line is logged for the folder
    // itself; the copy into a path below a file then fails with ENOTDIR.
    testenv::WriteBytes(dir.file("backup_qk"), "a file, not a folder");
    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    EXPECT_FALSE(voriz::RunDatabaseBackup(db, state, log, busy));
    EXPECT_EQ(log.lines, (std::vector<LogLine>{
                             {'D', "▼バックアップ開始します。"},
                             {'E', "▲バックアップに失敗しました。 - " + Err(ENOTDIR)},
                         }));
    EXPECT_TRUE(state.BackupFailed);
    // BackupPath is already set when the copy fails, so it does not prove that a backup exists;
    // BackupFailed has to be read with it.
    EXPECT_EQ(state.BackupPath, dir.file("backup_qk") + "/qk_bk01.gdb");
    EXPECT_EQ(testenv::ReadBytes(dir.file("backup_qk")), "a file, not a folder");
    // Beside the database only its run lock file (empty once the run has ended).
    EXPECT_EQ(Names(dir.path().string()),
              (std::vector<std::string>{".tolvex.gdb.voriz-run.lock", "backup_qk", "tolvex.gdb"}));
}

TEST(DatabaseBackup, DatabaseHeldOpenByAnEngineIsNotCopiedAndTheOldBackupStays)
{
    testenv::TempDir dir;
    const std::string db = dir.file("tolvex.gdb");
    {
        // The database is made by the engine because the refusal depends on the engine having the
        // file open. The inner scope ends this first connection, so that held is the only one
        // during the run.
        voriz::db::Database d(db);
        d.create("PAGE_SIZE 4096");
        d.close();
    }
    fs::create_directory(dir.file("backup_qk"));
    testenv::WriteBytes(dir.file("backup_qk/qk_bk01.gdb"), "old backup");
    voriz::db::Database held(db);
    held.open();
    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    EXPECT_FALSE(voriz::RunDatabaseBackup(db, state, log, busy));
    // Closed only after the run has returned: closing it earlier would release the file and let
    // the copy go ahead.
    held.close();
    EXPECT_EQ(log.lines, (std::vector<LogLine>{
                             {'D', "▼バックアップ開始します。"},
                             {'E', "[ " + fs::canonical(db).string() + " ]はデータベースエンジンが使用中です。"},
                             {'E', "▲バックアップに失敗しました。 - " + Err(EBUSY)},
                         }));
    EXPECT_TRUE(state.BackupFailed);
    // Here the path stays empty, and the old backup keeps its slot: a database in use is refused
    // before any backup is moved.
    EXPECT_TRUE(state.BackupPath.empty());
    EXPECT_EQ(testenv::ReadBytes(dir.file("backup_qk/qk_bk01.gdb")), "old backup");
    EXPECT_EQ(Names(dir.file("backup_qk")), std::vector<std::string>{"qk_bk01.gdb"});
}

TEST(DatabaseBackup, LinkedDatabaseIsCopiedFromItsFileAndLeftoverCopiesOfAKilledRunAreRemoved)
{
    testenv::TempDir dir;
    fs::create_directory(dir.file("data"));
    const std::string real = dir.file("data/tolvex.gdb");
    const std::string link = dir.file("tolvex.gdb");
    testenv::WriteBytes(real, std::string(8192, 'r'));
    // The database is reached through a link in another folder. The backup folder belongs beside
    // the link, while DbRealPath names the file the link leads to.
    fs::create_symlink(real, link);
    fs::create_directory(dir.file("backup_qk"));
    // A leftover's name is a dot, the target's file name, ".copy-" and six characters. One lies
    // beside the backup slot and one beside the real database, so both folders have to be cleaned.
    testenv::WriteBytes(dir.file("backup_qk/.qk_bk01.gdb.copy-Ab12Cd"), "killed backup");
    testenv::WriteBytes(dir.file("data/.tolvex.gdb.copy-Zz9Yy8"), "killed restore");
    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    ASSERT_TRUE(voriz::RunDatabaseBackup(link, state, log, busy));
    EXPECT_EQ(testenv::ReadBytes(state.BackupPath), std::string(8192, 'r'));
    EXPECT_EQ(state.BackupPath, dir.file("backup_qk") + "/qk_bk01.gdb");
    EXPECT_EQ(state.DbRealPath, fs::canonical(real).string());
    // The run must leave the link itself in place and not put a plain file where it was.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Names(dir.file("backup_qk")), std::vector<std::string>{"qk_bk01.gdb"});
    EXPECT_FALSE(fs::exists(dir.file("data/.tolvex.gdb.copy-Zz9Yy8")));
    EXPECT_TRUE(std::find(log.lines.begin(), log.lines.end(),
                          LogLine{'S', "[ " + fs::canonical(dir.file("data")).string() +
                                           "/.tolvex.gdb.copy-Zz9Yy8 ]（中断された処理の一時ファイル）を削除しました。"}) !=
                log.lines.end());
}

TEST(DatabaseBackup, FailedCopyLeavesNoBackupBehind)
{
    // The copy runs into the file size limit of the process half way (as on a full disk):
    // nothing is left in the slot or beside it; the old backup is gone (one generation) or
    // kept as the previous generation (two).
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        Generations generations(n);
        testenv::TempDir dir;
        const std::string db = dir.file("tolvex.gdb");
        // 64 KiB against the limit of 16 KiB set below, so at most a quarter of the copy can be
        // written before it fails.
        testenv::WriteBytes(db, std::string(64 * 1024, 'a'));
        fs::create_directory(dir.file("backup_qk"));
        testenv::WriteBytes(dir.file("backup_qk/qk_bk01.gdb"), "old backup");
        ConsoleState state;
        RecordingLog log;
        RecordingBusy busy;
        bool ok;
        {
            // The inner scope lifts the limit as soon as the run returns, before the checks read
            // files or print anything.
            FileSizeLimit limit(16 * 1024);
            ok = voriz::RunDatabaseBackup(db, state, log, busy);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.lines.back(), (LogLine{'E', "▲バックアップに失敗しました。 - " + Err(EFBIG)}));
        EXPECT_TRUE(state.BackupFailed);
        // The size is taken before the copy starts, so it is set although the run failed.
        EXPECT_EQ(state.DbSizeKB, 64);
        if (n == 1) {
            EXPECT_TRUE(Names(dir.file("backup_qk")).empty());
        } else {
            EXPECT_EQ(Names(dir.file("backup_qk")), std::vector<std::string>{"qk_bk02.gdb"});
            EXPECT_EQ(testenv::ReadBytes(dir.file("backup_qk/qk_bk02.gdb")), "old backup");
        }
    }
}

TEST(DatabaseBackup, DatabaseOfMoreThan2GiBAndItsBackupGiveTheSameSize)
{
    testenv::TempDir dir;
    // The backup is a real copy of 2 GiB: only where the temporary folder has room for it.
    struct statvfs space{};
    // f_bavail counts blocks of f_frsize bytes that an ordinary user may fill; the cast keeps
    // their product in 64 bits. When statvfs itself fails, the test goes on without the check.
    if (::statvfs(dir.path().c_str(), &space) == 0 &&
        static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize < (std::uint64_t(6) << 30))
        GTEST_SKIP() << "less than 6 GiB free in the temporary folder";
    const std::string db = dir.file("big.gdb");
    testenv::WriteBytes(db, "");
    // 2 GiB + 3 KiB + 17 bytes is more than a signed 32-bit byte count can hold. In KiB it is
    // 2097152 + 3, with the 17 bytes dropped.
    const std::int64_t bytes = (std::int64_t(2) << 30) + 3 * 1024 + 17;
    ASSERT_EQ(::truncate(db.c_str(), bytes), 0);
    ConsoleState state;
    RecordingLog log;
    RecordingBusy busy;
    ASSERT_TRUE(voriz::RunDatabaseBackup(db, state, log, busy));
    EXPECT_EQ(state.DbSizeKB, 2097152 + 3);
    // Compared in bytes as well, because a copy that lost its last 17 bytes would still have the
    // same size in KiB.
    EXPECT_EQ(voriz::FileSizeBytes(state.BackupPath), bytes);
    EXPECT_EQ(voriz::FileSizeKB(state.BackupPath), state.DbSizeKB);
}

// ---- SETUP backup and copy ------------------------------------------------------------

namespace {

// One fresh pair of folders for each SETUP test: installed is the program that gets backed up and
// overwritten, fresh the one copied over it. dir has to stay the first member, since the paths are
// initialised from it in declaration order.
struct SetupFiles {
    testenv::TempDir dir;
    std::string installed = dir.file("Setup/setup.exe");
    std::string fresh = dir.file("Tools/setup/setup.exe");
    std::string folder = dir.file("Setup/backup_qk") + "/";
    SetupFiles()
    {
        fs::create_directories(dir.file("Setup"));
        fs::create_directories(dir.file("Tools/setup"));
        testenv::WriteBytes(installed, "old setup");
        testenv::WriteBytes(fresh, "new setup");
    }
};

// A clock that stands still, handed to the run in place of the real time. tm_year counts from 1900
// and tm_mon from 0, so backup names begin with 20240131_093015.
std::tm FixedTime()
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 31;
    tm.tm_hour = 9;
    tm.tm_min = 30;
    tm.tm_sec = 15;
    return tm;
}

} // namespace

TEST(SetupBackup, ReadOnlyInstalledProgramIsKeptAndOverwritten)
{
    SetupFiles f;
    ::chmod(f.installed.c_str(), 0444);
    RecordingLog log;
    // Both paths carry a blank or a tab at one end, and the log has to show them without it.
    ASSERT_TRUE(voriz::RunSetupBackupAndCopy(f.installed + " ", "\t" + f.fresh, log, FixedTime));
    const std::string backup = f.folder + "20240131_093015_setup.exe";
    EXPECT_EQ(log.lines, (std::vector<LogLine>{
                             {'D', "▼バックアップ開始します。"},
                             {'S', "[ " + f.folder + " ]が存在しませんでした。作成しました。"},
                             {'S', "[ " + backup + " ]作成しました。"},
                             {'S', "[ " + f.fresh + " ]コピーしました。"},
                             {'D', "▲バックアップ＆コピー完了しました。"},
                         }));
    EXPECT_EQ(testenv::ReadBytes(backup), "old setup");
    EXPECT_EQ(testenv::ReadBytes(f.installed), "new setup");
    // The replaced file had mode 0444, so this shows that the result does not take over the
    // read-only mode.
    EXPECT_TRUE(Mode(f.installed) & S_IWUSR);
    EXPECT_EQ(Names(f.folder), std::vector<std::string>{"20240131_093015_setup.exe"});
}

TEST(SetupBackup, TwoRunsInOneSecondTheSecondFailsWithARedLine)
{
    SetupFiles f;
    RecordingLog log;
    ASSERT_TRUE(voriz::RunSetupBackupAndCopy(f.installed, f.fresh, log, FixedTime));
    // Changed so that a copy made in spite of the failed backup would show up in the installed
    // program.
    testenv::WriteBytes(f.fresh, "newer setup");
    log.lines.clear();
    int attempts = 0;
    auto counting = [&] { ++attempts; return FixedTime(); };
    EXPECT_FALSE(voriz::RunSetupBackupAndCopy(f.installed, f.fresh, log, counting));
    // With the clock standing still, every answer leads to the name already taken. The run asks
    // 101 times and then gives up with EEXIST, so it neither waits forever nor overwrites the
    // first backup.
    EXPECT_EQ(attempts, 101);
    EXPECT_EQ(log.lines, (std::vector<LogLine>{
                             {'D', "▼バックアップ開始します。"},
                             {'E', "▲バックアップに失敗しました。 - " + Err(EEXIST)},
                         }));
    EXPECT_EQ(testenv::ReadBytes(f.installed), "new setup");
    EXPECT_EQ(Names(f.folder).size(), 1u);
}

TEST(SetupBackup, NextSecondGivesAFreeName)
{
    SetupFiles f;
    RecordingLog log;
    ASSERT_TRUE(voriz::RunSetupBackupAndCopy(f.installed, f.fresh, log, FixedTime));
    int calls = 0;
    // Calls one to three return second 15, whose name is taken, and later calls return 16. The run
    // therefore finds a free name just by asking for the time again.
    auto ticking = [&] { std::tm t = FixedTime(); t.tm_sec += (++calls > 3); return t; };
    ASSERT_TRUE(voriz::RunSetupBackupAndCopy(f.installed, f.fresh, log, ticking));
    EXPECT_EQ(Names(f.folder), (std::vector<std::string>{"20240131_093015_setup.exe",
                                                         "20240131_093016_setup.exe"}));
}

TEST(SetupBackup, MissingFilesAndFoldersInTheirPlaceFail)
{
    struct Case {
        const char* what;
        bool installedMissing;
        bool freshIsFolder;
        bool backupFolderIsFile;
    } cases[] = {
        {"installed program missing", true, false, false},
        {"new program is a folder", false, true, false},
        {"backup folder cannot be made", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFiles f;
        std::string installedBytes = "old setup";
        if (c.installedMissing)
            fs::remove(f.installed);
        // The file is removed first, because create_directory does not replace a file of the same
        // name.
        if (c.freshIsFolder) {
            fs::remove(f.fresh);
            fs::create_directory(f.fresh);
        }
        if (c.backupFolderIsFile)
            testenv::WriteBytes(f.dir.file("Setup/backup_qk"), "file");
        RecordingLog log;
        EXPECT_FALSE(voriz::RunSetupBackupAndCopy(f.installed, f.fresh, log, FixedTime));
        // A problem with either program is expected without a line about a created folder or
        // backup, so it is found before anything is written. It also ends with the backup-and-copy
        // text, while a blocked backup folder ends with the backup text.
        std::vector<LogLine> expected{{'D', "▼バックアップ開始します。"}};
        if (c.installedMissing) {
            expected.push_back({'E', "[ " + f.installed + " ]が存在しません。"});
            expected.push_back({'E', "▲バックアップ＆コピーに失敗しました。 - " + Err(ENOENT)});
        } else if (c.freshIsFolder) {
            expected.push_back({'E', "[ " + f.fresh + " ]が存在しません。"});
            expected.push_back({'E', "▲バックアップ＆コピーに失敗しました。 - " + Err(EISDIR)});
        } else {
            expected.push_back({'E', "▲バックアップに失敗しました。 - " + Err(ENOTDIR)});
        }
        EXPECT_EQ(log.lines, expected);
        // Whichever step fails, the installed program must keep its old bytes. The check is left
        // out only where the test itself removed the file.
        if (!c.installedMissing) {
            EXPECT_EQ(testenv::ReadBytes(f.installed), installedBytes);
        }
    }
}

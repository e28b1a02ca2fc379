// The check before a run: the server's user and the folders and file on the database's
// path, and the room for the backup and the restore's copy.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "console/run_check.h"
#include "platform/file_access.h"
#include "platform/file_guard.h"
#include "platform/settings.h"
#include "support/testenv.h"

using namespace voriz;
using Kind = RunCheckFinding::Kind;

namespace {

constexpr const char* kServer = "firebird";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A database file of `kb` KiB in folder (made).
std::string MakeDb(const std::string& folder, int kb)
{
    std::filesystem::create_directories(folder);
    const std::string f = folder + "/tolvex.gdb";
    testenv::WriteBytes(f, std::string(static_cast<std::size_t>(kb) * 1024, 'd'));
    return f;
}

RunCheckOptions AccessOnly()
{
    RunCheckOptions o;
    o.roomForBackup = o.roomForRestore = false;
    o.serverUser = kServer;
    return o;
}

} // namespace

TEST(RunCheck, TheServersUserMustEnterEveryFolderAndReadAndWriteTheFile)
{
    auto server = LookUpUser(kServer);
    if (!server) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "needs the user firebird";
        GTEST_SKIP() << "needs the user firebird";
    }
    testenv::TempDir dir;
    const std::string home = dir.file("home");
    const std::string db = MakeDb(home + "/db", 1);
    ASSERT_EQ(::chown(db.c_str(), ::geteuid(), server->gid), 0);
    struct Case {
        const char* what;
        mode_t homeMode, fileMode;
        Kind kind;
        std::string path;
        std::string right;
    } cases[] = {
        {"home 0700", 0700, 0660, Kind::NoTraverse, home, "実行権（x）"},
        {"file of the group, read only", 0755, 0640, Kind::NoReadWrite, db, "（書込権（w）がありません）"},
        {"file of its owner only", 0755, 0600, Kind::NoReadWrite, db, "（読込権（r）と書込権（w）がありません）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(home.c_str(), c.homeMode), 0);
        ASSERT_EQ(::chmod(db.c_str(), c.fileMode), 0);
        auto findings = CheckBeforeRun(db, AccessOnly());
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].kind, c.kind);
        EXPECT_EQ(findings[0].path, c.path);
        EXPECT_TRUE(Has(findings[0].message, "[ " + c.path + " ]")) << findings[0].message;
        EXPECT_TRUE(Has(findings[0].message, c.right)) << findings[0].message;
        EXPECT_TRUE(Has(findings[0].message, "ユーザー firebird")) << findings[0].message;
    }
    // Open to the server's group: nothing to say.
    ASSERT_EQ(::chmod(home.c_str(), 0750), 0);
    ASSERT_EQ(::chown(home.c_str(), ::geteuid(), server->gid), 0);
    ASSERT_EQ(::chmod(db.c_str(), 0660), 0);
    EXPECT_TRUE(CheckBeforeRun(db, AccessOnly()).empty());

    // An unknown server user is a finding of its own, not a pass.
    RunCheckOptions unknown = AccessOnly();
    unknown.serverUser = "no-such-user-voriz";
    auto findings = CheckBeforeRun(db, unknown);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, Kind::Unreadable);
}

TEST(RunCheck, RoomForTheBackupAndTheRestoresCopyAddsUpOnOneFileSystem)
{
    testenv::TempDir dir;
    const std::string db = MakeDb(dir.file("db"), 100);
    const std::int64_t K = 1024;
    struct Case {
        const char* what;
        bool backup, restore, oldBackup;
        std::int64_t free;
        std::int64_t needed;   // 0: no finding
        int generations = 1;   // backup/generations
    } cases[] = {
        {"both need 200 KB, 150 free", true, true, false, 150 * K, 200 * K},
        {"both need 200 KB, 200 free", true, true, false, 200 * K, 0},
        // The new backup is copied before the old one goes (it goes only once the new one
        // is kept): the old backup's room is not free, with one generation too.
        {"the old backup's room does not count as free", true, true, true, 150 * K, 200 * K},
        {"one generation, room for both copies", true, true, true, 200 * K, 0},
        {"restore only", false, true, false, 99 * K, 100 * K},
        {"backup only", true, false, false, 100 * K, 0},
        // Two generations: the old backup is kept (as qk_bk02.gdb), its room is not free.
        {"two generations keep the old backup", true, true, true, 150 * K, 200 * K, 2},
        {"two generations, room for all", true, true, true, 200 * K, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings = AppSettings();
        settings.backupGenerations = c.generations;
        OverrideSettings(settings);
        struct Reload {
            ~Reload() { ReloadSettings(); }
        } reload;
        std::filesystem::remove_all(dir.file("db/backup_qk"));
        if (c.oldBackup) {
            std::filesystem::create_directories(dir.file("db/backup_qk"));
            testenv::WriteBytes(dir.file("db/backup_qk/qk_bk01.gdb"), std::string(100 * 1024, 'b'));
        }
        RunCheckOptions o;
        o.serverAccess = false;
        o.roomForBackup = c.backup;
        o.roomForRestore = c.restore;
        std::vector<std::string> asked;
        o.freeBytes = [&](const std::string& folder) {
            asked.push_back(folder);
            return c.free;
        };
        auto findings = CheckBeforeRun(db, o);
        EXPECT_EQ(asked.size(), 1u);   // one file system, asked once
        if (c.needed == 0) {
            EXPECT_TRUE(findings.empty()) << FindingsText(findings);
            continue;
        }
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].kind, Kind::NoRoom);
        EXPECT_EQ(findings[0].neededBytes, c.needed);
        EXPECT_EQ(findings[0].availableBytes, c.free);
        EXPECT_TRUE(Has(findings[0].message, "必要 " + std::to_string(c.needed / K) + " KB")) << findings[0].message;
        EXPECT_TRUE(Has(findings[0].message, "空き " + std::to_string(c.free / K) + " KB")) << findings[0].message;
        EXPECT_TRUE(Has(findings[0].message, "[ " + dir.file("db"))) << findings[0].message;
    }
}

TEST(RunCheck, LocalServerFileOfADatabaseName)
{
    EXPECT_EQ(LocalServerFile("127.0.0.1:/srv/db/a.gdb"), "/srv/db/a.gdb");
    EXPECT_EQ(LocalServerFile("localhost:/srv/db/a.gdb"), "/srv/db/a.gdb");
    EXPECT_EQ(LocalServerFile("/srv/db/a.gdb"), "");
    EXPECT_EQ(LocalServerFile("otherhost:/srv/db/a.gdb"), "");
}

// The running user's own rights: a run lock held by a live run is named with its process;
// once given back (or left by a dead run) the lock file is no finding.
TEST(RunCheck, ALiveRunsLockIsNamedAndALeftLockIsNot)
{
    testenv::TempDir dir;
    const std::string db = MakeDb(dir.file("db"), 1);
    RunFiles files;
    files.databaseFile = db;
    files.currentFolder = dir.path().string();
    files.historyFolder = dir.file("history");
    EXPECT_TRUE(CheckRunFiles(files).empty());
    {
        RunLock lock;
        ASSERT_TRUE(lock.Acquire(std::filesystem::canonical(db).string()));
        const auto findings = CheckRunFiles(files);
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].kind, Kind::RunLocked);
        EXPECT_TRUE(Has(findings[0].message, "（プロセスID " + std::to_string(::getpid()) + "）")) << findings[0].message;
    }
    EXPECT_TRUE(std::filesystem::exists(RunLock::LockFileFor(std::filesystem::canonical(db).string())));
    EXPECT_TRUE(CheckRunFiles(files).empty());
}

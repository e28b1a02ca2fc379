// The guards of a database file: the engine's lock (probed and held without waiting) against a
// real embedded attachment, the run lock between two processes, linked paths and the removal
// of temporary copies that a killed copy left.
#include "db/db.h"
#include "platform/file_guard.h"
#include "support/testenv.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Credentials()
{
    return {"USER_NAME=" + testenv::ServerUser(), "PASSWORD=" + testenv::ServerPassword()};
}

void MakeDatabase(const std::string& file)
{
    voriz::db::Database d(file, Credentials());
    d.create("PAGE_SIZE 4096");
    d.close();
}

} // namespace

TEST(DatabaseFileGuard, AnEmbeddedAttachmentHoldsTheEnginesLock)
{
    testenv::TempDir dir;
    const std::string file = dir.file("held.gdb");
    MakeDatabase(file);
    EXPECT_FALSE(voriz::DatabaseFileInUse(file));

    voriz::db::Database held(file, Credentials());
    held.open();
    EXPECT_TRUE(voriz::DatabaseFileInUse(file));
    voriz::DatabaseFileGuard guard;
    EXPECT_FALSE(guard.Acquire(file));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(voriz::WaitDatabaseFileFree(file, std::chrono::milliseconds(300)));
    // The probe gave nothing away: the attachment still works and still holds the file.
    voriz::db::Transaction tr(held);
    tr.start();
    held.executeImmediate("create table T (ID integer)", tr);
    tr.commit();
    EXPECT_TRUE(voriz::DatabaseFileInUse(file));
    held.close();

    EXPECT_FALSE(voriz::DatabaseFileInUse(file));
    // While we hold the guard, no engine opens the file.
    ASSERT_TRUE(guard.Acquire(file));
    voriz::db::Database other(file, Credentials());
    EXPECT_THROW(other.open(), voriz::db::Error);
    guard.Release();
    other.open();
    other.close();
}

TEST(DatabaseFileGuard, MissingFileIsNotInUse)
{
    testenv::TempDir dir;
    voriz::DatabaseFileGuard guard;
    EXPECT_FALSE(guard.Acquire(dir.file("none.gdb")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(voriz::DatabaseFileInUse(dir.file("none.gdb")));
}

TEST(RunLock, SecondProcessIsRefusedAndTheHolderNamedUntilTheHolderDies)
{
    testenv::TempDir dir;
    const std::string file = dir.file("tolvex.gdb");
    testenv::WriteBytes(file, "db");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        voriz::RunLock lock;
        char c = lock.Acquire(file) ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    voriz::RunLock mine;
    EXPECT_FALSE(mine.Acquire(file));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(mine.HolderPid(), static_cast<long>(child));
    EXPECT_FALSE(mine.Held());

    // Killed: the kernel gives the lock back.
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(mine.Acquire(file));
    // Taken again inside the same process it is counted, and held until the last release.
    {
        voriz::RunLock inner;
        EXPECT_TRUE(inner.Acquire(file));
    }
    EXPECT_EQ(testenv::ReadBytes(voriz::RunLock::LockFileFor(file)),
              std::to_string(::getpid()) + "\n");
    mine.Release();
    EXPECT_EQ(testenv::ReadBytes(voriz::RunLock::LockFileFor(file)), "");
}

TEST(DatabaseFilePaths, LinksResolveAndOnlyOurTemporaryCopiesAreRemoved)
{
    testenv::TempDir dir;
    fs::create_directories(dir.file("real"));
    const std::string real = dir.file("real/tolvex.gdb");
    testenv::WriteBytes(real, "db");
    fs::create_symlink(real, dir.file("link.gdb"));
    EXPECT_EQ(voriz::RealFilePath(dir.file("link.gdb")), fs::canonical(real).string());
    EXPECT_EQ(voriz::RealFilePath(dir.file("none.gdb")), dir.file("none.gdb"));

    const std::vector<std::string> ours = {".tolvex.gdb.copy-a1B2c3", ".tolvex.gdb.copy-XXXXXX"};
    const std::vector<std::string> others = {"tolvex.gdb.copy-a1B2c3", ".tolvex.gdb.copy-abc",
                                             ".other.gdb.copy-a1B2c3", ".tolvex.gdb.copy-a1B2c3x"};
    for (const auto& n : ours)
        testenv::WriteBytes(dir.file("real/" + n), "partial");
    for (const auto& n : others)
        testenv::WriteBytes(dir.file("real/" + n), "keep");
    auto removed = voriz::RemoveStaleCopies(real);
    EXPECT_EQ(removed.size(), ours.size());
    for (const auto& n : ours)
        EXPECT_FALSE(fs::exists(dir.file("real/" + n))) << n;
    for (const auto& n : others)
        EXPECT_TRUE(fs::exists(dir.file("real/" + n))) << n;
    EXPECT_EQ(testenv::ReadBytes(real), "db");
}

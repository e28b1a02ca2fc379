// The restore on a file system without room for the copy beside the database: the database
// file and the backup stay whole, and the log names the system's reason.
#include "../backup/recorders.h"

#include "console/script_update.h"
#include "db/db.h"
#include "platform/fileops.h"
#include "support/testenv.h"


#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

// Calls RestoreDatabaseChecked directly on a small mounted file system, with filler bytes in place
// of a real database and backup. Recorders collect the log and error lines, and two counters stand
// in for stopping and starting the service. The checks then compare both files, the counters, the
// messages and the folder's contents.
TEST(Restore, NoRoomBesideTheDatabaseKeepsBothFilesAndSaysWhy)
{
    testenv::TempDir dir;
    const std::string small = dir.file("small");
    fs::create_directories(small);
    // 256 KiB holds the 160 KiB database and leaves at most 96 KiB, so a second 160 KiB copy fails
    // with ENOSPC. Declared after dir, so it is destroyed before the folder it is mounted in.
    testenv::SmallFileSystem mounted(small, "size=256k");
    REQUIRE_OR_SKIP(mounted.why().empty(), mounted.why());

    const std::string db = small + "/tolvex.gdb";
    const std::string old(160 * 1024, 'n');
    testenv::WriteBytes(db, old);
    const std::string backupBytes(160 * 1024, 'b');
    // Kept outside the small file system, so that only the database takes up its room.
    const std::string backup = dir.file("qk_bk01.gdb");
    testenv::WriteBytes(backup, backupBytes);

    voriz::ConsoleState state;
    state.BackupPath = backup;
    steptest::RecordingLog log;
    steptest::RecordingBusy busy;
    std::vector<std::string> errors;
    voriz::db::Database database;
    voriz::db::Transaction transaction;
    voriz::db::Statement select, tables;
    int stops = 0, starts = 0;
    // Each error goes to both errors and the log; the database objects are never opened.
    voriz::ScriptUpdateConsole console{
        log, busy, [&](const std::string& t) { errors.push_back(t); log.LogError(t); },
        {}, {}, {}, {}, {}, [&] { ++stops; }, [&] { ++starts; },
        database, transaction, select, tables, state,
    };
    voriz::TScriptUpdate update(console, voriz::ScriptUpdateInputs{});
    EXPECT_FALSE(update.RestoreDatabaseChecked(db));

    EXPECT_EQ(testenv::ReadBytes(db), old);
    EXPECT_EQ(testenv::ReadBytes(backup), backupBytes);
    // The service must be started again even though the restore failed.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(errors, std::vector<std::string>{"▲ＤＢの復元に失敗しました。担当者へご連絡ください。"});
    const steptest::LogLine reason{'E', "[ " + db + " ]の復元に失敗しました。 - " + voriz::SystemErrorText(ENOSPC)};
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), reason), log.lines.end());
    EXPECT_EQ(voriz::SystemErrorTextC(ENOSPC), "No space left on device");
    // No partial copy stays on the small file system.
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(small))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"tolvex.gdb"});
}

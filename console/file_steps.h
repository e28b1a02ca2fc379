#pragma once
// The console's file steps, apart from any window: the database backup with its size
// reading, and the SETUP backup and copy. They report through the processing log and the
// busy window, and hand their results to the other steps through ConsoleState.
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "console/console_state.h"

namespace voriz {

// An input/output error: the file could not be opened as asked. what() names the path,
// the error number and the system's text.
class EInOutError : public std::runtime_error {
public:
    EInOutError(int code, const std::string& path);
    int code() const { return code_; }
private:
    int code_;
};

// The file's size in KiB (bytes / 1024, remainder dropped). The file is opened for reading
// and writing and closed again; a file that cannot be opened so (missing, a folder, no
// rights, or read-only, i.e. its owner may not write it) raises EInOutError.
// The size is counted in 64 bits; every size below 2 TiB gives its exact KiB count, larger
// ones are folded into the 32-bit range (never negative). Two files of the same size always
// give the same value.
std::int32_t FileSizeKB(const std::string& path);

// The folder part of a path with its trailing "/" ("" for a bare file name, "/" for a file
// in the root folder).
std::string FolderPart(const std::string& path);
// FolderPart(path) + "backup_qk/": the backup folder beside a file.
std::string BackupFolderFor(const std::string& path);

// The backup of one generation in a backup folder: "qk_bk01.gdb" (the newest), "qk_bk02.gdb"
// (the one before), ...
std::string BackupSlotPath(const std::string& backupFolder, int generation);

// What happens to one earlier backup when a new one is kept.
struct BackupChange {
    std::string path;      // the backup as it is now
    std::string becomes;   // its name afterwards (the same when it stays); "" when it is removed
};
// What keeping a new backup in slot 01 does to the backups of a folder: each earlier
// generation moves one number up, and the one that would pass the setting
// backup/generations (default 2) is removed. Oldest first, the order they are moved in.
std::vector<BackupChange> BackupRotation(const std::string& backupFolder);
// The backups of a folder as they are, each staying under its name (a run that keeps no new
// backup). Oldest first.
std::vector<BackupChange> BackupsUnchanged(const std::string& backupFolder);

// When the new backup takes its place among the generations.
enum class BackupKeep {
    // At once: the earlier generations move up first, then the copy is made into slot 01
    // (the console's backup step; after a failed copy no slot 01 is left to restore).
    AtOnce,
    // Only when it is known to be needed: the copy is made under a temporary name beside
    // slot 01 (state.BackupPath; state.BackupKeptAs names slot 01) and no earlier backup is
    // touched. KeepNewBackup then moves the generations and puts it in slot 01 (before the
    // first script of an update), DropNewBackup removes it (nothing was applied). A killed
    // run leaves the temporary copy, which the next backup's run lock clears.
    Pending,
};

// The database backup: copies the database file named by fieldText (trimmed) to
// backup_qk/qk_bk01.gdb beside it and records BackupPath and DbSizeKB in state. The earlier
// backups move up one number and are kept as far as the setting backup/generations says
// (default 2: qk_bk01.gdb and the one before, qk_bk02.gdb); every move and removal is logged
// in blue. With BackupKeep::Pending see above. On failure sets state.BackupFailed and
// returns false (nothing of a pending copy is left). EInOutError from the size reading
// travels out with nothing copied and BackupFailed unchanged.
// stop (may be empty) is asked while the copy goes on: true ends it (the copy removed,
// errno ECANCELED in the red line).
bool RunDatabaseBackup(const std::string& fieldText, ConsoleState& state, ILogSink& log,
                       IBusyIndicator& busy, BackupKeep keep = BackupKeep::AtOnce,
                       const std::function<bool()>& stop = {});
// A pending backup (BackupKeep::Pending) takes its place: the earlier generations move as
// BackupRotation says, then the copy is renamed to slot 01 and state.BackupPath names it.
// True at once when no backup is pending. False (logged in red) when a move failed: the
// earlier backups are then as far as they were moved (none lost but the one the rotation
// removes), and when the last rename failed the pending copy is gone (state.BackupPath "").
bool KeepNewBackup(ConsoleState& state, ILogSink& log);
// A pending backup is removed (logged in blue); the earlier backups stay as they are.
void DropNewBackup(ConsoleState& state, ILogSink& log);

// The SETUP backup and copy: keeps a time-stamped copy (YYYYMMDD_hhmmss_setup.exe in
// backup_qk/ beside it) of the installed program named by installedText, then copies the
// new program (newText) over the installed one. `now` gives the local time for each
// attempt at a free name (the system clock by default).
using LocalTimeSource = std::function<std::tm()>;
std::tm SystemLocalTime();
bool RunSetupBackupAndCopy(const std::string& installedText, const std::string& newText,
                           ILogSink& log, const LocalTimeSource& now = SystemLocalTime);

} // namespace voriz

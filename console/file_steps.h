#pragma once
// The console's file steps, apart from any window: the database backup with its size
// reading, and the SETUP backup and copy. They report through the processing log and the
// busy window, and hand their results to the other steps through ConsoleState.
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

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

// Removes the newest backup (qk_bk01.gdb) and moves the earlier ones one number down again:
// what a run undoes when its backup turned out to hold the same state as the one before.
// Each move is logged in blue.
void DropNewestBackup(const std::string& backupFolder, ILogSink& log);

// The database backup: copies the database file named by fieldText (trimmed) to
// backup_qk/qk_bk01.gdb beside it and records BackupPath and DbSizeKB in state. The earlier
// backups move up one number and are kept as far as the setting backup/generations says
// (default 2: qk_bk01.gdb and the one before, qk_bk02.gdb). On failure
// sets state.BackupFailed and returns false. EInOutError from the size reading travels out
// with nothing copied and BackupFailed unchanged.
bool RunDatabaseBackup(const std::string& fieldText, ConsoleState& state, ILogSink& log,
                       IBusyIndicator& busy);

// The SETUP backup and copy: keeps a time-stamped copy (YYYYMMDD_hhmmss_setup.exe in
// backup_qk/ beside it) of the installed program named by installedText, then copies the
// new program (newText) over the installed one. `now` gives the local time for each
// attempt at a free name (the system clock by default).
using LocalTimeSource = std::function<std::tm()>;
std::tm SystemLocalTime();
bool RunSetupBackupAndCopy(const std::string& installedText, const std::string& newText,
                           ILogSink& log, const LocalTimeSource& now = SystemLocalTime);

} // namespace voriz

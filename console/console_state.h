#pragma once
// State that the console's steps hand to each other.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fileops.h"

namespace voriz {

struct ConsoleState {
    // True for the length of an unattended update run: the step frame then neither clears
    // nor shows the processing log.
    bool UnattendedRun = false;
    // Set by the database backup when it fails; cleared by the unattended run at its start.
    bool BackupFailed = false;
    // Written by the database backup, read by the restore of the script update.
    std::string BackupPath;
    std::int32_t DbSizeKB = 0;
    // A backup taken to be kept only when an update needs it (BackupKeep::Pending): the slot
    // it becomes (qk_bk01.gdb) while BackupPath still names its temporary copy; "" once it
    // was kept or dropped, and for a backup kept at once.
    std::string BackupKeptAs;
    // The backup's size and SHA-256, taken by the database backup as it copied the file (the
    // run journal names them without reading the backup again); empty when no backup was
    // made.
    std::shared_ptr<PendingDigest> BackupDigest;
    // The database file of the run: the path as given and the real file it leads to
    // (symbolic links resolved once, when the run first needs it).
    std::string DbPathGiven;
    std::string DbRealPath;
    // Unattended mode only: true when the first argument is anything other than "XML".
    bool UseSuiteConf = false;
    // The interpreter's AUTODDL setting, carried from one script run to the next.
    bool AutoDDL = false;
};

} // namespace voriz

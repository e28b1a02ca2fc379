#pragma once
// The check made before an update changes anything: will the database server be able to
// open the database file, and is there room for the backup and for the restore's copy?
// Plain logic without windows: the caller shows the findings (log line, message box,
// standard error) and decides what to do.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace voriz {

struct RunCheckFinding {
    enum class Kind {
        NoTraverse,   // the server's user cannot enter a folder on the path
        NoReadWrite,  // the server's user cannot read or write the file
        NoRoom,       // a file system has less free room than the run needs
        Unreadable,   // the file or a folder could not be examined
        NoUserRight,  // the running user cannot write (or read) what the run needs
        RunLocked,    // another run holds the database file's run lock
    };
    Kind kind;
    std::string path;           // the folder or file concerned
    std::string message;        // the text for the operator, naming the path and the fault
    std::int64_t neededBytes = 0;      // NoRoom: what the run needs there
    std::int64_t availableBytes = 0;   // NoRoom: what is free there
};

struct RunCheckOptions {
    // Room for the backup copy in the backup folder (backup_qk/ beside the database), taken
    // while every earlier backup is still there.
    bool roomForBackup = true;
    // Room beside the database for the restore's copy of the backup.
    bool roomForRestore = true;
    // Whether the server's user must be able to open the file.
    bool serverAccess = true;
    // The server's user; empty: ServerUserName().
    std::string serverUser;
    // Free bytes for an unprivileged user on the file system of a folder, -1 with errno
    // when unknown (tests replace it); empty: statvfs.
    std::function<std::int64_t(const std::string& folder)> freeBytes;
};

// The findings for the database file (an absolute or relative local path, no server
// prefix), in the order: access, then room. Empty when the run may start.
std::vector<RunCheckFinding> CheckBeforeRun(const std::string& databaseFile,
                                            const RunCheckOptions& options = {});

// What the run itself (the running user, not the server) reads and writes.
struct RunFiles {
    std::string databaseFile;       // read and written (backup, restore)
    std::string currentFolder;      // DEBUG.SQL and the processing log are written here
    std::string configFile;         // written back before the run; "" when it is not
    std::string historyFolder;      // the run history entry goes here; "" for none
};
// The running user's rights on every file the run writes, in the order the run meets them:
// the configuration write-back, DEBUG.SQL and the log in the current folder, the run lock
// (a lock held by a live run is named; one left behind by a dead run is not a finding: it
// never blocks), the database file and its folder, the backup folder, the history folder.
std::vector<RunCheckFinding> CheckRunFiles(const RunFiles& files);

// Every finding's message, one per line.
std::string FindingsText(const std::vector<RunCheckFinding>& findings);

// The local file of a database name that the server on this machine opens
// ("127.0.0.1:/db/a.gdb", "localhost:/db/a.gdb"); empty for an embedded or remote name.
std::string LocalServerFile(const std::string& databaseName);

} // namespace voriz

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
    };
    Kind kind;
    std::string path;           // the folder or file concerned
    std::string message;        // the text for the operator, naming the path and the fault
    std::int64_t neededBytes = 0;      // NoRoom: what the run needs there
    std::int64_t availableBytes = 0;   // NoRoom: what is free there
};

struct RunCheckOptions {
    // Room for the backup copy in the backup folder (backup_qk/ beside the database).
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

// Every finding's message, one per line.
std::string FindingsText(const std::vector<RunCheckFinding>& findings);

// The local file of a database name that the server on this machine opens
// ("127.0.0.1:/db/a.gdb", "localhost:/db/a.gdb"); empty for an embedded or remote name.
std::string LocalServerFile(const std::string& databaseName);

} // namespace voriz

#pragma once
// A consistent copy of a database file taken while the server keeps it open and its users go
// on working, the way Firebird documents file copies: the main file is frozen (ALTER DATABASE
// BEGIN BACKUP: from then on the server writes every change into a delta file beside it),
// copied, and thawed (ALTER DATABASE END BACKUP: the server merges the delta back and
// removes it); the copy, whose header still says it is frozen, is fixed up by Firebird's own
// tool (nbackup -F) and given the owner, group and mode of the database file, so that the
// server opens it as it opens the database.
//
// A marker file beside the database (".NAME.voriz-live-copy", with the process id) lives
// from just before the freeze to just after the thaw. Whoever finds it while holding the run
// lock (its writer is gone: a copy that was killed) ends the freeze (EndLeftFreeze). The
// copy itself lies beside the database under the temporary copies' name (".NAME.copy-XXXXXX"),
// so the next run's RemoveStaleCopies clears one left by a killed copy.
//
//   LiveCopy copy;
//   if (!copy.Take(databaseName, realFile, log, stop)) ... copy.Error() ...
//   ... work on copy.Name() through the server ...
//   copy.Remove();   // also done by the destructor
#include <cstdint>
#include <functional>
#include <string>

#include "common/interfaces.h"

namespace voriz {

// MON$DATABASE.MON$BACKUP_STATE: 0 normal, 1 frozen (stalled), 2 merging.
enum class FreezeState { Normal = 0, Frozen = 1, Merging = 2 };

// FOLDER/.NAME.voriz-live-copy beside the real database file.
std::string LiveCopyMarkerPath(const std::string& realDatabaseFile);

// The name the server is reached by for a database name: the name itself when it goes
// through a server ("host:/path"), else "127.0.0.1:" + the real file (a copy needs the
// running server; an embedded attachment would be refused while the server has the file).
std::string ServerNameOf(const std::string& databaseName, const std::string& realDatabaseFile);
// The name of another file reached the same way as databaseName ("host:" kept; a plain path
// stays a plain path).
std::string SameWayName(const std::string& databaseName, const std::string& file);

// The freeze state of the database, read through the server. Throws db::Error.
FreezeState ReadFreezeState(const std::string& serverName);

// What a database left frozen means before a run (call it holding the run lock): with this
// program's marker, the freeze of a killed copy is ended (END BACKUP, logged in red, the
// marker removed); a freeze without the marker is someone else's (nbackup -L): a copy of the
// main file is then no whole backup, so the run must not start. "" when the run may go on,
// else why not.
std::string EndLeftFreeze(const std::string& serverName, const std::string& realDatabaseFile, ILogSink& log);

// Free bytes for an unprivileged user on the file system of a folder; -1 when unknown.
std::int64_t FreeBytesOf(const std::string& folder);

class LiveCopy {
public:
    LiveCopy() = default;
    ~LiveCopy();
    LiveCopy(const LiveCopy&) = delete;
    LiveCopy& operator=(const LiveCopy&) = delete;

    // Freezes, copies and thaws the database (serverName reaches it through the server,
    // realFile is its file), then fixes the copy up. stop (may be empty) is asked between
    // pieces of the copy: true ends it (the copy removed, the database thawed). False with
    // Error() saying why; the database is thawed and nothing of the copy is left whenever it
    // can be.
    bool Take(const std::string& serverName, const std::string& realFile, ILogSink& log,
              const std::function<bool()>& stop = {});
    // The copy's file (empty before Take or after Remove), its size and how long the copy of
    // the main file took (the freeze to the thaw, in seconds).
    const std::string& Path() const { return path_; }
    std::int64_t Bytes() const { return bytes_; }
    double Seconds() const { return seconds_; }
    const std::string& Error() const { return error_; }
    // Removes the copy (true when it is gone; the reason logged in red when not).
    bool Remove(ILogSink* log = nullptr);

private:
    bool Thaw(const std::string& serverName, ILogSink& log);
    std::string path_;
    std::string marker_;
    std::int64_t bytes_ = 0;
    double seconds_ = 0;
    std::string error_;
};

} // namespace voriz

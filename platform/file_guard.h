#pragma once
// Guards of a database file on Linux.
//
// The engine's guard: a Firebird 3 engine (embedded in a client or the server) takes an
// exclusive flock() on a database file for as long as it has the file open (a shared one in
// the classic server mode); a second engine fails to attach with a lock error. Taking the
// same lock without waiting therefore tells whether any engine holds the file open, and
// holding it keeps every engine from opening the file while it is copied or replaced.
//
// The run lock: one update run per database file at a time. An flock() on a lock file beside
// the database file (".NAME.voriz-run.lock"), released by the kernel when the process ends,
// with the holder's process id written in it.
#include <chrono>
#include <string>
#include <vector>

namespace voriz {

// The engine's guard on one database file, held for the life of the object.
class DatabaseFileGuard {
public:
    DatabaseFileGuard() = default;
    ~DatabaseFileGuard();
    DatabaseFileGuard(const DatabaseFileGuard&) = delete;
    DatabaseFileGuard& operator=(const DatabaseFileGuard&) = delete;

    // Takes the guard without waiting. False with errno EBUSY when an engine holds the file
    // open, or with the reason the file could not be opened.
    bool Acquire(const std::string& path);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True when an engine holds the file open (the guard is taken and given back at once).
// A file that cannot be opened is not in use (errno tells why).
bool DatabaseFileInUse(const std::string& path);
// Probes until the file is free or the bound has passed; true when it is free.
bool WaitDatabaseFileFree(const std::string& path, std::chrono::milliseconds bound,
                          std::chrono::milliseconds poll = std::chrono::milliseconds(100));

// The file a path leads to, with every symbolic link resolved; the path itself when it does
// not lead to an existing file.
std::string RealFilePath(const std::string& path);

// The run lock of a database file (give its real path). Taken again in the same process it
// is counted, not refused: the steps of one run take it under the run's own hold.
class RunLock {
public:
    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock without waiting. False when another process holds it (HolderPid() names
    // it, 0 when unknown) or the lock file cannot be made (errno).
    bool Acquire(const std::string& databaseRealPath);
    void Release();
    bool Held() const { return !key_.empty(); }
    long HolderPid() const { return holder_; }

    static std::string LockFileFor(const std::string& databaseRealPath);

private:
    std::string key_;
    long holder_ = 0;
};

// Removes the temporary copies that a copy into folder/NAME left behind when its process was
// killed (".NAME.copy-XXXXXX"); nothing else is touched. Returns the paths removed.
std::vector<std::string> RemoveStaleCopies(const std::string& targetPath);

} // namespace voriz

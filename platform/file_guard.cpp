#include "platform/file_guard.h"
#include "platform/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace voriz {

namespace {

// flock() without waiting, retried when a signal interrupts it.
int TryLock(int fd, int kind)
{
    int rc;
    do {
        rc = ::flock(fd, kind | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The run locks this process holds: lock file -> descriptor and count.
struct HeldRunLock {
    int fd = -1;
    int count = 0;
};
std::mutex g_runLocksMutex;
std::map<std::string, HeldRunLock>& RunLocks()
{
    static std::map<std::string, HeldRunLock> locks;
    return locks;
}

long ReadPid(int fd)
{
    char buf[64] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    long pid = std::strtol(buf, &end, 10);
    return pid > 0 ? pid : 0;
}

} // namespace

DatabaseFileGuard::~DatabaseFileGuard()
{
    Release();
}

bool DatabaseFileGuard::Acquire(const std::string& path)
{
    Release();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    if (TryLock(fd, LOCK_EX) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = err;
        return false;
    }
    fd_ = fd;
    return true;
}

void DatabaseFileGuard::Release()
{
    if (fd_ >= 0) {
        const int saved = errno;
        ::close(fd_);   // closing the only descriptor gives the lock back
        fd_ = -1;
        errno = saved;
    }
}

bool DatabaseFileInUse(const std::string& path)
{
    DatabaseFileGuard guard;
    if (guard.Acquire(path))
        return false;
    return errno == EBUSY;
}

bool WaitDatabaseFileFree(const std::string& path, std::chrono::milliseconds bound,
                          std::chrono::milliseconds poll)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (!DatabaseFileInUse(path))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
}

std::string RealFilePath(const std::string& path)
{
    if (path.empty())
        return path;
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr)
        return path;
    return buf;
}

RunLock::~RunLock()
{
    Release();
}

std::string RunLock::LockFileFor(const std::string& databaseRealPath)
{
    return FolderOf(databaseRealPath) + "/." + NameOf(databaseRealPath) + ".voriz-run.lock";
}

bool RunLock::Acquire(const std::string& databaseRealPath)
{
    Release();
    holder_ = 0;
    const std::string file = LockFileFor(databaseRealPath);
    std::lock_guard<std::mutex> lock(g_runLocksMutex);
    auto it = RunLocks().find(file);
    if (it != RunLocks().end()) {
        ++it->second.count;
        key_ = file;
        return true;
    }
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    // A lock file that another user left (theirs, not writable for us) still locks: flock()
    // needs no write right. Only the holder's id cannot be written into it then.
    bool writable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return false;
    if (TryLock(fd, LOCK_EX) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        // The holder writes its id right after taking the lock: give it a moment.
        for (int i = 0; i < 20 && (holder_ = ReadPid(fd)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
        errno = err;
        return false;
    }
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (writable && (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)) {
        // The lock holds without the id; a refused run then names no process.
    }
    RunLocks()[file] = HeldRunLock{fd, 1};
    key_ = file;
    return true;
}

void RunLock::Release()
{
    if (key_.empty())
        return;
    const int saved = errno;
    std::lock_guard<std::mutex> lock(g_runLocksMutex);
    auto it = RunLocks().find(key_);
    if (it != RunLocks().end() && --it->second.count == 0) {
        // The file stays: removing it could split two later runs onto two files.
        if (::ftruncate(it->second.fd, 0) != 0) {
        }
        ::close(it->second.fd);
        RunLocks().erase(it);
    }
    key_.clear();
    errno = saved;
}

std::vector<std::string> RemoveStaleCopies(const std::string& targetPath)
{
    std::vector<std::string> removed;
    const std::string folder = FolderOf(targetPath);
    const std::string prefix = NameOf(TemporaryCopyPrefix(targetPath));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return removed;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            removed.push_back(path);
    }
    ::closedir(dir);
    return removed;
}

} // namespace voriz

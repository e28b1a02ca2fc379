#include "platform/fileops.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif
#include <vector>

namespace voriz {

namespace fs = std::filesystem;

namespace {

// Keeps errno as it was when the object was made (cleanup must not overwrite the reason).
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
private:
    int saved_;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

using CopyStop = std::function<bool()>;

// True (errno ECANCELED) when the copy is to end.
bool Stopped(const CopyStop& stop)
{
    if (!stop || !stop())
        return false;
    errno = ECANCELED;
    return true;
}

// Copies everything from in to out; false with errno on failure.
bool CopyContents(int in, int out, const CopyStop& stop)
{
    std::vector<char> buf(1 << 20);
    for (;;) {
        if (Stopped(stop))
            return false;
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteAll(out, buf.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

// The fast ways of copying a whole file, best first: a reflink clone (the two files share
// their blocks until one is written, on Btrfs, XFS and others), an in-kernel copy
// (copy_file_range: no round trip through user space, server-side on network file
// systems), and the read/write loop when the file system offers neither. out is empty.
// Between pieces (64 MiB in the kernel, 1 MiB in the loop) stop is asked.
bool CopyContentsFast(int in, int out, const CopyStop& stop)
{
    if (::ioctl(out, FICLONE, in) == 0)
        return true;
    for (;;) {
        if (Stopped(stop))
            return false;
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(64) << 20, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Not offered between these files: the loop below, from where the kernel left off
        // (both offsets moved together).
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            break;
        return false;
    }
    return CopyContents(in, out, stop);
}

// Opens the source for copying: a regular file, else false with errno.
int OpenSource(const std::string& src, struct stat& st)
{
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    if (::fstat(in, &st) != 0) {
        ErrnoKeeper k;
        ::close(in);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(in);
        errno = EISDIR;
        return -1;
    }
    return in;
}

// A file whose owner may not write it is read-only, as the suite sees it: copying over it
// or deleting it is refused (also for root, who could otherwise do both).
bool RefuseReadOnlyTarget(const std::string& path, const struct stat& src, bool& exists)
{
    struct stat st;
    exists = false;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    exists = true;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return true;
    }
    if (st.st_dev == src.st_dev && st.st_ino == src.st_ino) {
        errno = EINVAL;   // a file cannot be copied onto itself
        return true;
    }
    if (!(st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return true;
    }
    return false;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryCopyPrefix(const std::string& dst)
{
    return FolderOf(dst) + "/." + NameOf(dst) + ".copy-";
}

bool FileExists(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return true;
}

bool FolderExists(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool CopyFileOverwrite(const std::string& src, const std::string& dst, bool failIfExists)
{
    struct stat st;
    int in = OpenSource(src, st);
    if (in < 0)
        return false;
    bool existed = false;
    if (RefuseReadOnlyTarget(dst, st, existed)) {
        ErrnoKeeper k;
        ::close(in);
        return false;
    }
    if (existed && failIfExists) {
        ::close(in);
        errno = EEXIST;
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
    int out = ::open(dst.c_str(), flags, st.st_mode & 07777);
    if (out < 0) {
        ErrnoKeeper k;
        ::close(in);
        return false;
    }
    bool ok = CopyContents(in, out, {});
    if (ok && ::fsync(out) != 0 && errno != EINVAL && errno != EROFS)
        ok = false;
    {
        ErrnoKeeper k;
        ::close(in);
        if (::close(out) != 0 && ok) {
            ok = false;
        }
    }
    if (!ok) {
        // No partial copy stays behind under the destination's name.
        ErrnoKeeper k;
        ::unlink(dst.c_str());
    }
    return ok;
}

namespace {

void SyncFolderOf(const std::string& path)
{
    int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// A new empty file under the temporary copy's name beside dst: its descriptor and its name
// in *name, -1 with errno on failure.
int MakeTemporaryBeside(const std::string& dst, std::string* name)
{
    std::string tmpl = TemporaryCopyPrefix(dst) + "XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0)
        *name = tmpl;
    return fd;
}

} // namespace

std::string CopyToTemporaryBeside(const std::string& src, const std::string& dst, const CopyStop& stop)
{
    struct stat st;
    int in = OpenSource(src, st);
    if (in < 0)
        return {};
    bool existed = false;
    if (RefuseReadOnlyTarget(dst, st, existed)) {
        ErrnoKeeper k;
        ::close(in);
        return {};
    }
    std::string tmp;
    int out = MakeTemporaryBeside(dst, &tmp);
    if (out < 0) {
        ErrnoKeeper k;
        ::close(in);
        return {};
    }
    bool ok = CopyContentsFast(in, out, stop) && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    {
        ErrnoKeeper k;
        ::close(in);
    }
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ErrnoKeeper k;
        ::unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

bool ReplaceWithTemporary(const std::string& tmp, const std::string& dst)
{
    if (::rename(tmp.c_str(), dst.c_str()) != 0) {
        ErrnoKeeper k;
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    SyncFolderOf(dst);
    return true;
}


std::string ReserveRoomBeside(const std::string& dst, std::int64_t bytes)
{
    std::string tmp;
    const int fd = MakeTemporaryBeside(dst, &tmp);
    if (fd < 0)
        return {};
    // posix_fallocate gives the error as its result, not in errno.
    const int err = bytes > 0 ? ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) : 0;
    const bool ok = err == 0 && ::fsync(fd) == 0;
    const int saved = err ? err : errno;
    ::close(fd);
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = saved;
        return {};
    }
    return tmp;
}

bool WriteFileDurably(const std::string& path, const std::string& bytes)
{
    std::string tmp;
    const int fd = MakeTemporaryBeside(path, &tmp);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ErrnoKeeper k;
        ::unlink(tmp.c_str());
        return false;
    }
    return ReplaceWithTemporary(tmp, path);
}

bool DeleteFileDurably(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    SyncFolderOf(path);
    return true;
}

bool CopyFileAtomic(const std::string& src, const std::string& dst)
{
    const std::string tmp = CopyToTemporaryBeside(src, dst);
    return !tmp.empty() && ReplaceWithTemporary(tmp, dst);
}

bool DeleteFileAt(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        errno = EACCES;   // read-only: clear it first (MakeWritable)
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool IsReadOnlyFile(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return !(st.st_mode & S_IWUSR);
}

bool RenameFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool MakeWritable(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool CreateFolders(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(path), ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    // create_directories reports nothing when a file stands where the folder should be.
    return FolderExists(path);
}

std::int64_t FileSizeBytes(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ErrnoKeeper keep;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string SystemErrorText(int code)
{
    if (code == 0)
        return {};
    char buf[512];
    const char* t = strerror_r(code, buf, sizeof buf);
    return std::string(t ? t : "Unknown error") + "\n";
}

bool StartProcess(const std::string& program, const std::vector<std::string>& args)
{
    if (program.empty()) {
        errno = ENOENT;
        return false;
    }
    // Everything the child needs is made before fork.
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The exec failure travels back through a pipe that closes on a successful exec.
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return false;

    // Fork twice so that the program is not our child: it needs no wait and leaves no
    // zombie behind.
    pid_t child = ::fork();
    if (child < 0) {
        ErrnoKeeper k;
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return false;
    }
    if (child == 0) {
        ::close(pipefd[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int e = errno;
            (void)!::write(pipefd[1], &e, sizeof e);
            ::_exit(127);
        }
        if (grandchild == 0) {
            ::signal(SIGPIPE, SIG_DFL);
#ifdef CLOSE_RANGE_CLOEXEC
            // The program gets none of our files (databases, logs, sockets).
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
            ::execvp(argv[0], argv.data());
            int e = errno;
            (void)!::write(pipefd[1], &e, sizeof e);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(pipefd[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t n;
    do {
        n = ::read(pipefd[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
        errno = e;
        return false;
    }
    return true;
}

} // namespace voriz

#include "platform/fileops.h"
#include "platform/settings.h"

#include "platform/sha256.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <locale.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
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

// Told after each piece of a copy how many bytes that piece added.
using CopyWritten = std::function<void(std::int64_t bytes)>;

// Copies everything from in to out by reading and writing pieces of `piece` bytes; false
// with errno on failure. written (may be empty) is told of every piece.
bool CopyContents(int in, int out, const CopyStop& stop, std::size_t piece = std::size_t(1) << 20,
                  const CopyWritten& written = {})
{
    std::vector<char> buf(piece);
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
        if (written)
            written(n);
    }
}

// The fast ways of copying a whole file, best first: a reflink clone (the two files share
// their blocks until one is written, on Btrfs, XFS and others), an in-kernel copy
// (copy_file_range: no round trip through user space, server-side on network file
// systems), and the read/write loop when the file system offers neither. out is empty.
// Between pieces (`piece` bytes, 64 MiB in the kernel and 1 MiB in the loop unless given)
// stop is asked and written (may be empty) told how many bytes the piece added; a clone
// is one piece, the whole file.
bool CopyContentsFast(int in, int out, const CopyStop& stop, std::size_t piece = 0, const CopyWritten& written = {})
{
    if (Stopped(stop))
        return false;
    if (::ioctl(out, FICLONE, in) == 0) {
        if (!written)
            return true;
        struct stat st;
        if (::fstat(out, &st) != 0)
            return false;
        if (st.st_size > 0)
            written(st.st_size);
        return true;
    }
    for (;;) {
        if (Stopped(stop))
            return false;
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, piece ? piece : std::size_t(64) << 20, 0);
        if (n > 0) {
            if (written)
                written(n);
            continue;
        }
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
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    return CopyContents(in, out, stop, piece ? piece : std::size_t(1) << 20, written);
}

} // namespace

// Reads back and hashes a copy as far as it has come, on a thread of its own: the digest is
// of the bytes that the copy's file holds, taken while the copy goes on. Each piece is read
// back right after it was written, from memory (its pages are still cached), not from the
// disk again. Whoever asks for the digest (Finish) hashes what the thread has not, at its
// own priority. A thread in the background runs below every other of the machine: it hashes
// with what the processors have to spare (while the copy waits for the disk, and after it),
// never taking a processor from the copy, its writeback or anyone else's work; that suits a
// digest wanted a while after the copy (the backup's, once the service has started). It
// reads through a descriptor of its own, so it may go on after the copy has closed the file.
class ReadBackHasher {
public:
    ReadBackHasher(int fd, bool background) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), buffer_(std::size_t(1) << 20)
    {
        if (fd_ < 0)
            error_ = errno;
        try {
            thread_ = std::thread([this, background] { Run(background); });
        } catch (const std::system_error&) {
            alone_ = true;   // no thread to be had: each piece is read back as it is copied
        }
    }
    // A digest that nobody asked for is not finished: the reading stops at the next piece.
    ~ReadBackHasher()
    {
        ErrnoKeeper k;
        abandoned_ = true;
        Finish();
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadBackHasher(const ReadBackHasher&) = delete;
    ReadBackHasher& operator=(const ReadBackHasher&) = delete;

    // The copy holds its first `bytes` bytes now.
    void CopiedUpTo(std::int64_t bytes)
    {
        if (alone_) {
            copied_ = bytes;
            HashUpTo(bytes, false);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            copied_ = bytes;
        }
        changed_.notify_all();
    }
    // Hashes what the thread has not yet (it stops at its next piece); then the digest
    // (lower-case hex), or "" with errno when the copy could not be read back whole.
    std::string Finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        HashUpTo(copied_, false);
        if (error_ == 0 && hashed_ != copied_)
            error_ = EIO;
        if (error_ != 0) {
            errno = error_;
            return {};
        }
        if (hex_.empty())
            hex_ = hash_.HexDigest();
        return hex_;
    }

private:
    void Run(bool background)
    {
        // In the background: the lowest priority (nice 19) for this thread alone; where it
        // cannot be had, the thread hashes as it is.
        if (background)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return copied_ > hashed_ || ended_; });
            if (ended_ || error_ != 0 || abandoned_)
                return;
            const std::int64_t upTo = copied_;
            lock.unlock();
            HashUpTo(upTo, true);
            lock.lock();
        }
    }
    // hashed_ and error_ belong to the thread until Finish has joined it. On the thread, the
    // hashing stops at the next piece once Finish takes it over.
    void HashUpTo(std::int64_t upTo, bool onThread)
    {
        while (hashed_ < upTo && error_ == 0 && !abandoned_ && !(onThread && ended_.load())) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()), upTo - hashed_));
            const ssize_t n = ::pread(fd_, buffer_.data(), want, hashed_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return;
            }
            hash_.Add(buffer_.data(), static_cast<std::size_t>(n));
            hashed_ += n;
        }
    }

    const int fd_;
    Sha256 hash_;
    std::vector<char> buffer_;
    std::int64_t copied_ = 0;
    std::int64_t hashed_ = 0;
    int error_ = 0;
    std::atomic<bool> ended_ = false;
    bool alone_ = false;
    std::atomic<bool> abandoned_ = false;
    std::string hex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

namespace {

// Copies everything from in to out (empty, open for reading and writing) as CopyContentsFast
// does, piece by piece, telling the hasher how far the copy has come: the checksum of a copy
// then costs no second pass over either file after it. Each piece written is handed to the
// disk at once (sync_file_range starts its writeback without waiting for it), so that the
// disk writes while the next pieces are copied and hashed, and the fsync that ends the copy
// finds little left. total: the bytes copied.
bool CopyContentsHashed(int in, int out, const CopyStop& stop, ReadBackHasher& hasher, std::int64_t& total)
{
    total = 0;
    return CopyContentsFast(in, out, stop, std::size_t(8) << 20, [&](std::int64_t n) {
        // Only a hint: the fsync after the copy is what makes it durable. (After a clone
        // there is nothing to write.)
        ::sync_file_range(out, total, n, SYNC_FILE_RANGE_WRITE);
        total += n;
        hasher.CopiedUpTo(total);
    });
}

std::int64_t ModifiedNs(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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

bool StillAsWritten(const std::string& path, const CopyDigest& digest)
{
    struct stat st;
    if (digest.sha256.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    return static_cast<std::uint64_t>(st.st_dev) == digest.device &&
           static_cast<std::uint64_t>(st.st_ino) == digest.inode && st.st_size == digest.bytes &&
           ModifiedNs(st) == digest.modifiedNs;
}

struct PendingDigest::Impl {
    std::mutex mutex;
    std::unique_ptr<ReadBackHasher> hasher;
    CopyDigest digest;   // all but the checksum until the hasher is done
};

PendingDigest::PendingDigest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PendingDigest::~PendingDigest() = default;

const CopyDigest& PendingDigest::Get()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->hasher) {
        impl_->digest.sha256 = impl_->hasher->Finish();
        if (impl_->digest.sha256.empty())
            impl_->digest = CopyDigest();
        impl_->hasher.reset();
    }
    return impl_->digest;
}

namespace {

// CopyToTemporaryBeside; with pending, the copy is read back and hashed as it is written
// (in the background: with what the processors have to spare), and *pending holds the
// digest that may still be in the making when this returns.
std::string CopyBeside(const std::string& src, const std::string& dst, const CopyStop& stop,
                       std::shared_ptr<PendingDigest>* pending, bool refuseTarget = true,
                       bool background = false)
{
    struct stat st;
    int in = OpenSource(src, st);
    if (in < 0)
        return {};
    bool existed = false;
    if (refuseTarget && RefuseReadOnlyTarget(dst, st, existed)) {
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
    bool ok = false;
    if (pending) {
        auto impl = std::make_unique<PendingDigest::Impl>();
        impl->hasher = std::make_unique<ReadBackHasher>(out, background);
        struct stat written;
        ok = CopyContentsHashed(in, out, stop, *impl->hasher, impl->digest.bytes) &&
             ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0 && ::fstat(out, &written) == 0;
        if (ok) {
            impl->digest.device = static_cast<std::uint64_t>(written.st_dev);
            impl->digest.inode = static_cast<std::uint64_t>(written.st_ino);
            impl->digest.modifiedNs = ModifiedNs(written);
            *pending = std::make_shared<PendingDigest>(std::move(impl));
        }
    } else {
        ok = CopyContentsFast(in, out, stop) && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    }
    {
        ErrnoKeeper k;
        ::close(in);
    }
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ErrnoKeeper k;
        ::unlink(tmp.c_str());
        if (pending)
            pending->reset();
        return {};
    }
    return tmp;
}

} // namespace

std::string CopyToTemporaryBeside(const std::string& src, const std::string& dst, const CopyStop& stop,
                                  CopyDigest* digest)
{
    if (!digest)
        return CopyBeside(src, dst, stop, nullptr);
    *digest = CopyDigest();
    std::shared_ptr<PendingDigest> pending;
    const std::string tmp = CopyBeside(src, dst, stop, &pending);
    if (tmp.empty())
        return {};
    *digest = pending->Get();
    if (digest->sha256.empty()) {
        // The copy could not be read back whole: it is no copy to rely on.
        ErrnoKeeper k;
        ::unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

std::string CopyToTemporaryBesideHashing(const std::string& src, const std::string& dst,
                                         std::shared_ptr<PendingDigest>* digest, const CopyStop& stop)
{
    digest->reset();
    return CopyBeside(src, dst, stop, digest, true, true);   // the target refused as always; hashed in the background
}

std::string CopyBesideItself(const std::string& src, const CopyStop& stop)
{
    return CopyBeside(src, src, stop, nullptr, false);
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

bool CopyFileAtomic(const std::string& src, const std::string& dst, CopyDigest* digest)
{
    const std::string tmp = CopyToTemporaryBeside(src, dst, {}, digest);
    if (!tmp.empty() && ReplaceWithTemporary(tmp, dst))
        return true;
    ErrnoKeeper k;
    if (digest)
        *digest = CopyDigest();
    return false;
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

namespace {

// The Japanese locale for the system's texts, whatever the process's own locale is (the
// program is a Japanese program, also under C or C.UTF-8); null where it is not installed.
locale_t JapaneseLocale()
{
    static const locale_t japanese = [] {
        for (const char* name : {"ja_JP.UTF-8", "ja_JP.utf8"})
            if (locale_t l = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)))
                return l;
        return static_cast<locale_t>(nullptr);
    }();
    return japanese;
}

bool AsciiOnly(const char* text)
{
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string SystemErrorTextC(int code)
{
    char buf[512];
    const char* text = strerror_r(code, buf, sizeof buf);
    return text ? text : "Unknown error";
}

std::string SystemErrorText(int code)
{
    if (code == 0)
        return {};
    char buf[512];
    const char* english = strerror_r(code, buf, sizeof buf);
    const std::string text = english ? english : "Unknown error";
    if (AppSettings().language == "en")
        return text + "\n";
    if (locale_t ja = JapaneseLocale()) {
        const char* japanese = ::strerror_l(code, ja);
        if (japanese && !AsciiOnly(japanese))
            return std::string(japanese) + "\n";
    }
    // No Japanese text on this machine: a Japanese line with the code, the system's own text
    // on the next.
    return "システムエラー（番号 " + std::to_string(code) + "）\n" + text + "\n";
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

// The check of the running user's own rights on what the run writes (run_check.h).
#include "console/run_check.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/db_file_checks.h"
#include "console/file_steps.h"
#include "platform/file_guard.h"
#include "platform/fileops.h"

namespace voriz {

namespace {

// Uses the effective user id. An id without a password entry still gives a usable name, such as
// "uid 1001".
std::string RunningUser()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return pw->pw_name;
    return "uid " + std::to_string(::geteuid());
}

// Trailing line ends are cut so that the reason ends the finding's message without breaking
// FindingsText's one line per finding.
std::string Reason(int err)
{
    std::string text = SystemErrorText(err);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Appends findings to the caller's vector and never stops at a fault, so one pass can report
// several. The vector must outlive the object, which holds only a reference to it.
class Checker {
public:
    explicit Checker(std::vector<RunCheckFinding>& out) : out_(out), who_("実行ユーザー（" + RunningUser() + "）") {}

    // A file the run writes: the file itself when it exists, else its folder.
    void Writable(const std::string& file, const std::string& what)
    {
        if (::access(file.c_str(), F_OK) == 0) {
            if (::access(file.c_str(), W_OK) != 0) {
                // errno is saved before the message is built, because building strings may
                // overwrite it.
                const int err = errno;
                Add(file, who_ + "は" + what + "[ " + file + " ]に書き込めません。", err);
            }
            return;
        }
        // Creating a file needs rights on its folder, so a file that is not there is judged by
        // that folder alone.
        Folder(FolderOf(file), what + "[ " + file + " ]を作成");
    }
    // A folder in which the run makes, renames or removes files.
    void Folder(const std::string& folder, const std::string& purpose)
    {
        // Adding, renaming or removing an entry needs both write and search permission on the
        // folder.
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            const int err = errno;
            Add(folder, who_ + "はフォルダ[ " + folder + " ]に書き込めません（" + purpose + "します）。", err);
        }
    }
    // text: the finding, ending with "。"; err: the system's reason (0: none).
    void Add(const std::string& path, const std::string& text, int err,
             RunCheckFinding::Kind kind = RunCheckFinding::Kind::NoUserRight)
    {
        out_.push_back({kind, path, text + "更新を開始しません。" + (err ? " - " + Reason(err) : std::string())});
    }

private:
    std::vector<RunCheckFinding>& out_;
    std::string who_;

public:
    const std::string& Who() const { return who_; }
};

} // namespace

std::vector<RunCheckFinding> CheckRunFiles(const RunFiles& f)
{
    std::vector<RunCheckFinding> out;
    Checker c(out);
    if (!f.configFile.empty())
        c.Writable(f.configFile, "設定ファイル");
    // An empty folder becomes ".", otherwise "/DEBUG.SQL" would point into the root folder.
    const std::string here = f.currentFolder.empty() ? std::string(".") : f.currentFolder;
    c.Folder(here, "DEBUG.SQL と処理ログ voriz_azivaz.Log を作成");
    // Tested only when it exists: a missing file would make Writable check the folder again and
    // report the same fault twice.
    if (::access((here + "/DEBUG.SQL").c_str(), F_OK) == 0)
        c.Writable(here + "/DEBUG.SQL", "ファイル");

    const std::string real = RealFilePath(f.databaseFile);
    const std::string lock = RunLock::LockFileFor(real);
    if (::access(lock.c_str(), F_OK) == 0) {
        // With O_NOFOLLOW a symbolic link under the lock's name fails to open and is reported as a
        // finding.
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (fd < 0) {
            const int err = errno;
            c.Add(lock, c.Who() + "は実行ロック[ " + lock + " ]を開けません。", err);
        } else {
            // A shared, non-blocking request fails with EWOULDBLOCK only while another process
            // holds the lock exclusively. The system drops such a lock when its holder ends, so a
            // leftover file passes; the close below gives back the lock taken here.
            if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                char buf[32] = {};
                // One byte less than the zeroed buffer is read, so strtol finds a terminator. The
                // text "4711" gives 4711; an empty or unreadable file gives 0.
                const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
                const long pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
                out.push_back({RunCheckFinding::Kind::RunLocked, lock, RunLockRefusalText(real, pid)});
            }
            ::close(fd);
        }
    }
    // A database file that does not exist gives no finding here.
    if (FileExists(real) && ::access(real.c_str(), R_OK | W_OK) != 0) {
        const int err = errno;
        c.Add(real, c.Who() + "はデータベース[ " + real + " ]を読み書きできません（バックアップと復元に必要です）。",
              err);
    }
    c.Folder(FolderOf(real), "実行ロックと復元用のコピーを作成");
    const std::string backupFolder = BackupFolderFor(f.databaseFile);
    if (FolderExists(backupFolder))
        c.Folder(backupFolder, "バックアップを作成");
    if (!f.historyFolder.empty()) {
        // A history folder still to be made needs a writable parent; only that one level is
        // examined.
        if (FolderExists(f.historyFolder))
            c.Folder(f.historyFolder, "実行履歴を作成");
        else
            c.Folder(FolderOf(f.historyFolder), "実行履歴のフォルダを作成");
    }
    return out;
}

} // namespace voriz

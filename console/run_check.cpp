/*
 * Looks for reasons not to start an update before anything is changed: whether the database
 * server's user can reach, read and write the database file, and whether the disks have room for
 * the backup and a restore. CheckBeforeRun runs the requested checks, which append findings to one
 * shared list, and FindingsText turns that list into text. An empty list means no obstacle was
 * found. LocalServerFile stands apart and takes the file path out of a database name that goes
 * through the local server.
 */
#include "console/run_check.h"

#include "console/file_steps.h"
#include "platform/file_access.h"
#include "platform/file_guard.h"
#include "platform/fileops.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <map>

namespace voriz {

namespace {

std::string WithoutLineBreak(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::int64_t StatvfsFree(const std::string& folder)
{
    // On failure errno is left for CheckRoom to report. f_bavail counts blocks open to
    // unprivileged users in units of f_frsize, and both are widened before multiplying so that
    // large disks do not overflow.
    struct statvfs vfs{};
    if (::statvfs(folder.c_str(), &vfs) != 0)
        return -1;
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

std::string Kb(std::int64_t bytes)
{
    // Rounded up, with thousands separators: "1,048,576 KB".
    std::string digits = std::to_string((bytes + 1023) / 1024);
    // Works from the right so that earlier insertions do not shift later positions: 1048576 gets a
    // comma at 4, then at 1. A single byte shows as "1 KB".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return digits + " KB";
}

// The folders from the root down to (and without) the file.
std::vector<std::string> FoldersOnPath(const std::string& absolute)
{
    // "/data/db/qk.gdb" gives "/", "/data" and "/data/db". The search starts at 1 because the root
    // is already in the list.
    std::vector<std::string> out{"/"};
    for (std::size_t p = absolute.find('/', 1); p != std::string::npos; p = absolute.find('/', p + 1))
        out.push_back(absolute.substr(0, p));
    return out;
}

// The nearest existing folder at or above folder.
std::string ExistingFolder(std::string folder)
{
    // The backup folder may not exist yet, but its disk must be known. If only "/a" exists,
    // "/a/b/c" goes to "/a/b" and then "/a"; a relative name without a slash ends at ".".
    while (!folder.empty() && !FolderExists(folder)) {
        std::string::size_type slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
    }
    return folder.empty() ? std::string(".") : folder;
}

void CheckAccess(const std::string& file, const std::string& userName, std::vector<RunCheckFinding>& out)
{
    const std::optional<UserIdentity> user = LookUpUser(userName);
    if (!user) {
        out.push_back({RunCheckFinding::Kind::Unreadable, file,
                       "データベースサーバーのユーザー[ " + userName + " ]がシステムに存在しません。"
                       "[ " + file + " ]を開けるか確認できません。"});
        return;
    }
    // The folders of the real path are checked, since those are the ones the server has to pass
    // through.
    const std::string real = RealFilePath(file);
    const std::string who = "データベースサーバー（ユーザー " + user->name + "）";
    for (const std::string& folder : FoldersOnPath(real)) {
        struct stat st{};
        if (::stat(folder.c_str(), &st) != 0) {
            const int err = errno;
            out.push_back({RunCheckFinding::Kind::Unreadable, folder,
                           "フォルダ[ " + folder + " ]を調べられません。 - " + WithoutLineBreak(SystemErrorText(err))});
            return;
        }
        // Opening a file needs the x right on every folder above it. The first one that refuses
        // ends the check, because nothing below it can be reached.
        if (!UserHasAccess(*user, st.st_uid, st.st_gid, st.st_mode, X_OK)) {
            out.push_back({RunCheckFinding::Kind::NoTraverse, folder,
                           who + "はフォルダ[ " + folder + " ]に入れません（実行権（x）がありません）。"
                           "データベース[ " + real + " ]を開けないため、更新を開始しません。"});
            return;
        }
    }
    struct stat st{};
    if (::stat(real.c_str(), &st) != 0) {
        const int err = errno;
        out.push_back({RunCheckFinding::Kind::Unreadable, real,
                       "[ " + real + " ]を調べられません。 - " + WithoutLineBreak(SystemErrorText(err))});
        return;
    }
    // Both rights are tested before reporting, so a file lacking r and w gives one finding that
    // names both.
    std::string missing;
    if (!UserHasAccess(*user, st.st_uid, st.st_gid, st.st_mode, R_OK))
        missing += "読込権（r）";
    if (!UserHasAccess(*user, st.st_uid, st.st_gid, st.st_mode, W_OK))
        missing += std::string(missing.empty() ? "" : "と") + "書込権（w）";
    if (!missing.empty())
        out.push_back({RunCheckFinding::Kind::NoReadWrite, real,
                       who + "はデータベース[ " + real + " ]を読み書きできません（" + missing +
                       "がありません）。更新を開始しません。"});
}

void CheckRoom(const std::string& file, const RunCheckOptions& o, std::vector<RunCheckFinding>& out)
{
    const std::int64_t size = FileSizeBytes(file);
    if (size < 0) {
        const int err = errno;
        out.push_back({RunCheckFinding::Kind::Unreadable, file,
                       "[ " + file + " ]の容量を読めません。 - " + WithoutLineBreak(SystemErrorText(err))});
        return;
    }
    // A caller can supply its own reading of free space; by default the file system is asked.
    const auto freeBytes = o.freeBytes ? o.freeBytes : StatvfsFree;

    // What each file system must hold at once: the backup, then (after a failed update)
    // the restore's copy beside the database while the backup still exists.
    struct Need {
        std::string folder;
        std::int64_t bytes = 0;
        std::string what;
    };
    // Keyed by device, because folders on one file system share its free space. A 3 GiB database
    // with backup and restore on the same disk needs 6 GiB there; on two disks, 3 GiB on each.
    std::map<dev_t, Need> needs;
    auto add = [&](const std::string& folder, std::int64_t bytes, const std::string& what) {
        struct stat st{};
        if (::stat(folder.c_str(), &st) != 0)
            return;
        Need& n = needs[st.st_dev];
        // The first folder seen stands for the whole file system, in the free space reading and in
        // the message.
        if (n.folder.empty())
            n.folder = folder;
        n.bytes += bytes;
        n.what += (n.what.empty() ? "" : "＋") + what + " " + Kb(bytes);
    };
    const std::string dbFolder = ExistingFolder(FolderPart(file).empty() ? "." : FolderPart(file));
    if (o.roomForBackup) {
        // The new backup is copied while every earlier one is still there (the oldest goes
        // only once the new one is kept): its whole size.
        const std::string backupFolder = BackupFolderFor(file);
        add(ExistingFolder(backupFolder.empty() ? "." : backupFolder), size, "バックアップ");
    }
    if (o.roomForRestore)
        add(dbFolder, size, "復元用コピー");
    for (const auto& [dev, n] : needs) {
        const std::int64_t available = freeBytes(n.folder);
        if (available < 0) {
            const int err = errno;
            out.push_back({RunCheckFinding::Kind::Unreadable, n.folder,
                           "フォルダ[ " + n.folder + " ]の空き容量を読めません。 - " +
                               WithoutLineBreak(SystemErrorText(err))});
            // The other file systems are still checked.
            continue;
        }
        // Exactly as much free space as needed is accepted.
        if (available < n.bytes)
            out.push_back({RunCheckFinding::Kind::NoRoom, n.folder,
                           "フォルダ[ " + n.folder + " ]の空き容量が足りません（必要 " + Kb(n.bytes) + "：" +
                               n.what + "、空き " + Kb(available) + "）。更新を開始しません。",
                           n.bytes, available});
    }
}

} // namespace

std::vector<RunCheckFinding> CheckBeforeRun(const std::string& databaseFile, const RunCheckOptions& options)
{
    std::vector<RunCheckFinding> out;
    // Both checks run when requested, so a missing right and a lack of room are reported together.
    // An empty serverUser means the name given by ServerUserName().
    if (options.serverAccess)
        CheckAccess(databaseFile, options.serverUser.empty() ? ServerUserName() : options.serverUser, out);
    if (options.roomForBackup || options.roomForRestore)
        CheckRoom(databaseFile, options, out);
    return out;
}

std::string FindingsText(const std::vector<RunCheckFinding>& findings)
{
    std::string text;
    for (const RunCheckFinding& f : findings)
        text += (text.empty() ? "" : "\r\n") + f.message;
    return text;
}

std::string LocalServerFile(const std::string& databaseName)
{
    for (const char* prefix : {"127.0.0.1:", "localhost:", "LOCALHOST:"}) {
        const std::string p(prefix);
        // Matches at the start of the name only, and by exact case. "localhost:/data/a.gdb" gives
        // "/data/a.gdb"; a plain path or another host gives "", which callers read as not going
        // through the local server.
        if (databaseName.rfind(p, 0) == 0)
            return databaseName.substr(p.size());
    }
    return {};
}

} // namespace voriz

#include "console/file_steps.h"

#include "common/utility.h"
#include "console/db_file_checks.h"
#include "console/run_journal.h"
#include "platform/fileops.h"
#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <cstdio>

namespace voriz {

namespace {

std::string IoErrorText(int code, const std::string& path)
{
    std::string sys = SystemErrorText(code);
    while (!sys.empty() && (sys.back() == '\n' || sys.back() == '\r'))
        sys.pop_back();
    return "[ " + path + " ]を開けません。 - " + sys + "（エラー番号 " + std::to_string(code) + "）";
}

// True when anything (file, folder, link) stands at path.
bool NameTaken(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Makes the folder when it is missing; the blue line only when it now exists.
void EnsureBackupFolder(const std::string& folder, ILogSink& log)
{
    if (FolderExists(folder))
        return;
    // A folder that cannot be made shows up as the failed copy that follows.
    if (CreateFolders(folder))
        log.LogStage("[ " + folder + " ]が存在しませんでした。作成しました。");
}

// Applies a rotation (BackupRotation), oldest first: the one beyond the setting is removed,
// each other moves one number up. Every step is logged in blue. False with errno (and a red
// line) at the first step that failed; a backup that cannot move stays where it is.
bool MoveGenerations(const std::vector<BackupChange>& changes, ILogSink& log)
{
    for (const BackupChange& c : changes) {
        if (c.becomes.empty()) {
            MakeWritable(c.path);
            if (!DeleteFileAt(c.path)) {
                const int err = errno;
                log.LogError("[ " + c.path + " ]（最も古いバックアップ）を削除できません。");
                errno = err;
                return false;
            }
            log.LogStage("[ " + c.path + " ]（最も古いバックアップ）を削除しました。");
            continue;
        }
        if (!RenameFile(c.path, c.becomes)) {
            const int err = errno;
            log.LogError("[ " + c.path + " ]を[ " + c.becomes + " ]にできません。");
            errno = err;
            return false;
        }
        log.LogStage("[ " + c.path + " ]を[ " + c.becomes + " ]として残しました。");
    }
    return true;
}

} // namespace

EInOutError::EInOutError(int code, const std::string& path)
    : std::runtime_error(IoErrorText(code, path)), code_(code)
{
}

std::int32_t FileSizeKB(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw EInOutError(errno, path);
    struct stat st;
    int rc = ::fstat(fd, &st);
    int err = errno;
    ::close(fd);
    if (rc != 0)
        throw EInOutError(err, path);
    // Read-only as the suite sees it (the owner may not write): refused also for root.
    if (!(st.st_mode & S_IWUSR))
        throw EInOutError(EACCES, path);
    const std::int64_t kb = static_cast<std::int64_t>(st.st_size) / 1024;
    if (kb <= INT32_MAX)
        return static_cast<std::int32_t>(kb);
    return static_cast<std::int32_t>(kb % (static_cast<std::int64_t>(INT32_MAX) + 1));
}

std::string FolderPart(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BackupFolderFor(const std::string& path)
{
    return FolderPart(path) + "backup_qk/";
}

bool RunDatabaseBackup(const std::string& fieldText, ConsoleState& state, ILogSink& log,
                       IBusyIndicator& busy, BackupKeep keep, const std::function<bool()>& stop)
{
    log.LogDetail("▼バックアップ開始します。");
    const std::string db = TrimControl(fieldText);
    if (!FileExists(db)) {
        const int err = errno;
        log.LogError("[ " + db + " ]が存在しません。");
        log.LogError("▲バックアップに失敗しました。 - " + SystemErrorText(err));
        state.BackupFailed = true;
        return false;
    }
    // A linked path is copied from the file it leads to.
    const std::string real = RunDatabaseFile(state, db);
    const std::string folder = BackupFolderFor(db);
    const std::string slot = BackupSlotPath(folder, 1);
    RunLock run;
    std::string refusal;
    if (!BeginDatabaseRun(run, real, log, &refusal, slot)) {
        log.LogError(refusal);
        log.LogError("▲バックアップに失敗しました。 - " + SystemErrorText(EBUSY));
        state.BackupFailed = true;
        return false;
    }
    // The backup that an interrupted update's journal names is the only copy of the state
    // before that update: no new backup moves it or takes its place.
    if (FileExists(RunJournalPath(real))) {
        log.LogError("[ " + RunJournalPath(real) + " ]（中断された更新の記録）があるため、バックアップを取りません。"
                     "記録にあるバックアップはそのまま残します。");
        log.LogError("▲バックアップに失敗しました。");
        state.BackupFailed = true;
        return false;
    }
    state.DbSizeKB = FileSizeKB(real);

    EnsureBackupFolder(folder, log);

    // No copy of a file that an engine holds open (it may be inconsistent), and the earlier
    // backup stays then. The guard is held until the copy is made: no engine opens the file
    // meanwhile.
    DatabaseFileGuard guard;
    if (!guard.Acquire(real)) {
        const int err = errno;
        if (err == EBUSY)
            log.LogError(FileInUseText(real));
        log.LogError("▲バックアップに失敗しました。 - " + SystemErrorText(err));
        state.BackupFailed = true;
        return false;
    }

    const std::string copyFailed = "▲バックアップに失敗しました。 - ";
    // The copy's checksum, for the run journal, is taken from the bytes as they are written
    // (no second read of the backup); what is left of it when the copy is on the disk goes on
    // while the service starts.
    state.BackupDigest.reset();
    if (keep == BackupKeep::Pending) {
        // Nothing of the earlier backups is touched until the new one is known to be kept.
        busy.SetDetail("バックアップ[ " + slot + " ]の作成中・・・");
        const std::string pending = CopyToTemporaryBesideHashing(real, slot, &state.BackupDigest, stop);
        if (pending.empty()) {
            const int err = errno;
            log.LogError(copyFailed + SystemErrorText(err));
            state.BackupPath.clear();
            state.BackupKeptAs.clear();
            state.BackupFailed = true;
            return false;
        }
        state.BackupPath = pending;
        state.BackupKeptAs = slot;
        log.LogStage("[ " + pending + " ]作成しました。スクリプトを実行する前に[ " + slot +
                     " ]とし、実行するスクリプトが無ければ削除します。");
        log.LogDetail("▲バックアップ完了しました。");
        return true;
    }

    busy.SetDetail("バックアップ履歴の更新中・・・");
    // The earlier generations move up one number (qk_bk01 -> qk_bk02, ...) and the oldest
    // beyond the setting goes; slot 01 is then free, also when the copy below fails: after a
    // failed copy no backup of an earlier run may remain to be restored by mistake.
    if (!MoveGenerations(BackupRotation(folder), log)) {
        log.LogError(copyFailed + SystemErrorText(errno));
        state.BackupFailed = true;
        return false;
    }

    state.BackupPath = slot;
    state.BackupKeptAs.clear();
    busy.SetDetail("バックアップ[ " + state.BackupPath + " ]の作成中・・・");
    // Copied to a temporary name in the backup folder and renamed into place: a failed
    // copy never leaves a partial file under the backup's name.
    const std::string copy = CopyToTemporaryBesideHashing(real, state.BackupPath, &state.BackupDigest, stop);
    if (copy.empty() || !ReplaceWithTemporary(copy, state.BackupPath)) {
        state.BackupDigest.reset();
        const int err = errno;
        log.LogError(copyFailed + SystemErrorText(err));
        state.BackupFailed = true;
        return false;
    }
    log.LogStage("[ " + state.BackupPath + " ]作成しました。");
    log.LogDetail("▲バックアップ完了しました。");
    return true;
}

std::string BackupSlotPath(const std::string& backupFolder, int generation)
{
    char name[32];
    std::snprintf(name, sizeof name, "qk_bk%02d.gdb", generation);
    return backupFolder + name;
}

std::vector<BackupChange> BackupRotation(const std::string& backupFolder)
{
    std::vector<BackupChange> out;
    const int generations = std::max(1, AppSettings().backupGenerations);
    for (int n = generations; n >= 1; --n) {
        const std::string slot = BackupSlotPath(backupFolder, n);
        if (FileExists(slot))
            out.push_back({slot, n == generations ? std::string() : BackupSlotPath(backupFolder, n + 1)});
    }
    return out;
}

std::vector<BackupChange> BackupsUnchanged(const std::string& backupFolder)
{
    std::vector<BackupChange> out = BackupRotation(backupFolder);
    for (BackupChange& c : out)
        c.becomes = c.path;
    return out;
}

bool KeepNewBackup(ConsoleState& state, ILogSink& log)
{
    if (state.BackupKeptAs.empty())
        return true;
    const std::string slot = state.BackupKeptAs;
    if (!MoveGenerations(BackupRotation(FolderPart(slot)), log))
        return false;
    if (!ReplaceWithTemporary(state.BackupPath, slot)) {
        const int err = errno;
        log.LogError("[ " + state.BackupPath + " ]を[ " + slot + " ]にできません。 - " + SystemErrorText(err));
        state.BackupPath.clear();
        state.BackupKeptAs.clear();
        state.BackupDigest.reset();
        return false;
    }
    log.LogStage("[ " + state.BackupPath + " ]を[ " + slot + " ]として残しました。");
    state.BackupPath = slot;
    state.BackupKeptAs.clear();
    return true;
}

void DropNewBackup(ConsoleState& state, ILogSink& log)
{
    if (state.BackupKeptAs.empty())
        return;
    state.BackupDigest.reset();
    if (DeleteFileAt(state.BackupPath))
        log.LogStage("[ " + state.BackupPath + " ]（実行したスクリプトが無いため不要）を削除しました。"
                     "以前のバックアップはそのまま残っています。");
    else
        log.LogError("[ " + state.BackupPath + " ]を削除できません。 - " + SystemErrorText(errno));
    state.BackupPath.clear();
    state.BackupKeptAs.clear();
}

std::tm SystemLocalTime()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

bool RunSetupBackupAndCopy(const std::string& installedText, const std::string& newText,
                           ILogSink& log, const LocalTimeSource& now)
{
    log.LogDetail("▼バックアップ開始します。");
    const std::string installed = TrimControl(installedText);
    if (!FileExists(installed)) {
        const int err = errno;
        log.LogError("[ " + installed + " ]が存在しません。");
        log.LogError("▲バックアップ＆コピーに失敗しました。 - " + SystemErrorText(err));
        return false;
    }
    MakeWritable(installed);

    const std::string fresh = TrimControl(newText);
    if (!FileExists(fresh)) {
        const int err = errno;
        log.LogError("[ " + fresh + " ]が存在しません。");
        log.LogError("▲バックアップ＆コピーに失敗しました。 - " + SystemErrorText(err));
        return false;
    }

    const std::string folder = BackupFolderFor(installed);
    EnsureBackupFolder(folder, log);

    std::string backup;
    for (int attempt = 0; attempt < 101; ++attempt) {
        std::tm tm = now();
        char name[64];
        std::strftime(name, sizeof name, "%Y%m%d_%H%M%S_setup.exe", &tm);
        if (!NameTaken(folder + name)) {
            backup = folder + name;
            break;
        }
    }
    if (backup.empty()) {
        // Every name of this second is taken: a failure the operator must see.
        log.LogError("▲バックアップに失敗しました。 - " + SystemErrorText(EEXIST));
        return false;
    }

    if (!CopyFileAtomic(installed, backup)) {
        const int err = errno;
        log.LogError("▲バックアップに失敗しました。 - " + SystemErrorText(err));
        return false;
    }
    log.LogStage("[ " + backup + " ]作成しました。");

    // The installed program is replaced in one step: never half written.
    if (!CopyFileAtomic(fresh, installed)) {
        const int err = errno;
        log.LogError("▲新ＳＥＴＵＰコピーに失敗しました。 - " + SystemErrorText(err));
        return false;
    }
    log.LogStage("[ " + fresh + " ]コピーしました。");
    log.LogDetail("▲バックアップ＆コピー完了しました。");
    return true;
}

} // namespace voriz

/*
 * Helpers that settle which database file a run works on and whether it may start.
 * BeginDatabaseRun sweeps leftover copies only once it holds the lock, since until then they could
 * belong to a run still at work. RunDatabaseFile keeps its answer in the shared ConsoleState until
 * ClearRunDatabase or a different path replaces it.
 */
#include "console/db_file_checks.h"

#include "platform/fileops.h"
#include "platform/settings.h"

#include <cerrno>

namespace voriz {

std::string RunDatabaseFile(ConsoleState& state, const std::string& givenPath)
{
    // An empty resolved path does not count as an answer, so the next call resolves again.
    if (state.DbPathGiven == givenPath && !state.DbRealPath.empty())
        return state.DbRealPath;
    state.DbPathGiven = givenPath;
    state.DbRealPath = RealFilePath(givenPath);
    return state.DbRealPath;
}

void ClearRunDatabase(ConsoleState& state)
{
    state.DbPathGiven.clear();
    state.DbRealPath.clear();
}

std::string RunLockRefusalText(const std::string& path, long holderPid)
{
    // A process ID of 0 or less is shown as 不明.
    const std::string who = holderPid > 0 ? std::to_string(holderPid) : std::string("不明");
    return "[ " + path + " ]は別の更新処理（プロセスID " + who + "）が実行中です。処理を中止します。";
}

std::string FileInUseText(const std::string& path)
{
    return "[ " + path + " ]はデータベースエンジンが使用中です。";
}

std::string RunLockFailureText(const std::string& realPath, const RunLock& lock, int err)
{
    if (err == EBUSY)
        return RunLockRefusalText(realPath, lock.HolderPid());
    std::string why = SystemErrorText(err);
    while (!why.empty() && why.back() == '\n')
        why.pop_back();
    return "[ " + RunLock::LockFileFor(realPath) + " ]を作成できません。処理を中止します。 - " + why;
}

bool BeginDatabaseRun(RunLock& lock, const std::string& realPath, ILogSink& log,
                      std::string* refusal, const std::string& alsoClean)
{
    if (!lock.Acquire(realPath)) {
        // Saved first, because building the refusal text may change errno, which DataCopyStep
        // reads after a false return.
        const int err = errno;
        if (refusal)
            *refusal = RunLockFailureText(realPath, lock, err);
        errno = err;
        return false;
    }
    std::vector<std::string> removed = RemoveStaleCopies(realPath);
    if (!alsoClean.empty()) {
        std::vector<std::string> more = RemoveStaleCopies(alsoClean);
        removed.insert(removed.end(), more.begin(), more.end());
    }
    for (const std::string& path : removed)
        log.LogStage("[ " + path + " ]（中断された処理の一時ファイル）を削除しました。");
    return true;
}

std::chrono::milliseconds EngineReleaseBound()
{
    // Converts without loss: 30 seconds become 30000 ms.
    return std::chrono::seconds(AppSettings().serviceWaitSeconds);
}

} // namespace voriz

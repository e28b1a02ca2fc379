#pragma once
// What every step that copies or replaces the suite's database file checks first: that no
// other run works on the same file (the run lock), that no database engine holds the file
// open (the engine's guard), and which file a linked path leads to (resolved once per run).
#include <chrono>
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "console/console_state.h"
#include "platform/file_guard.h"

namespace voriz {

// The real file behind the database path of this run: resolved the first time the path is
// seen and kept in state, so that every copy, restore and check of the run works on the same
// file even if a link changes meanwhile. ClearRunDatabase starts a new run.
std::string RunDatabaseFile(ConsoleState& state, const std::string& givenPath);
void ClearRunDatabase(ConsoleState& state);

// "[ path ]は別の更新処理（プロセスID n）が実行中です。処理を中止します。"
std::string RunLockRefusalText(const std::string& path, long holderPid);
// "[ path ]はデータベースエンジンが使用中です。"
std::string FileInUseText(const std::string& path);

// Why lock.Acquire(realPath) failed with err: the refusal (EBUSY) or the lock file that
// could not be made, with the system's text.
std::string RunLockFailureText(const std::string& realPath, const RunLock& lock, int err);

// Takes the run lock of the database file (real path) for lock. When another run holds it:
// the refusal text in *refusal, false. When taken, the temporary copies that a killed run
// left beside the database file and beside alsoClean (when not empty) are removed, each with
// a blue line.
bool BeginDatabaseRun(RunLock& lock, const std::string& realPath, ILogSink& log,
                      std::string* refusal, const std::string& alsoClean = std::string());

// How long a stopped service may take to let go of the database file: the service wait bound.
std::chrono::milliseconds EngineReleaseBound();

} // namespace voriz

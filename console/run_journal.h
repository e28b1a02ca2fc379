#pragma once
// The run journal: a small file beside the database file that an update writes before its
// first statement runs and removes only when the update has ended (successfully, or with the
// database put back and found byte-identical to the backup). It names the backup that holds
// the state before the update, with that backup's size and checksum, so a run that was killed
// half way can be undone by the next one: whoever finds a journal (holding the run lock, so
// its writer is gone) puts that backup back before anything else happens.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voriz {

struct RunJournal {
    std::string databaseFile;   // the real file the update worked on
    std::string backup;         // the backup of the state before the update
    std::int64_t backupBytes = -1;
    std::string backupSha256;   // lower-case hex
    std::string started;        // local time, ISO 8601 with offset
    long pid = 0;
    std::string user;
    // The products' versions as read before their scripts (name, version).
    std::vector<std::pair<std::string, std::string>> versionsBefore;
};

// FOLDER/.NAME.voriz-journal beside the real database file.
std::string RunJournalPath(const std::string& realDatabaseFile);

// Writes the journal beside journal.databaseFile durably (write, flush to the disk, rename,
// flush the folder). False with the reason in *error.
bool WriteRunJournal(const RunJournal& journal, std::string* error);

// The journal beside the real database file; nothing when there is none. A journal that
// cannot be read or understood is still returned (with its database file only) and *error
// says why: it must not be taken for "no journal".
std::optional<RunJournal> ReadRunJournal(const std::string& realDatabaseFile, std::string* error);

// Removes the journal durably. False with errno when it is still there.
bool RemoveRunJournal(const std::string& realDatabaseFile);

// A journal that no live run holds: the journal of a run that ended without removing it
// (killed, or its database could not be put back). Nothing when there is none or when a live
// run holds the database file's run lock (it is that run's own journal).
std::optional<RunJournal> InterruptedRun(const std::string& realDatabaseFile, std::string* error);

// "前回の更新（開始 …、プロセスID n、ユーザー u）が途中で終了しています。"
std::string InterruptedRunText(const RunJournal& journal);

// The local time now, ISO 8601 with its offset; the name of the running user.
std::string LocalTimeText();
std::string RunningUserName();

// Size and SHA-256 (lower-case hex) of a file's bytes; -1 and "" when it cannot be read.
std::pair<std::int64_t, std::string> FileSizeAndSha256(const std::string& path);

} // namespace voriz

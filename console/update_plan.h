#pragma once
// The preview of an unattended update: what the run would do and what would stop it, found
// without changing anything. No service is touched, nothing is copied or written, and the
// database is read through the server in a read-only transaction. The products, versions
// and script files are derived by the same rules as the script update (script_update.h).
#include <cstdint>
#include <string>
#include <vector>

#include "console/file_steps.h"

namespace voriz {

struct PlanInputs {
    std::string databaseName;   // dxbeDataBaseNameScript: the database as the scripts reach it
    std::string databaseFile;   // dxbeSourceDB / dxFilePath: the file backed up and put back
    std::string scriptList;     // dxbeScript
    std::string programFolder;  // folder of the program, without a trailing "/"
    // What the run itself writes, checked with the running user's rights (CheckRunFiles):
    // the configuration written back ("" when it is not) and the run history's folder.
    std::string configFile;
    std::string historyFolder;
};

// One product of the script list.
struct ProductPlan {
    std::string name;             // F0
    std::string versionList;      // program folder + F1
    std::string scriptFolder;     // program folder + F2
    std::string databaseVersion;  // SCRIPT_VER as recorded (normalised when it is valid)
    std::string releaseVersion;   // first line of the version list
    bool baseScript = false;      // the table F3 is missing: ML00000.sql runs first
    std::vector<std::string> scripts;   // the script files that would run, in order
};

// One check of the real run: what was checked, and the reason it would stop the run
// ("" when it passed).
struct PlanCheck {
    // Which of the run's checks it is, in the order the run makes them.
    enum class Kind {
        Start,     // the database file and the check before the run (PlanStart)
        RunLock,   // another run holds the database file (the run's lock names it)
        Journal,   // an interrupted run's journal (the run puts its backup back)
        Update,    // what the update would run, read from its files and the database (PlanScripts)
    };
    std::string what;
    std::string failure;
    Kind kind = Kind::Start;
};

struct UpdatePlan {
    std::vector<ProductPlan> products;
    std::string backupPath;          // backup_qk/qk_bk01.gdb beside the database file
    std::int64_t databaseBytes = -1; // size of the database file (-1: unknown)
    std::int64_t freeBytes = -1;     // free space where the backup goes (-1: unknown)
    std::vector<PlanCheck> checks;   // in the order the run meets them
    // Exit status of the preview: 0 scripts are pending and the run could go ahead, 1
    // something would stop it, 2 it could not even start (database folder or file missing, a
    // check before the run failed), 3 nothing to do (the database is at the release's
    // version and the run would change nothing).
    int status = 0;
    // The backups there are now and what the run would do to each: moved one number up or
    // removed when the run would keep a new backup (scripts pending), else kept as they are.
    // backupPath is "" when the run would take no backup at all (it would stop before).
    std::vector<BackupChange> backups;
};

// Builds the preview. Never throws for what it finds: every fault becomes a failed check.
UpdatePlan PlanUpdate(const PlanInputs& in);
// The two halves of the preview, which the run makes before it stops the service: the
// database file, the server's and the running user's rights, room, the service names and an
// interrupted run's journal (PlanStart; no database access), and what the update would run:
// the script list, the database's version and SQL dialect read through the server, the
// version lists and every script file with its INPUT files (PlanScripts). PlanUpdate is the
// one after the other.
UpdatePlan PlanStart(const PlanInputs& in);
UpdatePlan PlanScripts(const PlanInputs& in);

// The preview as text lines (UTF-8), for the terminal and the unattended window.
std::vector<std::string> PlanText(const UpdatePlan& plan);

} // namespace voriz

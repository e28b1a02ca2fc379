#pragma once
// The versioned script update: for every product of the script list, the version that the
// database records is compared with the version the release brings, and the release's
// newer update scripts run in order through the script runner, each committed when it
// completed. Any failure after the connection puts the database file back from the backup
// of the backup step, with the database service stopped.
//
// It knows no widget: the console hands it its log, busy window, step-error box, a maker
// of progress windows, its database components and the script runner.
#include "common/interfaces.h"
#include "console/console_state.h"
#include "console/run_journal.h"
#include "db/db.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voriz {

struct ScriptFileRun;

// The progress window of one update loop.
class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual void SetTotal(std::int32_t total) = 0;
    virtual void SetUnitText(const std::string& unit) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void ShowWindow() = 0;                       // shown and repainted
    virtual void SetBar(std::int32_t maximum, std::int32_t position) = 0;
    virtual void StepProgress(std::int32_t n) = 0;
};

// A line of the script list split like comma-separated text: fields end at commas and at
// blanks (codes 1-32) outside double quotes; a quoted field may hold commas and blanks, a
// doubled double quote standing for one.
std::vector<std::string> SplitCommaText(const std::string& line);
// Lines of a text (ending at CR, LF or CR LF; no empty line after a final line break).
std::vector<std::string> SplitTextLines(const std::string& text);
// The suite's lists name folders with "\"; this system's separator is "/".
std::string NativeSeparators(std::string path);
// The query of the user tables (TABLE_NAME) that IsUserTable reads.
extern const char* const kUserTablesSql;
// "ML" + the digits after the first two characters with at least five digits
// ("ML0042" -> "ML00042"). Throws std::invalid_argument when they are not a number.
std::string NormaliseVersion(const std::string& version);
// A version or script name with its "ML" prefix in upper case ("ml00013" -> "ML00013"), so
// that it compares with the database's version; other texts unchanged.
std::string VersionKey(const std::string& version);
// The new version from the first line of a version list: trimmed, "ML" (either case) and
// digits, returned with an upper-case prefix. Anything else (empty, blank, "MLabc") throws
// std::runtime_error naming the list.
std::string NewVersionOf(const std::string& firstLine, const std::string& listPath);
// A line after the first of a version list, as the run and its preview read it: "" for a
// blank line (passed over, as an editor's final line break leaves one), else the script's
// version ("ML" and digits, upper-case prefix, from "ML<digits>.sql", either case). Throws
// std::runtime_error naming the list and the line (1-based) for anything else.
std::string ScriptVersionOfLine(const std::string& line, const std::string& listPath, std::size_t lineNumber);

// Why the update does not run its scripts on a database of this SQL dialect ("" when it
// may): the interpreter runs them in the dialect of its settings (3), where isql, with which
// the scripts were tried, takes the database's own; a database of another dialect would give
// other results (integer division, double quotes) or refuse its DDL.
std::string DialectRefusal(const std::string& database, int databaseDialect);

struct ScriptUpdateInputs {
    std::string databaseName;    // dxbeDataBaseNameScript (trimmed here)
    std::string scriptList;      // dxbeScript (trimmed here)
    std::string restoreTarget;   // dxbeSourceDB (trimmed here)
    std::string programFolder;   // folder of the program, without a trailing "/"
};

// The console's parts that the step works with.
struct ScriptUpdateConsole {
    ILogSink& log;
    IBusyIndicator& busy;
    // Modal error box titled with the console's caption, then the red line.
    std::function<void(const std::string&)> showStepError;
    // A new progress window for one update loop (freed at the loop's end).
    std::function<std::unique_ptr<IProgressWindow>()> makeProgress;
    // Puts the script's lines into the input text (reSqlInput).
    std::function<void(const std::vector<std::string>&)> setInput;
    // The script runner: its connection and transaction are set before every run.
    std::function<void(db::Database*, db::Transaction*)> bindRunner;
    // Runs a script file's lines (TScriptRunner::ExecuteScript).
    std::function<bool(const std::vector<std::string>&, ScriptFileRun&)> executeScript;
    // The hourglass for the whole application (restore); may be empty.
    std::function<void()> hourglass;
    // Service stop / start around the restore; empty: ServiceStop / ServiceStart of
    // "InterBaseGuardian" on the local machine.
    std::function<void()> stopService;
    std::function<void()> startService;
    // Database components: connection, its transaction, a query and the table list query.
    db::Database& ibdMain;
    db::Transaction& ibtTransaction;
    db::Statement& ibqSelect;
    db::Statement& ibqTableList;
    ConsoleState& state;
    // Told what the step did, for the run's record (may be empty): a product's versions as
    // read before its scripts, and each script file with its bytes once it ran to its end
    // (ok) or failed.
    std::function<void(const std::string& product, const std::string& databaseVersion,
                       const std::string& releaseVersion)> onVersions = {};
    std::function<void(const std::string& path, const std::string& bytes, bool ok)> onScript = {};
    // A backup that waited to be kept (BackupKeep::Pending) took its place, just before the
    // first script (may be empty).
    std::function<void()> onBackupKept = {};
    // The update runs on a copy that is thrown away afterwards (a rehearsal, with no
    // restoreTarget): a failure puts nothing back.
    bool rehearsal = false;
};

class TScriptUpdate {
public:
    TScriptUpdate(ScriptUpdateConsole console, ScriptUpdateInputs inputs);

    // The step body: true when every line of the script list was handled without error.
    // Before the first script runs, the run journal (run_journal.h) is written and room for
    // the restore's copy is reserved beside the database file; both go when the update has
    // ended. A journal left by an earlier run is put back instead (PutBackInterruptedRun),
    // and nothing runs.
    bool UpdateByScripts();
    // Puts the backup that an interrupted run's journal names over the database file
    // (restoreTarget), once its size and checksum match the journal; the journal goes only
    // when the file is then byte-identical to that backup. Everything found and done is
    // logged in red. readError: why the journal could not be read ("" when it was).
    bool PutBackInterruptedRun(const RunJournal& journal, const std::string& readError);

    // True when name equals a trimmed TABLE_NAME of the table list query (read anew).
    bool IsUserTable(const std::string& name);
    // Puts the backup (state.BackupPath) over the database file target with the service
    // stopped: copied beside the file and renamed into place, so the database path never
    // holds a partial file.
    void RestoreDatabase(const std::string& target);
    // The same; false when the copy failed, or when the run has a journal and the bytes
    // copied (hashed as they are written) are not the journal's backup: that copy never
    // takes the database file's place.
    bool RestoreDatabaseChecked(const std::string& target);
    void LogScriptFailure(int code);
    void LogScriptError(const std::string& text);

private:
    struct Abort {};   // ends the loop for the closing steps (restore flag already set)
    void RunScriptFile(const std::string& path);
    void UpdateLoop(const std::vector<std::string>& versions, const std::string& listPath,
                    const std::string& folder, const std::string& current);
    void Closing();
    std::string DatabaseMessage(const std::exception& e) const;
    // The journal and the reserved room, before the first script of the update; a backup
    // that waits to be kept takes its place then.
    void BeginJournal();
    void KeepBackup();
    // Ends the update before its first script ran (no restore: nothing was changed), saying so.
    [[noreturn]] void RefuseBeforeFirstScript(const std::string& text, int err);
    void RecordVersionBefore(const std::string& product, const std::string& version);
    void ReleaseReserve();
    // The update has ended with the database as the log says: the journal goes.
    void EndJournal();

    ScriptUpdateConsole c_;
    ScriptUpdateInputs in_;
    bool restore_ = false;
    std::optional<RunJournal> journal_;   // written by this update (or put back by it)
    std::vector<std::pair<std::string, std::string>> versionsBefore_;
    std::string reserve_;                 // the file holding the restore's room
};

} // namespace voriz

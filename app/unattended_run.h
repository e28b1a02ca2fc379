#pragma once
// The unattended update's run, apart from any window: the check before the run, the run
// lock, and the fixed sequence (service stop, database backup, service start, wait, script
// update, server start), with a record of what it did. It reports through the log and the
// busy indicator it is given and asks through the prompter; the unattended window and
// voriz-batch both drive it.
//
//   TUnattendedRun run(inputs, log, busy, view);
//   const int status = run.Run();   // 0 done, 1 failed, 2 did not start (nothing changed)
//   run.Record();                    // what it did (the run history entry)
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "console/console_state.h"
#include "console/file_steps.h"
#include "console/run_check.h"
#include "console/script_update.h"
#include "console/update_plan.h"
#include "db/server_wait.h"
#include "service/service_control.h"

namespace voriz {

struct UnattendedRunInputs {
    std::string databaseFile;    // dxFilePath / dxbeSourceDB: the file backed up and put back
    std::string databaseName;    // dxbeDataBaseNameScript: the database as the scripts reach it
    std::string scriptList;      // dxbeScript
    std::string programFolder;   // where the release's version lists and scripts lie
    std::string workingFolder;   // the run history goes to its folder "voriz_history"
    std::string configFile;      // written back before the run (XML mode); "" when not
    std::string caption;         // title of the run's message boxes (the running window's)
};

// One script the run applied or failed on.
struct RunScriptRecord {
    std::string path;
    std::int64_t bytes = 0;
    std::string sha256;   // of the file's bytes, lower-case hex
    bool ok = false;
    double seconds = 0;       // how long the interpreter ran it
    std::int64_t rows = 0;    // rows its INSERT, UPDATE and DELETE statements affected
    // A failed script: the line where the failing statement starts (0 none) and the
    // interpreter's text of the failure on one line, as the log's red line gives them.
    std::size_t failedLine = 0;
    std::string message;
};

// What a rehearsal foresees of the real run's downtime, in seconds: the service stop and
// start (a fixed allowance each), the backup copy at the speed the rehearsal's own copy of
// the database file had on this disk, the wait after the start, and the scripts' time on
// the copy.
struct DowntimeForecast {
    double serviceStop = 0;
    double backup = 0;
    double wait = 0;
    double scripts = 0;
    double serviceStart = 0;
    double Total() const { return serviceStop + backup + wait + scripts + serviceStart; }
};

// One product of the script list as the run found it.
struct RunProductRecord {
    std::string name;
    std::string versionBefore;    // SCRIPT_VER as read before the scripts (normalised)
    std::string releaseVersion;   // the version list's first line
    std::string versionAfter;     // what the database holds after the run
};

// What one run did: the run history entry and the --report document.
struct RunRecord {
    std::string started;    // local time, ISO 8601 with offset
    std::string ended;      // "" while the run goes on (a killed run leaves it so)
    std::string user;
    long pid = 0;
    std::string databaseFile;
    std::vector<RunProductRecord> products;
    std::vector<RunScriptRecord> scripts;
    std::string backup;                      // the backup this run wrote and kept ("" none)
    std::vector<std::string> keptBackups;    // the earlier generations beside it, as named now
    // What the run did to each backup that was there before it: kept under its name, moved
    // one number up, or removed ("" becomes).
    std::vector<BackupChange> earlierBackups;
    // "running", "succeeded", "up to date", "failed", "not started"
    std::string result = "running";
    std::string failure;    // the first red line of the run ("" when none)
    int exitStatus = -1;    // -1 while the run goes on
    // A rehearsal (TUnattendedRun::Rehearse): result, failure and the scripts are what the
    // real run would give; exitStatus is the rehearsal's own, predictedExitStatus the real
    // run's (-1 when the rehearsal could not tell).
    bool rehearsal = false;
    int predictedExitStatus = -1;
    DowntimeForecast downtime;
    std::string copy;              // the copy the scripts ran on (removed again)
    std::int64_t copyBytes = 0;
    double copySeconds = 0;        // the copy of the file, frozen to thawed
};

// The record as one JSON document (UTF-8, ends with a line break).
std::string RunRecordJson(const RunRecord& record);
// A rehearsal's record as text lines (UTF-8) for the terminal: per product the versions,
// each script with its outcome, time and rows, the first failure, the predicted exit status
// and downtime.
std::vector<std::string> RehearsalText(const RunRecord& record);
// The preview (update_plan.h) as one JSON document (UTF-8, ends with a line break): the
// versions per product, the scripts with their sizes and checksums, the backups, every
// check with its verdict, and the exit status with its meaning.
std::string PlanJson(const UpdatePlan& plan);
// The preview when the configuration file could not be read: its own message is the one
// failed check (the database name it did not give would only be "/"), status 2.
UpdatePlan ConfigFaultPlan(const std::string& configFile, const std::string& readError);
// Writes text to file in one step (temporary file, flushed, renamed into place). False with
// the reason in *error.
bool WriteFileAtomically(const std::string& file, const std::string& text, std::string* error);

// A wait on the database server as the terminal and the busy window show it: what it waits
// for and for how long ("[ …/ML00014.sql ]の2行目の文の実行でサーバーの応答を待っています（5 秒経過、
// 上限 3600 秒）"), or that it is being cancelled and why.
std::string ServerWaitText(const db::ServerWait& w);
// Why the run stops after the interrupt of voriz-batch (the signal's number):
// "シグナル SIGTERM を受けたため、更新を中止します。" (a rehearsal: "…、リハーサルを中止します。")
std::string InterruptText(int signal, bool rehearsal = false);

// The parts of the run that belong to whoever shows it; all optional.
class IUnattendedRunView {
public:
    virtual ~IUnattendedRunView() = default;
    // The run has passed its checks and holds its lock: the log starts here (cleared, and
    // written through to its file).
    virtual void RunStarting() {}
    // The wait after the service start (default: the thread sleeps).
    virtual void Wait(int milliseconds);
    // Each moment of a service wait.
    virtual void ServiceWaitShown(const ServiceWait&) {}
    // Each second of a long wait on the database server, and its cancelling. Called on the
    // watch's own thread (the run's thread is blocked in the client library meanwhile):
    // whatever it does must be safe from another thread.
    virtual void ServerWaitShown(const db::ServerWait&) {}
    // A progress window for one update loop (default: none shown).
    virtual std::unique_ptr<IProgressWindow> MakeProgress();
    // The script's lines as the script update hands them to the interpreter.
    virtual void ScriptInput(const std::vector<std::string>&) {}
    // The hourglass of the restore (until the run ends).
    virtual void Hourglass() {}
};

class TUnattendedRun {
public:
    TUnattendedRun(UnattendedRunInputs inputs, ILogSink& log, IBusyIndicator& busy, IUnattendedRunView& view);
    ~TUnattendedRun();

    // The whole run. Before the service is stopped it makes every check of its preview
    // (update_plan.h: PlanStart, then PlanScripts with the database read through the
    // server). Exit status: 0 the update ended successfully (or there was nothing to do), 1
    // it failed (the database put back where it could be), it was interrupted by a signal
    // of voriz-batch once the service was stopped (the service started again, the backup it
    // was making removed), or it found the journal of an interrupted run and put that run's
    // backup back instead, 2 it did not start or was ended before the backup (nothing
    // changed: a check failed, another run holds the lock, the service did not stop, or a
    // signal came before the stop).
    int Run();

    // The rehearsal of the run, with the service running and its users working: the same
    // checks as the run (a database left frozen by a killed rehearsal is thawed), then a
    // consistent copy of the database file beside it (live_copy.h; room for it checked
    // first), the whole script update run on the copy through the server as the run would run
    // it (same interpreter, settings, order and checks; a failure puts nothing back), and
    // the copy removed. The record says what the run would do (Record().rehearsal). No run
    // history entry is written. Exit status: 0 the update would succeed, 1 it would fail, 2
    // the rehearsal could not be made (a check, the lock, the copy, or a signal), 3 nothing
    // to do (the database is at the release's version).
    int Rehearse();

    // True once the run got past its checks and its lock.
    bool Started() const { return started_; }
    const RunRecord& Record() const { return record_; }
    // The run history entry's file ("" before the run started).
    const std::string& HistoryFile() const { return historyFile_; }

private:
    struct Parts;
    PlanInputs CheckInputs() const;
    // The failed checks of one kind, in red and in one message box, then the end with
    // status 2 (last: one more red line after them, "" none). False when none failed.
    bool Refused(const UpdatePlan& plan, PlanCheck::Kind kind, const std::string& last = std::string());
    // The watch over the calls on the server, for as long as it lives.
    std::unique_ptr<db::ServerWaitWatch> WatchServer();
    void LogInterrupt(int signal);
    // The end after a signal once the service was stopped: the new backup removed, the
    // service started again (serviceStopped: by this run, still stopped), status 1.
    int EndInterrupted(bool serviceStopped);
    bool StopService(const std::string& realDb, ServiceState before);
    void Backup();
    void StartServiceAndWait(ServiceState seen);
    // A service that the run started for its checks is stopped again; false (in red) when it
    // did not stop.
    bool StopServiceAgain();
    // The backups beside the one this run kept (all of them when it kept none).
    std::vector<std::string> ExistingBackups() const;
    // The record's backups as they are now (after the backup, its keeping or its removal).
    void RecordBackups();
    // The script update with the run's parts.
    std::unique_ptr<TScriptUpdate> MakeUpdate();
    bool Scripts();
    void ShowStepError(const std::string& text);
    void Finish(int status, const std::string& result);
    void SaveHistory();

    UnattendedRunInputs in_;
    ILogSink& log_;
    IBusyIndicator& busy_;
    IUnattendedRunView& view_;
    std::unique_ptr<Parts> parts_;
    RunRecord record_;
    std::string historyFile_;
    bool started_ = false;
    // What keeping this run's backup does to the earlier ones (found when it was taken).
    std::vector<BackupChange> rotation_;
    bool interruptLogged_ = false;
    // A rehearsal: the scripts reach the copy by this name, and nothing is put back.
    bool rehearsal_ = false;
    std::string copyName_;
};

// The run history folder of a working folder.
std::string RunHistoryFolder(const std::string& workingFolder);

} // namespace voriz

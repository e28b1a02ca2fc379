#pragma once
// A suite database served by the Firebird server, its backup, and a release folder with
// a script list, version lists and numbered scripts; the console's parts that the script
// update works with (connection, transaction, queries, script runner, log, busy window,
// progress windows, step-error boxes), all recording what they are asked to do.
#include "../backup/recorders.h"
#include "../service/service_guard.h"

#include "ui/qt_prompter.h"
#include "console/console_state.h"
#include "console/qry_list.h"
#include "console/script_runner.h"
#include "console/script_update.h"
#include "db/db.h"
#include "support/testenv.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace updtest {

// What a progress window was asked.
struct ProgressRecord {
    std::int32_t total = -1;
    std::string unit = "unset";
    std::string title;
    bool shown = false;
    std::int32_t maximum = -1;
    std::int32_t position = -1;
    std::vector<std::int32_t> steps;
    bool freed = false;
};

class RecordingProgress : public voriz::IProgressWindow {
public:
    explicit RecordingProgress(ProgressRecord& r) : r_(r) {}
    ~RecordingProgress() override { r_.freed = true; }
    void SetTotal(std::int32_t t) override { r_.total = t; }
    void SetUnitText(const std::string& u) override { r_.unit = u; }
    void SetTitle(const std::string& t) override { r_.title = t; }
    void ShowWindow() override { r_.shown = true; }
    void SetBar(std::int32_t m, std::int32_t p) override { r_.maximum = m; r_.position = p; }
    void StepProgress(std::int32_t n) override { r_.steps.push_back(n); }
private:
    ProgressRecord& r_;
};

// The console's hidden script members.
class RecordingScriptConsole : public voriz::IScriptConsole {
public:
    std::vector<std::string> InputLines() override { return input; }
    void ClearInput() override { input.clear(); }
    void AppendOutput(const std::string& t) override { output.push_back(t); }
    void ClearStatistics() override { statistics.clear(); }
    void AddStatistic(const std::string& l, const std::string& v) override { statistics.push_back({l, v}); }
    void SetSqlWaitCursor(bool on) override { waitCursor = on; }
    void ISQLEvent(voriz::TSQLEvent e, voriz::TSQLSubEvent s, const voriz::TEventData& d) override
    {
        if (e == voriz::evAutoDDL && s == voriz::subAutoDDL && state)
            if (const bool* b = std::get_if<bool>(&d))
                state->AutoDDL = *b;
    }
    voriz::ConsoleState* state = nullptr;
    std::vector<std::string> input;
    std::vector<std::string> output;
    std::vector<std::pair<std::string, std::string>> statistics;
    bool waitCursor = false;
};

// Credentials for the test's own connections.
std::vector<std::string> Credentials();

// A numbered message window as shown.
struct NumberedMessage {
    std::string caption;
    std::string summary;
    std::string detail;
};

class UpdateFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Creates the suite database (embedded, then handed to the server) with SCRIPT_VER set
    // to version (NULL when version is "<null>"), tables T_KYUYO (a few rows) and T_MASTER.
    void MakeDatabase(const std::string& version);
    // Takes the backup of the backup step (BackupPath, DbSizeKB).
    void MakeBackup();
    // Files of the release below the program folder (UTF-8 names; contents as bytes).
    void WriteProgramFile(const std::string& relative, const std::string& bytes);
    // The script list file, written in the code page with CR LF.
    void WriteScriptList(const std::string& utf8Text);
    // Runs the step body.
    bool Run();

    // Reads one value through a connection of its own (server); "<null>" for NULL.
    std::string Scalar(const std::string& sql);
    bool TableExists(const std::string& name);
    // Lines of the log without the lines' kinds, and the red lines only.
    std::vector<std::string> LogTexts() const;
    std::vector<std::string> StepErrors() const;   // texts of the step-error boxes

    testenv::TempDir dir;
    svctest::ServiceGuard guard;   // the service runs again after every test
    std::string program;           // program folder P
    std::string dbFile;
    std::string scriptList;
    std::string serverName;        // "127.0.0.1:" + dbFile
    std::string before;            // bytes of the database file before the step

    voriz::ConsoleState state;
    steptest::RecordingLog log;
    steptest::RecordingBusy busy;
    voriz::ScriptedPrompter prompter;
    std::vector<NumberedMessage> messages;
    std::vector<ProgressRecord> progress;
    RecordingScriptConsole scriptConsole;
    voriz::TQryList history;
    std::vector<std::string> stepErrors;
    // Called before each script file is handed to the script runner (may be empty).
    std::function<void()> onExecute;
    int serviceStops = 0;
    int serviceStarts = 0;

    voriz::db::Database ibdMain;
    voriz::db::Transaction ibtTransaction;
    voriz::db::Statement ibqSelect;
    voriz::db::Statement ibqTableList;
    voriz::TScriptRunner runner;

    std::unique_ptr<voriz::TScriptUpdate> update;
    voriz::ScriptUpdateInputs inputs;

private:
    QString oldCwd_;
};

} // namespace updtest

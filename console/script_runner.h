#pragma once
// The console's script file runner: the one entry to the SQL script interpreter
// (TIBSQLObj). It prepares the connection, the two transactions and the dataset the
// interpreter needs, runs the script, turns an interpreter failure into the numbered
// message window, and leaves the statistics of the run in the console's statistics list.
//
// It knows no widget: what it touches on the console (input and output texts, statistics
// list, mouse pointer, interpreter events) goes through IScriptConsole.
#include "console/console_state.h"
#include "console/qry_list.h"
#include "db/db.h"
#include "isql/isql_events.h"
#include "isql/script_dataset.h"

#include <memory>
#include <string>
#include <vector>

namespace voriz {

class IEventPump;

class IScriptConsole {
public:
    virtual ~IScriptConsole() = default;
    // The lines of the input text (reSqlInput) and its emptying.
    virtual std::vector<std::string> InputLines() = 0;
    virtual void ClearInput() = 0;
    // Appends a line to the output text (reSQLOutput); the interpreter's OnDataOutput.
    virtual void AppendOutput(const std::string& text) = 0;
    // The statistics list view (lvStats): emptied, and one item (label, value) added.
    virtual void ClearStatistics() = 0;
    virtual void AddStatistic(const std::string& label, const std::string& value) = 0;
    // Holds back / releases the list view's repaints around a refill.
    virtual void BeginStatisticsUpdate() {}
    virtual void EndStatisticsUpdate() {}
    // The SQL-wait mouse pointer on the console window (false: the default pointer).
    virtual void SetSqlWaitCursor(bool on) = 0;
    // The interpreter's OnISQLEvent.
    virtual void ISQLEvent(TSQLEvent event, TSQLSubEvent sub, const TEventData& data) = 0;
    // Pending window messages during the run (may be null).
    virtual IEventPump* EventPump() { return nullptr; }
};

// A script file given to the runner: the name its failures show and its line end; after a
// failed run, where the failure is.
struct ScriptFileRun {
    std::string name;                // UTF-8
    std::string lineBreak = "\r\n";
    std::size_t failedLine = 0;      // 1-based line where the failing statement starts; 0 none
    std::string failure;             // the failure's detail text (UTF-8)
};

class TScriptRunner {
public:
    TScriptRunner() = default;
    ~TScriptRunner();
    TScriptRunner(const TScriptRunner&) = delete;
    TScriptRunner& operator=(const TScriptRunner&) = delete;

    // The connection the interpreter uses: created (owned) on first use when empty; the
    // script update sets it to the console's connection before each run.
    db::Database* ScriptDatabase = nullptr;
    // The dataset's transaction and, through its index, the interpreter's default one.
    db::Transaction* ScriptTransaction = nullptr;
    db::Transaction* ScriptDDLTransaction = nullptr;
    // Recreated for every run; after the run the grid source shows it.
    std::unique_ptr<TScriptDataset> ScriptDataset;
    TScriptDataset* GridSource = nullptr;
    int ScriptTransIndex = 0;
    int ScriptDDLTransIndex = 0;

    // Runs the script lines (bytes of the code page, as read from the file). True when the
    // script ran to its end. An EISQLException is shown in the numbered message window and
    // gives false; any other error travels on after the fields are put in order. Neither
    // commits nor rolls back. state.AutoDDL is the interpreter's AutoDDL (a SET AUTODDL of
    // the script writes it back through the console's event callback); a completed run is
    // recorded in history.
    bool ExecuteScript(const std::vector<std::string>& lines, IScriptConsole& console,
                       ConsoleState& state, TQryList& history, ScriptFileRun* file = nullptr);

    // Fills the statistics list from "label~|value" lines; a value that begins with "PLAN"
    // is also added to the output text.
    static void ShowScriptStatistics(const std::vector<std::string>& lines, IScriptConsole& console);

private:
    std::unique_ptr<db::Database> ownedDatabase_;
    std::unique_ptr<db::Transaction> ownedTransaction_;
    std::unique_ptr<db::Transaction> ownedDDLTransaction_;
};

} // namespace voriz

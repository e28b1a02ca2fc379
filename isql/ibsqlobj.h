#pragma once
// TIBSQLObj: runs an SQL script in the manner of the interactive SQL tool. The script is
// split into statements; interactive-SQL commands ("SET AUTODDL", "SET SQL DIALECT",
// "INPUT", ...) are handled here, CONNECT / CREATE DATABASE / DROP DATABASE through the
// connection object, and every other statement is sent to the server: classified by the
// type the server reports after a prepare, then run as a query, a data change or DDL, or
// turned into the end of the transactions for COMMIT and ROLLBACK.
//
// Script lines are bytes in the code page of the suite's files; they reach the server and
// "DEBUG.SQL" as they are. Failures are raised as EISQLException (see isql_exception.h);
// a bad "SET SQL DIALECT" number (EConvertError), a failing DROP DATABASE (db::Error) and
// a "DEBUG.SQL" write error (std::runtime_error) travel as they are.
#include "db/db.h"
#include "isql/isql_events.h"
#include "isql/isql_exception.h"
#include "isql/script_dataset.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voriz {

class IEventPump;
struct SplitStatement;
struct InputFile;

// Statistics of the last SELECT or DML statement of a run. Times are fractions of a day.
struct TQueryStats {
    std::string Plan;
    double PrepareTime = 0;
    double ExecuteTime = 0;
    long long RecordsFetched = 0;
    long long NumberOfBuffers = 0;
    long long Reads = 0;
    long long Writes = 0;
    long long StartingMemory = 0;
    long long CurrentMemory = 0;
};

// The ten statistics lines for a record ("label~|value").
std::vector<std::string> StatisticsLines(const TQueryStats& stats);

class TIBSQLObj {
public:
    // owner (may be null) keeps nested interpreters; it has no other role here.
    explicit TIBSQLObj(TIBSQLObj* owner = nullptr);
    ~TIBSQLObj();
    TIBSQLObj(const TIBSQLObj&) = delete;
    TIBSQLObj& operator=(const TIBSQLObj&) = delete;

    // --- properties --------------------------------------------------------------------
    const std::vector<std::string>* Query = nullptr;   // script lines; not owned
    // The script lines handed over instead (Query then points to them): they are let go once
    // the script is split and checked, so that the run holds its statements only.
    void TakeQuery(std::vector<std::string>&& lines)
    {
        ownQuery_ = std::move(lines);
        Query = &ownQuery_;
    }
    db::Database* Database = nullptr;                  // connection of the run; not owned
    TScriptDataset* Dataset = nullptr;                 // may be null; not owned
    int DefaultTransIDX = 0;
    int DDLTransIDX = 0;
    bool AutoDDL = true;
    bool Statistics = false;
    // Runs of plain INSERT, UPDATE and DELETE statements go to the database as one block
    // each (see dml_batch.h); what the run reports and leaves is that of one statement at a
    // time.
    bool BatchDML = true;
    TDataOutput OnDataOutput;
    TISQLEvent OnISQLEvent;
    std::function<void(TIBSQLObj*)> OnQueryProgress;
    // Lets pending window messages run before each statement and each script line read.
    IEventPump* EventPump = nullptr;
    // The script's file as failures name it (UTF-8; empty for a script that is not a file)
    // and the file's line end, which joins the lines of a statement that spans several.
    std::string ScriptName;
    std::string LineBreak = "\r\n";

    int Statements() const { return statements_; }
    const std::vector<std::string>& StatisticsList() const { return statisticsList_; }
    // Statements of the last run that went to the server in blocks (BatchDML).
    std::size_t BatchedStatements() const { return batched_; }

    void RunScript();

private:
    struct WorkingSet;
    struct RunState;

    void SetupWorkingSet(RunState& run);
    void NewWorkingSet(RunState& run, bool afterConnect);
    void ReleaseWorkingSet(RunState& run);
    void RunStatement(RunState& run, const std::string& statement);
    void ServerStatement(RunState& run, const std::string& statement);
    void CreateDatabase(RunState& run, const std::string& statement);
    void Connect(RunState& run, const std::string& statement);
    void DropDatabase(RunState& run, const std::string& statement);
    void CloseAttachment(RunState& run, const std::string& name);
    void RefuseWhileWorkIsOpen(RunState& run, const std::string& name);
    void NestedRun(RunState& run, const InputFile& input);
    void SelectHandling(RunState& run, const std::string& statement);
    void DMLHandling(RunState& run, const std::string& statement);
    void DDLHandling(RunState& run, const std::string& statement);
    void SavepointHandling(RunState& run, const std::string& statement);
    void BindToDefaultTransaction(WorkingSet& ws, db::Statement& st);
    static bool CatalogueMayHaveChanged(RunState& run);
    void EndTransactions(RunState& run, const std::string& statement, bool commit);
    // A commit failed: the failure located at the last statement whose work it committed.
    EISQLException CommitFailureOfWork(const RunState& run, const std::exception& e,
                                       const SplitStatement& work) const;
    void Event(TSQLEvent e, TSQLSubEvent s, const TEventData& data);
    bool RunBatch(RunState& run, const std::vector<SplitStatement>& statements, std::size_t first,
                  std::size_t count, std::size_t& running);
    std::string PlanOfStatement(RunState& run, const std::string& statement);
    bool SurelyTakesStatistics(const RunState& run, std::string_view statement) const;
    void ReadStartMemory();
    void ReadCounters();

    TIBSQLObj* owner_;   // the interpreter whose INPUT statement runs this one, if any
    std::vector<std::string> ownQuery_;   // lines handed over (TakeQuery)
    std::string sourceFile_;   // the file an INPUT statement gave this one (absolute path)
    int statements_ = -1;
    std::vector<std::string> statisticsList_;
    TQueryStats stats_;
    double prepareDays_ = 0;   // prepare time of the statement being run
    // The counters are read around the statement being run (a later statement of the run
    // does not surely take its place in the record).
    bool measure_ = false;
    // A SELECT or DML statement took the record without reading the counters.
    bool countersOwed_ = false;
    // A statement run in a block took the record; its plan is read if the run fails
    // before a statement run on its own replaces it.
    std::string planOwed_;
    std::size_t batched_ = 0;
};

} // namespace voriz

/*
 * Runs one SQL script through a fresh interpreter and dataset, on a connection and transactions
 * that are either set by the caller or made here and kept for later runs. The interpreter is given
 * transactions by their index in the connection's list, so pointers and indexes are held side by
 * side and brought together again after the run. Output, events and statistics go to the console
 * interface. Success, interpreter failure and other errors all pass through the same closing step,
 * which leaves the dataset on show and destroys the interpreter.
 */
#include "console/script_runner.h"

#include "common/prompter.h"
#include "common/utility.h"
#include "isql/failure_text.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_exception.h"
#include "isql/isql_settings.h"
#include "platform/settings.h"

#include <exception>

namespace voriz {

TScriptRunner::~TScriptRunner()
{
    // The grid pointer is cleared before its dataset is destroyed, and the dataset goes before the
    // transactions and connection it refers to.
    GridSource = nullptr;
    ScriptDataset.reset();
    // Our own transactions go before our own connection.
    ownedTransaction_.reset();
    ownedDDLTransaction_.reset();
    ownedDatabase_.reset();
}

bool TScriptRunner::ExecuteScript(const std::vector<std::string>& lines, IScriptConsole& console,
                                  ConsoleState& state, TQryList& history, ScriptFileRun* file)
{
    bool result = false;

    // 1. The connection.
    if (!ScriptDatabase) {
        ownedDatabase_ = std::make_unique<db::Database>();
        // The public pointer now refers to the owned connection, so the next run finds it set and
        // uses it again.
        ScriptDatabase = ownedDatabase_.get();
    }
    // 2. A fresh dataset.
    if (ScriptDataset) {
        // Cleared only when it shows the dataset about to be destroyed, which would leave it
        // dangling; another dataset stays on show.
        if (GridSource == ScriptDataset.get())
            GridSource = nullptr;
        ScriptDataset.reset();
    }
    ScriptDataset = std::make_unique<TScriptDataset>();
    ScriptDataset->SetDatabase(ScriptDatabase);
    // 3. The transactions.
    if (ScriptTransaction) {
        // Here both indexes and the DDL transaction stay as they were, with the indexes 0 unless
        // an earlier run or the caller set them. They must fit the connection's list.
        ScriptDataset->SetTransaction(ScriptTransaction);
    } else {
        ownedDDLTransaction_ = std::make_unique<db::Transaction>();
        ownedTransaction_ = std::make_unique<db::Transaction>();
        ScriptDDLTransaction = ownedDDLTransaction_.get();
        ScriptTransaction = ownedTransaction_.get();
        ScriptDDLTransaction->setDatabase(ScriptDatabase);
        // The index exists only once the transaction is attached to the connection, hence
        // setDatabase first.
        ScriptDDLTransIndex = ScriptDatabase->indexOfTransaction(*ScriptDDLTransaction);
        ScriptTransaction->setDatabase(ScriptDatabase);
        ScriptTransIndex = ScriptDatabase->indexOfTransaction(*ScriptTransaction);
        ScriptDataset->SetTransaction(ScriptTransaction);
    }
    // 4. Statistics.
    console.ClearStatistics();
    std::vector<std::string> statistics;

    // 5. The interpreter of this run.
    auto sql = std::make_unique<TIBSQLObj>();
    sql->DefaultTransIDX = ScriptTransIndex;
    sql->DDLTransIDX = ScriptDDLTransIndex;
    sql->AutoDDL = state.AutoDDL;
    // Only the address is kept, so the lines must live until the interpreter is destroyed at the
    // end of this call.
    sql->Query = &lines;
    sql->Database = ScriptDatabase;
    sql->Dataset = ScriptDataset.get();
    sql->OnDataOutput = [&console](const std::string& text) { console.AppendOutput(text); };
    sql->OnISQLEvent = [&console](TSQLEvent e, TSQLSubEvent s, const TEventData& d, db::Database*) {
        console.ISQLEvent(e, s, d);
    };
    sql->Statistics = true;
    sql->BatchDML = AppSettings().isqlBatchDML;
    sql->EventPump = console.EventPump();
    if (file) {
        sql->ScriptName = file->name;
        sql->LineBreak = file->lineBreak;
        // Results of an earlier run are cleared, so that a failed line of 0 afterwards means this
        // run reported none.
        file->failedLine = 0;
        file->failure.clear();
    }

    // 9. Whatever happens: the fields put in order, the dataset shown, the statistics shown.
    auto finish = [&] {
        // The pointers are looked up again by index, since the run may have changed the
        // connection's transactions. With index 1 and a count of 1 the pointer becomes null; a
        // null default transaction makes the next run create its own pair.
        const int count = ScriptDatabase->transactionCount();
        ScriptTransaction = ScriptTransIndex >= 0 && ScriptTransIndex < count
                                ? ScriptDatabase->transaction(ScriptTransIndex) : nullptr;
        ScriptDDLTransaction = ScriptDDLTransIndex >= 0 && ScriptDDLTransIndex < count
                                   ? ScriptDatabase->transaction(ScriptDDLTransIndex) : nullptr;
        GridSource = ScriptDataset.get();
        ScriptDataset->SetTransaction(ScriptTransaction);
        // The list is still empty unless the run completed, so a failed run leaves no statistics
        // on show.
        ShowScriptStatistics(statistics, console);
        sql.reset();
    };

    try {
        // 6. The run.
        console.SetSqlWaitCursor(true);
        console.ClearStatistics();
        sql->RunScript();
        console.SetSqlWaitCursor(false);
        // 7. A completed run.
        statistics = sql->StatisticsList();
        // Reached only when RunScript returned without throwing, so failed scripts do not enter
        // the history.
        history.RecordText(console.InputLines());
        if (IsqlBool("ClearInput", false))
            console.ClearInput();
        result = true;
    } catch (const EISQLException& e) {
        // 8. Interpreter failures: the numbered message window.
        console.SetSqlWaitCursor(false);
        // Filled before the message is shown, so the caller has the failure's place even if
        // showing it throws.
        if (file) {
            file->failedLine = e.ScriptLine;
            file->failure = IsqlFailureShown(e);
        }
        // An exception thrown inside this handler would not reach the catch (...) below, which
        // guards only the outer try block. The closing step therefore has to run here before it
        // travels on.
        try {
            ShowNumberedMessage(e.FailureCode, IsqlFailureShown(e));
        } catch (...) {
            finish();
            throw;
        }
    } catch (...) {
        console.SetSqlWaitCursor(false);
        finish();
        throw;
    }
    // Also reached after an interpreter failure whose message was shown; result is then still
    // false.
    finish();
    return result;
}

void TScriptRunner::ShowScriptStatistics(const std::vector<std::string>& lines,
                                         IScriptConsole& console)
{
    console.BeginStatisticsUpdate();
    console.ClearStatistics();
    for (const std::string& line : lines) {
        // Each call takes one field off the front of its argument, so a copy is used. "Plan~|PLAN
        // (A NATURAL)" gives the label "Plan" and the value "PLAN (A NATURAL)", which also goes to
        // the output text.
        std::string rest = line;
        std::string label = TakeNextField(rest, kFieldSeparator);
        std::string value = TakeNextField(rest, kFieldSeparator);
        if (value.rfind("PLAN", 0) == 0)
            console.AppendOutput(value);
        console.AddStatistic(label, value);
    }
    console.EndStatisticsUpdate();
}

} // namespace voriz

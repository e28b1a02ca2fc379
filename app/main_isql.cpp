// voriz-isql SCRIPT [DATABASE]: runs an SQL script file through the script interpreter
// the way the update console does (interpreter settings table, AutoDDL on, statistics on,
// user and password from the connection settings), prints each event, the rows of
// SELECT-like statements and the ten statistics lines, then commits after a completed run
// or rolls back after a failure.
#include "app/command_line.h"
#include "db/db.h"
#include "isql/failure_text.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_settings.h"
#include "isql/script_session.h"
#include "isql/text_ops.h"
#include "platform/codepage.h"

#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace voriz;

namespace {


// Text for the terminal: code-page bytes shown as UTF-8, line breaks kept as one line.
std::string Show(const std::string& bytes)
{
    std::string s = ToUtf8Lossy(bytes);
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

void PrintRows(TScriptDataset& ds)
{
    if (!ds.Active())
        return;
    std::string head;
    for (std::size_t i = 0; i < ds.FieldNames().size(); ++i)
        head += (i ? " | " : "") + Show(ds.FieldNames()[i]);
    std::cout << head << '\n';
    for (const auto& row : ds.Rows()) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += (i ? " | " : "") + (row[i] ? Show(*row[i]) : std::string("<null>"));
        std::cout << line << '\n';
    }
    std::cout << "(" << ds.RecordCount() << " rows)\n";
    ds.Close();
}

// Ends what the run left open: the interpreter's default and DDL transactions and the
// dataset's (after a CONNECT or CREATE DATABASE these are the new attachment's), that is
// every active transaction of the connection, as the console's script update ends its one.
std::string EndTransactions(db::Database& conn, bool commit)
{
    if (!conn.connected())
        return "No transaction to end (not attached).";
    bool any = false;
    for (int i = 0; i < conn.transactionCount(); ++i) {
        db::Transaction* t = conn.transaction(i);
        if (t && t->active()) {
            commit ? t->commit() : t->rollback();
            any = true;
        }
    }
    if (!any)
        return "No open transaction.";
    return commit ? "Transaction committed." : "Transaction rolled back.";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramCommandLine cli(
        "voriz-isql",
        QStringLiteral("Runs an SQL script file through the script interpreter the way the update console\n"
                       "does, prints each event, the rows and the statistics lines, then commits after a\n"
                       "completed run or rolls back after a failure."),
        {{0, "the script ran to its end; the open transactions were committed"},
         {1, "the script failed, could not be read, or the database could not be attached"},
         {2, "wrong command line"}});
    cli.parser.addPositionalArgument(QStringLiteral("SCRIPT"),
                                     QStringLiteral("SQL script file (bytes in the code page of the suite)"));
    cli.parser.addPositionalArgument(
        QStringLiteral("DATABASE"),
        QStringLiteral("embedded path or host:path; without it the script's own CONNECT or CREATE\n"
                       "DATABASE attaches"),
        QStringLiteral("[DATABASE]"));
    cli.Process(argc, argv, 1, 2);
    const std::string script = cli.Positional(0);
    const std::string database = cli.Positional(1);
    std::vector<std::string> lines;
    if (int err = 0; !ReadScriptFile(script, lines, err)) {
        std::cerr << "Cannot open file \"" << script << "\"\n";
        return 1;
    }

    FillIsqlSettings();
    db::Database conn;
    if (!database.empty()) {
        conn.setName(database);
        try {
            conn.open();   // user and password from the connection settings
        } catch (const std::exception& e) {
            std::cerr << "Cannot attach to " << database << ": " << ToUtf8Lossy(e.what()) << '\n';
            return 1;
        }
    }
    ScriptSession session(conn);
    TScriptDataset& dataset = session.dataset;
    TIBSQLObj& o = session.sql;
    o.Query = &lines;
    o.OnISQLEvent = [](TSQLEvent e, TSQLSubEvent s, const TEventData& d, db::Database*) {
        std::cout << SQLEventName(e) << ' ' << SQLSubEventName(s) << ' ' << EventDataText(d) << '\n';
    };
    o.OnQueryProgress = [&dataset](TIBSQLObj*) { PrintRows(dataset); };

    int status = 0;
    try {
        o.RunScript();
        PrintRows(dataset);
        for (const std::string& l : o.StatisticsList()) {
            const std::size_t sep = l.find("~|");
            const std::string label = l.substr(0, sep);
            const std::string value = sep == std::string::npos ? std::string() : TrimText(l.substr(sep + 2));
            std::cout << label << "~|" << Show(value) << '\n';
        }
    } catch (const EISQLException& e) {
        PrintRows(dataset);
        std::cerr << e.FailureCode << ": " << IsqlFailureSummary(e.FailureCode) << '\n'
                  << IsqlFailureDetail(e) << '\n';
        status = 1;
    } catch (const std::exception& e) {
        PrintRows(dataset);
        std::cerr << ToUtf8Lossy(e.what()) << '\n';
        status = 1;
    }
    try {
        std::cout << EndTransactions(conn, status == 0) << '\n';
    } catch (const std::exception& e) {
        std::cerr << ToUtf8Lossy(e.what()) << '\n';
        status = 1;
    }
    std::cout.flush();
    return status;
}

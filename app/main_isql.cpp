// voriz-isql [OPTIONS] SCRIPT [DATABASE]
// voriz-isql [OPTIONS] -i SCRIPT [DATABASE]: runs an SQL script file ("-": standard input)
// through the script interpreter the way the update console does (interpreter settings
// table, AutoDDL on, statistics on, user and password from the connection settings or
// -user / -password), prints each event, the rows of SELECT-like statements and the ten
// statistics lines, then commits after a completed run or rolls back after a failure, and
// says what stays committed. isql's options -i, -o, -user, -password, -q and -ch are taken
// with a single dash, in any abbreviation isql takes.
// Exit status: 0 the script ran and was committed, 1 it failed or could not be read or the
// database could not be attached, 2 wrong command line.
#include "app/command_line.h"
#include "db/db.h"
#include "isql/failure_text.h"
#include "isql/ibsqlobj.h"
#include "isql/isql_settings.h"
#include "isql/script_session.h"
#include "isql/text_ops.h"
#include "platform/codepage.h"
#include "platform/fileops.h"
#include "platform/settings.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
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

// isql's options with the fewest letters isql takes for each ("-ch" for -charset).
struct IsqlOption {
    const char* full;
    std::size_t least;
};
constexpr IsqlOption kIsqlOptions[] = {{"input", 1},    {"output", 1}, {"user", 1},
                                       {"password", 1}, {"quiet", 1},  {"charset", 2},
                                       {"bail", 1}};

// A single-dash word that abbreviates one of isql's options, written in full ("-pas" is
// "-password"); anything else (--help, -h, -v, "-") as it is.
std::string IsqlSpelling(const std::string& arg)
{
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-')
        return arg;
    if (const std::size_t eq = arg.find('='); eq != std::string::npos)
        return IsqlSpelling(arg.substr(0, eq)) + arg.substr(eq);
    std::string word = arg.substr(1);
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const IsqlOption& o : kIsqlOptions) {
        const std::string_view full(o.full);
        if (word.size() >= o.least && full.substr(0, std::min(word.size(), full.size())) == word &&
            word.size() <= full.size())
            return "-" + std::string(full);
    }
    return arg;
}

// What the run's own statements committed before a failure, for the closing line.
struct Committed {
    int autoDDL = 0;         // DDL statements committed by AutoDDL
    int endStatements = 0;   // COMMIT or ROLLBACK statements of the script
};

// Ends what the run left open: the interpreter's default and DDL transactions and the
// dataset's (after a CONNECT or CREATE DATABASE these are the new attachment's), that is
// every active transaction of the connection, as the console's script update ends its one.
std::string EndTransactions(db::Database& conn, bool commit, const Committed& before)
{
    std::string kept;
    if (!commit && before.autoDDL > 0)
        kept += " " + std::to_string(before.autoDDL) + " DDL statement(s) committed by AutoDDL before the failure stay committed.";
    if (!commit && before.endStatements > 0)
        kept += " " + std::to_string(before.endStatements) +
                " COMMIT or ROLLBACK statement(s) of the script ended the work before them.";
    if (!conn.connected())
        return "No transaction to end (not attached)." + kept;
    bool any = false;
    for (int i = 0; i < conn.transactionCount(); ++i) {
        db::Transaction* t = conn.transaction(i);
        if (t && t->active()) {
            commit ? t->commit() : t->rollback();
            any = true;
        }
    }
    if (!any)
        return "No open transaction." + kept;
    return (commit ? "Transaction committed." : "Transaction rolled back.") + kept;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramCommandLine cli(
        "voriz-isql",
        QStringLiteral("Runs an SQL script file through the script interpreter the way the update console\n"
                       "does, prints each event, the rows and the statistics lines, then commits after a\n"
                       "completed run or rolls back after a failure. isql's options are taken with one dash."),
        {{0, "the script ran to its end; the open transactions were committed"},
         {1, "the script failed, could not be read, or the database could not be attached"},
         {2, "wrong command line"}});
    cli.parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption input({"i", "input"}, QStringLiteral("the script file (\"-\": standard input)"),
                                   QStringLiteral("FILE"));
    const QCommandLineOption output({"o", "output"}, QStringLiteral("write what standard output gets to FILE"),
                                    QStringLiteral("FILE"));
    const QCommandLineOption user({"u", "user"}, QStringLiteral("database user (else ISC_USER, then the settings)"),
                                  QStringLiteral("NAME"));
    const QCommandLineOption password({"p", "password"},
                                      QStringLiteral("its password (else ISC_PASSWORD, then the settings);\n"
                                                     "masked in the process list"),
                                      QStringLiteral("PASSWORD"));
    const QCommandLineOption quiet({"q", "quiet"}, QStringLiteral("print no events and no statistics lines"));
    const QCommandLineOption charset({"ch", "charset"},
                                     QStringLiteral("character set of the connections (as SET NAMES)"),
                                     QStringLiteral("CHARSET"));
    const QCommandLineOption bail({"b", "bail"}, QStringLiteral("accepted; the interpreter always stops at the first failure"));
    for (const auto& o : {input, output, user, password, quiet, charset, bail})
        cli.parser.addOption(o);
    cli.parser.addPositionalArgument(QStringLiteral("SCRIPT"),
                                     QStringLiteral("SQL script file (bytes in the code page of the suite), when\n"
                                                    "-i is not given; \"-\" reads standard input"),
                                     QStringLiteral("[SCRIPT]"));
    cli.parser.addPositionalArgument(
        QStringLiteral("DATABASE"),
        QStringLiteral("embedded path, alias or host[/port]:path; without it the script's own CONNECT\n"
                       "or CREATE DATABASE attaches"),
        QStringLiteral("[DATABASE]"));

    // isql's abbreviations written in full; the password's bytes are masked in the process
    // list once read, as isql does.
    std::vector<std::string> spelled;
    for (int i = 0; i < argc; ++i)
        spelled.push_back(i == 0 ? std::string(argv[i]) : IsqlSpelling(argv[i]));
    std::vector<char*> args;
    for (std::string& a : spelled)
        args.push_back(a.data());
    cli.Process(argc, args.data(), 0, 2);
    for (int i = 1; i < argc; ++i) {
        const std::string& a = spelled[static_cast<std::size_t>(i)];
        char* value = nullptr;
        if (a == "-password" && i + 1 < argc)
            value = argv[i + 1];
        else if (a.rfind("-password=", 0) == 0 && std::strchr(argv[i], '='))
            value = std::strchr(argv[i], '=') + 1;
        if (value)
            std::memset(value, '*', std::strlen(value));
    }

    std::string script = cli.Value(QStringLiteral("input"));
    std::string database;
    const int positional = static_cast<int>(cli.parser.positionalArguments().size());
    if (cli.parser.isSet(input)) {
        if (positional > 1)
            cli.Fail(QStringLiteral("too many arguments: with -i, only the database follows"));
        database = cli.Positional(0);
    } else {
        if (positional == 0)
            cli.Fail(QStringLiteral("missing argument: the script file (or -i FILE)"));
        script = cli.Positional(0);
        database = cli.Positional(1);
    }
    if (cli.parser.isSet(user) || cli.parser.isSet(password)) {
        Settings s = AppSettings();
        if (cli.parser.isSet(user))
            s.dbUser = cli.Value(QStringLiteral("user"));
        if (cli.parser.isSet(password))
            s.dbPassword = cli.Value(QStringLiteral("password"));
        OverrideSettings(s);
    }
    const bool beQuiet = cli.parser.isSet(quiet);
    if (cli.parser.isSet(output)) {
        const std::string out = cli.Value(QStringLiteral("output"));
        if (!std::freopen(out.c_str(), "w", stdout)) {
            std::cerr << "Cannot open file \"" << out << "\" for output: " << std::strerror(errno) << '\n';
            return 1;
        }
    }

    std::vector<std::string> lines;
    std::string lineBreak = "\r\n";
    std::string shownName = script;
    if (script == "-") {
        std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        lineBreak = LineBreakOf(bytes);
        SplitLineEnds(bytes, lines);
        while (!lines.empty() && TrimView(lines.back()).empty())
            lines.pop_back();
        shownName = "(standard input)";
    } else if (int err = 0; !ReadScriptFile(script, lines, err, &lineBreak)) {
        std::cerr << "Cannot open file \"" << script << "\"\n";
        return 1;
    }

    FillIsqlSettings();
    if (cli.parser.isSet(charset))
        IsqlSettings["CharacterSet"] = UpperAnsi(cli.Value(QStringLiteral("charset")));
    db::Database conn;
    if (!database.empty()) {
        conn.setName(database);
        if (cli.parser.isSet(charset))
            conn.addParam("lc_ctype=" + UpperAnsi(cli.Value(QStringLiteral("charset"))));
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
    o.TakeQuery(std::move(lines));
    o.ScriptName = shownName;
    o.LineBreak = lineBreak;
    Committed committed;
    o.OnISQLEvent = [&](TSQLEvent e, TSQLSubEvent s, const TEventData& d, db::Database*) {
        if (e == evEndTransaction)
            ++committed.endStatements;
        else if (o.AutoDDL && s != subDatabase && (e == evCreate || e == evAlter || e == evDrop || e == evOtherDDL))
            ++committed.autoDDL;
        if (!beQuiet)
            std::cout << SQLEventName(e) << ' ' << SQLSubEventName(s) << ' ' << EventDataText(d) << '\n';
    };
    o.OnQueryProgress = [&dataset](TIBSQLObj*) { PrintRows(dataset); };

    int status = 0;
    try {
        o.RunScript();
        PrintRows(dataset);
        for (const std::string& l : beQuiet ? std::vector<std::string>() : o.StatisticsList()) {
            const std::size_t sep = l.find("~|");
            const std::string label = l.substr(0, sep);
            const std::string value = sep == std::string::npos ? std::string() : TrimText(l.substr(sep + 2));
            std::cout << label << "~|" << Show(value) << '\n';
        }
    } catch (const EISQLException& e) {
        PrintRows(dataset);
        std::cerr << e.FailureCode << ": " << IsqlFailureSummary(e.FailureCode) << '\n'
                  << IsqlFailureDetail(e) << '\n' << "Script: " << script << '\n';
        status = 1;
    } catch (const std::exception& e) {
        PrintRows(dataset);
        std::cerr << ToUtf8Lossy(e.what()) << '\n';
        status = 1;
    }
    try {
        std::cout << EndTransactions(conn, status == 0, committed) << '\n';
    } catch (const std::exception& e) {
        std::cerr << ToUtf8Lossy(e.what()) << '\n';
        status = 1;
    }
    std::cout.flush();
    return status;
}

// voriz-copy: the table copy tool on the command line, on the same engine as the window.
//
//   voriz-copy [options] SOURCE [TARGET]
//     --tables FILE   the tables to copy, one name per line (the check-list file format)
//     --all           every table of the source
//     --mode MODE     db (copy into TARGET, the default), insert or csv (text output)
//     --merge-bank    end with the merge of the bank and branch masters of bank 9900
//     --output FILE   write the INSERT or CSV text to FILE instead of standard output
//     --batch N       rows sent to the target in one round trip (default 64; 1 = per row)
//     --no-server-copy  every row read and written by the program, never copied inside the
//                     database server (where both databases are behind the same server, or
//                     both opened embedded, a table is otherwise copied there)
//
// Log lines, messages and progress go to standard error: on a terminal one progress line
// rewritten in place, otherwise one plain line per table (name, rows, time). Exit status: 0
// when every table went through, 1 when a table failed or a name of the table list matches
// no source table (each such name is written to standard error), 2 for wrong arguments or a
// failure that ended the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <QCoreApplication>

#include <unistd.h>

#include "app/command_line.h"
#include "common/prompter.h"
#include "platform/codepage.h"
#include "tablecopy/copy_engine.h"

using namespace voriz;

namespace {

// True while the progress line on standard error is not ended.
bool g_progressOpen = false;
void EndProgressLine()
{
    if (g_progressOpen)
        std::cerr << "\n";
    g_progressOpen = false;
}

// A log text as lines of standard error: its CR LF line breaks become LF.
void ErrorLine(const std::string& t)
{
    EndProgressLine();
    std::string s;
    s.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n'))
            s += t[i];
    std::cerr << s << "\n";
}

struct CliLog : ILogSink {
    void LogError(const std::string& t) override { ErrorLine(t); }
    void LogStage(const std::string& t) override { ErrorLine(t); }
    void LogDetail(const std::string& t) override { ErrorLine(t); }
    void ClearLog() override {}
};

// The terminal face, with message boxes as lines on standard error (each one is a table or
// merge that failed) that are counted.
struct CliPrompter : TerminalPrompter {
    int messages = 0;
    void Message(WindowRef, const std::string&, const std::string& text, MsgIcon icon) override
    {
        ++messages;
        ErrorLine((icon == MsgIcon::Warning ? "warning: " : "error: ") + text);
    }
};

struct CliView : ICopyView {
    std::ostream* out = &std::cout;
    // The progress line, rewritten with carriage returns, only on a terminal.
    bool progress = isatty(STDERR_FILENO) == 1;
    void OutputLine(const std::string& bytes) override { *out << bytes << "\r\n"; }
    void ShowProgress(const std::string& label, const std::string& remaining, int, int, int,
                      int) override
    {
        if (progress && !label.empty()) {
            std::cerr << "\r" << label << "  " << remaining << "    " << std::flush;
            g_progressOpen = true;
        }
    }
    void TableDone(const std::string& name, std::int64_t rows, std::uint32_t ms,
                   bool failed) override
    {
        if (progress)
            return;
        std::cerr << ToUtf8Lossy(name) << " " << rows << "件 " << FormatElapsed(ms, true)
                  << (failed ? " 失敗" : "") << "\n";
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramCommandLine cli(
        "voriz-copy",
        QStringLiteral("The table copy tool on the command line, on the same engine as the window: copies\n"
                       "the rows of the chosen tables from SOURCE into TARGET, or writes them as INSERT or\n"
                       "CSV text. Log lines, messages and progress go to standard error."),
        {{0, "every table went through"},
         {1, "a table (or the merge) failed"},
         {2, "wrong command line, or a failure that ended the run"}});
    QCommandLineParser& p = cli.parser;
    p.addOption({QStringLiteral("tables"),
                 QStringLiteral("The tables to copy, one name per line (the check-list file format)."),
                 QStringLiteral("FILE")});
    p.addOption({QStringLiteral("all"), QStringLiteral("Every table of the source.")});
    p.addOption({QStringLiteral("mode"),
                 QStringLiteral("db (copy into TARGET, the default), insert or csv (text output)."),
                 QStringLiteral("MODE"), QStringLiteral("db")});
    p.addOption({QStringLiteral("merge-bank"),
                 QStringLiteral("End with the merge of the bank and branch masters of bank 9900.")});
    p.addOption({QStringLiteral("output"),
                 QStringLiteral("Write the INSERT or CSV text to FILE instead of standard output."),
                 QStringLiteral("FILE")});
    p.addOption({QStringLiteral("batch"),
                 QStringLiteral("Rows sent to the target in one round trip (default 64; 1 = per row)."),
                 QStringLiteral("N"), QStringLiteral("64")});
    p.addOption({QStringLiteral("no-server-copy"),
                 QStringLiteral("Every row read and written by the program, never copied inside the database "
                                "server.")});
    p.addPositionalArgument(QStringLiteral("SOURCE"), QStringLiteral("source database (path or host:path)"));
    p.addPositionalArgument(QStringLiteral("TARGET"), QStringLiteral("target database, needed for --mode db"),
                            QStringLiteral("[TARGET]"));
    cli.Process(argc, argv, 1, 2);
    const std::string tables = p.isSet(QStringLiteral("tables")) ? cli.Value(QStringLiteral("tables")) : "";
    const std::string mode = p.value(QStringLiteral("mode")).toStdString();
    const std::string output = p.isSet(QStringLiteral("output")) ? cli.Value(QStringLiteral("output")) : "";
    const bool all = p.isSet(QStringLiteral("all"));
    const bool merge = p.isSet(QStringLiteral("merge-bank"));
    const int batch = std::atoi(p.value(QStringLiteral("batch")).toStdString().c_str());
    const bool insideServer = !p.isSet(QStringLiteral("no-server-copy"));
    std::vector<std::string> dbs;
    for (int i = 0; i < p.positionalArguments().size(); ++i)
        dbs.push_back(cli.Positional(i));
    CopyMode m;
    if (mode == "db")
        m = CopyMode::DbCommit;
    else if (mode == "insert")
        m = CopyMode::Insert;
    else if (mode == "csv")
        m = CopyMode::Csv;
    else
        cli.Fail(QStringLiteral("unknown mode: %1").arg(QString::fromStdString(mode)));
    if (m == CopyMode::DbCommit && dbs.size() != 2)
        cli.Fail(QStringLiteral("--mode db needs SOURCE and TARGET"));
    if (tables.empty() == !all)
        cli.Fail(QStringLiteral("give either --tables FILE or --all"));

    CliLog log;
    CliPrompter prompter;
    CliView view;
    SetPrompter(&prompter);
    std::ofstream file;
    if (!output.empty()) {
        file.open(output, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "[ " << output << " ] - " << std::strerror(errno) << "\n";
            return 2;
        }
        view.out = &file;
    }
    int status = 0;
    bool unmatched = false;
    {
        CopyEngine engine(&log, &view);
        engine.BatchRows = batch;
        engine.CopyInsideServer = insideServer;
        try {
            engine.SetDatabaseText(1, dbs[0]);
            engine.ToggleConnection(1);
            if (dbs.size() == 2) {
                engine.SetDatabaseText(2, dbs[1]);
                engine.ToggleConnection(2);
            }
            if (all) {
                for (std::size_t i = 0; i < engine.Tables(1).size(); ++i)
                    engine.SetTicked(static_cast<int>(i), true);
            } else {
                for (const auto& name : engine.LoadCheckList(tables)) {
                    ErrorLine("error: " + CopyEngine::UnmatchedLine(name));
                    unmatched = true;
                }
            }
            engine.Mode = m;
            engine.MemoFlag = m != CopyMode::DbCommit;
            engine.MergeBankMasters = merge;
            engine.SkipConfirmation = true;
            std::string warn = engine.ValidateRun();
            if (!warn.empty()) {
                // A list whose names all failed has been answered above.
                if (!unmatched)
                    std::cerr << "warning: " << warn << "\n";
                status = unmatched ? 1 : 2;
            } else {
                engine.RunChecked();
                EndProgressLine();
                status = prompter.messages > 0 || unmatched ? 1 : 0;
            }
        } catch (const std::exception& e) {
            EndProgressLine();
            std::cerr << "error: " << ToUtf8Lossy(e.what()) << "\n";
            status = 2;
        }
        view.out->flush();
    }
    SetPrompter(nullptr);
    return status;
}

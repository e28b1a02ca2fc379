// voriz-batch: the unattended update without a display.
//   voriz-batch [--suite DIR] [--config FILE] [--report FILE] ARG [ARG2]
//   voriz-batch --plan [--json] [--suite DIR] [--config FILE] ARG [ARG2]
//   voriz-batch --rehearse [--json] [--report FILE] [--suite DIR] [--config FILE] ARG [ARG2]
// Same arguments, configuration and run as "voriz_azivaz ARG" (unattended_run.h), without
// any window: message boxes go to standard error, the processing log to standard output as
// it grows and, line by line, to "voriz_azivaz.Log" in the current folder.
// Exit status of the run: 0 the update ended successfully (or there was nothing to do), 1 it
// failed, 2 it could not start or was ended before the backup, with nothing changed (wrong
// command line, no configuration, database folder or file missing, a check before the run,
// another run on the same database file, a service that did not stop).
// Exit status of --plan: 0 scripts are pending and the run could go ahead, 1 something
// would stop the run, 2 the run could not start, 3 nothing to do.
// Exit status of --rehearse: 0 the update would succeed, 1 it would fail, 2 the rehearsal
// could not be made, 3 nothing to do.
// Ctrl-C (SIGINT) and SIGTERM end the run where it is, and the log names the signal: before
// the service stop nothing is changed (exit 2); during the stop, the backup (its copy is cut
// off), the service start or the wait, the backup it was making goes and the service is
// started again (exit 1); during the scripts the statement the server is running is ended
// and nothing more is sent: the update fails as any failure does (the database put back).
#include <QCoreApplication>
#include <QtGlobal>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/auto_config.h"
#include "app/batch_prompter.h"
#include "app/command_line.h"
#include "app/run_mode.h"
#include "app/unattended_run.h"
#include "common/utility.h"
#include "console/update_plan.h"
#include "platform/fileops.h"
#include "common/db_failure.h"
#include "common/log_file.h"

using namespace voriz;

namespace {

void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtDebugMsg || type == QtInfoMsg || msg.contains(QLatin1String("This plugin does not support")) ||
        msg.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// Ctrl-C and SIGTERM: only a flag (the run, its backup copy, its wait and its watch over the
// server's calls act on it) and a line for the operator, both safe in a signal handler.
volatile sig_atomic_t g_rehearsing = 0;

void OnStopSignal(int signal)
{
    static const char kFirst[] = "\n更新を中止します。データベースを更新前に戻すまでお待ちください。\n";
    static const char kAgain[] = "\n中止しています。データベースを更新前に戻すまでお待ちください。\n";
    static const char kFirstRehearsal[] = "\nリハーサルを中止します。複製を削除するまでお待ちください。\n";
    static const char kAgainRehearsal[] = "\n中止しています。複製を削除するまでお待ちください。\n";
    const bool first = db::ServerWaitsInterrupted() == 0;
    db::InterruptServerWaits(signal);
    ssize_t written;
    if (g_rehearsing)
        written = first ? ::write(STDERR_FILENO, kFirstRehearsal, sizeof kFirstRehearsal - 1)
                        : ::write(STDERR_FILENO, kAgainRehearsal, sizeof kAgainRehearsal - 1);
    else
        written = first ? ::write(STDERR_FILENO, kFirst, sizeof kFirst - 1) : ::write(STDERR_FILENO, kAgain, sizeof kAgain - 1);
    (void)written;
}

// The handlers for as long as the object lives.
class StopSignals {
public:
    explicit StopSignals(bool rehearsal = false)
    {
        g_rehearsing = rehearsal ? 1 : 0;
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &int_);
        sigaction(SIGTERM, &sa, &term_);
        // What the run does after the signal (ending a backup state, rolling back) still
        // needs its connections.
        db::KeepConnectionsOnSignals();
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &int_, nullptr);
        sigaction(SIGTERM, &term_, nullptr);
    }

private:
    struct sigaction int_ {}, term_ {};
};

const char* const kAutoCaption = "QuenmarkDB更新プログラム";
const char* const kConsoleCaption = "Tolvexシリーズ 　銀行・支店マスタアップデートプログラム";

// No busy window: the waits are told on the terminal.
class NoBusy : public IBusyIndicator {
public:
    void SetTitle(const std::string&) override {}
    void SetDetail(const std::string&) override {}
    void ShowBusy() override {}
    void HideBusy() override {}
    void StartAnimation() override {}
    void StopAnimation() override {}
};

// The run's waits on the terminal (standard error, when it is one); the log file starts
// with the run.
class TerminalView : public IUnattendedRunView {
public:
    TerminalView(TRunLog& log, bool errTty, std::string logFile = kLogFileName)
        : log_(log), errTty_(errTty), logFile_(std::move(logFile))
    {
    }
    void RunStarting() override
    {
        if (!log_.file.Begin(logFile_)) {
            const int err = errno;
            std::fprintf(stderr, "%s: %s\n", logFile_.c_str(), SystemErrorText(err).c_str());
        }
    }
    void Wait(int ms) override
    {
        const auto step = std::chrono::milliseconds(250);
        for (int waited = 0; waited < ms && db::ServerWaitsInterrupted() == 0; waited += 250) {
            if (errTty_) {
                std::fprintf(stderr, "\rＤＢサービス開始待機中 %d/%d 秒", waited / 1000, ms / 1000);
                std::fflush(stderr);
            }
            std::this_thread::sleep_for(std::min(step, std::chrono::milliseconds(ms - waited)));
        }
        if (errTty_)
            std::fprintf(stderr, "\r\033[K");
    }
    void ServiceWaitShown(const ServiceWait& w) override
    {
        if (!errTty_)
            return;
        if (w.finished)
            std::fprintf(stderr, "\r\033[K");
        else
            std::fprintf(stderr, "\r%s %d 秒", w.starting ? "ＤＢサービス開始待機中" : "ＤＢサービス停止待機中",
                         w.seconds);
        std::fflush(stderr);
    }
    // On the watch's thread: standard error only. On a terminal the line is rewritten each
    // second; otherwise a line when a wait is first told, every ten seconds, and at its
    // cancelling.
    void ServerWaitShown(const db::ServerWait& w) override
    {
        const std::string text = ServerWaitText(w);
        if (errTty_) {
            std::fprintf(stderr, "\r%s\033[K", text.c_str());
        } else {
            const bool newWait = w.seconds <= lastSeconds_;
            if (newWait || lastSeconds_ < 0 || w.seconds % 10 == 0 || w.state != db::ServerWait::State::Waiting)
                std::fprintf(stderr, "%s\n", text.c_str());
        }
        lastSeconds_ = w.seconds;
        std::fflush(stderr);
    }

private:
    int lastSeconds_ = -1;   // touched by the watch's thread only
    TRunLog& log_;
    bool errTty_;
    std::string logFile_;
};

// The rehearsal's processing log: its own file, so that the last run's log stays.
const char* const kRehearsalLogFileName = "voriz_azivaz_rehearsal.Log";

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietMessages);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voriz_azivaz"));

    ProgramCommandLine cli(
        "voriz-batch",
        QStringLiteral("The unattended update without a display: the same arguments, configuration and\n"
                       "run as \"voriz_azivaz ARG\" (service stop, backup, service start, 5-second wait,\n"
                       "script update, server start). Message boxes go to standard error, the\n"
                       "processing log to standard output and, line by line, to \"voriz_azivaz.Log\" in\n"
                       "the current folder (the previous run's log is kept as \"voriz_azivaz.Log.1\").\n"
                       "Each run leaves an entry in the run history (voriz_history/ in the working folder)."),
        {{0, "the update ended successfully, or there was nothing to do\n"
             "     (--plan: scripts are pending and the run could go ahead)"},
         {1, "the update or the backup failed (--plan: something would stop the run)"},
         {2, "the update could not start or was ended before the backup, with nothing\n"
             "     changed: wrong command line, configuration, database folder or file missing,\n"
             "     a check before the run, another run, a service that did not stop\n"
             "     (--plan: the run could not start)"},
         {3, "--plan and --rehearse: nothing to do (the database is at the release's version)"}});
    const QCommandLineOption planOption(
        QStringLiteral("plan"),
        QStringLiteral("Show what the run would do (per product the database's version, the release's "
                       "version and the scripts in order; backups kept and replaced, sizes, free space; "
                       "the checks) without stopping a service, making a backup or writing anything."));
    const QCommandLineOption rehearseOption(
        QStringLiteral("rehearse"),
        QStringLiteral("Rehearse the update while the service keeps running: the run's checks, a "
                       "consistent copy of the database file (ALTER DATABASE BEGIN/END BACKUP, "
                       "nbackup -F), the whole script update on the copy, the copy removed. Prints "
                       "what the run would do, each script's time and rows, the first failure, the "
                       "predicted exit status and downtime. Exit status: 0 the update would succeed, 1 "
                       "it would fail, 2 the rehearsal could not be made, 3 nothing to do."));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("With --plan or --rehearse: print the preview or the rehearsal's result as one JSON "
                       "document (the log then goes to standard error)."));
    const QCommandLineOption reportOption(
        QStringLiteral("report"),
        QStringLiteral("Write the run's result as JSON to FILE (the fields of the run history entry)."),
        QStringLiteral("FILE"));
    cli.parser.addOptions({planOption, rehearseOption, jsonOption, reportOption});
    cli.AddSuiteOptions();
    cli.parser.addPositionalArgument(QStringLiteral("ARG"),
                                     QStringLiteral("the new database's file name, or XML for the configuration "
                                                    "voriz_azivazPath.xml beside the program"));
    cli.parser.addPositionalArgument(QStringLiteral("ARG2"), QStringLiteral("second argument (not used)"),
                                     QStringLiteral("[ARG2]"));
    // The command line's help is English, as the other command line programs' (Qt's own
    // texts, translated, would mix in).
    cli.Process(argc, argv, 1, 2);
    std::vector<std::string> args;
    for (int i = 0; i < cli.parser.positionalArguments().size(); ++i)
        args.push_back(cli.Positional(i));
    const StartupArgs startup = ParseArguments(args);
    if (startup.mode != RunMode::Unattended)
        cli.Fail(QStringLiteral("ARG is empty"));
    const bool rehearse = cli.parser.isSet(rehearseOption);
    if (rehearse && cli.parser.isSet(planOption))
        cli.Fail(QStringLiteral("--plan and --rehearse do not go together"));
    if (cli.parser.isSet(jsonOption) && !cli.parser.isSet(planOption) && !rehearse)
        cli.Fail(QStringLiteral("--json goes with --plan or --rehearse"));
    const std::string programFolder = cli.SuiteFolder().empty() ? ProgramFolder() : cli.SuiteFolder();
    const std::string configOverride = cli.ConfigFile();

    BatchPrompter prompter;
    SetPrompter(&prompter);
    const bool tty = isatty(STDOUT_FILENO) != 0;
    const bool errTty = isatty(STDERR_FILENO) != 0;
    const bool json = cli.parser.isSet(jsonOption);
    struct PrompterScope {
        ~PrompterScope() { SetPrompter(nullptr); }
    } prompterScope;

    // What the unattended window does at its creation.
    const bool useSuiteConf = UseSuiteConfFor(startup.first);
    if (!json && !rehearse)
        prompter.Message(nullptr, kAutoCaption, kStartWarning, MsgIcon::Warning);
    const UnattendedSetup setup = LoadUnattendedSetup(programFolder, useSuiteConf, startup.first, configOverride);
    if (setup.parts.folderMissing)
        prompter.Message(nullptr, kAutoCaption,
                         "登録中のデータベースフォルダ[ " + setup.parts.folder + " ]が存在しません。", MsgIcon::Error);
    if (!FileExists(setup.configFile)) {
        prompter.Message(nullptr, kAutoCaption, MissingConfigText(useSuiteConf), MsgIcon::Error);
        return 2;
    }
    auto printPlan = [json](const UpdatePlan& plan) {
        if (json)
            std::fputs(PlanJson(plan).c_str(), stdout);
        else
            for (const std::string& line : PlanText(plan))
                std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
        return plan.status;
    };
    // A configuration that could not be read names no database: its own message, and
    // nothing derived from the bare separators it leaves.
    if (!setup.readError.empty()) {
        if (cli.parser.isSet(planOption))
            return printPlan(ConfigFaultPlan(setup.configFile, setup.readError));
        std::fprintf(stderr, "%s\n", setup.readError.c_str());
        return 2;
    }

    if (cli.parser.isSet(planOption)) {
        // The preview: the fields as the run derives them, then nothing but reading.
        PlanInputs in;
        in.databaseName = setup.fields.dxbeDataBaseNameScript;
        in.databaseFile = setup.fields.dxFilePath;
        in.scriptList = setup.fields.dxbeScript;
        in.programFolder = setup.programFolder;
        in.configFile = useSuiteConf ? std::string() : setup.configFile;
        in.historyFolder = RunHistoryFolder(setup.workingFolder);
        return printPlan(PlanUpdate(in));
    }

    TRunLog log;
    // With --json standard output holds the document alone: the log goes to standard error.
    std::FILE* const logOut = json ? stderr : stdout;
    const bool logTty = json ? errTty : tty;
    log.onLine = [logOut, logTty](LogKind kind, const QString& line) {
        const char* on = "";
        if (logTty)
            on = kind == LogKind::Error ? "\033[31m" : kind == LogKind::Stage ? "\033[34m" : "";
        std::fprintf(logOut, "%s%s%s\n", on, line.toUtf8().constData(), logTty && *on ? "\033[0m" : "");
        std::fflush(logOut);
    };
    UnattendedRunInputs in;
    in.databaseFile = setup.fields.dxFilePath;
    in.databaseName = setup.fields.dxbeDataBaseNameScript;
    in.scriptList = setup.fields.dxbeScript;
    in.programFolder = setup.programFolder;
    in.workingFolder = setup.workingFolder;
    in.caption = kConsoleCaption;
    // Why a script failed: the numbered message goes to standard error (the prompter) and
    // into the processing log, with the database it was run on.
    prompter.onNumberedMessage = [&log, &in](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            log.LogError(line);
        log.LogError("  Database: " + in.databaseName);
    };
    NoBusy busy;
    TerminalView view(log, errTty, rehearse ? kRehearsalLogFileName : kLogFileName);
    TUnattendedRun run(in, log, busy, view);
    int rc = 2;
    try {
        if (rehearse) {
            StopSignals stopSignals(true);
            rc = run.Rehearse();
        } else {
            // The choice written back first (XML mode), as the window does.
            if (!useSuiteConf) {
                ReadConfigDbName(setup.configFile);   // the file must be readable as it is
                WriteConfigDbName(setup.configFile, TrimControl(setup.fields.dxFilePath));
            }
            StopSignals stopSignals;
            rc = run.Run();
        }
    } catch (...) {
        prompter.Message(nullptr, "エラー", ErrorText(std::current_exception()), MsgIcon::Error);
        // A configuration that could not be written back stops the run before it starts;
        // a rehearsal that broke off tells nothing.
        rc = run.Started() && !rehearse ? 1 : 2;
    }
    RunRecord record = run.Record();
    if (record.exitStatus < 0 || record.exitStatus != rc) {
        record.exitStatus = rc;
        if (record.result == "running")
            record.result = rc == 2 ? "not started" : "failed";
    }
    if (rehearse) {
        if (json) {
            std::fputs(RunRecordJson(record).c_str(), stdout);
        } else {
            for (const std::string& line : RehearsalText(record))
                std::fprintf(stdout, "%s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    if (cli.parser.isSet(reportOption)) {
        std::string error;
        if (!WriteFileAtomically(cli.Value(QStringLiteral("report")), RunRecordJson(record), &error))
            std::fprintf(stderr, "%s\n", error.c_str());
    }
    return rc;
}

// voriz-batch: the unattended update without a display.
//   voriz-batch ARG [ARG2]
//   voriz-batch --plan ARG [ARG2]     what the run would do, with nothing changed
// Same arguments, configuration and sequence as "voriz_azivaz ARG": message boxes go to
// standard error, the processing log is printed to standard output as it grows and saved
// as "voriz_azivaz.Log". Exit status: 0 when the update ended successfully, 1 when it
// failed, 2 when it could not start (wrong command line, no configuration, database folder
// or file missing, another run on the same database file).
#include <QtGlobal>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/application.h"
#include "app/batch_prompter.h"
#include "app/command_line.h"
#include "app/frm_auto.h"
#include "app/startup.h"
#include "console/frm_main.h"
#include "console/update_plan.h"
#include "ui/error_display.h"
#include "ui/frm_log.h"

using namespace voriz;

namespace {

void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtDebugMsg || type == QtInfoMsg || msg.contains(QLatin1String("This plugin does not support")) ||
        msg.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietMessages);
    VorizApplication app(argc, argv);

    ProgramCommandLine cli(
        "voriz-batch",
        QStringLiteral("The unattended update without a display: the same arguments, configuration and\n"
                       "sequence as \"voriz_azivaz ARG\" (service stop, backup, service start, 5-second\n"
                       "wait, script update, server start). Message boxes go to standard error, the\n"
                       "processing log to standard output and to \"voriz_azivaz.Log\"."),
        {{0, "the update ended successfully (--plan: the run could go ahead)"},
         {1, "the update or the backup failed (--plan: something would stop the run)"},
         {2, "the update could not start: wrong command line, configuration, database folder\n"
             "     or file missing, configuration not written back (--plan: the preview could\n"
             "     not start)"}});
    const QCommandLineOption planOption(
        QStringLiteral("plan"),
        QStringLiteral("Show what the run would do (per product the database's version, the release's "
                       "version and the scripts in order; backup path, sizes, free space; the checks) "
                       "without stopping a service, making a backup or writing anything."));
    cli.parser.addOption(planOption);
    cli.parser.addPositionalArgument(QStringLiteral("ARG"),
                                     QStringLiteral("the new database's file name, or XML for the configuration "
                                                    "voriz_azivazPath.xml beside the program"));
    cli.parser.addPositionalArgument(QStringLiteral("ARG2"), QStringLiteral("second argument (not used)"),
                                     QStringLiteral("[ARG2]"));
    // The command line's help is English, as the other command line programs' (Qt's own
    // texts, translated, would mix in).
    cli.Process(argc, argv, 1, 2);
    SetUpApplicationLook();
    std::vector<std::string> args;
    for (int i = 0; i < cli.parser.positionalArguments().size(); ++i)
        args.push_back(cli.Positional(i));
    const StartupArgs startup = ParseArguments(args);
    if (startup.mode != RunMode::Unattended)
        cli.Fail(QStringLiteral("ARG is empty"));

    BatchPrompter prompter;
    SetPrompter(&prompter);
    const bool tty = isatty(STDOUT_FILENO) != 0;
    const bool errTty = isatty(STDERR_FILENO) != 0;

    CreateWindows(startup);
    int rc = 1;
    if (!frmAuto) {
        DestroyWindows();
        return 2;
    }
    frmLogForm->onLine = [tty](LogKind kind, const QString& line) {
        const char* on = "";
        if (tty)
            on = kind == LogKind::Error ? "\033[31m" : kind == LogKind::Stage ? "\033[34m" : "";
        std::fprintf(stdout, "%s%s%s\n", on, line.toUtf8().constData(), tty && *on ? "\033[0m" : "");
        std::fflush(stdout);
    };
    // Why a script failed: the numbered message goes to standard error (the prompter) and
    // into the processing log, with the database it was run on.
    prompter.onNumberedMessage = [](const std::vector<std::string>& lines) {
        if (!frmLogForm)
            return;
        for (const std::string& line : lines)
            frmLogForm->LogError(line);
        if (frmMain)
            frmLogForm->LogError("  Database: " + frmMain->dxbeDataBaseNameScript->textUtf8());
    };
    frmAuto->WaitMs = [errTty](int ms) {
        const auto step = std::chrono::milliseconds(250);
        for (int waited = 0; waited < ms; waited += 250) {
            if (errTty) {
                std::fprintf(stderr, "\rＤＢサービス開始待機中 %d/%d 秒", waited / 1000, ms / 1000);
                std::fflush(stderr);
            }
            std::this_thread::sleep_for(std::min(step, std::chrono::milliseconds(ms - waited)));
        }
        if (errTty)
            std::fprintf(stderr, "\r\033[K");
    };

    // The service waits: the seconds on the terminal, the line cleared when the wait ends.
    frmAuto->OnServiceWait = [errTty](const ServiceWait& w) {
        if (!errTty)
            return;
        if (w.finished)
            std::fprintf(stderr, "\r\033[K");
        else
            std::fprintf(stderr, "\r%s %d 秒", w.starting ? "ＤＢサービス開始待機中" : "ＤＢサービス停止待機中",
                         w.seconds);
        std::fflush(stderr);
    };

    if (!frmAuto->ConfigReadError().empty())
        std::fprintf(stderr, "%s\n", frmAuto->ConfigReadError().c_str());
    if (frmAuto->ConfigFileMissing()) {
        frmAuto->ReportMissingConfig();
        rc = 2;
    } else if (cli.parser.isSet(planOption)) {
        // The preview: the fields as the run derives them, then nothing but reading.
        const UpdatePlan plan = PlanUpdate(frmAuto->PreviewInputs());
        for (const std::string& line : PlanText(plan))
            std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
        rc = plan.status;
    } else {
        try {
            switch (frmAuto->btnUpdateClick()) {
            case TfrmAuto::RunOutcome::Succeeded: rc = 0; break;
            case TfrmAuto::RunOutcome::Failed: rc = 1; break;
            case TfrmAuto::RunOutcome::NotStarted: rc = 2; break;
            }
        } catch (...) {
            ShowUnhandledError(std::current_exception());
            // A configuration that could not be written back stops the run before it starts.
            rc = frmAuto && frmAuto->RunStarted() ? 1 : 2;
        }
    }
    SetPrompter(nullptr);
    DestroyWindows();
    return rc;
}

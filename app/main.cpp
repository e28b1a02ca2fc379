// voriz_azivaz: the update console, or with an argument the unattended update.
//   voriz_azivaz                      the update console
//   voriz_azivaz [--suite DIR] [--config FILE] ARG [ARG2]   the unattended update window
//   voriz_azivaz --help | --version
// Options are read only when an argument begins with "-"; otherwise the arguments are the
// suite's own (three and more, or an empty first one, give the console).
#include <QStringList>
#include <QtGlobal>
#include <QWidget>

#include <climits>
#include <cstdio>

#include "app/windows/application.h"
#include "app/command_line.h"
#include "app/windows/frm_auto.h"
#include "app/windows/startup.h"

int main(int argc, char** argv)
{
    using namespace voriz;
    std::vector<std::string> args;
    bool options = false;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
        options = options || (args.back().size() > 1 && args.back()[0] == '-');
    }
    // Without a display (a terminal over ssh), --help, --version and a wrong command line
    // still answer: the command line is read on the offscreen platform, and a run that
    // would need the windows is refused.
    const bool noDisplay = options && qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VorizApplication app(argc, argv);

    if (options) {
        ProgramCommandLine cli(
            "voriz_azivaz",
            QStringLiteral("The update console of the Tolvex suite's database; with ARG the unattended update\n"
                           "window (ARG: the new database's file name, or XML for the configuration\n"
                           "voriz_azivazPath.xml beside the program). voriz-batch runs the same update\n"
                           "without a display."),
            {{0, "the window was closed"}, {2, "wrong command line"}});
        cli.AddSuiteOptions();
        cli.parser.addPositionalArgument(QStringLiteral("ARG"), QStringLiteral("see above"), QStringLiteral("[ARG]"));
        cli.parser.addPositionalArgument(QStringLiteral("ARG2"), QStringLiteral("second argument (not used)"),
                                         QStringLiteral("[ARG2]"));
        cli.Process(argc, argv, 0, INT_MAX);
        args.clear();
        for (int i = 0; i < cli.parser.positionalArguments().size(); ++i)
            args.push_back(cli.Positional(i));
        if (!cli.SuiteFolder().empty())
            TfrmAuto::OverrideProgramFolder(cli.SuiteFolder());
        if (!cli.ConfigFile().empty())
            TfrmAuto::OverrideConfigFile(cli.ConfigFile());
        if (noDisplay) {
            std::fprintf(stderr, "voriz_azivaz: no display for the windows (voriz-batch runs the update without one)\n");
            return 2;
        }
    }
    SetUpApplicationLook();
    const StartupArgs startup = ParseArguments(args);

    QWidget* mainWindow = CreateWindows(startup);
    if (!mainWindow) {
        std::fprintf(stderr, "voriz_azivaz: the unattended update window is not available\n");
        DestroyWindows();
        return 1;
    }
    mainWindow->show();
    const int rc = app.exec();
    DestroyWindows();
    return rc;
}

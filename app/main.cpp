// voriz_azivaz: the update console, or with an argument the unattended update.
#include <QStringList>
#include <QWidget>
#include <QWidget>

#include <cstdio>

#include "app/application.h"
#include "app/startup.h"

int main(int argc, char** argv)
{
    voriz::VorizApplication app(argc, argv);
    voriz::SetUpApplicationLook();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const voriz::StartupArgs startup = voriz::ParseArguments(args);

    QWidget* mainWindow = voriz::CreateWindows(startup);
    if (!mainWindow) {
        std::fprintf(stderr, "voriz_azivaz: the unattended update window is not available\n");
        voriz::DestroyWindows();
        return 1;
    }
    mainWindow->show();
    const int rc = app.exec();
    voriz::DestroyWindows();
    return rc;
}

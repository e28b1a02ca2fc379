// The console's two file steps: their bodies hand the fields to the plain step functions,
// which run on a worker thread.
#include "console/file_steps.h"
#include "console/windows/frm_main.h"
#include "ui/window_thread.h"

namespace voriz {

bool TfrmMain::BackupAndCopySetup()
{
    const std::string installed = dxbeSourceSetup->textUtf8();
    const std::string release = dxbeNewSetup->textUtf8();
    ILogSink& log = Log();
    return RunOffWindowThread([&] { return RunSetupBackupAndCopy(installed, release, log); });
}

bool TfrmMain::BackupDatabase()
{
    const std::string database = dxbeSourceDB->textUtf8();
    ILogSink& log = Log();
    IBusyIndicator& busy = Busy();
    return RunOffWindowThread([&] { return RunDatabaseBackup(database, *this, log, busy); });
}

} // namespace voriz

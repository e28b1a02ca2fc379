// The console's two file steps: their bodies hand the fields to the plain step functions.
#include "console/file_steps.h"
#include "console/windows/frm_main.h"

namespace voriz {

bool TfrmMain::BackupAndCopySetup()
{
    return RunSetupBackupAndCopy(dxbeSourceSetup->textUtf8(), dxbeNewSetup->textUtf8(), Log());
}

bool TfrmMain::BackupDatabase()
{
    return RunDatabaseBackup(dxbeSourceDB->textUtf8(), *this, Log(), Busy());
}

} // namespace voriz

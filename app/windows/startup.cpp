/*
 * Builds the window set for the chosen run mode into process-wide pointers and takes it down
 * again. CreateWindows makes the main window first, because later constructors may rely on it, and
 * hands it back unshown. DestroyWindows goes through the same pointers in reverse order, so
 * frmMain outlives the windows created after it.
 */
#include "app/windows/startup.h"

#include <QWidget>

#include "app/windows/frm_auto.h"
#include "ui/dlg_class.h"
#include "console/windows/frm_main.h"
#include "inspector/dm_main.h"
#include "inspector/windows/frm_object_view.h"
#include "tablecopy/windows/frm_swap_main.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/frm_progress.h"

namespace voriz {

TDialog* Dialog = nullptr;

namespace {
std::string g_first;
}

const std::string& FirstArgument()
{
    return g_first;
}

QWidget* CreateWindows(const StartupArgs& args)
{
    // Stored before any constructor runs, so FirstArgument() already answers while the windows are
    // being created.
    g_first = args.first;
    QWidget* mainWindow = nullptr;
    if (args.mode == RunMode::Unattended) {
        frmMain = new TfrmMain(nullptr);
        // Must sit between the two constructions: TfrmAuto's constructor runs its creation
        // handler, which needs frmMain.
        frmMain->UseSuiteConf = UseSuiteConfFor(args.first);
        frmAuto = new TfrmAuto(nullptr);
        mainWindow = frmAuto;
    } else {
        frmMain = new TfrmMain(nullptr);
        mainWindow = frmMain;
        frmProgressBar = new TfrmProgressBar(nullptr);
    }
    frmLogForm = new TfrmLogForm(nullptr);
    frmAnime = new TfrmAnime(nullptr);
    frmSwapMain = new TfrmSwapMain(nullptr);
    dmMain = new TdmMain();
    frmObjectView = new TfrmObjectView(nullptr);
    Dialog = new TDialog(nullptr);
    return mainWindow;
}

void DestroyWindows()
{
    delete Dialog;
    Dialog = nullptr;
    delete frmObjectView;
    frmObjectView = nullptr;
    delete dmMain;
    dmMain = nullptr;
    delete frmSwapMain;
    frmSwapMain = nullptr;
    delete frmAnime;
    frmAnime = nullptr;
    delete frmLogForm;
    frmLogForm = nullptr;
    // CreateWindows makes either frmProgressBar or frmAuto, depending on the mode; deleting the
    // null one does nothing.
    delete frmProgressBar;
    frmProgressBar = nullptr;
    delete frmAuto;
    frmAuto = nullptr;
    delete frmMain;
    frmMain = nullptr;
}

} // namespace voriz

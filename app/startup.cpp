/*
 * Turns the command line into a run mode, then builds and tears down that mode's windows.
 * CreateWindows acts on the StartupArgs from ParseArguments and leaves the windows behind
 * process-wide pointers. DestroyWindows must run before CreateWindows is called again, since the
 * pointers are overwritten without a delete.
 */
#include "app/startup.h"

#include <QWidget>

#include "app/frm_auto.h"
#include "common/dlg_class.h"
#include "console/frm_main.h"
#include "inspector/dm_main.h"
#include "inspector/frm_object_view.h"
#include "tablecopy/frm_swap_main.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/frm_progress.h"

namespace voriz {

TDialog* Dialog = nullptr;

namespace {
std::string g_first;
}

StartupArgs ParseArguments(const std::vector<std::string>& args)
{
    StartupArgs r;
    if (args.size() == 1) {
        r.first = args[0];
    } else if (args.size() == 2) {
        r.first = args[0];
        r.second = args[1];
    }
    r.mode = r.first.empty() ? RunMode::Console : RunMode::Unattended;
    return r;
}

bool UseSuiteConfFor(const std::string& first)
{
    return first != "XML";
}

const std::string& FirstArgument()
{
    return g_first;
}

QWidget* CreateWindows(const StartupArgs& args)
{
    // Stored before the first window is constructed, so FirstArgument already answers inside the
    // constructors.
    g_first = args.first;
    QWidget* mainWindow = nullptr;
    if (args.mode == RunMode::Unattended) {
        frmMain = new TfrmMain(nullptr);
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
    // Still owned through its global pointer: DestroyWindows deletes it, so the caller must not.
    return mainWindow;
}

// Deletes in the reverse of the creation order in both modes. A pointer that is null is skipped by
// delete, and clearing each one makes a second call do nothing.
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
    delete frmProgressBar;
    frmProgressBar = nullptr;
    delete frmAuto;
    frmAuto = nullptr;
    delete frmMain;
    frmMain = nullptr;
}

} // namespace voriz

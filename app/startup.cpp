#include "app/startup.h"

#include <QWidget>

#include "common/dlg_class.h"
#include "console/frm_main.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/frm_progress.h"

#if __has_include("app/frm_auto.h")
#include "app/frm_auto.h"
#define VORIZ_HAVE_AUTO 1
#endif
#if __has_include("tablecopy/frm_swap_main.h")
#include "tablecopy/frm_swap_main.h"
#define VORIZ_HAVE_SWAP 1
#endif
#if __has_include("inspector/dm_main.h")
#include "inspector/dm_main.h"
#define VORIZ_HAVE_DM 1
#endif
#if __has_include("inspector/frm_object_view.h")
#include "inspector/frm_object_view.h"
#define VORIZ_HAVE_OBJVIEW 1
#endif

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
    g_first = args.first;
    QWidget* mainWindow = nullptr;
    if (args.mode == RunMode::Unattended) {
        frmMain = new TfrmMain(nullptr);
        frmMain->UseSuiteConf = UseSuiteConfFor(args.first);
#ifdef VORIZ_HAVE_AUTO
        frmAuto = new TfrmAuto(nullptr);
        mainWindow = frmAuto;
#endif
    } else {
        frmMain = new TfrmMain(nullptr);
        mainWindow = frmMain;
        frmProgressBar = new TfrmProgressBar(nullptr);
    }
    frmLogForm = new TfrmLogForm(nullptr);
    frmAnime = new TfrmAnime(nullptr);
#ifdef VORIZ_HAVE_SWAP
    frmSwapMain = new TfrmSwapMain(nullptr);
#endif
#ifdef VORIZ_HAVE_DM
    dmMain = new TdmMain();
#endif
#ifdef VORIZ_HAVE_OBJVIEW
    frmObjectView = new TfrmObjectView(nullptr);
#endif
    Dialog = new TDialog(nullptr);
    return mainWindow;
}

void DestroyWindows()
{
    delete Dialog;
    Dialog = nullptr;
#ifdef VORIZ_HAVE_OBJVIEW
    delete frmObjectView;
    frmObjectView = nullptr;
#endif
#ifdef VORIZ_HAVE_DM
    delete dmMain;
    dmMain = nullptr;
#endif
#ifdef VORIZ_HAVE_SWAP
    delete frmSwapMain;
    frmSwapMain = nullptr;
#endif
    delete frmAnime;
    frmAnime = nullptr;
    delete frmLogForm;
    frmLogForm = nullptr;
    delete frmProgressBar;
    frmProgressBar = nullptr;
#ifdef VORIZ_HAVE_AUTO
    delete frmAuto;
    frmAuto = nullptr;
#endif
    delete frmMain;
    frmMain = nullptr;
}

} // namespace voriz

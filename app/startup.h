#pragma once
// Program start-up: the run mode chosen from the command line, and the creation of every
// window in its fixed order with its process-wide reference.
#include <string>
#include <vector>

class QWidget;

namespace voriz {

class TDialog;

enum class RunMode { Console, Unattended };

struct StartupArgs {
    RunMode mode = RunMode::Console;
    std::string first;    // first argument ("" when absent or not read)
    std::string second;   // second argument (accepted, otherwise without effect)
};

// args: the command-line arguments without the program name. One or two arguments are
// read; a non-empty first one selects unattended mode; none, an empty first argument, or
// three and more arguments give the console.
StartupArgs ParseArguments(const std::vector<std::string>& args);

// UseSuiteConf for a first argument: true for anything other than exactly "XML".
bool UseSuiteConfFor(const std::string& first);

// Creates the windows in start-up order and sets their references:
//   unattended: frmMain (hidden, no owner), UseSuiteConf, frmAuto;
//   console:    frmMain, frmProgressBar;
//   both:       frmLogForm, frmAnime, frmSwapMain, dmMain, frmObjectView, Dialog
// (windows whose class is not part of this build are left out). Returns the main window
// (shown by the caller): frmMain in console mode, frmAuto in unattended mode (nullptr when
// that window is not part of this build).
QWidget* CreateWindows(const StartupArgs& args);
// Frees every window made by CreateWindows and clears the references.
void DestroyWindows();

// The first argument as given at start-up (the unattended window reads it again).
const std::string& FirstArgument();

// Process-wide reference to the base dialog.
extern TDialog* Dialog;

} // namespace voriz

#pragma once
// Program start-up: the creation of every window in its fixed order with its process-wide
// reference, for the run mode chosen from the command line (app/run_mode.h).
#include <string>
#include <vector>

#include "app/run_mode.h"

class QWidget;

namespace voriz {

class TDialog;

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

// The console's data copy step (the copy on a worker thread, shown by the table copy tool) and
// the free use of the tool.
#include <QCheckBox>

#include "common/prompter.h"
#include "console/data_copy_step.h"
#include "console/windows/frm_main.h"
#include "tablecopy/windows/frm_swap_main.h"
#include "ui/window_thread.h"

namespace voriz {

bool TfrmMain::RunDataCopy()
{
    DataCopyInputs in;
    in.templatePath = dxbeNewDB->textUtf8();
    in.newDbPath = dxbeSourceDB2->textUtf8();
    in.dataPath = dxbeDataDB->textUtf8();
    in.tableListPath = dxbeTableList->textUtf8();
    in.mergeBankMasters = dxcbGinkoMove->isChecked();
    in.caption = Caption();
    TfrmSwapMain& tool = SwapMain();
    DataCopyStep step(Log(), tool.Engine(), &tool);
    return RunOffWindowThread([&] { return step.Run(in); });
}

// Free use undoes what the data copy step set: runs ask their question again, and the bank
// master merge follows the console's box.
void TfrmMain::ShowTableCopyTool()
{
    TfrmSwapMain& tool = SwapMain();
    tool.SkipConfirmation = false;
    tool.MergeBankMasters = dxcbGinkoMove->isChecked();
    Prompter().ShowModal(&tool);
}

} // namespace voriz

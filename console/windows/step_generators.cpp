// The console's generator reset step, on a worker thread.
#include "console/generator_reset.h"
#include "console/windows/frm_main.h"
#include "ui/window_thread.h"

namespace voriz {

bool TfrmMain::ResetGenerators()
{
    const std::string database = dxbeDataBaseName->textUtf8();
    GeneratorReset g(Log(), ibdMain, ibtTransaction, ibqSelect, ibsqlExe);
    return RunOffWindowThread([&] { return g.Run(database); });
}

} // namespace voriz

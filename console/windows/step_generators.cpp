// The console's generator reset step.
#include "console/windows/frm_main.h"
#include "console/generator_reset.h"

namespace voriz {

bool TfrmMain::ResetGenerators()
{
    GeneratorReset g(Log(), ibdMain, ibtTransaction, ibqSelect, ibsqlExe);
    return g.Run(dxbeDataBaseName->textUtf8());
}

} // namespace voriz

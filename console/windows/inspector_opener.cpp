// "データベース参照": opens the object inspector on a database the operator names (by
// default the console's database field) for a kind of object the operator picks.
#include "console/windows/frm_main.h"
#include "inspector/windows/object_opener.h"

namespace voriz {

void TfrmMain::btnDBViewClick()
{
    OpenObjectInspector(this, dxbeSourceDB->textUtf8());
}

} // namespace voriz

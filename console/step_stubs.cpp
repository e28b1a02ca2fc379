// Step bodies that are not written yet: each logs nothing and answers true. A step's owner
// deletes its stub here and defines the body in a file of their own.
#include "console/frm_main.h"

namespace voriz {


} // namespace voriz

namespace voriz {


} // namespace voriz

#pragma once
// The inspector's small pictures, addressed by image index (the indices the actions, the
// dependency trees and the permission grid name). Drawn here; -1 and 999 mean no picture.
#include <QIcon>

namespace voriz {

QIcon InspectorImage(int index);

} // namespace voriz

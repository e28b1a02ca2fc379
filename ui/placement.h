#pragma once
class QWidget;

namespace voriz {
// Moves a top-level window to the centre of the screen it is on (the primary screen when
// it has none yet).
void CenterOnScreen(QWidget* w);
} // namespace voriz

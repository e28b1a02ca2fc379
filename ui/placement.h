#pragma once
class QWidget;

namespace voriz {
// Moves a top-level window to the centre of the screen it is on (the primary screen when
// it has none yet).
void CenterOnScreen(QWidget* w);
// Moves the top-level window w so that it does not cover other (when both are visible and
// overlap): just below other, or just above it when the screen has no room below.
void PlaceApart(QWidget* w, const QWidget* other);
} // namespace voriz

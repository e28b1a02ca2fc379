#pragma once
class QWidget;

namespace voriz {
// Moves a top-level window to the centre of the screen it is on (the primary screen when
// it has none yet).
void CenterOnScreen(QWidget* w);
// Moves the top-level window w so that it does not cover other (when both are visible and
// overlap): just below other, or just above it when the screen has no room below.
void PlaceApart(QWidget* w, const QWidget* other);
// Waits (at most boundMs, letting window messages but no user input run) until w is on the
// screen, so that a window shown just before the thread gets busy is drawn.
void WaitUntilExposed(QWidget* w, int boundMs = 1000);
} // namespace voriz

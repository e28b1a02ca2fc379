#pragma once
// The suite's Windows font names mapped to the fonts installed here.
#include <QFont>
#include <QString>

namespace voriz {

// "ＭＳ ゴシック" -> IPAGothic (fixed pitch, drawn without smoothing),
// "ＭＳ Ｐゴシック" -> IPAPGothic (proportional); any other name is kept. pixelSize > 0 sets the size in pixels.
QFont SuiteFont(const QString& windowsName, int pixelSize = 0, bool bold = false);

// The proportional default font of the windows ("ＭＳ Ｐゴシック", 12 pixels).
QFont DefaultWindowFont();

} // namespace voriz

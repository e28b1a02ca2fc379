#include "ui/fonts.h"

namespace voriz {

QFont SuiteFont(const QString& windowsName, int pixelSize, bool bold)
{
    QString family = windowsName;
    if (windowsName == QStringLiteral("ＭＳ ゴシック") || windowsName == QStringLiteral("MS Gothic"))
        family = QStringLiteral("IPAGothic");
    else if (windowsName == QStringLiteral("ＭＳ Ｐゴシック") ||
             windowsName == QStringLiteral("MS PGothic"))
        family = QStringLiteral("IPAPGothic");
    QFont f(family);
    if (family == QStringLiteral("IPAGothic")) {
        f.setStyleHint(QFont::Monospace);
        // IPAGothic's underscore is a stroke about 0.3 pixel thick at the sizes used here;
        // smoothed, it comes out as a faint grey row and "TBL_SYAINN" reads "TBL SYAINN".
        // Drawn without smoothing (as MS Gothic's bitmaps are) it is a full pixel row.
        f.setStyleStrategy(QFont::NoAntialias);
    }
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QFont DefaultWindowFont()
{
    return SuiteFont(QStringLiteral("ＭＳ Ｐゴシック"), 12);
}

} // namespace voriz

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
    if (family == QStringLiteral("IPAGothic"))
        f.setStyleHint(QFont::Monospace);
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

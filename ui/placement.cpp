#include "ui/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace voriz {

void CenterOnScreen(QWidget* w)
{
    QScreen* s = w->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    QRect area = s->availableGeometry();
    QRect frame = w->frameGeometry();
    QPoint topLeft(area.center().x() - frame.width() / 2, area.center().y() - frame.height() / 2);
    w->move(topLeft);
}

} // namespace voriz

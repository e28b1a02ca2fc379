/*
 * Positions top-level windows by their outer frames, within the part of the screen that the
 * desktop leaves free.
 */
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

void PlaceApart(QWidget* w, const QWidget* other)
{
    if (!other || other == w || !other->isVisible())
        return;
    const QRect mine = w->frameGeometry();
    const QRect theirs = other->frameGeometry();
    if (!mine.intersects(theirs))
        return;
    const QScreen* s = other->screen() ? other->screen() : QGuiApplication::primaryScreen();
    const QRect area = s ? s->availableGeometry() : QRect();
    const int gap = 8;
    // QRect::bottom is the last row inside, hence the + 1. With other at top 300 and height 100, y
    // is 408; a window 101 high passes a screen bottom of 500 and goes to 300 - 8 - 101 = 191.
    int y = theirs.bottom() + 1 + gap;
    if (s && y + mine.height() > area.bottom())
        y = theirs.top() - gap - mine.height();
    w->move(mine.left(), y);
}

} // namespace voriz

/*
 * Hides its owner window while modal windows are open and shows it again when the last of them has
 * closed. An event filter on the application sees windows come and go; it acts between Arm and
 * Disarm and never swallows an event.
 */
#include "ui/step_aside.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace voriz {

TStepAside::TStepAside(QWidget* owner) : QObject(owner), owner_(owner)
{
    qApp->installEventFilter(this);
}

TStepAside::~TStepAside()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TStepAside::Arm() { armed_ = true; }

void TStepAside::Disarm()
{
    armed_ = false;
    steppedAside_ = false;
    waiting_.clear();
}

// Watches the top-level windows that show or hide while armed.
bool TStepAside::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !armed_ || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w == owner_ || !w->isWindow())
        return false;
    if (type == QEvent::Show) {
        if (w->isModal() && !waiting_.contains(w)) {
            waiting_.append(w);
            connect(w, &QObject::destroyed, this, [this] { WaitingClosed(); });
            // Set before hide, because the owner's hideEvent reads it and would otherwise disarm
            // the helper.
            steppedAside_ = true;
            owner_->hide();
            // Once it is on the screen, the waiting window gets the keyboard.
            QTimer::singleShot(0, w, [w] {
                w->raise();
                w->activateWindow();
            });
        }
    } else if (waiting_.contains(w)) {
        waiting_.removeAll(w);
        WaitingClosed();
    }
    return false;
}

void TStepAside::WaitingClosed()
{
    // Null entries must not count as open windows. With two windows waiting, closing one leaves
    // the list non-empty and the owner hidden.
    waiting_.removeAll(nullptr);
    if (!armed_ || !steppedAside_ || !waiting_.isEmpty())
        return;
    steppedAside_ = false;
    owner_->show();
    owner_->raise();
}

} // namespace voriz

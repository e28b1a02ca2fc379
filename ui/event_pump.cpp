/*
 * Runs the calling thread's pending Qt events through one shared, stateless pump.
 */
#include "ui/event_pump.h"

#include <QCoreApplication>

namespace voriz {

void QtEventPump::ProcessEvents() { QCoreApplication::processEvents(); }

IEventPump& EventPump()
{
    static QtEventPump pump;
    return pump;
}

} // namespace voriz

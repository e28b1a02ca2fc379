#include "ui/window_thread.h"

#include <QEventLoop>

#include <memory>

namespace voriz {

void RunOnWorkerAndWait(const std::function<void()>& work)
{
    std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    // Left early (the application is quitting): the work still gets its answers until it ends.
    while (!worker->wait(20))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace voriz

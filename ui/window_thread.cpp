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
    worker->wait();
}

} // namespace voriz

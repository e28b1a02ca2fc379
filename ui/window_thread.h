#pragma once
// The window thread and the worker: the long work of a step runs on a worker thread of its
// own while the window thread stays free (the busy window plays, × is answered, what the
// work reports is shown). The windows' faces of the engine's interfaces hand every report
// to the window thread with SendToWindow (queued, in the order sent, never waited for) and
// put a question there with AskOnWindowThread (the worker waits for the answer).
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace voriz {

// True on the thread of the application object (where the windows live).
inline bool OnWindowThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs f on the thread of context: at once when called there, else queued behind everything
// sent there before, without waiting. f is dropped when context is gone by then.
template <class F>
void SendToWindow(QObject* context, F&& f)
{
    if (!context || QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}

// Runs f on the window thread and gives its result: at once when called there, else the
// calling thread waits until the window thread has run it. An exception of f is rethrown
// to the caller.
template <class F>
auto AskOnWindowThread(F&& f) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if (OnWindowThread())
        return f();
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                try {
                    f();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
    } else {
        R result{};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                try {
                    result = f();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
        return result;
    }
}

// Runs work on a worker thread of its own and returns its result once it has ended; the
// window thread's events run meanwhile. An exception of the work is rethrown here. Called
// off the window thread (a step inside a step's work), work runs right there.
template <class F>
auto RunOffWindowThread(F&& work) -> std::invoke_result_t<F>;

// The part that is not a template.
void RunOnWorkerAndWait(const std::function<void()>& work);

template <class F>
auto RunOffWindowThread(F&& work) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if (!OnWindowThread())
        return work();
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        RunOnWorkerAndWait([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        R result{};
        RunOnWorkerAndWait([&] {
            try {
                result = work();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return result;
    }
}

} // namespace voriz

// The watch over the calls that wait on the server: the calls in flight, the watch's
// thread, the interrupt.
#include "db/server_wait.h"
#include "db/db_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace voriz::db {

using Clock = std::chrono::steady_clock;

struct ServerCall::Record {
    isc_db_handle attachment = 0;   // 0 while attaching: nothing to cancel yet
    ServerOperation operation = ServerOperation::Execute;
    bool sendsWork = true;
    const std::string* context = nullptr;
    const std::string* database = nullptr;
    Clock::time_point started;
    // Changed by the watch's thread under the lock.
    bool told = false;
    int cancelled = 0;   // 0 no, 1 raised, 2 aborted
    int interrupt = 0;
    Clock::time_point cancelledAt;
    int seconds = 0;
};

struct ServerWaitWatch::Impl {
    ServerWaitWatchOptions options;
    Impl* previous = nullptr;
    bool stop = false;
    std::condition_variable wake;
    std::thread thread;
    void Run();
};

namespace {

std::mutex g_mutex;                              // the calls and the watch in force
std::vector<ServerCall::Record*> g_calls;
ServerWaitWatch::Impl* g_watch = nullptr;
std::atomic<bool> g_watching{false};
std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt is stored from a signal handler");
thread_local const std::string* t_context = nullptr;

const std::string kNoContext;

ServerWait WaitOf(const ServerCall::Record& r, ServerWait::State state, int bound)
{
    ServerWait w;
    w.state = state;
    w.operation = r.operation;
    w.context = r.context ? *r.context : kNoContext;
    w.database = r.database ? *r.database : kNoContext;
    w.seconds = r.seconds;
    w.bound = bound;
    w.interrupt = r.interrupt;
    w.cancelled = r.cancelled != 0;
    return w;
}

bool SendsWork(ServerOperation op)
{
    return op != ServerOperation::Rollback && op != ServerOperation::Disconnect;
}

}  // namespace

void ServerWaitWatch::Impl::Run()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    while (!stop) {
        wake.wait_for(lock, std::chrono::seconds(1));
        if (stop || g_watch != this)
            continue;
        const Clock::time_point now = Clock::now();
        const int interrupt = g_interrupt.load();
        std::vector<ServerWait> told;
        for (ServerCall::Record* r : g_calls) {
            r->seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - r->started).count());
            const bool overBound = options.boundSeconds > 0 && r->seconds >= options.boundSeconds;
            const bool interrupted = interrupt != 0 && r->sendsWork;
            if (r->attachment && r->cancelled == 0 && (overBound || interrupted)) {
                // What it waits for is told before it is cancelled, even when the ticks of
                // this thread passed the notice by.
                if (!r->told && overBound)
                    told.push_back(WaitOf(*r, ServerWait::State::Waiting, options.boundSeconds));
                // The polite way first: the server ends the request, the attachment stays.
                r->interrupt = overBound ? 0 : interrupt;
                ISC_STATUS_ARRAY st{};
                fb_cancel_operation(st, &r->attachment, fb_cancel_raise);
                r->cancelled = 1;
                r->cancelledAt = now;
                r->told = true;
                told.push_back(WaitOf(*r, ServerWait::State::Cancelling, options.boundSeconds));
            } else if (r->cancelled == 1 && now - r->cancelledAt >= std::chrono::seconds(options.abortGraceSeconds)) {
                // No answer to that either (a hung or stopped server does not read it): the
                // client's side of the connection is closed, which ends the call.
                ISC_STATUS_ARRAY st{};
                fb_cancel_operation(st, &r->attachment, fb_cancel_abort);
                r->cancelled = 2;
            } else if (r->seconds >= options.noticeSeconds) {
                r->told = true;
                told.push_back(WaitOf(*r, ServerWait::State::Waiting, options.boundSeconds));
            }
        }
        if (!options.onProgress || told.empty())
            continue;
        // Told without the lock: the calls may end meanwhile.
        lock.unlock();
        for (const ServerWait& w : told) {
            try {
                options.onProgress(w);
            } catch (...) {
            }
        }
        lock.lock();
    }
}

ServerWaitWatch::ServerWaitWatch(ServerWaitWatchOptions options) : d_(std::make_unique<Impl>())
{
    d_->options = std::move(options);
    d_->options.noticeSeconds = std::max(1, d_->options.noticeSeconds);
    d_->options.abortGraceSeconds = std::max(1, d_->options.abortGraceSeconds);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        d_->previous = g_watch;
        g_watch = d_.get();
        g_watching = true;
    }
    d_->thread = std::thread([impl = d_.get()] { impl->Run(); });
}

ServerWaitWatch::~ServerWaitWatch()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        d_->stop = true;
        // Watches end in the reverse order of their making.
        g_watch = d_->previous;
        g_watching = g_watch != nullptr;
    }
    d_->wake.notify_all();
    d_->thread.join();
}

int ServerWaitBound()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_watch ? g_watch->options.boundSeconds : 0;
}

void InterruptServerWaits(int code) noexcept
{
    int none = 0;
    g_interrupt.compare_exchange_strong(none, code);
}

int ServerWaitsInterrupted() noexcept
{
    return g_interrupt.load();
}

void ClearServerWaitInterrupt() noexcept
{
    g_interrupt = 0;
}

bool KeepConnectionsOnSignals()
{
    static const bool kept = [] {
        // Asked before the library's shutdown on a signal: non-zero refuses it.
        FB_SHUTDOWN_CALLBACK refuse = [](const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; };
        ISC_STATUS_ARRAY st{};
        fb_shutdown_callback(st, refuse, fb_shut_confirmation, nullptr);
        return st[0] != 1 || st[1] == 0;
    }();
    return kept;
}

WaitContext::WaitContext(std::string what) : what_(std::move(what)), previous_(t_context)
{
    t_context = &what_;
}

WaitContext::~WaitContext()
{
    t_context = previous_;
}

ServerCall::ServerCall(Database& db, ServerOperation op) : ServerCall(*db.impl(), op) {}

ServerCall::ServerCall(const DatabaseImpl& db, ServerOperation op)
{
    const int interrupt = g_interrupt.load();
    if (!g_watching && interrupt == 0)
        return;
    r_ = std::make_unique<Record>();
    r_->attachment = db.h;
    r_->operation = op;
    r_->sendsWork = SendsWork(op);
    r_->context = t_context;
    r_->database = &db.name;
    r_->started = Clock::now();
    if (interrupt != 0 && r_->sendsWork) {
        std::function<void(const ServerWait&)> onEnded;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_watch)
                onEnded = g_watch->options.onEnded;
        }
        r_->interrupt = interrupt;
        if (onEnded)
            onEnded(WaitOf(*r_, ServerWait::State::Refused, 0));
        throw Error("The work on the server was interrupted (" + std::to_string(interrupt) +
                    "): nothing more is sent to it");
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(r_.get());
}

ServerCall::~ServerCall()
{
    if (!r_)
        return;
    std::function<void(const ServerWait&)> onEnded;
    int bound = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.erase(std::remove(g_calls.begin(), g_calls.end(), r_.get()), g_calls.end());
        // An interrupt that came while the call was in flight ended it (through the watch, or
        // by the signal itself breaking the client's read) before the watch told about it.
        if (r_->interrupt == 0 && r_->sendsWork && g_interrupt.load() != 0) {
            r_->interrupt = g_interrupt.load();
            r_->told = true;
        }
        if (r_->told && g_watch) {
            onEnded = g_watch->options.onEnded;
            bound = g_watch->options.boundSeconds;
        }
    }
    if (!onEnded)
        return;
    r_->seconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - r_->started).count());
    try {
        onEnded(WaitOf(*r_, ServerWait::State::Ended, bound));
    } catch (...) {
    }
}

}  // namespace voriz::db

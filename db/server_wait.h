#pragma once
// Waits on the server: every call of this layer that waits for the server (attach, prepare,
// execute, fetch, commit, rollback, detach, information, blobs) is a ServerCall. While a
// ServerWaitWatch lives, one thread of its own looks at the calls in flight once a second:
// it tells whoever made the watch what a call waits for and for how long, and at the bound
// it cancels the call through the client library (fb_cancel_operation): first politely
// (fb_cancel_raise, the server ends the request and the attachment stays usable), then,
// when the server does not answer that either (a server that is hung or stopped never
// reads the request), by closing the client's side of the connection (fb_cancel_abort).
// The calling thread itself is blocked inside the client library all that time, which is
// why the watch needs a thread of its own.
//
// InterruptServerWaits (safe in a signal handler) ends the calls in flight the same way at
// once and refuses every later call that would send work to the server; calls that only
// end work (rollback, detach, freeing a statement) still go out, under the bound.
//
//   db::ServerWaitWatch watch({.boundSeconds = 3600, .onProgress = ..., .onEnded = ...});
//   db::WaitContext context("[ ML00013.sql ]の 12 行目の文");   // what this thread's calls are for
//   statement.execute();   // reported after noticeSeconds, cancelled at the bound
#include <functional>
#include <memory>
#include <string>

namespace voriz::db {

class Database;
struct DatabaseImpl;

enum class ServerOperation { Connect, Prepare, Execute, Fetch, Commit, Rollback, Disconnect, Information, Blob };

// One call on the server as the watch sees it.
struct ServerWait {
    enum class State {
        Waiting,      // still waiting (told once a second from noticeSeconds on)
        Cancelling,   // the watch has just asked the server to cancel it
        Ended,        // a call that was told or cancelled has returned
        Refused,      // not sent: the waits were interrupted before it
    };
    State state = State::Waiting;
    ServerOperation operation = ServerOperation::Execute;
    std::string context;    // UTF-8: what the calling thread said it works on ("" if nothing)
    std::string database;   // the database's name
    int seconds = 0;        // how long it has waited, in whole seconds
    int bound = 0;          // the bound in force, 0 for none
    int interrupt = 0;      // the code InterruptServerWaits was given (0: the bound, or none)
    bool cancelled = false; // Ended: the watch had cancelled it
};

struct ServerWaitWatchOptions {
    int noticeSeconds = 3;       // a call is told from this many seconds on
    int boundSeconds = 0;        // a call is cancelled after this many seconds; 0 = never
    int abortGraceSeconds = 2;   // after a polite cancel, the connection is closed this much later
    // Called on the watch's thread (must be thread-safe): State Waiting and Cancelling.
    std::function<void(const ServerWait&)> onProgress;
    // Called on the thread that made the call, as it returns: State Ended and Refused.
    std::function<void(const ServerWait&)> onEnded;
};

// Watches the calls of every thread while it lives. One at a time: a watch made while
// another lives takes over until it ends.
class ServerWaitWatch {
public:
    explicit ServerWaitWatch(ServerWaitWatchOptions options);
    ~ServerWaitWatch();
    ServerWaitWatch(const ServerWaitWatch&) = delete;
    ServerWaitWatch& operator=(const ServerWaitWatch&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// Ends every call in flight (through the watch, within a second) and refuses later calls
// that send work. Safe in a signal handler (an atomic store). code must not be 0; the
// first code stays.
void InterruptServerWaits(int code) noexcept;
// The code of the interrupt, 0 when there was none.
int ServerWaitsInterrupted() noexcept;
// Lets calls go out again (tests, or a program that handled the interrupt).
void ClearServerWaitInterrupt() noexcept;
// On SIGINT or SIGTERM the client library closes every connection of the process by itself,
// and refuses new ones. A program that handles these signals with InterruptServerWaits, and
// must still reach the server afterwards (to end a backup state it began), keeps its
// connections with this. Once per process is enough; false when the library refused it.
bool KeepConnectionsOnSignals();

// The bound of the watch in force in seconds (0: no watch, or no bound).
int ServerWaitBound();

// What the calls of the current thread are for while it lives (UTF-8). Nests.
class WaitContext {
public:
    explicit WaitContext(std::string what = std::string());
    ~WaitContext();
    WaitContext(const WaitContext&) = delete;
    WaitContext& operator=(const WaitContext&) = delete;
    // Changes the text; never while a call of this thread is in flight (it is not).
    void set(std::string what) { what_ = std::move(what); }

private:
    std::string what_;
    const std::string* previous_;
};

// One call into the client library that waits on the server, watched while it lives. A call
// that sends work is refused (Error) when the waits were interrupted. The layer's own
// calls use it; the few direct calls into the client library outside it must too.
class ServerCall {
public:
    ServerCall(Database& db, ServerOperation op);
    ServerCall(const DatabaseImpl& db, ServerOperation op);
    ~ServerCall();
    ServerCall(const ServerCall&) = delete;
    ServerCall& operator=(const ServerCall&) = delete;

    struct Record;

private:
    std::unique_ptr<Record> r_;   // null when no watch lives
};

}  // namespace voriz::db

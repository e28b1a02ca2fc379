/*
 * Starts, stops and queries a system service through init scripts or systemctl, and waits until
 * the service shows the wanted state. The free functions map the suite's name to a local one, pick
 * the backend in force and, for a start or stop with a wait, hand both to a ServiceControl made
 * for that one call. Its Change method checks the starting state, sends the request on a second
 * thread and then polls the backend until success, failure or the deadline. The backend, its
 * override and the observer are shared by the process under g_backendMutex, which is held only to
 * fetch or replace them, not during a wait.
 */
#include "service/service_control.h"

#include "platform/processes.h"
#include "platform/settings.h"
#include "service/service_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <future>
#include <mutex>
#include <thread>

namespace voriz {

namespace {

using Clock = std::chrono::steady_clock;

// Bound for a single status query; a status command that hangs counts as unknown.
constexpr auto kQueryBound = std::chrono::seconds(15);

// Runs a start or stop request as root (sudo -n otherwise) and describes the answer: the
// command, its exit status and what it wrote, in one line.
bool RunRequest(const std::vector<std::string>& command, Clock::time_point deadline, std::string* answer)
{
    const std::vector<std::string> argv = svcproc::AsRoot(command);
    // Cleared first, so that an error left by an earlier call is not reported as the reason this
    // command did not run.
    errno = 0;
    svcproc::Result r = svcproc::Run(argv, deadline, true);
    // Saved at once, because building the strings below may change errno.
    const int err = errno;
    if (answer) {
        std::string cmd;
        for (const std::string& a : argv)
            cmd += (cmd.empty() ? "" : " ") + a;
        std::string out;
        // Line ends become blanks to keep the answer on one line: "a\nb\n" turns into "a b " and
        // the loop below cuts the last blank.
        for (char c : r.output)
            out += c == '\r' || c == '\n' ? ' ' : c;
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        // A command that did not run is told apart by the clock: past the deadline it counts as
        // timed out, before it the saved errno gives the reason, with ENOENT when none was set.
        if (!r.ran)
            *answer = "「" + cmd + "」" +
                      (Clock::now() >= deadline ? std::string("は待機時間内に終わりませんでした。")
                                                : "を実行できませんでした。（" + std::string(std::strerror(err ? err : ENOENT)) + "）");
        else
            *answer = "「" + cmd + "」終了コード " + std::to_string(r.exitCode) + (out.empty() ? "" : "：" + out);
    }
    // Exit status 0 means only that the request was accepted; whether the service changed state is
    // for the caller to find out by Query.
    return r.ran && r.exitCode == 0;
}

// Drives a service through its init script. An exit status cannot express a change in progress or
// a recorded failure, so Query here never gives Pending or Failed, and ServiceControl has to rely
// on its settle time to notice a start that came to nothing.
class SysVBackend : public IServiceBackend {
public:
    explicit SysVBackend(std::string dir) : dir_(std::move(dir)) {}
    std::string Kind() const override { return "sysv"; }

    ServiceState Query(const std::string& service) override
    {
        std::string script = Script(service);
        if (script.empty())
            return ServiceState::Unknown;
        // The status command runs as the current user, unlike start and stop, which go through
        // AsRoot.
        svcproc::Result r = svcproc::Run({script, "status"}, Clock::now() + kQueryBound);
        if (!r.ran)
            return ServiceState::Unknown;
        if (r.exitCode == 0)
            return ServiceState::Running;
        if (r.exitCode == 4)   // LSB: status unknown
            return ServiceState::Unknown;
        // Any other code counts as stopped, for example 3, which LSB scripts use for a program
        // that is not running.
        return ServiceState::Stopped;
    }
    bool RequestStart(const std::string& service, Clock::time_point deadline, std::string* answer) override
    {
        return Request(service, "start", deadline, answer);
    }
    bool RequestStop(const std::string& service, Clock::time_point deadline, std::string* answer) override
    {
        return Request(service, "stop", deadline, answer);
    }
    void StartDetached(const std::string& service) override
    {
        std::string script = Script(service);
        // With no usable script nothing is started, and the caller is not told.
        if (!script.empty())
            svcproc::Spawn(svcproc::AsRoot({script, "start"}));
    }

private:
    bool Request(const std::string& service, const char* verb, Clock::time_point deadline, std::string* answer)
    {
        std::string script = Script(service);
        if (script.empty()) {
            if (answer)
                *answer = "[ " + dir_ + "/" + service + " ]が存在しません。";
            return false;
        }
        return RunRequest({script, verb}, deadline, answer);
    }
    // The init script's path, empty when there is no executable script of that name.
    std::string Script(const std::string& service) const
    {
        // The name is checked before it is joined to the directory: without '/' and a leading '.',
        // the path cannot leave dir_.
        if (!IsValidServiceName(service))
            return {};
        std::string path = dir_ + "/" + service;
        struct stat st{};
        // stat follows symbolic links, so a link to an executable regular file is accepted, while
        // a directory of that name is not.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
            return {};
        return path;
    }
    std::string dir_;
};

std::string Systemctl()
{
    for (const char* p : {"/usr/bin/systemctl", "/bin/systemctl"})
        if (::access(p, X_OK) == 0)
            return p;
    // With neither path executable the usual one is returned all the same, so the failed request
    // has a command to show in its answer.
    return "/usr/bin/systemctl";
}

// Drives a unit through systemctl. Requests only queue a job and return, so the states seen by
// Query, Pending among them, are what tells how the job went.
class SystemdBackend : public IServiceBackend {
public:
    std::string Kind() const override { return "systemd"; }

    ServiceState Query(const std::string& service) override
    {
        if (!IsValidServiceName(service))
            return ServiceState::Unknown;
        // "--" ends the options, so the service name cannot be taken for one.
        svcproc::Result r = svcproc::Run(
            {Systemctl(), "show", "--property=LoadState,ActiveState", "--", service},
            Clock::now() + kQueryBound, true);
        if (!r.ran || r.exitCode != 0)
            return ServiceState::Unknown;
        std::string load, active;
        size_t pos = 0;
        // Splits the output into lines and picks the two properties by prefix, so their order does
        // not matter. "LoadState=" has 10 characters and "ActiveState=" 12, hence the offsets.
        while (pos < r.output.size()) {
            size_t end = r.output.find('\n', pos);
            if (end == std::string::npos)
                end = r.output.size();
            std::string line = r.output.substr(pos, end - pos);
            if (line.rfind("LoadState=", 0) == 0)
                load = line.substr(10);
            else if (line.rfind("ActiveState=", 0) == 0)
                active = line.substr(12);
            // After a last line without a newline, end is the size and pos goes one past it, which
            // ends the loop.
            pos = end + 1;
        }
        // systemctl show succeeds even for a unit that does not exist and calls it inactive;
        // without this test a missing service would pass for a stopped one.
        if (load.empty() || load == "not-found" || load == "masked")
            return ServiceState::Unknown;
        if (active == "active")
            return ServiceState::Running;
        if (active == "inactive")
            return ServiceState::Stopped;
        if (active == "failed")
            return ServiceState::Failed;
        if (active == "activating" || active == "deactivating" || active == "reloading")
            return ServiceState::Pending;
        return ServiceState::Unknown;
    }
    bool RequestStart(const std::string& service, Clock::time_point deadline, std::string* answer) override
    {
        return Request(service, "start", deadline, answer);
    }
    bool RequestStop(const std::string& service, Clock::time_point deadline, std::string* answer) override
    {
        return Request(service, "stop", deadline, answer);
    }
    void StartDetached(const std::string& service) override
    {
        if (IsValidServiceName(service))
            svcproc::Spawn(svcproc::AsRoot({Systemctl(), "--no-ask-password", "--no-block", "start", "--", service}));
    }

private:
    bool Request(const std::string& service, const char* verb, Clock::time_point deadline, std::string* answer)
    {
        if (!IsValidServiceName(service))
            return false;
        // --no-block returns once the job is queued, leaving the waiting to ServiceControl, and
        // --no-ask-password makes a missing permission fail instead of prompting.
        return RunRequest({Systemctl(), "--no-ask-password", "--no-block", verb, "--", service}, deadline, answer);
    }
};

// Guards the two backend pointers and the observer below. It is not recursive, so nothing called
// while it is held may lock it again.
std::mutex g_backendMutex;
IServiceBackend* g_override = nullptr;
std::unique_ptr<IServiceBackend> g_default;

ServiceWaitObserver g_observer;

ServiceWaitObserver CurrentObserver()
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    // Returns a copy, so the observer runs without the lock and may itself call
    // SetServiceWaitObserver.
    return g_observer;
}

IServiceBackend& CurrentBackend()
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (g_override)
        return *g_override;
    // The choice between systemd and init scripts is made on first need and then kept for the life
    // of the process, also while an override is in force.
    if (!g_default)
        g_default = MakeDefaultServiceBackend();
    return *g_default;
}

} // namespace

std::unique_ptr<IServiceBackend> MakeSysVBackend(const std::string& initDir)
{
    return std::make_unique<SysVBackend>(initDir);
}

std::unique_ptr<IServiceBackend> MakeSystemdBackend()
{
    return std::make_unique<SystemdBackend>();
}

std::unique_ptr<IServiceBackend> MakeDefaultServiceBackend()
{
    struct stat st{};
    // This directory exists only where systemd is the running init system; having systemctl
    // installed is not enough.
    if (::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode))
        return MakeSystemdBackend();
    return MakeSysVBackend();
}

bool IsValidServiceName(const std::string& name)
{
    // A leading '-' would read as an option and a leading '.' could name a parent directory.
    if (name.empty() || name.size() > 200 || name[0] == '.' || name[0] == '-')
        return false;
    for (unsigned char c : name) {
        // Bytes of non-ASCII text fall in none of these ranges and are refused, whatever the
        // locale.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                  || c == '.' || c == '_' || c == '@' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The backend is kept by reference and not owned, so it must outlive this object.
ServiceControl::ServiceControl(IServiceBackend& backend, std::chrono::milliseconds bound,
                               std::chrono::milliseconds pollInterval, std::chrono::milliseconds settle)
    : backend_(backend), bound_(bound), poll_(pollInterval), settle_(settle)
{
}

ServiceState ServiceControl::State(const std::string& localName)
{
    return backend_.Query(localName);
}

bool ServiceControl::Start(const std::string& localName, std::optional<ServiceState> seen)
{
    return Change(localName, true, seen);
}

bool ServiceControl::Stop(const std::string& localName, std::optional<ServiceState> seen)
{
    return Change(localName, false, seen);
}

// Runs in three stages: refuse unless the service is in the opposite state, send the request, then
// poll for the result. answer_ is rewritten on the way, so LastAnswer speaks of the latest call
// only.
bool ServiceControl::Change(const std::string& localName, bool start, std::optional<ServiceState> seen)
{
    answer_.clear();
    if (!IsValidServiceName(localName)) {
        answer_ = "サービス名「" + localName + "」は使えません。";
        return false;
    }
    // A failed service is a stopped one: it may be started, and a stop is done.
    auto stopped = [](ServiceState s) { return s == ServiceState::Stopped || s == ServiceState::Failed; };
    // Failed depends on the direction: for a stop it is the goal, for a start it is the origin.
    // Pending and Unknown are neither, so both are refused at the outset.
    auto reached = [&](ServiceState s) { return start ? s == ServiceState::Running : stopped(s); };
    auto atOrigin = [&](ServiceState s) { return start ? stopped(s) : s == ServiceState::Running; };
    // Already in the target state, pending or unknown: the request is refused at once.
    const ServiceState before = seen ? *seen : backend_.Query(localName);
    if (!atOrigin(before)) {
        answer_ = "サービス[ " + localName + " ]は" +
                  (before == ServiceState::Running ? "既に起動しています。"
                   : stopped(before)               ? "既に停止しています。"
                   : before == ServiceState::Pending ? "起動中または停止中です。"
                                                     : "状態を確認できません。");
        return false;
    }

    const auto begin = Clock::now();
    // Counted from before the request: with a bound of 60 seconds, a request that takes 50 leaves
    // 10 for the polling.
    const auto deadline = begin + bound_;
    ServiceWait wait{localName, start, 0, false};
    bool told = false;
    // Reports each second at most once: calls at 1.2 and 1.4 seconds both give 1, and the second
    // is dropped. told lets the very first call through although wait.seconds is already 0, and
    // the finishing call always passes.
    auto tell = [&](bool finished) {
        if (!observer_)
            return;
        const int seconds = static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begin).count());
        if (!finished && told && seconds == wait.seconds)
            return;
        told = true;
        wait.seconds = seconds;
        wait.finished = finished;
        observer_(wait);
    };
    // The destructor sends the finishing report on every way out, early returns and exceptions
    // included. request is declared later and so destroyed first, which means its thread has ended
    // by then. The observer must not throw here, since an exception leaving a destructor ends the
    // program.
    struct Finish {
        std::function<void()> f;
        ~Finish() { f(); }
    } finish{[&] { tell(true); }};
    tell(false);

    // The request runs on a thread of its own so that the seconds can be told meanwhile.
    auto request = std::async(std::launch::async, [&] {
        // answer_ is written by this second thread, so the waiting thread must not touch it until
        // request.get() has returned.
        return start ? backend_.RequestStart(localName, deadline, &answer_)
                     : backend_.RequestStop(localName, deadline, &answer_);
    });
    // With an observer it wakes at least every 200 ms so that a new second is told in time. The
    // loop has no limit of its own: the backend has to return by the deadline.
    while (request.wait_for(observer_ ? std::min(poll_, std::chrono::milliseconds(200)) : poll_)
           != std::future_status::ready)
        tell(false);
    // On refusal answer_ already holds the manager's reply. get also rethrows an exception from
    // the request's thread.
    if (!request.get())
        return false;

    // The settle time runs from here, so a slow request does not use it up.
    const auto accepted = Clock::now();
    bool pendingSeen = false;
    for (;;) {
        ServiceState s = backend_.Query(localName);
        // Tested before the deadline, so a service that arrives at the last moment, or during a
        // request that used up all the time, still counts as a success.
        if (reached(s))
            return true;
        if (s == ServiceState::Unknown || Clock::now() >= deadline) {
            answer_ += s == ServiceState::Unknown ? "（その後、状態を確認できません）" : "（待機時間内に状態が変わりませんでした）";
            return false;
        }
        if (s == ServiceState::Pending)
            pendingSeen = true;
        // Accepted, then failed: back where it began after showing it was changing, a
        // failure the manager recorded, or no sign of change for the settle time.
        if (atOrigin(s) && (pendingSeen || Clock::now() - accepted >= settle_)) {
            // For a start, activating followed by failed ends here at once; a service that only
            // ever shows as stopped ends here after the settle time, 3 seconds by default.
            answer_ += "（その後も" + std::string(start ? "停止" : "起動") + "したままです）";
            return false;
        }
        tell(false);
        // The deadline is looked at only after a query, so the wait may run over it by one pause
        // and one query.
        std::this_thread::sleep_for(poll_);
    }
}

ServiceWaitObserver SetServiceWaitObserver(ServiceWaitObserver observer)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    // After the swap the parameter holds the old observer, ready to be returned. Waits already
    // running go on with the copy they took.
    std::swap(g_observer, observer);
    return observer;
}

namespace {

// Makes a new ServiceControl for each action, so answers do not mix between calls. An unusable
// name is not checked here, since Change refuses it and says so in the answer.
ServiceAction Act(const std::string& service, bool start, std::optional<ServiceState> seen = std::nullopt)
{
    ServiceControl control(CurrentBackend(), std::chrono::seconds(AppSettings().serviceWaitSeconds));
    control.SetObserver(CurrentObserver());
    const std::string local = ServiceNameFor(service);
    ServiceAction a;
    a.done = start ? control.Start(local, seen) : control.Stop(local, seen);
    a.answer = control.LastAnswer();
    return a;
}

} // namespace

ServiceAction ServiceStartAction(const std::string& service, std::optional<ServiceState> seen)
{
    return Act(service, true, seen);
}

ServiceAction ServiceStopAction(const std::string& service, std::optional<ServiceState> seen)
{
    return Act(service, false, seen);
}

bool ServerProcessRunning()
{
    // Looks at processes and not at the service manager, so a server started by hand is found too.
    // Names must match exactly.
    return !RunningProcessesNamed({"firebird", "fbguard"}).empty();
}

bool ServiceStart(const std::string& machine, const std::string& service)
{
    // A machine name ends the test before Act is reached, so no command runs for another computer.
    return machine.empty() && Act(service, true).done;
}

bool ServiceStop(const std::string& machine, const std::string& service)
{
    return machine.empty() && Act(service, false).done;
}

ServiceState ServiceStateOf(const std::string& service)
{
    const std::string local = ServiceNameFor(service);
    if (!IsValidServiceName(local))
        return ServiceState::Unknown;
    // Asks once, without waiting for a change; the name is checked first so that an unusable one
    // gives Unknown with every backend.
    return CurrentBackend().Query(local);
}

void ServiceStartDetached(const std::string& service)
{
    std::string local = ServiceNameFor(service);
    // An unusable name is dropped without a word, in keeping with a call whose result nobody sees.
    if (IsValidServiceName(local))
        CurrentBackend().StartDetached(local);
}

void SetServiceBackend(IServiceBackend* backend)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    // The caller must keep the backend alive until it is replaced and any wait that already
    // fetched it has ended.
    g_override = backend;
}

} // namespace voriz

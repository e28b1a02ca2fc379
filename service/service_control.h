#pragma once
// Starting and stopping the database server's system service, and waiting for it.
//
// The code names the services as the suite does ("InterBaseGuardian", "InterBaseServer");
// the settings map them to local service names (ServiceNameFor). A backend talks to the
// local service manager: the SysV init scripts (/etc/init.d/NAME start|stop|status) or
// systemd (systemctl), chosen at run time.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace voriz {

enum class ServiceState {
    Running,
    Stopped,
    Pending,   // starting or stopping
    Unknown,   // no such service, or its state cannot be read
    Failed,    // stopped after a failure the manager recorded (systemd "failed")
};

// One moment of a wait for a service: called when the wait begins (seconds 0), at every
// whole second waited, and once when it ends (finished).
struct ServiceWait {
    std::string service;   // local name
    bool starting = true;
    int seconds = 0;
    bool finished = false;
};
using ServiceWaitObserver = std::function<void(const ServiceWait&)>;

class IServiceBackend {
public:
    virtual ~IServiceBackend() = default;
    virtual std::string Kind() const = 0;   // "sysv", "systemd"
    virtual ServiceState Query(const std::string& service) = 0;
    // Ask the manager to start / stop the service; false when the request itself fails or
    // does not end by the deadline. The request may return before the service reaches its
    // state. answer (may be null) receives the manager's answer: the command, its exit
    // status and what it wrote. Not root: the command goes through "sudo -n".
    virtual bool RequestStart(const std::string& service,
                              std::chrono::steady_clock::time_point deadline,
                              std::string* answer = nullptr) = 0;
    virtual bool RequestStop(const std::string& service,
                             std::chrono::steady_clock::time_point deadline,
                             std::string* answer = nullptr) = 0;
    // Ask the manager to start the service and return at once, result unseen.
    virtual void StartDetached(const std::string& service) = 0;
};

// SysV init scripts in initDir: "NAME status" exits 0 when running, 4 when the state is
// unknown, any other code when stopped.
std::unique_ptr<IServiceBackend> MakeSysVBackend(const std::string& initDir = "/etc/init.d");
// systemd units through systemctl.
std::unique_ptr<IServiceBackend> MakeSystemdBackend();
// systemd when /run/systemd/system exists, else the SysV init scripts.
std::unique_ptr<IServiceBackend> MakeDefaultServiceBackend();

// A local service name that can be handed to a service manager: letters, digits and
// "._@-", not beginning with "." or "-", at most 200 characters. Anything else (a path,
// blanks, shell characters) is refused before any command runs.
bool IsValidServiceName(const std::string& name);

// Start / stop with a wait for the target state. Both answer false at once when the
// service is not in the opposite state (already running / already stopped or failed /
// unknown), false when the request fails, and false when the target state is not seen
// within `bound` (the request itself counts towards the bound). A request that was
// accepted and then failed ends the wait early: the service went from pending back to
// the state it started from (or failed), or showed no sign of changing for `settle`.
// seen: the state the caller has just seen the service in (no need to ask again).
class ServiceControl {
public:
    explicit ServiceControl(IServiceBackend& backend,
                            std::chrono::milliseconds bound = std::chrono::seconds(60),
                            std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100),
                            std::chrono::milliseconds settle = std::chrono::seconds(3));
    bool Start(const std::string& localName, std::optional<ServiceState> seen = std::nullopt);
    bool Stop(const std::string& localName, std::optional<ServiceState> seen = std::nullopt);
    ServiceState State(const std::string& localName);
    // Told the seconds waited while a request and its wait run.
    void SetObserver(ServiceWaitObserver observer) { observer_ = std::move(observer); }
    // What the last Start / Stop was answered (UTF-8): the manager's answer to the request,
    // or why no request was made.
    const std::string& LastAnswer() const { return answer_; }

private:
    bool Change(const std::string& localName, bool start, std::optional<ServiceState> seen);
    IServiceBackend& backend_;
    std::chrono::milliseconds bound_;
    std::chrono::milliseconds poll_;
    std::chrono::milliseconds settle_;
    ServiceWaitObserver observer_;
    std::string answer_;
};

// The operations the suite calls. machine: empty for the local machine (no other machine
// can be controlled: a non-empty name gives false). service: "InterBaseGuardian",
// "InterBaseServer" or a local name; mapped through ServiceNameFor. The wait is bounded by
// AppSettings().serviceWaitSeconds. True when the service was last seen in the target state.
bool ServiceStart(const std::string& machine, const std::string& service);
bool ServiceStop(const std::string& machine, const std::string& service);

// A start or stop as the run reports it: done only when the service was seen in the target
// state; answer: the service manager's answer (or why nothing was asked), UTF-8. seen: the
// state the caller has just seen the service in (ServiceStateOf), not asked for again.
struct ServiceAction {
    bool done = false;
    std::string answer;
};
ServiceAction ServiceStartAction(const std::string& service, std::optional<ServiceState> seen = std::nullopt);
ServiceAction ServiceStopAction(const std::string& service, std::optional<ServiceState> seen = std::nullopt);

// True when a process of the database server ("firebird", or its guardian "fbguard") is
// running on this machine (as far as /proc shows; an ended one not yet reaped is not).
bool ServerProcessRunning();

// The state of a service named as for ServiceStart (Unknown for a name that cannot be
// handed to the service manager).
ServiceState ServiceStateOf(const std::string& service);

// Starts the service without waiting for it and without looking at the result
// (the suite's "net start InterBaseServer").
void ServiceStartDetached(const std::string& service);

// The observer of every wait of ServiceStart / ServiceStop (empty: none). Returns the
// one it replaces.
ServiceWaitObserver SetServiceWaitObserver(ServiceWaitObserver observer);

// Replaces the backend used by ServiceStart / ServiceStop (nullptr: back to the default).
// Not owned.
void SetServiceBackend(IServiceBackend* backend);

} // namespace voriz

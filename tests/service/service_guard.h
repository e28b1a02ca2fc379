#pragma once
// Keeps the Firebird service of this machine running for every other test: whatever a
// test does to the service, the guard starts it again when the test ends and waits until
// the server accepts connections. Header only: used by several test programs.
#include "support/testenv.h"

#include "platform/settings.h"
#include "service/service_control.h"

#include <chrono>
#include <string>
#include <thread>

namespace svctest {

// The local name of the database service ("InterBaseGuardian" mapped by the settings).
inline std::string LocalServiceName()
{
    return voriz::ServiceNameFor("InterBaseGuardian");
}

// true when the service manager reports the service running.
inline bool ServiceRunning()
{
    auto backend = voriz::MakeDefaultServiceBackend();
    return backend->Query(LocalServiceName()) == voriz::ServiceState::Running;
}

// Waits until 127.0.0.1:3050 is open (listening true) or closed; false when the wait ran out.
inline bool WaitListening(bool listening, int seconds = 30)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (testenv::ServerListening() == listening)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return testenv::ServerListening() == listening;
}

// Starts the service through the service manager when it is not running and waits until
// the server accepts connections.
inline void EnsureServiceRunning()
{
    if (!ServiceRunning()) {
        auto backend = voriz::MakeDefaultServiceBackend();
        backend->RequestStart(LocalServiceName(),
                              std::chrono::steady_clock::now() + std::chrono::seconds(60));
    }
    WaitListening(true, 30);
}

class ServiceGuard {
public:
    ServiceGuard() = default;
    ~ServiceGuard() { EnsureServiceRunning(); }
    ServiceGuard(const ServiceGuard&) = delete;
    ServiceGuard& operator=(const ServiceGuard&) = delete;
};

} // namespace svctest

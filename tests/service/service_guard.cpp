/*
 * Tells whether the database service runs and brings it back when it does not. The mapped local
 * name feeds the query and the start request; EnsureServiceRunning then polls the port, since a
 * service reported as running may not accept connections yet.
 */
#include "service_guard.h"

#include "platform/settings.h"
#include "service/service_control.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace svctest {

std::string LocalServiceName()
{
    return voriz::ServiceNameFor("InterBaseGuardian");
}

bool ServiceRunning()
{
    auto backend = voriz::MakeDefaultServiceBackend();
    return backend->Query(LocalServiceName()) == voriz::ServiceState::Running;
}

bool WaitListening(bool listening, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (testenv::ServerListening() == listening)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look, for a change that came during the final sleep.
    return testenv::ServerListening() == listening;
}

void EnsureServiceRunning()
{
    if (!ServiceRunning()) {
        auto backend = voriz::MakeDefaultServiceBackend();
        backend->RequestStart(LocalServiceName(),
                              std::chrono::steady_clock::now() + std::chrono::seconds(60));
    }
    WaitListening(true, 30);
}

} // namespace svctest

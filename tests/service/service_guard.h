#pragma once
// Keeps the Firebird service of this machine running for every other test: whatever a
// test does to the service, the guard starts it again when the test ends and waits until
// the server accepts connections.
#include "support/testenv.h"

#include <string>

namespace svctest {

// The local name of the database service ("InterBaseGuardian" mapped by the settings).
std::string LocalServiceName();
// true when "/etc/init.d/NAME status" (or systemctl) reports the service running.
bool ServiceRunning();
// Starts the service through the system's own tool when it is not running and waits
// (at most about 30 s) until 127.0.0.1:3050 accepts connections.
void EnsureServiceRunning();
// Waits until the port is closed / open; false when the wait ran out.
bool WaitListening(bool listening, int seconds = 30);

class ServiceGuard {
public:
    ServiceGuard() = default;
    ~ServiceGuard() { EnsureServiceRunning(); }
    ServiceGuard(const ServiceGuard&) = delete;
    ServiceGuard& operator=(const ServiceGuard&) = delete;
};

} // namespace svctest

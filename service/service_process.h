#pragma once
// Runs a service manager command and waits for it, with a clean environment (as
// service(8) does): no secrets of the caller's environment reach the command.
#include <chrono>
#include <string>
#include <vector>

namespace voriz::svcproc {

struct Result {
    bool ran = false;        // the program could be started and ended within the bound
    int exitCode = -1;       // exit status when ran
    std::string output;      // standard output, when asked for
};

// argv[0] is the full path of the program. The command is ended (SIGTERM, then SIGKILL)
// when it runs past `deadline`.
Result Run(const std::vector<std::string>& argv,
           std::chrono::steady_clock::time_point deadline, bool captureOutput = false);

// Starts argv without waiting; the child is reaped by a grandchild-less double fork.
bool Spawn(const std::vector<std::string>& argv);

} // namespace voriz::svcproc

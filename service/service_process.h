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
    std::string output;      // standard output and standard error, when asked for
};

// argv[0] is the full path of the program. The command is ended (SIGTERM, then SIGKILL)
// when it runs past `deadline`.
// With captureOutput, what the command writes to standard output and standard error (in
// the order written) is kept in Result::output.
Result Run(const std::vector<std::string>& argv,
           std::chrono::steady_clock::time_point deadline, bool captureOutput = false);

// The command as the service manager needs it run: as it is for root, otherwise through
// "sudo -n" (never a password prompt; the operator's sudo rule must allow the command).
std::vector<std::string> AsRoot(std::vector<std::string> argv);

// Starts argv without waiting; the child is reaped by a grandchild-less double fork.
bool Spawn(const std::vector<std::string>& argv);

} // namespace voriz::svcproc

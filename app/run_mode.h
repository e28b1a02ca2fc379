#pragma once
// The run mode chosen from the command line: the update console, or the unattended update
// (the window of voriz_azivaz, or voriz-batch without one).
#include <string>
#include <vector>

namespace voriz {

enum class RunMode { Console, Unattended };

struct StartupArgs {
    RunMode mode = RunMode::Console;
    std::string first;    // first argument ("" when absent or not read)
    std::string second;   // second argument (accepted, otherwise without effect)
};

// args: the command-line arguments without the program name. One or two arguments are
// read; a non-empty first one selects unattended mode; none, an empty first argument, or
// three and more arguments give the console.
StartupArgs ParseArguments(const std::vector<std::string>& args);

// UseSuiteConf for a first argument: true for anything other than exactly "XML".
bool UseSuiteConfFor(const std::string& first);

} // namespace voriz

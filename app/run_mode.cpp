/*
 * Picks the run mode from the argument list alone and keeps no state; {"", "x"} fills second yet
 * still gives the console.
 */
#include "app/run_mode.h"

namespace voriz {

StartupArgs ParseArguments(const std::vector<std::string>& args)
{
    StartupArgs r;
    if (args.size() == 1) {
        r.first = args[0];
    } else if (args.size() == 2) {
        r.first = args[0];
        r.second = args[1];
    }
    r.mode = r.first.empty() ? RunMode::Console : RunMode::Unattended;
    return r;
}

bool UseSuiteConfFor(const std::string& first)
{
    return first != "XML";
}

} // namespace voriz

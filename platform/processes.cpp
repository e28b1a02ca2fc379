/*
 * Scans the numbered entries of /proc and keeps those whose name is wanted and whose state is not
 * dead, taking name and state from the entry's stat file and the user from the directory's owner.
 * An entry that vanishes during the scan is skipped, so the result is a snapshot that may be out
 * of date on return.
 */
#include "platform/processes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace voriz {

std::vector<RunningProcess> RunningProcessesNamed(const std::vector<std::string>& names)
{
    std::vector<RunningProcess> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* e = ::readdir(proc)) {
        if (!std::all_of(e->d_name, e->d_name + std::strlen(e->d_name),
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        // "pid (name) state ...": the name may hold spaces and parentheses, the state
        // follows the last ')'.
        std::ifstream stat(dir + "/stat");
        const std::string line{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
        // For "812 (fbguard) S 1" open is 4 and close is 12: the name is the 7 characters from 5,
        // the state stands at 14.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        // A process that ended since readdir leaves the line empty; the last test keeps close + 2
        // inside the line.
        if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= line.size())
            continue;
        const char state = line[close + 2];
        if (state == 'Z' || state == 'X' || state == 'x')
            continue;
        RunningProcess p;
        p.name = line.substr(open + 1, close - open - 1);
        if (std::find(names.begin(), names.end(), p.name) == names.end())
            continue;
        struct stat st{};
        if (::stat(dir.c_str(), &st) != 0)
            continue;   // ended meanwhile
        p.pid = static_cast<pid_t>(std::stol(e->d_name));
        p.uid = st.st_uid;
        found.push_back(std::move(p));
    }
    ::closedir(proc);
    return found;
}

} // namespace voriz

#pragma once
// The processes of this machine as /proc shows them. A process that has ended but was not
// yet reaped by its parent (a zombie: the guardian of a server killed, and a container's
// first process that reaps nothing) holds no file and no port any more and is not counted.
#include <sys/types.h>

#include <string>
#include <vector>

namespace voriz {

struct RunningProcess {
    pid_t pid = 0;
    uid_t uid = 0;          // the owner of /proc/<pid>: the process's real user
    std::string name;       // as in /proc/<pid>/stat, at most 15 bytes
};

// Every process that still runs whose name is one of names, in the order /proc lists them.
std::vector<RunningProcess> RunningProcessesNamed(const std::vector<std::string>& names);

} // namespace voriz

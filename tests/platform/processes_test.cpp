// The processes the program looks for by name (the database server and its guardian): one
// that runs is found with its user, one that has ended is not, whether or not its parent
// has reaped it yet (a server whose guardian was killed stays a zombie where the first
// process of a container reaps nothing).
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// A child named name that waits until killed.
pid_t StartNamed(const char* name)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, name);
        (void)!::write(ready[1], "y", 1);
        for (;;)
            ::pause();
    }
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

bool Listed(const std::string& name, pid_t pid)
{
    for (const voriz::RunningProcess& p : voriz::RunningProcessesNamed({"other", name}))
        if (p.pid == pid)
            return p.name == name && p.uid == ::getuid();
    return false;
}

} // namespace

TEST(RunningProcesses, OnlyThoseThatStillRunAreFound)
{
    // Names as the kernel keeps them, with the characters that a careless reading of
    // /proc/<pid>/stat would take for its own.
    for (const char* name : {"vz_firebird_t", "vz (t) x", "vz) Z t"}) {
        SCOPED_TRACE(name);
        const pid_t child = StartNamed(name);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(Listed(name, child));

        // Ended, not reaped: a zombie is not a running process.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
        EXPECT_FALSE(Listed(name, child));

        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(Listed(name, child));
    }
}

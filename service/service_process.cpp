/*
 * Starts external programs with posix_spawn, giving them standard input from /dev/null, a reduced
 * environment and no inherited descriptor above 2. Run blocks until the child has ended or the
 * deadline forces it to, collecting its output through a pipe on the way. Spawn returns as soon as
 * the child is started and leaves the reaping to a detached thread. AsRoot starts nothing: it only
 * rewrites an argument list, which is then handed to one of the other two. When a start fails, the
 * error number is left in errno for the caller.
 */
#include "service/service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace voriz::svcproc {

namespace {

// PATH as service(8) sets it, plus the caller's locale and terminal.
std::vector<std::string> CleanEnvironment()
{
    std::vector<std::string> env{"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    // environ itself may be null, for instance after clearenv(), so it is tested before the first
    // entry. rfind(x, 0) == 0 is a prefix test; "LANG=" does not cover "LANGUAGE=", hence the
    // separate test.
    for (char** e = environ; e && *e; ++e) {
        std::string v(*e);
        if (v.rfind("LANG=", 0) == 0 || v.rfind("LANGUAGE=", 0) == 0 || v.rfind("LC_", 0) == 0
            || v.rfind("TERM=", 0) == 0)
            env.push_back(std::move(v));
    }
    return env;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the strings of
// v, so v must outlive the array and must not be changed while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& v)
{
    std::vector<char*> p;
    p.reserve(v.size() + 1);
    for (auto& s : v)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

Result Run(const std::vector<std::string>& argvIn, std::chrono::steady_clock::time_point deadline,
           bool captureOutput)
{
    Result r;
    if (argvIn.empty())
        return r;
    std::vector<std::string> args = argvIn;
    std::vector<std::string> envs = CleanEnvironment();
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(envs);

    int pipeFd[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile; the dup2
    // copies made for the child below do not inherit the flag.
    if (captureOutput && ::pipe2(pipeFd, O_CLOEXEC) != 0)
        return r;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
        posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    // A daemon started by the command must not keep any of our descriptors open.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent gives up its write end whether or not the start succeeded. While it held one,
    // reading could never reach end of file.
    if (captureOutput)
        ::close(pipeFd[1]);
    if (rc != 0) {
        if (captureOutput)
            ::close(pipeFd[0]);
        // posix_spawn returns its error number instead of setting errno; it is stored last so that
        // the close above cannot overwrite it.
        errno = rc;
        return r;
    }

    bool pipeOpen = captureOutput;
    int status = 0;
    bool ended = false;
    bool killed = false;
    // The child's end is waited for through a descriptor that becomes readable when it ends
    // (no polling: the answer is there the moment the command is); without one (an older
    // kernel), its end is looked for every 20 ms.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Makes one read and returns true only when bytes were added. End of file or a real error
    // clears pipeOpen, which takes the pipe out of later polls; EINTR leaves it open for another
    // try.
    auto readSome = [&]() {
        char buf[4096];
        ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
        if (n > 0) {
            r.output.append(buf, static_cast<size_t>(n));
            return true;
        }
        if (n == 0 || errno != EINTR)
            pipeOpen = false;
        return false;
    };
    while (!ended) {
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            ended = true;
            break;
        }
        if (w < 0 && errno != EINTR)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Ran past the bound: end our own child and report that it did not run.
            ::kill(pid, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Until it is reaped the pid cannot be reused, so SIGKILL cannot hit another process.
            // The grace time and this blocking wait come on top of the deadline.
            if (::waitpid(pid, &status, WNOHANG) != pid) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            killed = true;
            break;
        }
        // Rounded up, so 0.4 ms left gives a wait of 1 ms rather than a row of zero-length polls.
        // The cap of 1000 ms below also keeps a distant deadline within an int.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // poll skips negative descriptors, so a missing pidFd or a finished pipe needs no separate
        // case. Reading while the child runs keeps a full pipe from blocking it.
        pollfd p[2] = {{pidFd, POLLIN, 0}, {pipeOpen ? pipeFd[0] : -1, POLLIN, 0}};
        const int timeoutMs = static_cast<int>(pidFd >= 0 ? std::min<long long>(left, 1000) : std::min<long long>(left, 20));
        if (::poll(p, 2, timeoutMs) > 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
            readSome();
    }
    if (pidFd >= 0)
        ::close(pidFd);
    // What the command wrote before it ended.
    while (ended && pipeOpen) {
        pollfd p{pipeFd[0], POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !readSome())
            break;
    }
    if (captureOutput)
        ::close(pipeFd[0]);
    if (ended && !killed) {
        r.ran = true;
        // Death by a signal is reported the way shells do: SIGKILL (9) gives 137.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return r;
}

std::vector<std::string> AsRoot(std::vector<std::string> argv)
{
    if (::geteuid() == 0)
        return argv;
    // The "--" ends sudo's own options, so the command's arguments are not taken for them.
    // {"/bin/x", "a"} becomes {"/usr/bin/sudo", "-n", "--", "/bin/x", "a"}.
    argv.insert(argv.begin(), {"/usr/bin/sudo", "-n", "--"});
    return argv;
}

bool Spawn(const std::vector<std::string>& argvIn)
{
    if (argvIn.empty())
        return false;
    std::vector<std::string> args = argvIn;
    std::vector<std::string> envs = CleanEnvironment();
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(envs);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own detaches the child from the caller's terminal, so a Ctrl-C or hangup
    // there is not sent to it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    // Reap the child when it ends, without blocking the caller.
    std::thread([pid] {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace voriz::svcproc

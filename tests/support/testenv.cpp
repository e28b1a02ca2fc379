/*
 * Gives the tests what they need from the machine: temporary folders and tmpfs mounts undone by
 * destructors, files the Firebird server can open, and child programs run with their memory
 * measured. Server access rests on the group firebird, which TempDir and GiveToServer hand over as
 * far as the rights of the run allow. RunMeasured builds on TempDir and ReadBytes to catch the
 * child's output.
 */
#include "testenv.h"

#include <QProcess>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testenv {

namespace {
gid_t FirebirdGroup()
{
    if (const group* g = getgrnam("firebird"))
        return g->gr_gid;
    // chown takes -1 as "leave the group as it is", so no real group is hidden by this value.
    return static_cast<gid_t>(-1);
}
} // namespace

SmallFileSystem::SmallFileSystem(const std::string& folder, const std::string& options) : folder_(folder)
{
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = "a small file system is needed (mount tmpfs): " + std::string(std::strerror(errno));
        // An empty folder_ marks that nothing was mounted, and the destructor then leaves the
        // folder alone.
        folder_.clear();
    }
}

SmallFileSystem::~SmallFileSystem()
{
    if (!folder_.empty())
        ::umount2(folder_.c_str(), MNT_DETACH);
}

TempDir::TempDir()
{
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("voriz_test_" + std::to_string(rd()));
        std::error_code ec;
        // False for a name already taken: another number is drawn, so the folder is new.
        if (fs::create_directory(path_, ec))
            break;
    }
    if (gid_t gid = FirebirdGroup(); gid != static_cast<gid_t>(-1)) {
        if (chown(path_.c_str(), static_cast<uid_t>(-1), gid) != 0) { /* best effort */ }
    }
    // Set after creation because the umask cuts the mode there. The setgid bit (02000) makes files
    // created inside inherit the folder's group.
    fs::permissions(path_, static_cast<fs::perms>(02775), fs::perm_options::replace);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Rights a test took away are given back first; entries of a folder without write permission
    // could not be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(path_, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::string BuiltProgram(const std::string& name) { return std::string(VORIZ_BINARY_DIR) + "/" + name; }

MeasuredRun RunMeasured(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd)
{
    MeasuredRun r;
    TempDir out;
    const std::string outFile = out.file("output");
    // Owns the strings that argv points into, so it must stay unchanged until execv.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage use{};
    // Reaps this one child and fills use with its own figures.
    if (::wait4(pid, &status, 0, &use) != pid)
        return r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKb = use.ru_maxrss;
    r.output = ReadBytes(outFile);
    return r;
}

bool ServerListening()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(3050);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

std::string ServerUser()
{
    const char* u = std::getenv("ISC_USER");
    return u && *u ? u : "sysdba";
}

std::string ServerPassword()
{
    const char* p = std::getenv("ISC_PASSWORD");
    return p ? p : "";
}

void GiveToServer(const std::string& file)
{
    if (gid_t gid = FirebirdGroup(); gid != static_cast<gid_t>(-1)) {
        if (chown(file.c_str(), static_cast<uid_t>(-1), gid) != 0) { /* best effort */ }
    }
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write,
                    fs::perm_options::add, ec);
}

std::string Fixture(const std::string& name)
{
    return std::string(VORIZ_FIXTURES) + "/" + name;
}

std::string ReadBytes(const std::string& file)
{
    // A file that cannot be opened gives "", just like an empty one.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Sha256sumOf(const std::string& file)
{
    QProcess p;
    // The "--" keeps a file name that begins with a dash from being read as an option.
    p.start(QStringLiteral("sha256sum"), {QStringLiteral("--"), QString::fromStdString(file)});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    const std::string out = p.readAllStandardOutput().toStdString();
    return out.substr(0, out.find(' '));
}

} // namespace testenv

/*
 * Works out from owner, group and mode bits whether a user can use a file, and changes those
 * attributes where needed. SettleReplacedFile ties the parts together: it restores recorded
 * attributes through ApplyOwnership, or finds the server's user and passes it to
 * GrantUserReadWrite. Both read the file again after their changes and judge by what they find,
 * not by the system calls' success. Changes made before a failure are not undone.
 */
#include "platform/file_access.h"

#include "platform/processes.h"
#include "platform/settings.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace voriz {

namespace {

constexpr const char* kDefaultServerUser = "firebird";

// The user name of a running Firebird server process ("firebird", the SuperServer of
// Firebird 3, or the classic and guardian processes), empty when none runs.
std::string RunningServerUser()
{
    // A process whose user id has no entry in the user database is passed over. getpwuid returns
    // shared storage, so the name is copied out at once.
    for (const RunningProcess& p : RunningProcessesNamed({"firebird", "fb_smp_server", "fb_inet_server"}))
        if (passwd* pw = ::getpwuid(p.uid))
            return pw->pw_name;
    return {};
}

} // namespace

std::optional<UserIdentity> LookUpUser(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    passwd pwd{};
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    // A failed lookup, including an entry too large for buf, gives the same empty result as an
    // unknown name.
    if (::getpwnam_r(name.c_str(), &pwd, buf.data(), buf.size(), &result) != 0 || !result)
        return std::nullopt;
    UserIdentity u;
    u.name = name;
    u.uid = pwd.pw_uid;
    u.gid = pwd.pw_gid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // count goes in as the capacity and comes back as the number of groups. With 40 groups the
    // first call fails and sets count to 40, and the second fills the enlarged list.
    if (::getgrouplist(name.c_str(), pwd.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(name.c_str(), pwd.pw_gid, groups.data(), &count);
    }
    // Cuts off unused slots. They hold 0, which would otherwise count as membership in root's
    // group.
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    // UserHasAccess searches groups and never looks at gid, so the primary group must be in the
    // list.
    if (std::find(groups.begin(), groups.end(), u.gid) == groups.end())
        groups.push_back(u.gid);
    u.groups = std::move(groups);
    return u;
}

std::string ServerUserName()
{
    const std::string& configured = AppSettings().serverUser;
    if (!configured.empty())
        return configured;
    std::string running = RunningServerUser();
    return running.empty() ? std::string(kDefaultServerUser) : running;
}

bool UserHasAccess(const UserIdentity& user, uid_t ownerUid, gid_t ownerGid, mode_t mode, int want)
{
    if (user.uid == 0) {
        if (!(want & X_OK))
            return true;
        return S_ISDIR(mode) || (mode & (S_IXUSR | S_IXGRP | S_IXOTH));
    }
    // The kernel uses one class only: owner, else group, else others.
    int shift;
    if (user.uid == ownerUid)
        shift = 6;
    else if (std::find(user.groups.begin(), user.groups.end(), ownerGid) != user.groups.end())
        shift = 3;
    else
        shift = 0;
    // With mode 0640 a group member gets shift 3 and granted 4. Reading and writing needs 6, and 4
    // & 6 is 4, so access is denied.
    const int granted = static_cast<int>((mode >> shift) & 07);
    const int needed = ((want & R_OK) ? 4 : 0) | ((want & W_OK) ? 2 : 0) | ((want & X_OK) ? 1 : 0);
    return (granted & needed) == needed;
}

std::optional<FileOwnership> ReadOwnership(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileOwnership{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

bool ApplyOwnership(const std::string& path, const FileOwnership& want)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // An id of -1 tells chown to leave that part alone, so a process that may change only the
    // group does not also ask for an owner change.
    if (st.st_uid != want.uid || st.st_gid != want.gid) {
        // The owner first: chown clears the set-id bits, the mode below puts them back.
        const uid_t uid = st.st_uid != want.uid ? want.uid : static_cast<uid_t>(-1);
        const gid_t gid = st.st_gid != want.gid ? want.gid : static_cast<gid_t>(-1);
        if (::chown(path.c_str(), uid, gid) != 0)
            return false;
    }
    if (::chmod(path.c_str(), want.mode & 07777) != 0)
        return false;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // chmod can succeed and still drop the set-group-id bit when the process is not in the file's
    // group, so the result is compared in full.
    if (st.st_uid != want.uid || st.st_gid != want.gid || (st.st_mode & 07777) != (want.mode & 07777)) {
        errno = EPERM;
        return false;
    }
    return true;
}

bool GrantUserReadWrite(const std::string& path, const std::string& userName)
{
    const std::optional<UserIdentity> user = LookUpUser(userName);
    if (!user) {
        errno = EINVAL;
        return false;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (UserHasAccess(*user, st.st_uid, st.st_gid, st.st_mode, R_OK | W_OK))
        return true;
    // A user who owns the file needs no group change, as the owner bits will serve.
    if (st.st_uid != user->uid && st.st_gid != user->gid
        && ::chown(path.c_str(), static_cast<uid_t>(-1), user->gid) != 0)
        return false;
    // Read again because chown changed the group and may have cleared mode bits; the old values
    // would mislead the next step.
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // The owner is judged by the owner bits alone, so group bits would not help there: 0400
    // becomes 0600. Otherwise 0600 becomes 0660.
    const mode_t add = st.st_uid == user->uid ? (S_IRUSR | S_IWUSR) : (S_IRGRP | S_IWGRP);
    if (::chmod(path.c_str(), (st.st_mode & 07777) | add) != 0)
        return false;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!UserHasAccess(*user, st.st_uid, st.st_gid, st.st_mode, R_OK | W_OK)) {
        errno = EACCES;
        return false;
    }
    return true;
}

// The caller must read replaced before the new file takes the path; afterwards the old attributes
// are gone.
bool SettleReplacedFile(const std::string& path, const std::optional<FileOwnership>& replaced)
{
    if (replaced)
        return ApplyOwnership(path, *replaced);
    return GrantUserReadWrite(path, ServerUserName());
}

} // namespace voriz

#pragma once
// Who may open a file: the rights of another user (the database server's) computed from
// the file's owner, group and mode, and keeping or granting those rights on files the
// program puts back or creates. POSIX permission bits only (access control lists are not
// read).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace voriz {

// A user as the kernel checks it: user id, primary group and every supplementary group.
struct UserIdentity {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;   // includes gid
};

// The user of that name from the system's user database; empty when there is none.
std::optional<UserIdentity> LookUpUser(const std::string& name);

// The user the Firebird server runs as: the setting `service/serverUser` when set, else
// the owner of a running server process, else "firebird".
std::string ServerUserName();

// Rights a user has on one file system object with this owner, group and mode (st_mode):
// want is a combination of R_OK, W_OK, X_OK. Root may read and write anything and execute
// (traverse) what has any execute bit or is a folder.
bool UserHasAccess(const UserIdentity& user, uid_t ownerUid, gid_t ownerGid, mode_t mode,
                   int want);

// The owner, group and permission bits (07777) of a file.
struct FileOwnership {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};

// Of the file at path (links followed); empty with errno when it cannot be read.
std::optional<FileOwnership> ReadOwnership(const std::string& path);

// Gives the file exactly this owner, group and mode, changing only what differs. False
// with errno when the file does not end so (EPERM: the process may not give the file away).
bool ApplyOwnership(const std::string& path, const FileOwnership& ownership);

// Makes a file the program created readable and writable by the user: nothing when the
// user has both rights already, else the file goes to the user's primary group with read
// and write for the group added (its owner is kept). False with errno (EACCES when the
// rights are still missing afterwards, EINVAL for an unknown user).
bool GrantUserReadWrite(const std::string& path, const std::string& userName);

// After a file was written at path in place of another: the owner, group and mode of the
// file it replaced when there was one (replaced), else read and write for the server's
// user. False with errno when that cannot be done.
bool SettleReplacedFile(const std::string& path, const std::optional<FileOwnership>& replaced);

} // namespace voriz

/*
 * Checks how a user's rights are worked out from owner, group and mode, and how ownership is read,
 * applied and granted on real files. The rights table uses made-up identities and touches no file.
 * The tests that change owners need root and the server's account; without them they are skipped,
 * or fail when CI is "true". They start from a known owner or mode and then read the result back
 * from the file system.
 */
#include "platform/file_access.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace voriz;

namespace {

// Builds an identity by hand, so the rights table doesn't depend on the accounts of the machine.
UserIdentity User(uid_t uid, gid_t gid, std::vector<gid_t> groups)
{
    UserIdentity u;
    u.name = "u";
    u.uid = uid;
    u.gid = gid;
    u.groups = std::move(groups);
    return u;
}

// The server's user as the system knows it; the ownership tests need root and that user.
std::optional<UserIdentity> ServerUserOrSkip()
{
    return LookUpUser(ServerUserName());
}

// A macro because FAIL and GTEST_SKIP return from the function they stand in; inside a helper they
// would leave only the helper and the test would run on. It also declares var in the test's own
// scope, and past this point var holds a value.
#define REQUIRE_ROOT_AND_SERVER_USER(var)                                                     \
    auto var = ServerUserOrSkip();                                                            \
    if (::geteuid() != 0 || !var) {                                                           \
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")              \
            FAIL() << "needs root and the server's user";                                     \
        GTEST_SKIP() << "needs root and the server's user";                                   \
    }

} // namespace

TEST(FileAccess, RightsFollowTheOneClassTheKernelUses)
{
    const UserIdentity alice = User(1000, 1000, {1000, 105});
    const UserIdentity root = User(0, 0, {0});
    // One class decides, even when another would give more. With mode 0460 and alice as owner, the
    // owner digit 4 lacks write, and the group's 6 doesn't help although she is in group 105.
    // Likewise 0701 denies a group member the x that others have. Root passes mode 0000 for
    // reading, writing and traversing, but a regular file needs some x bit before root may execute
    // it.
    struct Case {
        const char* what;
        const UserIdentity& user;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        int want;
        bool expected;
    } cases[] = {
        {"owner rw", alice, 1000, 0, S_IFREG | 0600, R_OK | W_OK, true},
        {"owner without w, group has it", alice, 1000, 105, S_IFREG | 0460, W_OK, false},
        {"group through a supplementary group", alice, 0, 105, S_IFREG | 0660, R_OK | W_OK, true},
        {"group read only", alice, 0, 105, S_IFREG | 0640, R_OK | W_OK, false},
        {"others", alice, 0, 0, S_IFREG | 0666, R_OK | W_OK, true},
        {"others denied, home 0700", alice, 0, 0, S_IFDIR | 0700, X_OK, false},
        {"group may traverse", alice, 0, 105, S_IFDIR | 0710, X_OK, true},
        {"group member falls to the group class, not others", alice, 0, 105, S_IFDIR | 0701, X_OK, false},
        {"root reads and writes anything", root, 5, 5, S_IFREG | 0000, R_OK | W_OK, true},
        {"root traverses any folder", root, 5, 5, S_IFDIR | 0000, X_OK, true},
        {"root executes only with an x bit", root, 5, 5, S_IFREG | 0600, X_OK, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserHasAccess(c.user, c.uid, c.gid, c.mode, c.want), c.expected) << c.what;
}

TEST(FileAccess, UnknownUserIsNotFound)
{
    EXPECT_FALSE(LookUpUser("no-such-user-voriz").has_value());
    EXPECT_FALSE(LookUpUser("").has_value());
    // An account that exists is looked up too, since a lookup that finds nobody would pass the two
    // checks above.
    auto self = LookUpUser("root");
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->uid, 0u);
}

TEST(FileAccess, OwnershipIsAppliedExactlyAndAFailureIsReported)
{
    REQUIRE_ROOT_AND_SERVER_USER(server);
    testenv::TempDir dir;
    const std::string f = dir.file("a.gdb");
    testenv::WriteBytes(f, "x");
    ASSERT_EQ(::chmod(f.c_str(), 0600), 0);

    // 02640 is the set-group-id bit 02000 on top of 0640. The mode read back equals it exactly, so
    // ReadOwnership keeps the special bits but leaves out the file type.
    const FileOwnership want{server->uid, server->gid, 02640};
    ASSERT_TRUE(ApplyOwnership(f, want));
    auto now = ReadOwnership(f);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->uid, server->uid);
    EXPECT_EQ(now->gid, server->gid);
    EXPECT_EQ(now->mode, 02640u);   // the set-group-id bit survives the change of owner

    // Cleared first, so that the ENOENT below can't be left over from an earlier call.
    errno = 0;
    EXPECT_FALSE(ApplyOwnership(dir.file("missing"), want));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(ReadOwnership(dir.file("missing")).has_value());
}

TEST(FileAccess, GrantGivesTheGroupOnlyWhenTheUserLacksARight)
{
    REQUIRE_ROOT_AND_SERVER_USER(server);
    testenv::TempDir dir;
    const std::string f = dir.file("new.gdb");
    testenv::WriteBytes(f, "x");
    // Root owns the file and mode 0600 shuts out everybody else, so the grant has to act: the
    // group becomes the server's and its digit rises from 0 to 6, while others stay at 0.
    ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
    ASSERT_TRUE(GrantUserReadWrite(f, server->name));
    auto now = ReadOwnership(f);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->uid, 0u);                 // the owner is kept
    EXPECT_EQ(now->gid, server->gid);
    EXPECT_EQ(now->mode, 0660u);

    // Already open to the user (others may write): nothing changes.
    ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
    ASSERT_TRUE(GrantUserReadWrite(f, server->name));
    now = ReadOwnership(f);
    EXPECT_EQ(now->gid, 0u);
    EXPECT_EQ(now->mode, 0666u);

    errno = 0;
    // An unknown user is told apart by EINVAL, where a missing file gives ENOENT in
    // ApplyOwnership.
    EXPECT_FALSE(GrantUserReadWrite(f, "no-such-user-voriz"));
    EXPECT_EQ(errno, EINVAL);
}

TEST(FileAccess, SettleTakesTheReplacedFilesOwnershipOrGrantsTheServer)
{
    REQUIRE_ROOT_AND_SERVER_USER(server);
    testenv::TempDir dir;
    const std::string f = dir.file("db.gdb");
    testenv::WriteBytes(f, "x");
    ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
    // With a former ownership given, it is taken over as it stands: the group gets only the read
    // right of 0640, not the read and write of a grant.
    ASSERT_TRUE(SettleReplacedFile(f, FileOwnership{server->uid, server->gid, 0640}));
    auto now = ReadOwnership(f);
    EXPECT_EQ(now->uid, server->uid);
    EXPECT_EQ(now->mode, 0640u);

    // Back to root only. The server would otherwise still own the file from the step above, and
    // the grant would have nothing to prove.
    ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
    ASSERT_TRUE(SettleReplacedFile(f, std::nullopt));
    auto u = LookUpUser(ServerUserName());
    struct stat st{};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // Judged by the resulting access, not by a fixed group or mode, so any way of letting the
    // server read and write satisfies it.
    EXPECT_TRUE(UserHasAccess(*u, st.st_uid, st.st_gid, st.st_mode, R_OK | W_OK));
}

/*
 * Checks the file copies, deletions, folder creation, error texts and program starts against real
 * files in a temporary folder. A typical test writes known bytes, calls one operation, then
 * compares the return value, errno and the names left in the folder, so a forgotten temporary file
 * shows up as an extra entry. errno is cleared before a call whose reason is checked, because a
 * value left by an earlier failure could otherwise pass. Some tests change state of the whole
 * process (settings, file size limit, a signal handler) and must put it back before they end.
 */
#include "platform/fileops.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <locale.h>

#include "platform/settings.h"
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace voriz;
namespace fs = std::filesystem;

namespace {

// Lists files and subfolders alike by bare name. The iterator gives no fixed order, so the names
// are sorted to let tests compare the whole list with one expected vector.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A failed ASSERT here returns from this helper only; the calling test is marked as failed but
// runs on.
void MakeReadOnly(const std::string& path)
{
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
}

// The system's text in Japanese where the machine has the Japanese locale, whatever the
// process's own locale (the tests run under C); else a Japanese line with the code and the
// system's own text below it. Never English and Japanese on one line.
TEST(SystemErrorText, IsTheSystemsTextInJapaneseWithALineBreak)
{
    // Code 0 means no error, so there is no text and no line break either.
    EXPECT_EQ(SystemErrorText(0), "");
    // Built from a null base, this locale object leaves the process's own locale alone. It comes
    // back null where the locale is not installed, which is the skip condition below.
    locale_t ja = ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", static_cast<locale_t>(nullptr));
    if (!ja)
        REQUIRE_OR_SKIP(false, "the Japanese locale ja_JP.UTF-8 is not installed (scripts/install-deps.sh adds it)");
    const struct {
        int code;
        const char* japanese;
    } cases[] = {{ENOENT, "そのようなファイルやディレクトリはありません"},
                 {EACCES, "許可がありません"},
                 {ENOSPC, "デバイスに空き領域がありません"},
                 {EISDIR, "ディレクトリです"}};
    for (const auto& c : cases) {
        const std::string t = SystemErrorText(c.code);
        // The text ends with exactly one line break, so whatever the caller appends starts on a
        // line of its own.
        EXPECT_EQ(t, std::string(c.japanese) + "\n");
        EXPECT_EQ(SystemErrorTextC(c.code), std::strerror(c.code));
    }
    ::freelocale(ja);
}

TEST(SystemErrorText, EnglishUnderTheSettingEn)
{
    // The override replaces the settings as a whole, so it starts from a copy in which only the
    // language differs. The reload at the end drops it again; without that, later tests would get
    // English texts.
    voriz::Settings s = voriz::AppSettings();
    s.language = "en";
    voriz::OverrideSettings(s);
    EXPECT_EQ(SystemErrorText(ENOENT), std::string(std::strerror(ENOENT)) + "\n");
    voriz::ReloadSettings();
}

TEST(FileOps, ExistenceAndSize)
{
    testenv::TempDir dir;
    const std::string f = dir.file("a.gdb");
    testenv::WriteBytes(f, std::string(3000, 'x'));
    EXPECT_TRUE(FileExists(f));
    EXPECT_FALSE(FolderExists(f));
    EXPECT_TRUE(FolderExists(dir.path().string()));
    EXPECT_FALSE(FileExists(dir.path().string()));
    EXPECT_EQ(FileSizeBytes(f), 3000);
    // No file of this name was created here. A missing file gives -1, which keeps it apart from a
    // file of 0 bytes.
    EXPECT_EQ(FileSizeBytes(dir.file("empty")), -1);

    errno = 0;
    EXPECT_FALSE(FileExists(dir.file("missing.gdb")));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // A folder exists but has no file size, so the result is again -1 and only errno tells the two
    // cases apart: EISDIR here, ENOENT for a missing path.
    EXPECT_EQ(FileSizeBytes(dir.path().string()), -1);
    EXPECT_EQ(errno, EISDIR);
}

TEST(FileOps, ReadWholeFileReadsEveryByteOrSaysWhyNot)
{
    testenv::TempDir dir;
    // Larger than one read, with NUL bytes and both line ends kept as they are.
    std::string big;
    // 251 is no divisor of a power of two, so the pattern does not line up with read blocks: byte
    // 0 is 0 but byte 4096 is 4096 % 251 = 80. A block that is lost or read twice therefore
    // changes the content.
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>(i % 251);
    big += "\r\n\n";
    const std::string f = dir.file("big.bin");
    testenv::WriteBytes(f, big);
    // Old content in the output string must be replaced, not appended to.
    std::string got = "old";
    ASSERT_TRUE(ReadWholeFile(f, got));
    EXPECT_EQ(got, big);

    testenv::WriteBytes(dir.file("empty"), "");
    ASSERT_TRUE(ReadWholeFile(dir.file("empty"), got));
    EXPECT_EQ(got, "");

    const struct {
        std::string path;
        int err;
    } failures[] = {{dir.file("missing"), ENOENT}, {dir.path().string(), EISDIR}};
    for (const auto& c : failures) {
        errno = 0;
        EXPECT_FALSE(ReadWholeFile(c.path, got)) << c.path;
        EXPECT_EQ(errno, c.err) << c.path;
    }
}

TEST(FileOps, CopyFailuresLeaveTheReasonInErrno)
{
    testenv::TempDir dir;
    const std::string src = dir.file("src.gdb");
    const std::string dst = dir.file("dst.gdb");
    const std::string sub = dir.file("sub");
    testenv::WriteBytes(src, "source");
    testenv::WriteBytes(dst, "old");
    ASSERT_TRUE(CreateFolders(sub));

    struct Case { std::string what; std::string from; std::string to; bool failIfExists; int err; };
    // Each row pairs one refusal with its errno. Copying a file onto itself has to be refused up
    // front, since opening the target for overwriting would empty the source before it is read.
    const Case cases[] = {
        {"missing source", dir.file("missing.gdb"), dst, false, ENOENT},
        {"folder as source", sub, dst, false, EISDIR},
        {"folder as target", src, sub, false, EISDIR},
        {"target exists", src, dst, true, EEXIST},
        {"onto itself", src, src, false, EINVAL},
        {"missing target folder", src, dir.file("nofolder/x.gdb"), false, ENOENT},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_FALSE(CopyFileOverwrite(c.from, c.to, c.failIfExists)) << c.what;
        EXPECT_EQ(errno, c.err) << c.what;
        errno = 0;
        // CopyFileAtomic has no such flag in this call and would simply replace the target.
        // Running it for the "target exists" row would turn dst into "source" and break the check
        // for "old" after the loop.
        if (!c.failIfExists) {
            EXPECT_FALSE(CopyFileAtomic(c.from, c.to)) << c.what;
            EXPECT_EQ(errno, c.err) << c.what;
        }
    }
    EXPECT_EQ(testenv::ReadBytes(src), "source");
    EXPECT_EQ(testenv::ReadBytes(dst), "old");
    // The folder listing also proves that the refused atomic copies left no temporary file.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"dst.gdb", "src.gdb", "sub"}));

    EXPECT_TRUE(CopyFileOverwrite(src, dst));
    EXPECT_EQ(testenv::ReadBytes(dst), "source");
    // With failIfExists set, a name that is still free must go through.
    EXPECT_TRUE(CopyFileOverwrite(src, dir.file("new.gdb"), true));
    EXPECT_EQ(testenv::ReadBytes(dir.file("new.gdb")), "source");
}

TEST(FileOps, ReadOnlyFileIsRefusedUntilMadeWritable)
{
    testenv::TempDir dir;
    const std::string src = dir.file("new_setup.exe");
    const std::string dst = dir.file("setup.exe");
    testenv::WriteBytes(src, "new");
    testenv::WriteBytes(dst, "installed");
    MakeReadOnly(dst);
    EXPECT_TRUE(IsReadOnlyFile(dst));

    errno = 0;
    EXPECT_FALSE(CopyFileOverwrite(src, dst));
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_FALSE(CopyFileAtomic(src, dst));
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    // On Linux, unlink asks for write permission on the folder, not on the file, and this folder
    // is writable. The refusal therefore has to come from DeleteFileAt looking at the file's own
    // mode.
    EXPECT_FALSE(DeleteFileAt(dst));
    EXPECT_EQ(errno, EACCES);
    // Three refused calls later the content must be untouched, so none of them may truncate before
    // it checks.
    EXPECT_EQ(testenv::ReadBytes(dst), "installed");

    ASSERT_TRUE(MakeWritable(dst));
    EXPECT_FALSE(IsReadOnlyFile(dst));
    EXPECT_TRUE(CopyFileOverwrite(src, dst));
    EXPECT_EQ(testenv::ReadBytes(dst), "new");
    EXPECT_TRUE(DeleteFileAt(dst));
    EXPECT_FALSE(FileExists(dst));

    // The file is gone by now: deleting it again is a failure with ENOENT, not a silent success.
    errno = 0;
    EXPECT_FALSE(DeleteFileAt(dst));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(MakeWritable(dst));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // Folders are refused even when asked for by their exact path.
    EXPECT_FALSE(DeleteFileAt(dir.path().string()));
    EXPECT_EQ(errno, EISDIR);
}

TEST(FileOps, AtomicCopyReplacesWholeAndKeepsTheMode)
{
    testenv::TempDir dir;
    const std::string src = dir.file("db.gdb");
    const std::string dst = dir.file("backup.gdb");
    std::string data(3 << 20, '\0');
    // Evaluated left to right, byte 1 is 7919 % 251 = 138. The pattern makes pieces written out of
    // order or at the wrong offset visible.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7919 % 251);
    testenv::WriteBytes(src, data);
    ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
    testenv::WriteBytes(dst, "old");
    ASSERT_TRUE(CopyFileAtomic(src, dst));
    EXPECT_EQ(testenv::ReadBytes(dst), data);
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0);
    // The target existed before the copy, yet it ends with the source's mode 0640. The mask drops
    // the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"backup.gdb", "db.gdb"}));
}

// A copy that fails part way (the file size limit stops the writes) leaves neither a
// partial file nor a temporary one behind.
TEST(FileOps, FailedCopyLeavesNoPartialFile)
{
    testenv::TempDir dir;
    const std::string src = dir.file("big.gdb");
    // 4 MiB against the 1 MiB limit set below: the copy starts normally and runs into the limit
    // after a quarter of the data.
    testenv::WriteBytes(src, std::string(4 << 20, 'd'));
    const std::string atomicDst = dir.file("atomic.gdb");
    testenv::WriteBytes(atomicDst, "previous");

    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG instead,
    // which is the error the copy has to report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit goes down. A lowered hard limit could not be raised again without
    // privileges, and the restore below would fail.
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    errno = 0;
    // Results and errno are stored at once and checked only after the limit is lifted: later calls
    // may change errno, and the limit holds for any regular file this process writes, redirected
    // test output included.
    bool plain = CopyFileOverwrite(src, dir.file("plain.gdb"));
    int plainErr = errno;
    errno = 0;
    bool atomic = CopyFileAtomic(src, atomicDst);
    int atomicErr = errno;

    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(plain);
    EXPECT_EQ(plainErr, EFBIG);
    EXPECT_FALSE(atomic);
    EXPECT_EQ(atomicErr, EFBIG);
    EXPECT_EQ(testenv::ReadBytes(atomicDst), "previous");
    // plain.gdb is absent, so the plain copy removed what it had written, while the atomic copy
    // left the previous target whole.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"atomic.gdb", "big.gdb"}));
}

TEST(FileOps, CreateFoldersWithParents)
{
    testenv::TempDir dir;
    // Neither a nor a/b exists yet, so the parents have to be made on the way.
    const std::string deep = dir.file("a/b/backup_qk");
    EXPECT_TRUE(CreateFolders(deep));
    EXPECT_TRUE(FolderExists(deep));
    EXPECT_TRUE(CreateFolders(deep));   // already there

    const std::string file = dir.file("plain");
    testenv::WriteBytes(file, "x");
    errno = 0;
    // A regular file stands where a parent folder is needed. Only a non-zero errno is required,
    // not a particular code.
    EXPECT_FALSE(CreateFolders(file + "/sub"));
    EXPECT_NE(errno, 0);
    errno = 0;
    // An existing path counts as success only if it is a folder; the same name as a file is a
    // failure.
    EXPECT_FALSE(CreateFolders(file));
    EXPECT_NE(errno, 0);

    EXPECT_TRUE(RenameFile(file, dir.file("renamed")));
    EXPECT_TRUE(FileExists(dir.file("renamed")));
    errno = 0;
    // The first rename moved the source away, so the old name no longer exists.
    EXPECT_FALSE(RenameFile(file, dir.file("again")));
    EXPECT_EQ(errno, ENOENT);
}

// Polls up to 500 times at 20 ms, about 10 seconds, because StartProcess returns before the
// program has finished. True means that the file exists, not that its content is complete; a test
// that reads the content should wait for something made afterwards.
bool WaitForFile(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        if (FileExists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(StartProcess, StartsWithoutShellOrWaiting)
{
    testenv::TempDir dir;
    const std::string src = dir.file("src.txt");
    testenv::WriteBytes(src, "payload");
    // Arguments arrive as they are: no shell sees the ';' or the space.
    const std::string odd = dir.file("a b;touch x");
    ASSERT_TRUE(StartProcess("cp", {src, odd}));
    ASSERT_TRUE(WaitForFile(odd));
    // Had a shell read the argument, "touch x" would have run as a second command. Both the test
    // folder and the current folder are searched for its trace.
    EXPECT_FALSE(FileExists(dir.file("x")));
    EXPECT_FALSE(FileExists("x"));

    errno = 0;
    // A program that cannot be started is reported by StartProcess itself, for a full path as for
    // a bare name, although it does not wait for programs that do start.
    EXPECT_FALSE(StartProcess("/no/such/program", {}));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(StartProcess("no-such-program-voriz", {"x"}));
    EXPECT_EQ(errno, ENOENT);
}

TEST(StartProcess, ProgramInheritsNoneOfOurFiles)
{
    testenv::TempDir dir;
    const std::string held = dir.file("held.gdb");
    testenv::WriteBytes(held, "db");
    int fd = ::open(held.c_str(), O_RDWR);   // no close-on-exec, as a library might leave it
    ASSERT_GE(fd, 0);
    const std::string out = dir.file("fds.txt");
    const std::string done = dir.file("done");
    // The word after the script becomes $0, so out is $1 and done is $2. done is touched after
    // readlink has ended, so once it exists the list in out is complete.
    ASSERT_TRUE(StartProcess("sh", {"-c", "readlink /proc/$$/fd/* > \"$1\"; touch \"$2\"", "sh",
                                    out, done}));
    ASSERT_TRUE(WaitForFile(done));
    ::close(fd);
    std::string fds = testenv::ReadBytes(out);
    // Finding the output file in the list proves that the listing worked; without this, an empty
    // list would pass the next check.
    EXPECT_NE(fds.find("fds.txt"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("held.gdb"), std::string::npos) << fds;
}

} // namespace

TEST(FileOps, AtomicCopyIsExactWithinAndAcrossFileSystems)
{
    // Within one file system the kernel copies (clone or copy_file_range); from another
    // one (/dev/shm) it may refuse and the read/write loop takes over where it left off.
    testenv::TempDir dir;
    // The 123 bytes past 5 MiB make the last piece a short one.
    std::string bytes(5 * (1 << 20) + 123, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        // A generator with a fixed seed gives the same bytes on every run. The unsigned product
        // wraps modulo 2^32 by design, and the top byte is used because the low bits of such a
        // generator repeat quickly.
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    std::vector<std::string> sources{dir.file("src.gdb")};
    std::string shm;
    if (FolderExists("/dev/shm")) {
        // The process id keeps test runs at the same time from sharing this file, which lies
        // outside the temporary folder and is therefore unlinked at the end.
        shm = "/dev/shm/voriz_fileops_" + std::to_string(::getpid()) + ".gdb";
        sources.push_back(shm);
    }
    for (const std::string& src : sources) {
        // The plain copy, and the one that hashes what it writes (its own loop).
        for (const bool withDigest : {false, true}) {
            SCOPED_TRACE(src + (withDigest ? " with digest" : ""));
            testenv::WriteBytes(src, bytes);
            ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
            const std::string dst = dir.file("backup_qk_copy.gdb");
            // Writing the target anew each round keeps the previous round's correct copy from
            // hiding a copy that did nothing.
            testenv::WriteBytes(dst, "old contents");
            CopyDigest digest;
            ASSERT_TRUE(CopyFileAtomic(src, dst, withDigest ? &digest : nullptr)) << std::strerror(errno);
            EXPECT_EQ(testenv::ReadBytes(dst), bytes);
            // Without a digest request the object keeps its initial state, -1 bytes and an empty
            // hash, so "not computed" differs from a digest of an empty file.
            EXPECT_EQ(digest.bytes, withDigest ? static_cast<std::int64_t>(bytes.size()) : -1);
            EXPECT_EQ(digest.sha256, withDigest ? testenv::Sha256sumOf(dst) : "");
            struct stat st{};
            ASSERT_EQ(::stat(dst.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
    if (!shm.empty())
        ::unlink(shm.c_str());
    // Only the source and the copy: no temporary name left behind.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"backup_qk_copy.gdb", "src.gdb"}));
}


// The digest of a copy is taken while the bytes are written: it must be what sha256sum
// says of the copy, for sizes around the copy's pieces (1 MiB) and its hand-overs to the
// disk (8 MiB), and the copy must know itself again only as long as nobody changed it.
TEST(FileOps, ACopysDigestIsTheSha256OfWhatItWrote)
{
    testenv::TempDir dir;
    const std::size_t kMiB = std::size_t(1) << 20;
    std::uint32_t x = 7;
    // 0 has no piece at all, the sizes around 1 MiB end just before, on and just after a piece,
    // and 8 MiB + 4097 goes past one hand-over and ends in a fragment.
    for (const std::size_t size : {std::size_t(0), std::size_t(1), kMiB - 1, kMiB, kMiB + 1, 8 * kMiB + 4097}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        const std::string src = dir.file("db.gdb"), dst = dir.file("qk_bk01.gdb");
        testenv::WriteBytes(src, bytes);
        CopyDigest digest;
        ASSERT_TRUE(CopyFileAtomic(src, dst, &digest)) << std::strerror(errno);
        EXPECT_EQ(testenv::ReadBytes(dst), bytes);
        EXPECT_EQ(digest.bytes, static_cast<std::int64_t>(size));
        EXPECT_EQ(digest.sha256, testenv::Sha256sumOf(dst));
        // SHA-256 has 32 bytes, 64 hex digits. This also catches the case where both sides of the
        // comparison above are empty.
        EXPECT_EQ(digest.sha256.size(), 64u);
        EXPECT_TRUE(StillAsWritten(dst, digest));
        EXPECT_FALSE(StillAsWritten(src, digest));   // another file, even with the same bytes
        // The same when the copy returns before its digest is done, and after the copy is
        // renamed into place.
        std::shared_ptr<PendingDigest> pending;
        // The return value is the temporary file's name, empty on failure; the digest arrives
        // separately through pending and is fetched with Get after the rename.
        const std::string tmp = CopyToTemporaryBesideHashing(src, dst, &pending);
        ASSERT_FALSE(tmp.empty()) << std::strerror(errno);
        ASSERT_TRUE(pending);
        ASSERT_TRUE(ReplaceWithTemporary(tmp, dst));
        EXPECT_EQ(testenv::ReadBytes(dst), bytes);
        EXPECT_EQ(pending->Get().sha256, digest.sha256);
        EXPECT_EQ(pending->Get().bytes, static_cast<std::int64_t>(size));
        EXPECT_TRUE(StillAsWritten(dst, pending->Get()));
    }
    // Changed in place (one byte, same size) or replaced by another file: no longer the copy.
    const std::string src = dir.file("db.gdb"), dst = dir.file("qk_bk01.gdb");
    CopyDigest digest;
    ASSERT_TRUE(CopyFileAtomic(src, dst, &digest));
    // Linux advances file times in steps of some milliseconds. Without the pause, the change below
    // could carry the same time as the copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        const int fd = ::open(dst.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The file still has the 8 MiB + 4097 bytes of the last round, so offset 100 lies inside
        // it and the size stays the same.
        ASSERT_EQ(::pwrite(fd, "!", 1, 100), 1);
        ::close(fd);
    }
    EXPECT_EQ(FileSizeBytes(dst), digest.bytes);
    EXPECT_FALSE(StillAsWritten(dst, digest));
    // A fresh copy gives a digest that matches again, so the next refusal can only come from the
    // replacement, which has identical bytes but is another file.
    ASSERT_TRUE(CopyFileAtomic(src, dst, &digest));
    ASSERT_TRUE(CopyFileAtomic(src, dst + ".other"));
    ASSERT_EQ(::rename((dst + ".other").c_str(), dst.c_str()), 0);
    EXPECT_FALSE(StillAsWritten(dst, digest));
    EXPECT_FALSE(StillAsWritten(dst, CopyDigest()));
    // A failed copy leaves no digest behind.
    digest.sha256 = "stale";
    EXPECT_FALSE(CopyFileAtomic(dir.file("missing.gdb"), dst, &digest));
    EXPECT_EQ(digest.sha256, "");
    EXPECT_EQ(digest.bytes, -1);
    // Nor a copy that failed or was stopped (and it leaves no file).
    std::shared_ptr<PendingDigest> pending;
    // Fills pending first, so that the failing call after it has something to clear.
    ASSERT_TRUE(ReplaceWithTemporary(CopyToTemporaryBesideHashing(src, dst, &pending), dst));
    ASSERT_TRUE(pending);
    EXPECT_TRUE(CopyToTemporaryBesideHashing(dir.file("missing.gdb"), dst, &pending).empty());
    EXPECT_FALSE(pending);
    ASSERT_TRUE(ReplaceWithTemporary(CopyToTemporaryBesideHashing(src, dst, &pending), dst));
    ASSERT_TRUE(pending);
    errno = 0;
    // The callback asks whether to stop; answering true ends the copy with ECANCELED, an empty
    // name and a cleared pending.
    EXPECT_TRUE(CopyToTemporaryBesideHashing(src, dst, &pending, [] { return true; }).empty());
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_FALSE(pending);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"db.gdb", "qk_bk01.gdb"}));
}

#pragma once
// File operations over POSIX / std::filesystem. Every function that fails returns false
// (or -1) and leaves the reason in errno, the "last error" of the system.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voriz {

// The folder of a path ("." for a bare name, "/" for the root) and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

bool FileExists(const std::string& path);        // a regular file (not a folder)
bool FolderExists(const std::string& path);
// Copies src to dst, replacing dst. With failIfExists, fails (EEXIST) when dst exists.
// A read-only dst (owner may not write) is refused with EACCES, as the suite's systems do,
// also for root; so is a folder (EISDIR) and the source itself (EINVAL). A copy that fails
// part way is removed.
bool CopyFileOverwrite(const std::string& src, const std::string& dst, bool failIfExists = false);

// What a copy wrote, taken while it was written: the number of bytes and their SHA-256, and
// the file they went to (device, inode, modification time), by which a later reader tells
// without reading it that a file is still the one written (StillAsWritten).
struct CopyDigest {
    std::int64_t bytes = -1;
    std::string sha256;   // lower-case hex; empty when nothing was copied
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
};
// True when path is the file the copy wrote, unchanged since: same device, inode, size and
// modification time.
bool StillAsWritten(const std::string& path, const CopyDigest& digest);

// The digest of a copy that is still being taken (CopyToTemporaryBesideHashing): a thread of its
// own reads the copy back as it is written and may go on after the copy is done, so that the
// copy ends as soon as its bytes are on the disk and in place, and only whoever needs the
// checksum waits for it. The thread hashes with what the processors have to spare (at the
// lowest priority: it slows neither the copy nor anything else that runs); Get hashes what
// is left at the caller's own priority.
class PendingDigest {
public:
    struct Impl;
    explicit PendingDigest(std::unique_ptr<Impl> impl);
    ~PendingDigest();   // waits for the hash
    PendingDigest(const PendingDigest&) = delete;
    PendingDigest& operator=(const PendingDigest&) = delete;
    // The digest once every byte is hashed (waits until then); bytes -1 and sha256 "" when
    // the copy could not be read back whole.
    const CopyDigest& Get();

private:
    std::unique_ptr<Impl> impl_;
};

// Copies to a temporary name beside dst, flushes it, then renames it into place: dst is
// never left holding a partial copy. Same refusals as CopyFileOverwrite. With digest, the
// bytes are hashed in the same pass as they are copied (no second read of either file).
bool CopyFileAtomic(const std::string& src, const std::string& dst, CopyDigest* digest = nullptr);
// The first half of CopyFileAtomic: a flushed copy of src under a temporary name beside dst
// (same refusals); gives its path, empty when it failed. The copy may be worked on (a new
// database filled) or checked (digest) before ReplaceWithTemporary puts it in dst's place,
// or removed instead (DeleteFileDurably). stop (may be empty) is asked between pieces of the
// copy: true ends it, the copy removed and errno ECANCELED. With digest, the bytes are hashed
// in the same pass as they are copied (no second read of either file).
std::string CopyToTemporaryBeside(const std::string& src, const std::string& dst,
                                  const std::function<bool()>& stop = {}, CopyDigest* digest = nullptr);
// CopyToTemporaryBeside that returns as soon as the copy is flushed, while its digest may
// still be in the making: *digest gives it (reset when the copy failed).
std::string CopyToTemporaryBesideHashing(const std::string& src, const std::string& dst,
                                         std::shared_ptr<PendingDigest>* digest,
                                         const std::function<bool()>& stop = {});
// A flushed copy of src under the temporary copy's name beside src itself
// (".NAME.copy-XXXXXX", which RemoveStaleCopies(src) clears after a killed run); gives its
// path, empty with errno when it failed. stop as for CopyToTemporaryBeside.
std::string CopyBesideItself(const std::string& src, const std::function<bool()>& stop = {});
// Renames the temporary copy over dst, durably; on failure the copy is removed.
bool ReplaceWithTemporary(const std::string& tmp, const std::string& dst);
// The temporary copy's name of CopyFileAtomic without the six characters that make it
// unique: "FOLDER/.NAME.copy-".
std::string TemporaryCopyPrefix(const std::string& dst);
// Holds bytes of room on dst's file system: a file of that size, its blocks allocated, under
// the temporary copy's name beside dst (so RemoveStaleCopies clears it after a killed run).
// Gives its path, empty with errno (ENOSPC when the room is not there). Deleting the file
// gives the room back.
std::string ReserveRoomBeside(const std::string& dst, std::int64_t bytes);
// Writes bytes to path in one durable step: a temporary file beside it, written and
// flushed to the disk, renamed over path, the folder flushed. Either the old or the new
// contents are found after a crash, never a mix.
bool WriteFileDurably(const std::string& path, const std::string& bytes);
// Deletes the file and flushes its folder, so the removal survives a crash. True when the
// file is gone (also when it was not there).
bool DeleteFileDurably(const std::string& path);
// Deletes a file; a read-only file is refused with EACCES (clear it with MakeWritable),
// a folder with EISDIR.
bool DeleteFileAt(const std::string& path);
// True when path is a file its owner may not write (false with errno when it is missing).
bool IsReadOnlyFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Makes the file writable by its owner (the "archive attribute alone" of the suite).
bool MakeWritable(const std::string& path);
// Creates the folder and every missing parent.
bool CreateFolders(const std::string& path);
// Size in bytes, -1 on failure.
std::int64_t FileSizeBytes(const std::string& path);
// Reads the whole file into bytes (replacing what they held). false with errno set when it
// cannot be opened or read (a folder gives EISDIR).
bool ReadWholeFile(const std::string& path, std::string& bytes);

// The system's message for an errno value, followed by a line break; empty for 0. In
// Japanese where the machine has the Japanese locale (ja_JP.UTF-8), whatever the process's
// own locale; without it, a Japanese line with the code and the system's own text on the
// next; in English when the setting ui/language is "en".
std::string SystemErrorText(int code);
// The system's own message as the C library words it (English), without a line break: for
// the English texts of the interpreter, which follow the interactive SQL tool's.
std::string SystemErrorTextC(int code);

// Starts a program without waiting for it. argv[0] is the program. false on failure.
bool StartProcess(const std::string& program, const std::vector<std::string>& args);

} // namespace voriz

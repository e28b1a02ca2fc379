#pragma once
// Shared helpers for the tests: temporary folders and the Firebird server on 127.0.0.1.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>

namespace testenv {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes. Group firebird may write it, so the server can create and open
// databases there.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
private:
    std::filesystem::path path_;
};

// A small file system (tmpfs) mounted on an existing folder for the life of the object; needs
// root. options as mount(8) takes them ("size=256k,mode=0777"). why() says why it could not
// be mounted ("" when it is).
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, const std::string& options);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    const std::string& why() const { return why_; }
private:
    std::string folder_;
    std::string why_;
};

// True when something listens on 127.0.0.1:3050.
bool ServerListening();
// Server credentials given by the test command (ISC_USER / ISC_PASSWORD).
std::string ServerUser();
std::string ServerPassword();
// Makes a file that was created embedded readable and writable by the server.
void GiveToServer(const std::string& file);
// Path of a file under tests/fixtures.
std::string Fixture(const std::string& name);
// Reads a whole file as bytes.
std::string ReadBytes(const std::string& file);
void WriteBytes(const std::string& file, const std::string& bytes);
// The SHA-256 that sha256sum prints for a file (lower-case hex); "" when it cannot.
std::string Sha256sumOf(const std::string& file);

// True when the run is a CI run (CI=true): a missing prerequisite is then a failure.
bool UnderCi();
// Path of a program of this build (in the build folder).
std::string BuiltProgram(const std::string& name);

// A program run to its end with its peak resident memory (the kernel's count for that one
// process, not a sample). The child starts as a copy of the test, so the test should hold
// no large data when it calls this.
struct MeasuredRun {
    int exitCode = -1;    // -1 when it did not exit normally
    long peakKb = -1;
    std::string output;   // standard output and error together
};
MeasuredRun RunMeasured(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd);

} // namespace testenv

// Skips the test when ok is false; under CI=true that is a failure.
#define REQUIRE_OR_SKIP(ok, why)                    \
    do {                                            \
        if (!(ok)) {                                \
            if (testenv::UnderCi())                 \
                FAIL() << (why);                    \
            GTEST_SKIP() << (why);                  \
        }                                           \
    } while (0)

// The Firebird server on 127.0.0.1 is needed.
#define REQUIRE_SERVER() \
    REQUIRE_OR_SKIP(testenv::ServerListening(), "Firebird server on 127.0.0.1:3050 is not running")

// A program of this build (e.g. "voriz-isql") is needed.
#define REQUIRE_PROGRAM(name)                                                        \
    REQUIRE_OR_SKIP(std::filesystem::exists(testenv::BuiltProgram(name)),            \
                    std::string(name) + " is not built")

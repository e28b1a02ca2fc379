// Speed of the database backup's copy against "cp" followed by "sync", on one file:
//   cp + sync          what a person does by hand
//   copy               CopyFileAtomic (reflink clone, in-kernel copy or read/write loop, then
//                      fsync and rename), as the data copy and the SETUP copy use it
//   copy + digest      CopyFileAtomic with its CopyDigest: the SHA-256 taken in the same pass
//                      (the restore)
//   copy, digest after the copy in place and durable, its SHA-256 still being taken
//                      (CopyToTemporaryBesideHashing, ReplaceWithTemporary: the database
//                      backup, whose checksum is needed only once the service has started)
//   digest after, Get  the same, and its digest asked for at once (all that is left of the
//                      hash done then)
//   copy, then hash    the copy followed by a second read of the result for its SHA-256
//
//   bench_backup_copy [FOLDER] [MIB] [ROUNDS]
//       (defaults: /var/tmp/voriz_bench, 1024 MiB, 3 rounds)
//
// Writes a file of MIB MiB of incompressible bytes in FOLDER, then per round copies it with
// each method to a new name in the same folder (the copy removed after each run, the order
// of the methods turned every round) and prints each method's median wall time, its
// throughput and its ratio to cp + sync (above 1.0: faster than cp + sync).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/fileops.h"
#include "platform/sha256.h"

namespace fs = std::filesystem;
using voriz::bench::Clock;
using voriz::bench::Median;
using voriz::bench::Quote;

namespace {

struct Method {
    const char* name;
    std::function<bool(const std::string& src, const std::string& dst)> run;
    std::vector<double> seconds = {};
};

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/var/tmp/voriz_bench";
    const long mib = argc > 2 ? std::atol(argv[2]) : 1024;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    fs::create_directories(folder);
    const std::string src = folder + "/source.gdb";
    {
        std::ofstream f(src, std::ios::binary | std::ios::trunc);
        std::mt19937_64 rng(42);
        std::vector<std::uint64_t> block((1 << 20) / 8);
        for (long i = 0; i < mib; ++i) {
            for (auto& v : block)
                v = rng();
            f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    ::sync();

    std::vector<Method> methods = {
        {"cp + sync", [](const std::string& s, const std::string& d) {
             return std::system(("cp " + Quote(s) + " " + Quote(d) + " && sync").c_str()) == 0;
         }},
        {"copy", [](const std::string& s, const std::string& d) { return voriz::CopyFileAtomic(s, d); }},
        {"copy + digest", [](const std::string& s, const std::string& d) {
             voriz::CopyDigest digest;
             return voriz::CopyFileAtomic(s, d, &digest) && digest.sha256.size() == 64;
         }},
        {"copy, digest after", [](const std::string& s, const std::string& d) {
             std::shared_ptr<voriz::PendingDigest> digest;
             return voriz::ReplaceWithTemporary(voriz::CopyToTemporaryBesideHashing(s, d, &digest), d) && digest;
         }},
        {"digest after, Get", [](const std::string& s, const std::string& d) {
             std::shared_ptr<voriz::PendingDigest> digest;
             return voriz::ReplaceWithTemporary(voriz::CopyToTemporaryBesideHashing(s, d, &digest), d) &&
                    digest->Get().sha256.size() == 64;
         }},
        {"copy, then hash", [](const std::string& s, const std::string& d) {
             std::int64_t bytes = 0;
             std::string sum;
             return voriz::CopyFileAtomic(s, d) && voriz::FileSha256(d, &bytes, &sum);
         }},
    };
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < methods.size(); ++k) {
            Method& m = methods[(k + r) % methods.size()];
            const std::string dst = folder + "/copy.gdb";
            const auto t0 = Clock::now();
            if (!m.run(src, dst)) {
                std::fprintf(stderr, "%s failed\n", m.name);
                return 1;
            }
            m.seconds.push_back(voriz::bench::Seconds(t0));
            fs::remove(dst);
            ::sync();
        }
    }
    fs::remove(src);
    const double mb = static_cast<double>(mib);
    const double cp = Median(methods[0].seconds);
    std::printf("file %ld MiB in %s, median of %d\n", mib, folder.c_str(), rounds);
    for (const Method& m : methods) {
        const double s = Median(m.seconds);
        std::printf("%-16s %7.3f s  %8.1f MiB/s  ratio to cp + sync %.2f\n", m.name, s, mb / s, cp / s);
    }
    return 0;
}

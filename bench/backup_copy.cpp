// Speed of the database backup's copy (CopyFileAtomic: reflink clone, in-kernel copy or
// read/write loop, then fsync and rename) against "cp" followed by "sync", on one file.
//
//   bench_backup_copy [FOLDER] [MIB] [ROUNDS]
//       (defaults: /var/tmp/voriz_bench, 1024 MiB, 3 rounds)
//
// Writes a file of MIB MiB of incompressible bytes in FOLDER, then per round copies it
// with each method to a new name in the same folder (the copy removed after each run) and
// prints each method's best wall time, its throughput and the ratio of the two
// (above 1.0: the backup is faster than cp + sync).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/fileops.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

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

    double bestCp = 1e9, bestOurs = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const std::string a = folder + "/cp.gdb", b = folder + "/backup.gdb";
        auto t0 = Clock::now();
        if (std::system(("cp " + Quote(src) + " " + Quote(a) + " && sync").c_str()) != 0) {
            std::fprintf(stderr, "cp failed\n");
            return 1;
        }
        auto t1 = Clock::now();
        bestCp = std::min(bestCp, Seconds(t0, t1));
        fs::remove(a);
        ::sync();

        auto t2 = Clock::now();
        if (!voriz::CopyFileAtomic(src, b)) {
            std::perror("CopyFileAtomic");
            return 1;
        }
        auto t3 = Clock::now();
        bestOurs = std::min(bestOurs, Seconds(t2, t3));
        fs::remove(b);
        ::sync();
    }
    fs::remove(src);
    const double mb = static_cast<double>(mib);
    std::printf("file %ld MiB in %s, best of %d\n", mib, folder.c_str(), rounds);
    std::printf("cp + sync      %7.3f s  %8.1f MiB/s\n", bestCp, mb / bestCp);
    std::printf("CopyFileAtomic %7.3f s  %8.1f MiB/s\n", bestOurs, mb / bestOurs);
    std::printf("ratio (backup throughput / cp + sync) %.2f\n", bestCp / bestOurs);
    return 0;
}

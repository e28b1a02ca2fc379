/*
 * Streams the script's masked text through one 64 KB buffer into the file, keeping the first error
 * in err so that later writes do nothing and the descriptor is still closed.
 */
#include "isql/debug_file.h"

#include "isql/masking.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voriz {

int WriteDebugFile(const std::vector<std::string>& lines)
{
    const int fd = ::open(kDebugFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int err = 0;
    // The mode given to open counts only when the file is created; a file that already exists
    // keeps its old mode until this call.
    if (::fchmod(fd, 0600) != 0)
        err = errno;
    auto write = [&](const char* data, std::size_t size) {
        std::size_t done = 0;
        while (err == 0 && done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0) {
                if (errno != EINTR)
                    err = errno;
                continue;
            }
            done += static_cast<std::size_t>(n);
        }
    };
    constexpr std::size_t kChunk = 1 << 16;
    std::string chunk;
    // One byte over: at 65535 bytes a line feed adds CR and LF, giving 65537.
    chunk.reserve(kChunk + 1);
    MaskScriptLines(lines, [&](std::string_view masked) {
        for (const char c : masked) {
            if (c == '\n')
                chunk += '\r';
            chunk += c;
            if (chunk.size() >= kChunk) {
                write(chunk.data(), chunk.size());
                chunk.clear();
            }
        }
    });
    write(chunk.data(), chunk.size());
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

} // namespace voriz

/*
 * Wraps one OpenSSL digest context: the constructor starts it, Add feeds it, and HexDigest reads
 * it out and starts it again, so one object can hash several inputs in turn. The two free
 * functions run on top of it; FileSha256 feeds it in blocks, so memory use does not grow with the
 * file.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

namespace voriz {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new())
{
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(ctx_);
}

void Sha256::Add(const void* data, std::size_t size)
{
    // An empty input may come with a null pointer, so it is not passed on.
    if (size > 0)
        EVP_DigestUpdate(ctx_, data, size);
}

std::string Sha256::HexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_, digest, &size);
    EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xa7 gives "a7", and the 32 bytes of a digest give 64
        // characters.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

std::string Sha256Hex(const std::string& bytes)
{
    Sha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.HexDigest();
}

bool FileSha256(const std::string& path, std::int64_t* bytes, std::string* hex)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 hash;
    std::vector<char> buf(1 << 20);
    std::int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        // A signal came before any data did; nothing is lost by reading again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, and the caller is to see the one from read.
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0)
            break;
        hash.Add(buf.data(), static_cast<std::size_t>(n));
        total += n;
    }
    ::close(fd);
    *bytes = total;
    *hex = hash.HexDigest();
    return true;
}

} // namespace voriz

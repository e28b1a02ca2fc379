#pragma once
// SHA-256 through OpenSSL's libcrypto, which uses the processor's SHA instructions where
// there are any: several times the speed of QCryptographicHash, and a backup of gigabytes
// is hashed while the suite waits for it.
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;   // OpenSSL's EVP_MD_CTX

namespace voriz {

// A hash fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const void* data, std::size_t size);
    // The digest of everything added, as lower-case hex; the hash starts anew after it.
    std::string HexDigest();

private:
    ::evp_md_ctx_st* ctx_;
};

// The SHA-256 of bytes, lower-case hex.
std::string Sha256Hex(const std::string& bytes);

// Reads the file once: its size in *bytes and its SHA-256 (lower-case hex) in *hex. False
// with errno when it cannot be read.
bool FileSha256(const std::string& path, std::int64_t* bytes, std::string* hex);

} // namespace voriz

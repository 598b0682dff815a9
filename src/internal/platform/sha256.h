// SHA-256 digests from the system's own cryptography (OpenSSL's libcrypto on
// Linux, the CNG API on Windows), for the checksums that reports show.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace vantrel::platform {

// One digest computed over bytes handed in piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the hasher is done with
    // afterwards. Fails when the library could not set up or run the hash.
    Result<std::string> finishHex();

private:
    static constexpr std::size_t kDigestSize = 32;
    using Digest = std::array<unsigned char, kDigestSize>;
    // The system-specific half: the raw digest.
    Result<Digest> finishRaw();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The digest of a regular file's content, read in pieces. Error texts name
// the path ("open <path>: ...", "read <path>: ...").
Result<std::string> sha256File(const std::string& path);
// The same through `fd`, open for reading on the file `path` names, from its
// first byte to its end; the descriptor's own position is left alone.
Result<std::string> sha256Fd(int fd, const std::string& path);

}  // namespace vantrel::platform

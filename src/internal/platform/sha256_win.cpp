// SHA-256 through the Windows CNG API (bcrypt).
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <limits>

#include "internal/platform/sha256.h"

namespace vantrel::platform {

struct Sha256::Impl {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
};

namespace {
bool succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    if (!succeeded(::BCryptOpenAlgorithmProvider(&impl_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        impl_->alg = nullptr;
        return;
    }
    // With no object buffer given, the system allocates the hash object itself
    // (Windows 7 and later).
    impl_->ok = succeeded(::BCryptCreateHash(impl_->alg, &impl_->hash, nullptr, 0, nullptr, 0, 0));
    if (!impl_->ok) impl_->hash = nullptr;
}

Sha256::~Sha256() {
    if (impl_->hash != nullptr) ::BCryptDestroyHash(impl_->hash);
    if (impl_->alg != nullptr) ::BCryptCloseAlgorithmProvider(impl_->alg, 0);
}

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most a ULONG's worth at once.
    constexpr std::size_t kMaxPiece = std::numeric_limits<ULONG>::max();
    while (impl_->ok && !bytes.empty()) {
        const std::size_t n = bytes.size() < kMaxPiece ? bytes.size() : kMaxPiece;
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        impl_->ok = succeeded(::BCryptHashData(impl_->hash, data, static_cast<ULONG>(n), 0));
        bytes.remove_prefix(n);
    }
}

Result<Sha256::Digest> Sha256::finishRaw() {
    Digest digest{};
    const bool ok =
        impl_->ok && succeeded(::BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    impl_->ok = false;
    if (!ok) return fail("sha256: the digest could not be computed");
    return digest;
}

}  // namespace vantrel::platform

// SHA-256 through OpenSSL's libcrypto (EVP interface).
#include <openssl/evp.h>

#include "internal/platform/sha256.h"

namespace vantrel::platform {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
    // True while the context can take data; a failed step or finishing clears it for good.
    bool ok = false;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    impl_->ok = impl_->ctx != nullptr && EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() {
    if (impl_->ctx != nullptr) EVP_MD_CTX_free(impl_->ctx);
}

void Sha256::update(std::string_view bytes) {
    // No error can be returned from here, so a failure stays in the flag until finishRaw() reports
    // it.
    if (!impl_->ok || bytes.empty()) return;
    impl_->ok = EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) == 1;
}

Result<Sha256::Digest> Sha256::finishRaw() {
    Digest digest{};
    unsigned int n = 0;
    if (!impl_->ok || EVP_DigestFinal_ex(impl_->ctx, digest.data(), &n) != 1 || n != digest.size()) {
        impl_->ok = false;
        return fail("sha256: the digest could not be computed");
    }
    // The finished context must not be used again: later updates do nothing and a second finish
    // fails.
    impl_->ok = false;
    return digest;
}

}  // namespace vantrel::platform

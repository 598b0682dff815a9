// Where the bytes of the llvm-cxxfilt executable come from. A build either
// embeds one executable for its own system (the VANTREL_LLVM_CXXFILT CMake
// option) or carries the default provider, which has none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantrel::llvmcxxfilt {

class llvmCxxfiltProvider {
public:
    virtual ~llvmCxxfiltProvider() = default;
    // The executable's bytes, or none when this system has no demangler.
    virtual std::optional<std::span<const uint8_t>> GetBinData() const = 0;
    // The provider's name, for display.
    virtual std::string GetName() const = 0;
};

// Supplies nothing: every name keeps itself as its display name.
class defaultProvider final : public llvmCxxfiltProvider {
public:
    std::optional<std::span<const uint8_t>> GetBinData() const override { return std::nullopt; }
    std::string GetName() const override { return "default"; }
};

// The provider of this build.
const llvmCxxfiltProvider& GetLLVMCxxFilt();

namespace testing {
// Makes GetLLVMCxxFilt return `provider` (not owned) until called again with
// null, which restores the build's provider.
void setProviderForTesting(const llvmCxxfiltProvider* provider);
}  // namespace testing

}  // namespace vantrel::llvmcxxfilt

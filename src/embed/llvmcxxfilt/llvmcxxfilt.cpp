#include "embed/llvmcxxfilt/llvmcxxfilt.h"

#include <atomic>

#ifdef VANTREL_EMBEDDED_CXXFILT
// Defined by the source that cmake/EmbedCxxfilt.cmake generates.
extern "C" const uint8_t vantrel_llvm_cxxfilt_begin[];
extern "C" const uint8_t vantrel_llvm_cxxfilt_end[];
#endif

namespace vantrel::llvmcxxfilt {
namespace {

#ifdef VANTREL_EMBEDDED_CXXFILT
// The executable whose path was given to the build, stored in the program.
class embeddedProvider final : public llvmCxxfiltProvider {
public:
    std::optional<std::span<const uint8_t>> GetBinData() const override {
        const auto size = static_cast<size_t>(vantrel_llvm_cxxfilt_end - vantrel_llvm_cxxfilt_begin);
        if (size == 0) return std::nullopt;
        return std::span<const uint8_t>(vantrel_llvm_cxxfilt_begin, size);
    }
    std::string GetName() const override { return "embedded"; }
};
using buildProvider = embeddedProvider;
#else
using buildProvider = defaultProvider;
#endif

const buildProvider g_buildProvider;
std::atomic<const llvmCxxfiltProvider*> g_override{nullptr};

}  // namespace

const llvmCxxfiltProvider& GetLLVMCxxFilt() {
    if (const auto* p = g_override.load(std::memory_order_acquire)) return *p;
    return g_buildProvider;
}

namespace testing {
void setProviderForTesting(const llvmCxxfiltProvider* provider) {
    g_override.store(provider, std::memory_order_release);
}
}  // namespace testing

}  // namespace vantrel::llvmcxxfilt

// libFuzzer entry: one input is the text of a configuration file, decoded
// without environment variables; a rejected file is an ordinary outcome.
// Beyond crashes, a decoded configuration written out the way `init` writes it
// must decode again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "internal/config/store.h"
#include "internal/config/toml_text.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "config_fuzzer: %s\n", what);
    std::abort();
}

bool sameValues(const vantrel::config::Config& a, const vantrel::config::Config& b) {
    return a.Base.Beacon == b.Base.Beacon && a.Base.ProductType == b.Base.ProductType &&
           a.Base.AppName == b.Base.AppName && a.Base.AppToken == b.Base.AppToken && a.Auth.Token == b.Auth.Token;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel::config;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const EnvLookup noEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };

    const DecodeOutcome first = decodeConfigText(text, "fuzz.toml", noEnv);
    if (first.kind != DecodeOutcome::Kind::Decoded) return 0;
    const std::string written = renderConfig(first.config);
    const DecodeOutcome again = decodeConfigText(written, "fuzz.toml", noEnv);
    if (again.kind != DecodeOutcome::Kind::Decoded) finding("a written configuration does not decode");
    if (!sameValues(first.config, again.config)) finding("a written configuration decodes to other values");
    return 0;
}

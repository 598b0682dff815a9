#include "internal/config/config.h"

// Placeholder bodies until the configuration store lands.
namespace vantrel::config {

std::optional<Config> CurrentConfig;

util::Status InitConfig() { return {}; }
util::Status LoadConfig() {
    if (!CurrentConfig) CurrentConfig = Config{};
    return {};
}
util::Status WriteConfig(const Config&) { return util::fail("not implemented"); }
std::string GetProductTypeByPlatform(const std::string& platform) {
    return platform == "harmonyosnext" ? "app" : "";
}
bool IsValidProductType(const std::string& p) { return p == "web" || p == "mp" || p == "app"; }

}  // namespace vantrel::config

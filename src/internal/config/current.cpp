// The record in use and the product types: kept apart from the loading code so
// that readers of the record don't pull in the store.
#include "internal/config/config.h"

namespace vantrel::config {

std::optional<Config> CurrentConfig;

std::string GetProductTypeByPlatform(const std::string& platform) { return platform == "harmonyosnext" ? "app" : ""; }

bool IsValidProductType(const std::string& p) { return p == "web" || p == "mp" || p == "app"; }

}  // namespace vantrel::config

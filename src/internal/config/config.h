// Where the settings come from, each over the one before: the TOML file
// (searched or named by --config), environment variables under the dotted
// names of the keys the file holds, the VANTREL_* variables, then the global
// flags.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/util/error.h"

namespace vantrel::config {

struct BaseConfig {
    std::string Beacon;       // "beacon"
    std::string ProductType;  // "product_type"
    std::string AppName;      // "app_name"
    std::string AppToken;     // "app_token"
};

struct AuthConfig {
    std::string Token;  // "token"
};

struct Config {
    BaseConfig Base;  // table "base"
    AuthConfig Auth;  // table "auth"
};

// The configuration in use; absent until a file was decoded or LoadConfig ran.
// Written only while a command starts, read-only afterwards.
extern std::optional<Config> CurrentConfig;

// Values of the global flags; empty unless given. The command line fills
// them; the configuration reads them as its input.
struct GlobalFlagValues {
    std::string Token;
    std::string Beacon;
    std::string ProductType;
    std::string AppToken;
    std::string LogLevel;
};

// Sets up the file search: the file named by --config (`configPath`, when
// not empty), or ".vantrelclirc" with the known extensions in the current
// then the home directory.
util::Status InitConfig(const std::string& configPath);

// Reads the file, lays the VANTREL_BEACON, VANTREL_TOKEN, VANTREL_APP_TOKEN and
// VANTREL_PRODUCT_TYPE variables (when set and not empty) and then the given
// global flags over it and validates; fails with "config is invalid" after
// logging what is missing.
util::Status LoadConfig(const GlobalFlagValues& flags);

// Writes ".vantrelclirc.toml" in the current directory and prints "Wrote to <path>".
util::Status WriteConfig(const Config& config);

// "app" for "harmonyosnext", otherwise "".
std::string GetProductTypeByPlatform(const std::string& platform);
// True exactly for "web", "mp" and "app".
bool IsValidProductType(const std::string& productType);

}  // namespace vantrel::config

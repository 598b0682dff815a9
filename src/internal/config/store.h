// The configuration store: finding the file, reading it as TOML and decoding
// its settings into a Config with the environment laid over the keys it holds.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.h"
#include "internal/util/error.h"

namespace vantrel::config {

inline constexpr std::string_view kConfigBaseName = ".vantrelclirc";
inline constexpr std::string_view kConfigFileName = ".vantrelclirc.toml";

// Extensions tried after the base name, in this order; the bare name comes last.
inline constexpr std::array<std::string_view, 12> kConfigExtensions = {
    "json", "toml", "yaml", "yml", "properties", "props", "prop", "hcl", "tfvars", "dotenv", "env", "ini"};

// The first existing non-directory candidate: for each directory in order,
// the base name with each extension, then the bare base name.
std::optional<std::string> findConfigFile(const std::vector<std::string>& dirs);

// Value of an environment variable when it is set and not empty.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processEnv(const std::string& name);

// Outcome of reading a file's text.
struct DecodeOutcome {
    enum class Kind { Decoded, NotToml, DecodeFailed } kind = Kind::Decoded;
    Config config;      // Decoded only
    std::string error;  // NotToml and DecodeFailed: what went wrong
};

// Parses TOML text and decodes the tables "base" and "auth" (names matched
// without regard to case). Each key the text holds is looked up first in the
// environment under its upper-case dotted name; a non-empty BASE or AUTH
// variable hides that whole section. Integers, floats and booleans become
// text; other value types fail the decoding.
DecodeOutcome decodeConfigText(std::string_view text, const std::string& sourceName, const EnvLookup& env);

// Replaces the record's values with non-empty BASE.BEACON, ..., AUTH.TOKEN
// variables, as the store does for the settings it writes.
Config applyEnvOverrides(Config config, const EnvLookup& env);

}  // namespace vantrel::config

#include "internal/config/config.h"

#include <cerrno>

#include "internal/cli/console.h"
#include "internal/config/store.h"
#include "internal/config/toml_text.h"
#include "internal/logger/logger.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/platform.h"
#include "internal/util/file.h"
#include "internal/util/path.h"

namespace vantrel::config {

namespace {

// Largest configuration file read; it holds five short settings.
constexpr std::size_t kMaxConfigFileSize = 1024 * 1024;

// Where InitConfig told the store to look.
struct SearchSettings {
    std::string explicitFile;             // --config, when given
    std::vector<std::string> searchDirs;  // otherwise: current, then home directory
};
SearchSettings g_search;

void loadConfigFromFile() {
    std::optional<std::string> path;
    if (!g_search.explicitFile.empty()) {
        path = g_search.explicitFile;
    } else {
        path = findConfigFile(g_search.searchDirs);
    }
    std::optional<std::string> text;
    if (path && util::FileExists(*path)) {
        auto read = util::ReadRegularFile(*path, kMaxConfigFileSize);
        if (read) {
            text = std::move(*read);
        } else if (!read.error().isNotExist() && read.error().sysErrno != EACCES) {
            // Something that is no configuration file (a FIFO, a device, a
            // huge file) is named; say so instead of passing over it.
            logger::Error("fail to read config file: ", read.error());
            return;
        }
    }
    if (!text) {
        logger::Debug("config file not found");
        return;
    }
    DecodeOutcome outcome = decodeConfigText(*text, *path, processEnv);
    switch (outcome.kind) {
        case DecodeOutcome::Kind::NotToml: logger::Debug("config file not found"); return;
        case DecodeOutcome::Kind::DecodeFailed:
            logger::Error("fail to parse config file:", *path, "error:", util::Error(outcome.error));
            return;
        case DecodeOutcome::Kind::Decoded: CurrentConfig = std::move(outcome.config); return;
    }
}

// Settings from VANTREL_* variables, so that a build pipeline can keep the
// token in a secret variable instead of a file or the command line. They
// count whether or not a file was read, over the file and its dotted
// variables and under the flags.
void loadConfigFromEnvironment(Config& config) {
    const std::pair<const char*, std::string*> settings[] = {
        {"VANTREL_BEACON", &config.Base.Beacon},
        {"VANTREL_TOKEN", &config.Auth.Token},
        {"VANTREL_APP_TOKEN", &config.Base.AppToken},
        {"VANTREL_PRODUCT_TYPE", &config.Base.ProductType},
    };
    for (const auto& [name, field] : settings) {
        if (auto value = processEnv(name)) *field = std::move(*value);
    }
}

void loadConfigFromFlags(Config& config, const GlobalFlagValues& flags) {
    if (!flags.Token.empty()) config.Auth.Token = flags.Token;
    if (!flags.Beacon.empty()) config.Base.Beacon = flags.Beacon;
    if (!flags.ProductType.empty()) config.Base.ProductType = flags.ProductType;
    if (!flags.AppToken.empty()) config.Base.AppToken = flags.AppToken;
}

std::string getConfigHint(std::string_view field, std::string_view flag, std::string_view key) {
    std::string s = "[Config Error] ";
    s.append(field).append(" lost, use `--").append(flag).append("=<").append(field).append(">` flags or add `");
    s.append(key).append("` in config file.");
    return s;
}

std::vector<std::string> configIsValid(const Config& config) {
    std::vector<std::string> problems;
    if (config.Base.Beacon.empty()) problems.push_back(getConfigHint("Beacon", "beacon", "beacon"));
    if (config.Base.AppToken.empty()) problems.push_back(getConfigHint("AppToken", "app-token", "app_token"));
    if (config.Base.ProductType.empty()) {
        problems.push_back(getConfigHint("ProductType", "product-type", "product_type"));
    }
    if (config.Auth.Token.empty()) problems.push_back(getConfigHint("Token", "token", "token"));
    return problems;
}

}  // namespace

util::Status InitConfig(const std::string& configPath) {
    g_search = {};
    if (!configPath.empty()) {
        g_search.explicitFile = configPath;
        return {};
    }
    auto cwd = platform::currentDir();
    if (!cwd) return std::unexpected(cwd.error());
    auto home = platform::homeDir();
    if (!home) return std::unexpected(home.error());
    g_search.searchDirs = {*cwd, *home};
    return {};
}

util::Status LoadConfig(const GlobalFlagValues& flags) {
    loadConfigFromFile();
    if (!CurrentConfig) CurrentConfig = Config{};
    loadConfigFromEnvironment(*CurrentConfig);
    loadConfigFromFlags(*CurrentConfig, flags);
    const auto problems = configIsValid(*CurrentConfig);
    if (problems.empty()) return {};
    for (const auto& p : problems) logger::Error(p);
    return util::fail("config is invalid");
}

util::Status WriteConfig(const Config& config) {
    // The store hands out what it is about to write through its environment
    // lookup, so set variables win over the record here too.
    const std::string text = renderConfig(applyEnvOverrides(config, processEnv));
    auto cwd = platform::currentDir();
    const std::string path = cwd ? util::joinPath(*cwd, kConfigFileName) : std::string(kConfigFileName);
    if (auto st = platform::replaceFileContents(path, text, 0600); !st) return st;
    if (!cwd) return {};
    cli::writeOut("Wrote to " + path + "\n");
    return {};
}

}  // namespace vantrel::config

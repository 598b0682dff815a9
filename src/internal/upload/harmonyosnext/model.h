// HarmonyOS NEXT projects and modules as their JSON5 files describe them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantrel::harmonyosnext {

inline constexpr const char* kBuildIdEnvName = "vantrel_build_id";

// Records decoded from the project's files. A list element that was JSON5
// null is an absent reference (std::nullopt) and is skipped by every walk.
struct BuildProfileModule {
    std::string Name;
    std::string SrcPath;
};
struct AppBuildProfileConfig {
    std::optional<std::vector<std::optional<BuildProfileModule>>> Modules;
};
struct AppEnvironment {
    std::string Name;
    std::string Value;
};
using AppEnvironments = std::optional<std::vector<std::optional<AppEnvironment>>>;
struct AppConfigApp {
    std::string BundleName;
    std::string VersionName;
    harmonyosnext::AppEnvironments AppEnvironments;  // qualified: the member reuses the type's name
};
struct AppConfig {
    std::optional<AppConfigApp> App;
};
struct ModuleConfigModule {
    std::string Name;
    std::string Type;
    harmonyosnext::AppEnvironments AppEnvironments;  // qualified: the member reuses the type's name
};
struct ModuleConfig {
    std::optional<ModuleConfigModule> Module;
};
struct ModulePackageConfig {
    std::string Name;
};

struct HApp {
    std::string BundleName;
    std::string VersionName;
    std::string BuildId;
};
struct HModule {
    std::string Name;
    std::string PackageName;  // file-name form
    std::string Type;
    std::string BuildId;
};

// Fills the record from dir/relPath; logs "fail to parse config file:" on a
// decoding failure and keeps what was filled in.
void loadConfigFile(const std::string& dir, const std::string& relPath, AppBuildProfileConfig& cfg);
void loadConfigFile(const std::string& dir, const std::string& relPath, AppConfig& cfg);
void loadConfigFile(const std::string& dir, const std::string& relPath, ModuleConfig& cfg);
void loadConfigFile(const std::string& dir, const std::string& relPath, ModulePackageConfig& cfg);

std::optional<HApp> IdentifyProjectRoot(const std::string& dir);
std::optional<HModule> IdentifyModuleRoot(const std::string& dir);
std::vector<std::optional<BuildProfileModule>> GetAppModules(const std::string& projectDir);

}  // namespace vantrel::harmonyosnext

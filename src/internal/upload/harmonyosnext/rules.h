// The validity tests of the configuration records and the small rules that
// decide what a run collects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/model.h"
#include "internal/upload/harmonyosnext/options.h"

namespace vantrel::harmonyosnext {

bool checkAppBuildProfileConfigValid(const AppBuildProfileConfig& cfg);
bool checkAppConfigValid(const AppConfig& cfg);
bool checkModuleConfigValid(const ModuleConfig& cfg);
bool checkModulePackageConfigValid(const ModulePackageConfig& cfg);

std::string getBuildIdFromAppEnvironments(const AppEnvironments& envs);
// Package name in file-name form: every '/' becomes '+'.
std::string transferPackageName(const std::string& name);
// Whether the base name matches the pattern ('*' for any run of
// characters) after full Unicode lower-casing of both sides.
bool matchPatternIgnoreCase(const std::string& pattern, const std::string& name);
// True when `name` may be collected: the first project of a run sets
// `current`; later calls accept only the same name.
bool EnsureUniqueProject(std::string& current, const std::string& name);

// Which modules a run collects: the names of --module and --package, the
// package names in file-name form. A list never given lets everything
// through; one given without names lets nothing through.
struct ModuleFilter {
    std::optional<std::vector<std::string>> Modules;
    std::optional<std::vector<std::string>> Packages;
};
ModuleFilter moduleFilter(const UploadCommandOptions& request);
bool shouldCollectModule(const std::optional<HModule>& module, const ModuleFilter& filter);

}  // namespace vantrel::harmonyosnext

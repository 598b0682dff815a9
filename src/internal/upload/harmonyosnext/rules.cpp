/*
 * Holds the tests that decide whether a decoded record is usable and whether a module or project
 * belongs to the run. The validity tests run right after loading, and their success is what lets
 * the loader dereference the optional parts. For selection, moduleFilter prepares the requested
 * names once and shouldCollectModule then tests each module against them.
 */
#include "internal/upload/harmonyosnext/rules.h"

#include <algorithm>

#include "internal/logger/logger.h"
#include "internal/platform/unicode.h"
#include "internal/upload/harmonyosnext/glob.h"

namespace vantrel::harmonyosnext {

// An empty list is valid; only an absent or null one is not.
bool checkAppBuildProfileConfigValid(const AppBuildProfileConfig& cfg) { return cfg.Modules.has_value(); }

bool checkAppConfigValid(const AppConfig& cfg) {
    return cfg.App && !cfg.App->BundleName.empty() && !cfg.App->VersionName.empty();
}

bool checkModuleConfigValid(const ModuleConfig& cfg) {
    return cfg.Module && !cfg.Module->Name.empty() && !cfg.Module->Type.empty();
}

bool checkModulePackageConfigValid(const ModulePackageConfig& cfg) { return !cfg.Name.empty(); }

// The first entry with the right name and a non-empty value wins; absent entries are skipped, and
// an empty result means no build ID was found.
std::string getBuildIdFromAppEnvironments(const AppEnvironments& envs) {
    if (!envs) return "";
    for (const auto& env : *envs) {
        // An entry with the name but no value does not end the search.
        if (env && env->Name == kBuildIdEnvName && !env->Value.empty()) return env->Value;
    }
    return "";
}

std::string transferPackageName(const std::string& name) {
    std::string out = name;
    std::replace(out.begin(), out.end(), '/', '+');
    return out;
}

bool matchPatternIgnoreCase(const std::string& pattern, const std::string& name) {
    return globMatch(platform::lowerText(pattern), platform::lowerText(name));
}

// An empty `current` means no project has been accepted yet, so the caller must keep the same
// string through the whole run. A refused name leaves it unchanged.
bool EnsureUniqueProject(std::string& current, const std::string& name) {
    if (current.empty()) {
        current = name;
        return true;
    }
    if (name == current) return true;
    logger::Warn("only one HarmonyOS NEXT project is allowed, currentName project name:", current,
                 "new project name:", name);
    return false;
}

// Works on copies, so the request keeps its package names as given.
ModuleFilter moduleFilter(const UploadCommandOptions& request) {
    ModuleFilter filter{request.Modules, request.Packages};
    // Module package names are compared, and normal-path files named, in
    // file-name form.
    if (filter.Packages) {
        for (std::string& p : *filter.Packages) p = transferPackageName(p);
    }
    return filter;
}

// Both lists must admit the module. With Modules {"entry"} and no Packages, "entry" passes and
// "other" does not; adding an empty Packages list refuses both.
bool shouldCollectModule(const std::optional<HModule>& module, const ModuleFilter& filter) {
    if (!module) return false;
    auto contains = [](const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    bool collect = true;
    if (filter.Modules) collect = contains(*filter.Modules, module->Name);
    if (filter.Packages) collect = collect && contains(*filter.Packages, module->PackageName);
    return collect;
}

}  // namespace vantrel::harmonyosnext

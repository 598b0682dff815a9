// Reading the project's JSON5 files and recognising projects and modules.
#include "internal/upload/harmonyosnext/model.h"

#include "internal/json5/json5.h"
#include "internal/logger/logger.h"
#include "internal/upload/harmonyosnext/decode.h"
#include "internal/upload/harmonyosnext/rules.h"
#include "internal/util/file.h"
#include "internal/util/path.h"

namespace vantrel::harmonyosnext {
namespace {

// The first two paths are relative to a project directory, the last two to a module directory.
constexpr const char* kBuildProfileFile = "build-profile.json5";
constexpr const char* kAppConfigFile = "AppScope/app.json5";
constexpr const char* kModuleConfigFile = "src/main/module.json5";
constexpr const char* kPackageFile = "oh-package.json5";

// Leaves cfg untouched when the directory, the file, its text or its JSON5 syntax is missing or
// bad, so callers pass in a fresh record and let the validity test in rules.cpp tell a usable one
// from an empty one.
template <class Rec>
void loadInto(const std::string& dir, const std::string& relPath, Rec& cfg) {
    if (!util::DirExists(dir)) return;
    const std::string path = util::joinPath(dir, relPath);
    if (!util::FileExists(path)) return;
    // A file that cannot be read (or is no regular file, or is too large)
    // simply leaves the record empty; the validity test that follows says
    // what that means.
    auto text = util::ReadRegularFile(path, json5::kMaxInputBytes);
    if (!text) return;
    auto doc = json5::Parse(*text);
    if (!doc) {
        logger::Error("fail to parse config file:", path);
        return;
    }
    // A failure here is only logged: a record with one member of the wrong type can still pass its
    // validity test if the fields tested were filled in.
    if (!decodeConfig(*doc, cfg)) logger::Error("fail to parse config file:", path);
}

}  // namespace

void loadConfigFile(const std::string& dir, const std::string& relPath, AppBuildProfileConfig& cfg) {
    loadInto(dir, relPath, cfg);
}
void loadConfigFile(const std::string& dir, const std::string& relPath, AppConfig& cfg) { loadInto(dir, relPath, cfg); }
void loadConfigFile(const std::string& dir, const std::string& relPath, ModuleConfig& cfg) {
    loadInto(dir, relPath, cfg);
}
void loadConfigFile(const std::string& dir, const std::string& relPath, ModulePackageConfig& cfg) {
    loadInto(dir, relPath, cfg);
}

// Returns no value when the file is missing or lacks a bundle or version name. The check must come
// first, because it proves that App is present before it is dereferenced. An empty BuildId does
// not disqualify the project.
std::optional<HApp> IdentifyProjectRoot(const std::string& dir) {
    AppConfig cfg;
    loadConfigFile(dir, kAppConfigFile, cfg);
    if (!checkAppConfigValid(cfg)) return std::nullopt;
    return HApp{
        .BundleName = cfg.App->BundleName,
        .VersionName = cfg.App->VersionName,
        .BuildId = getBuildIdFromAppEnvironments(cfg.App->AppEnvironments),
    };
}

// A module needs both files to be valid; the package file is not looked at until module.json5 has
// passed. PackageName is stored in file-name form, so "@scope/lib" becomes "@scope+lib", the form
// the package filter compares against.
std::optional<HModule> IdentifyModuleRoot(const std::string& dir) {
    ModuleConfig cfg;
    loadConfigFile(dir, kModuleConfigFile, cfg);
    if (!checkModuleConfigValid(cfg)) return std::nullopt;
    ModulePackageConfig pkg;
    loadConfigFile(dir, kPackageFile, pkg);
    if (!checkModulePackageConfigValid(pkg)) return std::nullopt;
    return HModule{
        .Name = cfg.Module->Name,
        .PackageName = transferPackageName(pkg.Name),
        .Type = cfg.Module->Type,
        .BuildId = getBuildIdFromAppEnvironments(cfg.Module->AppEnvironments),
    };
}

// An empty result means either no valid build profile or an empty module list. Elements may be
// absent, so test each one before reading it.
std::vector<std::optional<BuildProfileModule>> GetAppModules(const std::string& projectDir) {
    AppBuildProfileConfig cfg;
    loadConfigFile(projectDir, kBuildProfileFile, cfg);
    if (!checkAppBuildProfileConfigValid(cfg)) return {};
    return std::move(*cfg.Modules);
}

}  // namespace vantrel::harmonyosnext

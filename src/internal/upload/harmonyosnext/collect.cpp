#include "internal/upload/harmonyosnext/collect.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "internal/elfparser/elfparser.h"
#include "internal/logger/logger.h"
#include "internal/platform/fs.h"
#include "internal/util/file.h"
#include "internal/util/path.h"

namespace vantrel::harmonyosnext {
namespace {

// Project name of a module whose parent directory holds no project.
constexpr const char* kUnknownProject = "Unknown";

// Handler of the symbol pools: one shared object into one symbol file.
util::Status runSymbolJob(const elfparser::ElfParseOption& option, elfparser::PassOver& passOver) {
    // Anything but a regular file is refused before the parser opens it (a
    // FIFO would block the open); a missing path is left to the parser, which
    // reports it in its own words.
    if (auto st = platform::statPathFollow(option.FilePath); st && !st->isRegular()) {
        util::Error err = util::notRegularFile(option.FilePath);
        logger::Warn("open elf file error, filePath:", option.FilePath, ", error:", err);
        return std::unexpected(std::move(err));
    }
    return elfparser::Parse(option, passOver);
}

// Why an object was passed over, as reports show it.
const char* passOverReason(elfparser::PassOver passOver) {
    switch (passOver) {
        case elfparser::PassOver::NotElf: return "not an ELF object";
        case elfparser::PassOver::NoSymbols: return "no static symbol table (stripped)";
        case elfparser::PassOver::NoDebugInfo: return "no debug information";
        case elfparser::PassOver::None: break;
    }
    return "";
}

void reportSymbolJob(CollectReport* report, const elfparser::ElfParseOption& job, const util::Status& st,
                     elfparser::PassOver passOver) {
    if (report == nullptr) return;
    if (!st && passOver != elfparser::PassOver::None) {
        report->passedOver(job.FilePath, passOverReason(passOver));
    } else if (!st) {
        report->failed(job.FilePath, st.error().message);
    }
    report->symbolJobDone(static_cast<bool>(st));
}

// Handler of the collection pool: one module or one normal path.
int collectHandler(const collectTaskOption& option) {
    const int count = option.normal ? collectNormalFiles(option) : collectModuleFiles(option);
    logger::Info(count, " files collected from path: ", option.path, " (including overwritten files)");
    return count;
}

// A path argument that is a symbolic link is followed; one that leads to
// nothing to collect from is most likely a mistake in the pipeline, so it is
// said, though the path is still classified like any other.
void warnOddLink(const std::string& path) {
    auto link = platform::statPathNoFollow(path);
    if (!link || !link->isSymlink()) return;
    auto target = platform::statPathFollow(path);
    if (!target) {
        logger::Warn("path is a symbolic link to nothing: ", path);
    } else if (!target->isDir() && !target->isRegular()) {
        logger::Warn("path is a symbolic link to neither a folder nor a regular file: ", path);
    }
}

const std::string& firstOrEmpty(const std::optional<std::vector<std::string>>& list) {
    static const std::string empty;
    return list && !list->empty() ? list->front() : empty;
}

// State of one Process call; holds across all paths of one command line.
struct collectRun {
    UploadCommandOptions& options;
    const SubDirs& subDirs;
    CollectReport* report;
    util::TaskPool<collectTaskOption, int> pool;
    std::string currentProject;
    std::map<std::string, std::set<std::string>> queuedModules;  // project -> module names
    std::set<std::string> normalPaths;

    collectTaskOption baseJob(const std::string& path) const {
        collectTaskOption job;
        job.path = path;
        job.outDir = options.Output;
        job.product = options.Product;
        job.target = options.Target;
        job.subDirs = &subDirs;
        job.report = report;
        job.DemangleBatchSize = options.DemangleBatchSize;
        return job;
    }

    void queueModule(const std::string& dir, const HModule& module) {
        collectTaskOption job = baseJob(dir);
        job.normal = false;
        job.module = module.Name;
        job.packageName = module.PackageName;
        job.moduleType = module.Type;
        pool.AddJob(std::move(job));
        reportModuleFound(report);
    }

    void project(const std::string& typed, const std::string& path, const HApp& app) {
        logger::Info("HarmonyOS NEXT project detected, path: ", path);
        if (!EnsureUniqueProject(currentProject, app.BundleName)) return;
        setUploadOption(options, app);
        std::set<std::string>& queued = queuedModules[app.BundleName];
        const auto modules = GetAppModules(path);
        if (modules.empty()) {
            logger::Warn("cannot find any modules in HarmonyOS NEXT project, path:", typed);
            return;
        }
        for (const auto& entry : modules) {
            if (!entry) continue;
            if (queued.contains(entry->Name)) continue;
            const std::string dir = util::joinPath(path, entry->SrcPath.empty() ? entry->Name : entry->SrcPath);
            const auto module = IdentifyModuleRoot(dir);
            if (!shouldCollectModule(module, options)) continue;
            logger::Info("HarmonyOS NEXT module detected(project mode), module: ", module->Name, ", path: ", dir);
            if (queued.contains(module->Name)) continue;
            queueModule(dir, *module);
            queued.insert(module->Name);
        }
    }

    void module(const std::string& path, const HModule& module) {
        logger::Info("HarmonyOS NEXT module detected(module mode), module: ", module.Name, ", path: ", path);
        // The folder above the module: "entry/" and "entry/." name the module
        // folder itself, whose plain dirName would be the module again.
        const auto app = IdentifyProjectRoot(util::dirName(util::cleanPath(path)));
        std::string projectName = kUnknownProject;
        if (app) {
            logger::Info("HarmonyOS NEXT project detected in module parent path:", path);
            projectName = app->BundleName;
        } else {
            logger::Warn("HarmonyOS NEXT project NOT detected in module parent path:", path);
        }
        if (!EnsureUniqueProject(currentProject, projectName)) return;
        if (app) setUploadOption(options, *app);
        std::set<std::string>& queued = queuedModules[projectName];
        if (queued.contains(module.Name)) return;
        queueModule(path, module);
        queued.insert(module.Name);
    }

    void normal(const std::string& path) {
        if (normalPaths.contains(path)) return;
        logger::Info("normal path detected: ", path);
        const std::string& moduleName = firstOrEmpty(options.Modules);
        const std::string& packageName = firstOrEmpty(options.Packages);
        if (moduleName.empty() || packageName.empty()) {
            logger::Warn("module and package are not both set, ignore path: ", path);
            return;
        }
        collectTaskOption job = baseJob(path);
        job.normal = true;
        job.module = moduleName;
        job.packageName = packageName;
        pool.AddJob(std::move(job));
        reportModuleFound(report);
        normalPaths.insert(path);
    }

    void classify(const std::string& typed) {
        auto resolved = util::ResolveAbsPath(typed);
        if (!resolved) {
            logger::Error("cannot resolve path:", typed, "error:", resolved.error());
            reportFailed(report, typed, resolved.error().message);
            return;
        }
        const std::string& path = *resolved;
        warnOddLink(path);
        if (const auto app = IdentifyProjectRoot(path)) {
            project(typed, path, *app);
            return;
        }
        const auto found = IdentifyModuleRoot(path);
        if (found && shouldCollectModule(found, options)) {
            module(path, *found);
            return;
        }
        normal(path);
    }
};

}  // namespace

bool isValidAbiName(std::string_view name) {
    for (const char* abi : kValidAbiNames) {
        if (name == abi) return true;
    }
    return false;
}

std::string_view fileExtension(std::string_view baseName) {
    const size_t dot = baseName.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : baseName.substr(dot);
}

std::string collectedFileName(const collectTaskOption& option, std::string_view rest) {
    std::string name;
    name.reserve(option.module.size() + option.packageName.size() + rest.size() + 2);
    name.append(option.module).push_back(kNameJoiner);
    name.append(option.packageName).push_back(kNameJoiner);
    name.append(rest);
    return name;
}

bool checkNameParts(const collectTaskOption& option) {
    // A backslash separates folders on Windows, so it is refused on every
    // system: one module file gives the same bundle wherever it is collected.
    auto unsafe = [](const std::string& s) {
        return s.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
    };
    if (!unsafe(option.module) && !unsafe(option.packageName)) return true;
    logger::Error("module or package name cannot be part of a file name, ignore path: ", option.path);
    reportFailed(option.report, option.path, "module or package name cannot be part of a file name");
    return false;
}

util::Status checkRegularFile(const std::string& path) {
    auto st = platform::statPathFollow(path);
    if (!st) return util::sysFail("open", path, st.error().sysErrno);
    if (!st->isRegular()) return util::notRegularFail(path);
    return {};
}

SymbolPool newSymbolPool(CollectReport* report) {
    return util::NewTaskPool<elfparser::ElfParseOption, util::Status>([report](const elfparser::ElfParseOption& job) {
        elfparser::PassOver passOver = elfparser::PassOver::None;
        util::Status st = runSymbolJob(job, passOver);
        reportSymbolJob(report, job, st, passOver);
        return st;
    });
}

void addSymbolJob(SymbolPool& pool, const collectTaskOption& option, const std::string& folder, const std::string& path,
                  std::string_view abi, std::string_view base) {
    std::string rest(abi);
    rest += kNameJoiner;
    rest += base.substr(0, base.size() - std::char_traits<char>::length(kSharedObjectExt));
    rest += kSymbolFileExt;
    elfparser::ElfParseOption job;
    job.FilePath = path;
    job.Arch = abi;
    job.OutPath = util::joinPath(folder, collectedFileName(option, rest));
    job.DemangleBatchSize = option.DemangleBatchSize;
    pool.AddJob(std::move(job));
    if (option.report) option.report->symbolJobQueued();
}

int runSymbolPool(SymbolPool& pool) {
    int collected = 0;
    for (const util::Status& st : pool.Run()) {
        if (st) ++collected;
    }
    return collected;
}

void setUploadOption(UploadCommandOptions& options, const HApp& app) {
    if (options.AppVersion.empty()) options.AppVersion = app.VersionName;
    if (options.BuildId.empty()) options.BuildId = app.BuildId;
}

util::Status Process(const std::vector<std::string>& paths, UploadCommandOptions& options, CollectReport* report) {
    auto subDirs = initOutDir(options);
    if (!subDirs) {
        logger::Error("fail to init output dir:", subDirs.error());
        return std::unexpected(subDirs.error());
    }
    // Module package names are compared, and normal-path files named, in
    // file-name form.
    if (options.Packages) {
        for (std::string& p : *options.Packages) p = transferPackageName(p);
    }

    collectRun run{options, *subDirs, report, util::NewTaskPool<collectTaskOption, int>(collectHandler), {}, {}, {}};
    for (const std::string& typed : paths) run.classify(typed);

    int64_t total = 0;
    for (int count : run.pool.Run()) total += count;
    if (total == 0) return util::fail(kNoFilesToCollect);
    return {};
}

}  // namespace vantrel::harmonyosnext

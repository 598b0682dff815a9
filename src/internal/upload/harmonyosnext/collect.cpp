/*
 * Turns the paths of one run into collection jobs, runs them and adds up the files they put into
 * the collection directory. Process first makes the category folders, then classifies the paths in
 * the order given, trying each as a project, then as a module, then as a normal path. One
 * collectRun carries the state shared by the paths: which project the run belongs to, which
 * modules and normal paths are queued, and the app identity being completed. The queued jobs end
 * in collectHandler, and their counts are summed once the pool has run.
 */
#include "internal/upload/harmonyosnext/collect.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "internal/logger/logger.h"
#include "internal/platform/fs.h"
#include "internal/upload/harmonyosnext/collectors.h"
#include "internal/upload/harmonyosnext/rules.h"
#include "internal/util/concurrency/task_pool.h"
#include "internal/util/file.h"
#include "internal/util/path.h"

namespace vantrel::harmonyosnext {
namespace {

// Project name of a module whose parent directory holds no project.
constexpr const char* kUnknownProject = "Unknown";

// Handler of the collection pool: one module or one normal path.
int collectHandler(const collectTaskOption& option) {
    // The count is of copies made, not of distinct files: two source maps of the same name in
    // different folders of a normal path get one destination name, so they count two though one
    // file remains.
    const int count = option.normal ? collectNormalFiles(option) : collectModuleFiles(option);
    logger::Info(count, " files collected from path: ", option.path, " (including overwritten files)");
    return count;
}

// A path argument that is a symbolic link is followed; one that leads to
// nothing to collect from is most likely a mistake in the pipeline, so it is
// said, though the path is still classified like any other.
void warnOddLink(const std::string& path) {
    auto link = platform::statPathNoFollow(path);
    // A path that cannot be examined is passed over silently, as this check serves the warnings
    // alone.
    if (!link || !link->isSymlink()) return;
    auto target = platform::statPathFollow(path);
    if (!target) {
        logger::Warn("path is a symbolic link to nothing: ", path);
    } else if (!target->isDir() && !target->isRegular()) {
        logger::Warn("path is a symbolic link to neither a folder nor a regular file: ", path);
    }
}

// Returns a reference into the list or to a static empty string, so the list passed in must
// outlive the result.
const std::string& firstOrEmpty(const std::optional<std::vector<std::string>>& list) {
    static const std::string empty;
    return list && !list->empty() ? list->front() : empty;
}

// State of one Process call; holds across all paths of one command line.
struct collectRun {
    // The references and pointers are borrowed and must stay valid until the pool has run. Process
    // initialises the members by position up to `app`, so their order must match its list.
    const UploadCommandOptions& request;
    const ModuleFilter& filter;
    const std::string& collectDir;
    const SubDirs& subDirs;
    CollectReport* report;
    util::MemoryBudget* budget;
    AppIdentity& app;
    util::TaskPool<collectTaskOption, int> pool = util::NewTaskPool<collectTaskOption, int>(collectHandler);
    std::string currentProject;
    std::map<std::string, std::set<std::string>> queuedModules;  // project -> module names
    // Holds queued paths; one that was ignored is not entered and warns again when repeated.
    std::set<std::string> normalPaths;

    // Fills what all jobs of the run share; the callers add the module and package names and
    // whether the job is normal.
    collectTaskOption baseJob(const std::string& path) const {
        collectTaskOption job;
        job.path = path;
        job.outDir = collectDir;
        job.product = request.Product;
        job.target = request.Target;
        job.subDirs = &subDirs;
        job.report = report;
        job.budget = budget;
        job.DemangleBatchSize = request.DemangleBatchSize;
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

    void project(const std::string& typed, const std::string& path, const HApp& found) {
        logger::Info("HarmonyOS NEXT project detected, path: ", path);
        // Checked before setUploadOption, so that a refused project cannot supply the app version
        // or build ID.
        if (!EnsureUniqueProject(currentProject, found.BundleName)) return;
        setUploadOption(app, found);
        std::set<std::string>& queued = queuedModules[found.BundleName];
        const auto modules = GetAppModules(path);
        if (modules.empty()) {
            logger::Warn("cannot find any modules in HarmonyOS NEXT project, path:", typed);
            return;
        }
        for (const auto& entry : modules) {
            if (!entry) continue;
            // Entries are compared by the name in the project's list first, which spares
            // identifying the folder again.
            if (queued.contains(entry->Name)) continue;
            // Without a source path the module is looked for under its name: entry "entry" of
            // "/work/app" gives "/work/app/entry".
            const std::string dir = util::joinPath(path, entry->SrcPath.empty() ? entry->Name : entry->SrcPath);
            const auto module = IdentifyModuleRoot(dir);
            // The result may be empty here, and the dereference below relies on
            // shouldCollectModule refusing that case.
            if (!shouldCollectModule(module, filter)) continue;
            logger::Info("HarmonyOS NEXT module detected(project mode), module: ", module->Name, ", path: ", dir);
            // The name found in the module's folder can differ from the listed one, and the set
            // holds the former, so the check is made again.
            if (queued.contains(module->Name)) continue;
            queueModule(dir, *module);
            queued.insert(module->Name);
        }
    }

    void module(const std::string& path, const HModule& module) {
        logger::Info("HarmonyOS NEXT module detected(module mode), module: ", module.Name, ", path: ", path);
        // The folder above the module: "entry/" and "entry/." name the module
        // folder itself, whose plain dirName would be the module again.
        const auto found = IdentifyProjectRoot(util::dirName(util::cleanPath(path)));
        std::string projectName = kUnknownProject;
        if (found) {
            logger::Info("HarmonyOS NEXT project detected in module parent path:", path);
            projectName = found->BundleName;
        } else {
            logger::Warn("HarmonyOS NEXT project NOT detected in module parent path:", path);
        }
        if (!EnsureUniqueProject(currentProject, projectName)) return;
        if (found) setUploadOption(app, *found);
        // Modules without a project share the "Unknown" entry, so two of them with the same name
        // are queued once.
        std::set<std::string>& queued = queuedModules[projectName];
        if (queued.contains(module.Name)) return;
        queueModule(path, module);
        queued.insert(module.Name);
    }

    void normal(const std::string& path) {
        if (normalPaths.contains(path)) return;
        logger::Info("normal path detected: ", path);
        // A normal path tells nothing about its module, so the first names of the filters are
        // used: modules a and b with packages p and q name the files "a&p&...".
        const std::string& moduleName = firstOrEmpty(filter.Modules);
        const std::string& packageName = firstOrEmpty(filter.Packages);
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
            // The failure costs this path alone; Process goes on with the next one.
            reportFailed(report, typed, resolved.error().message);
            return;
        }
        const std::string& path = *resolved;
        warnOddLink(path);
        if (const auto found = IdentifyProjectRoot(path)) {
            project(typed, path, *found);
            return;
        }
        // A module the filter refuses is not dropped: it goes on to normal(), which searches it by
        // file name.
        const auto found = IdentifyModuleRoot(path);
        if (found && shouldCollectModule(found, filter)) {
            module(path, *found);
            return;
        }
        normal(path);
    }
};

}  // namespace

void setUploadOption(AppIdentity& app, const HApp& found) {
    // Each field is completed on its own: a given version 1.0 with no build ID, and a project with
    // 2.0 and 7, end as 1.0 and 7.
    if (app.AppVersion.empty()) app.AppVersion = found.VersionName;
    if (app.BuildId.empty()) app.BuildId = found.BuildId;
}

Collection Process(const std::vector<std::string>& paths, const UploadCommandOptions& request,
                   const std::string& collectDir, CollectReport* report, util::MemoryBudget* budget) {
    Collection result;
    result.app = {request.AppVersion, request.BuildId};
    auto subDirs = initOutDir(collectDir, request);
    if (!subDirs) {
        logger::Error("fail to init output dir:", subDirs.error());
        result.status = std::unexpected(subDirs.error());
        return result;
    }
    const ModuleFilter filter = moduleFilter(request);

    collectRun run{request, filter, collectDir, *subDirs, report, budget, result.app};
    for (const std::string& typed : paths) run.classify(typed);

    for (int count : run.pool.Run()) result.files += count;
    // Taken after the sum, once the pool no longer needs its jobs.
    result.jobs = std::move(run.pool.Jobs);
    // The app identity and the jobs stay filled in this failure, so the caller can still tell what
    // was tried.
    if (result.files == 0) result.status = util::fail(kNoFilesToCollect);
    return result;
}

}  // namespace vantrel::harmonyosnext

// Collection of a recognised module's build outputs: the release source map
// and name cache at their fixed places, and the shared objects of the
// native library folder.
#include <cstdio>
#include <string>

#include "internal/logger/logger.h"
#include "internal/upload/harmonyosnext/collectors.h"
#include "internal/upload/harmonyosnext/symbol_jobs.h"
#include "internal/util/file.h"
#include "internal/util/path.h"
#include "internal/util/walk.h"

namespace vantrel::harmonyosnext {
namespace {

// Modules of this type keep their outputs under another compile task's folder.
constexpr const char* kHarModuleType = "har";
constexpr const char* kHarCompileTask = "HarCompileArkTS";
constexpr const char* kCompileTask = "CompileArkTS";

constexpr const char* kSourceMapName = "sourceMaps.map";
constexpr const char* kNameCacheName = "nameCache.json";

// Places below the module directory, from product, target, target and task.
std::string releaseDir(const collectTaskOption& option, const std::string& task) {
    // With product and target both "default" and task "CompileArkTS" this gives
    // "build/default/cache/default/default@CompileArkTS/esmodule/release".
    return "build/" + option.product + "/cache/" + option.target + "/" + option.target + "@" + task +
           "/esmodule/release";
}
std::string sourceMapPlace(const collectTaskOption& option, const std::string& task) {
    return releaseDir(option, task) + "/" + kSourceMapName;
}
std::string nameCachePlace(const collectTaskOption& option, const std::string& task) {
    return releaseDir(option, task) + "/obfuscation/" + kNameCacheName;
}
std::string libraryPlace(const collectTaskOption& option) {
    return "build/" + option.product + "/intermediates/libs/" + option.target;
}

// Null means the category has no folder in this run, and the caller then skips it. The pointer
// leads into the job's map and holds while that map is unchanged.
const std::string* folderOf(const collectTaskOption& option, const char* key) {
    if (option.subDirs == nullptr) return nullptr;
    auto it = option.subDirs->find(key);
    return it == option.subDirs->end() ? nullptr : &it->second;
}

// Copies one fixed build output if it is there; true when it was copied.
bool copyOutput(const collectTaskOption& option, const std::string& src, const std::string& dst,
                const char* failureText) {
    // A missing output is no failure: nothing is logged or reported, and the caller goes on to the
    // next category.
    if (!util::FileExists(src)) return false;
    util::Status st = checkRegularFile(src);
    if (st) st = util::CopyFile(src, dst);
    if (!st) {
        logger::Error(failureText, src, "error:", st.error());
        reportFailed(option.report, src, st.error().message);
        return false;
    }
    reportFileCollected(option.report);
    return true;
}

}  // namespace

int collectModuleFiles(const collectTaskOption& option) {
    // Must come before the destinations are built, since both names become part of them.
    if (!checkNameParts(option)) return 0;
    // The type is compared exactly; whatever is not "har", an empty type included, uses the
    // ordinary task.
    const std::string task = option.moduleType == kHarModuleType ? kHarCompileTask : kCompileTask;
    int count = 0;

    if (const std::string* folder = folderOf(option, kSourceMapDir)) {
        const std::string src = util::joinPath(option.path, sourceMapPlace(option, task));
        const std::string dst = util::joinPath(*folder, collectedFileName(option, kSourceMapName));
        if (copyOutput(option, src, dst, "fail to copy sourceMap file:")) count = 1;
    }

    if (const std::string* folder = folderOf(option, kNameCacheDir)) {
        const std::string src = util::joinPath(option.path, nameCachePlace(option, task));
        const std::string dst = util::joinPath(*folder, collectedFileName(option, kNameCacheName));
        if (copyOutput(option, src, dst, "fail to copy nameCache file:")) ++count;
    }

    if (const std::string* folder = folderOf(option, kSymbolDir)) {
        const std::string libDir = util::joinPath(option.path, libraryPlace(option));
        // A module without native libraries has no such folder, which is not reported as a
        // failure.
        if (util::DirExists(libDir)) {
            SymbolPool pool = newSymbolPool(option.report, option.budget);
            // Unreadable entries and unlistable folders are passed over: one bad
            // corner of the library folder must not cost the other objects.
            auto visit = [&](const std::string& path, const util::FileInfo& info,
                             const util::Error* failure) -> util::Result<util::Visit> {
                // Continue on a folder lets the walk go down into it, which is how the objects
                // inside the ABI folders are reached.
                if (failure != nullptr || info.isDir) return util::Visit::Continue;
                if (fileExtension(info.name) != kSharedObjectExt) return util::Visit::Continue;
                // The folder directly above the object decides: "arm64-v8a/libx.so" is taken as
                // arm64-v8a, while "arm64-v8a/extra/libx.so" yields "extra" and is passed over.
                const std::string abi(util::baseName(util::dirName(path)));
                if (!isValidAbiName(abi)) return util::Visit::Continue;
                // The walk merely queues the object; the work is done by runSymbolPool below.
                addSymbolJob(pool, option, *folder, path, abi, info.name);
                return util::Visit::Continue;
            };
            if (auto st = util::Walk(libDir, visit); !st) {
                logger::Error("fail to walk path:", option.path, "error:", st.error());
                reportFailed(option.report, option.path, st.error().message);
            }
            // Run even after a failed walk, so the objects found before the failure are still
            // collected. Its result joins the copied files in the count.
            count += runSymbolPool(pool);
        }
    }
    return count;
}

}  // namespace vantrel::harmonyosnext

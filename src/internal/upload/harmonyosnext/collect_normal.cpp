// Collection of a normal path: the whole tree is searched by file name for
// source maps, name caches and shared objects in ABI folders.
#include <optional>
#include <string>

#include "internal/logger/logger.h"
#include "internal/platform/fs.h"
#include "internal/upload/harmonyosnext/collectors.h"
#include "internal/upload/harmonyosnext/output_names.h"
#include "internal/upload/harmonyosnext/rules.h"
#include "internal/upload/harmonyosnext/symbol_jobs.h"
#include "internal/util/file.h"
#include "internal/util/path.h"
#include "internal/util/walk.h"

namespace vantrel::harmonyosnext {
namespace {

constexpr const char* kSourceMapPattern = "*sourcemap*.map";
constexpr const char* kNameCachePattern = "*namecache*.json";

std::string folderOf(const collectTaskOption& option, const char* key) {
    if (option.subDirs == nullptr) return {};
    auto it = option.subDirs->find(key);
    return it == option.subDirs->end() ? std::string() : it->second;
}

// Tells the work of this program's runs in the output folder (the parent of
// the job's collection folder) from everything else a walk meets. The folder
// is known by its identity, so it is found under any spelling of its path.
class OwnOutput {
public:
    explicit OwnOutput(const std::string& collectDir) {
        if (collectDir.empty()) return;
        if (auto st = platform::statPathFollow(util::dirName(collectDir)); st) folder_ = *st;
    }

    // `info` is empty when the walk could not describe the path (another
    // run may have just removed it): then either kind of name counts.
    bool contains(const std::string& path, const util::FileInfo& info) const {
        if (!folder_) return false;
        const std::string_view name = util::baseName(path);
        const bool described = !info.name.empty();
        const bool dirName = (!described || info.isDir) && isTempCollectDirName(name);
        const bool bundleName = (!described || !info.isDir) && isTempBundleName(name);
        if (!dirName && !bundleName) return false;
        auto parent = platform::statPathFollow(util::dirName(path));
        return parent && platform::sameFile(*parent, *folder_);
    }

private:
    std::optional<platform::FileStat> folder_;
};

}  // namespace

int collectNormalFiles(const collectTaskOption& option) {
    if (!checkNameParts(option)) return 0;
    SymbolPool pool = newSymbolPool(option.report, option.budget);
    const std::string sourceMapDir = folderOf(option, kSourceMapDir);
    const std::string nameCacheDir = folderOf(option, kNameCacheDir);
    const std::string symbolDir = folderOf(option, kSymbolDir);
    int count = 0;
    const OwnOutput ownOutput(option.outDir);

    // The first entry the walk cannot examine, or the first folder it cannot
    // list, ends the walk.
    auto visit = [&](const std::string& path, const util::FileInfo& info,
                     const util::Error* failure) -> util::Result<util::Visit> {
        // Collecting what this run (or another) is collecting or bundling
        // would copy it into itself; another run may also remove it under
        // the walk.
        if (ownOutput.contains(path, info)) {
            logger::Debug("skip output of this program: ", path);
            return info.isDir ? util::Visit::SkipDir : util::Visit::Continue;
        }
        if (failure != nullptr) return std::unexpected(*failure);
        if (info.isDir) return util::Visit::Continue;
        const std::string& base = info.name;

        std::string dst;
        if (!sourceMapDir.empty() && matchPatternIgnoreCase(kSourceMapPattern, base)) {
            dst = util::joinPath(sourceMapDir, collectedFileName(option, base));
        } else if (!nameCacheDir.empty() && matchPatternIgnoreCase(kNameCachePattern, base)) {
            dst = util::joinPath(nameCacheDir, collectedFileName(option, base));
        } else if (!symbolDir.empty() && fileExtension(base) == kSharedObjectExt) {
            const std::string abi(util::baseName(util::dirName(path)));
            if (!isValidAbiName(abi)) {
                logger::Debug("file: ", base, " is ignored cause invalid arch: ", abi,
                              ". make sure place so file in <archName>/ folder");
                return util::Visit::Continue;
            }
            addSymbolJob(pool, option, symbolDir, path, abi, base);
            return util::Visit::Continue;
        }
        if (dst.empty()) return util::Visit::Continue;

        util::Status st = checkRegularFile(path);
        if (st) st = util::CopyFile(path, dst);
        if (!st) {
            logger::Error("fail to copy file:", path, "error:", st.error());
            reportFailed(option.report, path, st.error().message);
        } else {
            ++count;
            reportFileCollected(option.report);
        }
        return util::Visit::Continue;
    };
    // The path was named on the command line: a link to the folder meant is
    // followed, links inside the tree are not.
    if (auto st = util::Walk(option.path, visit, util::RootLink::Follow); !st) {
        logger::Error("fail to walk path:", option.path, ", error:", st.error());
        reportFailed(option.report, option.path, st.error().message);
    }

    count += runSymbolPool(pool);
    return count;
}

}  // namespace vantrel::harmonyosnext

#include "internal/upload/harmonyosnext/options.h"

#include <cerrno>
#include <system_error>

#include "internal/platform/fs.h"
#include "internal/util/path.h"

namespace vantrel::harmonyosnext {
namespace {

// Permission bits of created folders before the process's umask.
constexpr unsigned kDirMode = 0777;

// mkdir -p: every missing element of `path` is created; an existing
// directory is accepted as it is.
util::Status makeDirAll(const std::string& path) {
    if (auto st = platform::statPathFollow(path); st) {
        if (st->isDir()) return {};
        return util::sysFail("mkdir", path, ENOTDIR);
    }
    const std::string parent = util::dirName(path);
    if (parent != path && parent != "." && parent != "/") {
        if (auto st2 = makeDirAll(parent); !st2) return st2;
    }
    if (auto made = platform::makeDirectory(path, kDirMode); !made) {
        // Someone else may have made it meanwhile.
        if (made.error().sysErrno == EEXIST) {
            if (auto st = platform::statPathFollow(path); st && st->isDir()) return {};
        }
        return made;
    }
    return {};
}

}  // namespace

util::Result<SubDirs> initOutDir(const std::string& collectDir, const UploadCommandOptions& request) {
    const std::pair<const char*, bool> categories[] = {
        {kSourceMapDir, request.SourceMap},
        {kNameCacheDir, request.NameCache},
        {kSymbolDir, request.Symbol},
    };
    SubDirs dirs;
    for (const auto& [name, on] : categories) {
        if (!on) continue;
        const std::string path = util::joinPath(collectDir, name);
        if (auto st = makeDirAll(path); !st) return std::unexpected(st.error());
        dirs.emplace(name, path);
    }
    return dirs;
}

}  // namespace vantrel::harmonyosnext

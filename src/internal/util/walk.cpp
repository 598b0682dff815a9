#include "internal/util/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "internal/util/path.h"

namespace vantrel::util {
namespace {

Result<std::vector<std::string>> readNames(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return sysFail("open", dir, errno);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) break;
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) return sysFail("readdirent", dir, err);
    std::sort(names.begin(), names.end());  // byte order
    return names;
}

// Result of walking one subtree: an error from the visitor stops everything;
// SkipDir from a non-directory skips the rest of its parent.
Result<Visit> walkTree(const std::string& path, const FileInfo& info, const WalkFunc& fn) {
    if (!info.isDir) return fn(path, info, nullptr);

    auto names = readNames(path);
    auto visited = fn(path, info, names ? nullptr : &names.error());
    if (!visited) return visited;
    if (!names || *visited == Visit::SkipDir) return Visit::Continue;

    for (const std::string& name : *names) {
        const std::string child = joinPath(path, name);
        auto childInfo = Lstat(child);
        Result<Visit> r = childInfo ? walkTree(child, *childInfo, fn) : fn(child, FileInfo{}, &childInfo.error());
        if (!r) return r;
        // SkipDir from a file (or an unreadable entry) skips its siblings.
        if (*r == Visit::SkipDir && !(childInfo && childInfo->isDir)) return Visit::Continue;
    }
    return Visit::Continue;
}

}  // namespace

Result<FileInfo> Lstat(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return sysFail("lstat", path, errno);
    FileInfo info;
    info.name = std::string(baseName(cleanPath(path)));
    if (info.name.empty()) info.name = "/";
    info.size = static_cast<int64_t>(st.st_size);
    info.mode = static_cast<uint32_t>(st.st_mode);
    info.isDir = S_ISDIR(st.st_mode);
    info.isRegular = S_ISREG(st.st_mode);
    info.isSymlink = S_ISLNK(st.st_mode);
    return info;
}

Status Walk(const std::string& root, const WalkFunc& fn) {
    auto info = Lstat(root);
    Result<Visit> r = info ? walkTree(root, *info, fn) : fn(root, FileInfo{}, &info.error());
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace vantrel::util

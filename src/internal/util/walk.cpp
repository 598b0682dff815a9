/*
 * Walks a directory tree depth first and hands each path to a visitor, whose answer steers the
 * walk. Walk describes the root, walkTree recurses through sorted names, and Lstat describes each
 * child. Errors met on the way go to the visitor, which decides whether they end the walk.
 */
#include "internal/util/walk.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "internal/platform/fs.h"
#include "internal/util/path.h"

namespace vantrel::util {
namespace {

Result<std::vector<std::string>> readNames(const std::string& dir) {
    auto names = platform::listDirectory(dir);
    if (!names) return names;
    std::sort(names->begin(), names->end());  // byte order
    return names;
}

// Result of walking one subtree: an error from the visitor stops everything;
// SkipDir from a non-directory skips the rest of its parent.
Result<Visit> walkTree(const std::string& path, const FileInfo& info, const WalkFunc& fn) {
    if (!info.isDir) return fn(path, info, nullptr);

    auto names = readNames(path);
    // The visitor hears of a directory even when its names could not be read, and before its
    // children.
    auto visited = fn(path, info, names ? nullptr : &names.error());
    if (!visited) return visited;
    // SkipDir is used up here; passed on, it would make the parent skip the siblings of this
    // directory too.
    if (!names || *visited == Visit::SkipDir) return Visit::Continue;

    for (const std::string& name : *names) {
        const std::string child = joinPath(path, name);
        auto childInfo = Lstat(child);
        // An entry that cannot be described, for instance one deleted since the names were read,
        // is still visited, with its error. If the visitor answers Continue, the next name
        // follows.
        Result<Visit> r = childInfo ? walkTree(child, *childInfo, fn) : fn(child, FileInfo{}, &childInfo.error());
        if (!r) return r;
        // SkipDir from a file (or an unreadable entry) skips its siblings.
        if (*r == Visit::SkipDir && !(childInfo && childInfo->isDir)) return Visit::Continue;
    }
    return Visit::Continue;
}

FileInfo describe(const std::string& path, const platform::FileStat& st) {
    FileInfo info;
    info.name = std::string(baseName(cleanPath(path)));
    // A path with no last element, such as the root directory, is named "/".
    if (info.name.empty()) info.name = "/";
    info.size = st.size;
    info.mode = st.permissions;
    info.isDir = st.isDir();
    info.isRegular = st.isRegular();
    info.isSymlink = st.isSymlink();
    return info;
}

}  // namespace

Result<FileInfo> Lstat(const std::string& path) {
    auto st = platform::statPathNoFollow(path);
    if (!st) return std::unexpected(st.error());
    return describe(path, *st);
}

Status Walk(const std::string& root, const WalkFunc& fn, RootLink rootLink) {
    auto info = Lstat(root);
    if (info && info->isSymlink && rootLink == RootLink::Follow) {
        // If the target cannot be described, info keeps describing the link. The name comes from
        // root in both cases, not from the target.
        if (auto target = platform::statPathFollow(root)) info = describe(root, *target);
    }
    Result<Visit> r = info ? walkTree(root, *info, fn) : fn(root, FileInfo{}, &info.error());
    // Only an error is passed on; a SkipDir for the root counts as success.
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace vantrel::util

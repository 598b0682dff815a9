// A depth-first walk of a directory tree in lexical byte order that describes
// symbolic links without following them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "internal/util/error.h"

namespace vantrel::util {

// What the walk learned about one path (from lstat: links are not followed).
struct FileInfo {
    std::string name;   // last element of the path
    int64_t size = 0;   // bytes; for a link, the length of its target text
    uint32_t mode = 0;  // permission bits (07777)
    bool isDir = false;
    bool isRegular = false;
    bool isSymlink = false;
};

enum class Visit { Continue, SkipDir };

// Called for every path the walk reaches. `failure` is set when the path
// could not be described (then `info` is empty) or when it is a directory
// whose names could not be read (then `info` describes it and the walk does
// not go into it). A returned error stops the walk and becomes its result;
// SkipDir on a directory leaves its contents out.
using WalkFunc = std::function<Result<Visit>(const std::string& path, const FileInfo& info, const Error* failure)>;

// What the walk makes of a root that is a symbolic link: describe it as a
// link, as any link below the root is (Describe), or take the root as what
// the link points to (Follow: a path named by the user, which may well be a
// link to the folder meant). Links below the root are never followed.
enum class RootLink { Describe, Follow };

// Visits `root` first, then, for a directory, each name in it in byte order,
// depth first. Paths below the root are the root joined with the names and
// cleaned; the root itself is passed as given. Names are read when a
// directory is entered, so entries created later during the walk are not seen.
// A root that is a link followed to nothing is described as the link.
Status Walk(const std::string& root, const WalkFunc& fn, RootLink rootLink = RootLink::Describe);

// Describes one path without following a final symbolic link.
Result<FileInfo> Lstat(const std::string& path);

}  // namespace vantrel::util

// What a walk reported, for the walk tests of every system.
#pragma once

#include <string>
#include <vector>

#include "internal/util/walk.h"

namespace vantrel::util::walk_test {

struct Seen {
    std::string path;
    bool isDir = false;
    bool isSymlink = false;
    std::string failure;
};

// Every path the walk visits below and at `root`, in order, with what it was
// told; a failure ends the walk, its status goes to *result.
inline std::vector<Seen> walkAll(const std::string& root, Status* result = nullptr) {
    std::vector<Seen> seen;
    Status st = Walk(root, [&](const std::string& path, const FileInfo& info, const Error* failure) -> Result<Visit> {
        seen.push_back({path, info.isDir, info.isSymlink, failure ? failure->text() : ""});
        if (failure) return std::unexpected(*failure);
        return Visit::Continue;
    });
    if (result) *result = st;
    return seen;
}

}  // namespace vantrel::util::walk_test

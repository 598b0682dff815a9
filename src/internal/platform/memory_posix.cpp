#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "internal/platform/fd.h"
#include "internal/platform/memory.h"

namespace vantrel::platform {
namespace {

// The files read here are a line or a few dozen; anything longer is not
// what is looked for.
constexpr size_t kMaxSmallFile = 64 * 1024;

// Reads a kernel file (which states no size) up to the bound; nothing when
// it cannot be opened or read, or is longer.
std::optional<std::string> readSmallFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    std::string text(kMaxSmallFile + 1, '\0');
    size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    if (have > kMaxSmallFile) return std::nullopt;
    text.resize(have);
    return text;
}

std::optional<uint64_t> limitIn(const std::string& file) {
    auto text = readSmallFile(file);
    if (!text) return std::nullopt;
    return parseCgroupLimit(*text);
}

// The smallest limit on the way from the process's group up to the root of
// the hierarchy mounted at `mount` (a parent's limit binds its children
// too). Inside a container the group's path is often not visible under
// the mount; then the mount's own file is the container's limit.
std::optional<uint64_t> hierarchyLimit(const std::string& mount, std::string_view group, const char* fileName) {
    std::optional<uint64_t> lowest;
    auto take = [&](std::optional<uint64_t> v) {
        if (v && (!lowest || *v < *lowest)) lowest = v;
    };
    std::string path(group);
    // A path with ".." would leave the mount: only plain paths are walked.
    if (path.find("..") != std::string::npos) path.clear();
    while (!path.empty() && path != "/") {
        take(limitIn(mount + path + "/" + fileName));
        path.erase(path.rfind('/'));
    }
    take(limitIn(mount + "/" + fileName));
    return lowest;
}

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";

std::optional<uint64_t> cgroupLimit() {
    const std::optional<std::string> self = readSmallFile("/proc/self/cgroup");
    const std::string_view text = self ? std::string_view(*self) : std::string_view();
    std::optional<uint64_t> lowest;
    if (auto v2 = hierarchyLimit(kCgroupRoot, cgroupPath(text, "").value_or(""), "memory.max")) lowest = v2;
    const std::string v1Mount = std::string(kCgroupRoot) + "/memory";
    if (auto v1 = hierarchyLimit(v1Mount, cgroupPath(text, "memory").value_or(""), "memory.limit_in_bytes")) {
        if (!lowest || *v1 < *lowest) lowest = v1;
    }
    return lowest;
}

}  // namespace

uint64_t availableMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t physical = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
    const std::optional<uint64_t> limit = cgroupLimit();
    if (limit && *limit > 0 && (physical == 0 || *limit < physical)) return *limit;
    return physical;
}

#if defined(__GLIBC__)
// Blocks from this size up get a mapping of their own, unmapped when freed;
// free space above this size at the top of an arena goes back at once.
constexpr int kLargeBlock = 1 << 20;
#endif

void returnLargeFreedBlocks() {
#if defined(__GLIBC__)
    // Set explicitly, neither threshold moves any more.
    (void)::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    (void)::mallopt(M_TRIM_THRESHOLD, kLargeBlock);
#endif
}

void returnFreedMemory() {
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

}  // namespace vantrel::platform

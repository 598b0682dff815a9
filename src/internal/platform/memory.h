// How much memory the process may use: the machine's physical memory, or the
// limit its container (Linux control group, Windows job object) sets when
// that is smaller.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::platform {

// Bytes of memory available to the process; 0 when the system does not say.
uint64_t availableMemory();

// Has the allocator give large freed blocks back to the system at once. By
// default glibc raises its thresholds for that to the largest block freed
// so far (tens of MiB for a symbol job's arrays), and each thread's arena
// then keeps that much for reuse: a run whose worker threads take turns at
// large jobs would hold every worker's largest job at once. Call before
// the workers start.
void returnLargeFreedBlocks();

// Gives memory freed so far back to the system where the allocator would
// keep it for reuse (glibc keeps each thread's freed blocks in its arena),
// so that what the process holds in memory follows what it uses. Walks the
// free blocks: for the end of a large job, not for every release.
void returnFreedMemory();

// The limit written in a control-group memory file: cgroup v2 "memory.max"
// ("max" for none) or v1 "memory.limit_in_bytes" (a number near 2^63 for
// none, which is taken as it is: the physical memory is smaller). Nothing
// when the text is neither.
std::optional<uint64_t> parseCgroupLimit(std::string_view text);

// The control group of the process on one hierarchy, from the text of
// /proc/self/cgroup: the path of the v2 line ("0::/path") when `controller`
// is empty, else of the v1 line whose controller list names it
// ("4:memory:/path"). Nothing when there is no such line.
std::optional<std::string_view> cgroupPath(std::string_view procSelfCgroup, std::string_view controller);

}  // namespace vantrel::platform

#include <windows.h>

#include "internal/platform/memory.h"

namespace vantrel::platform {
namespace {

// The memory limit of the job object the process runs in (a container, a
// CI runner's job), when it sets one: 0 otherwise.
uint64_t jobLimit() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    // A null handle asks about the job of the calling process.
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr)) return 0;
    uint64_t limit = 0;
    auto take = [&](SIZE_T v) {
        if (v > 0 && (limit == 0 || v < limit)) limit = v;
    };
    const DWORD flags = info.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) take(info.ProcessMemoryLimit);
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) take(info.JobMemoryLimit);
    return limit;
}

}  // namespace

uint64_t availableMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    const uint64_t physical = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
    const uint64_t limit = jobLimit();
    if (limit > 0 && (physical == 0 || limit < physical)) return limit;
    return physical;
}

// The process heap gives large freed blocks back by itself.
void returnLargeFreedBlocks() {}
void returnFreedMemory() {}

}  // namespace vantrel::platform

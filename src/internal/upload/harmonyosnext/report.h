// What a collection run met, gathered while it runs (collection and symbol
// workers included): counts for a status line, and the files that failed or
// were passed over, each with its path and reason, in the order they came.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel::harmonyosnext {

struct FileNote {
    std::string path;
    std::string reason;
};

struct CollectCounts {
    int modules = 0;         // collection jobs queued: modules and normal paths
    int filesCollected = 0;  // copies and symbol files written
    int symbolJobsQueued = 0;
    int symbolJobsDone = 0;
};

class CollectReport {
public:
    // Called after every change, on the thread that made it; set before the
    // run starts.
    std::function<void(const CollectCounts&)> onChange;

    void moduleFound();
    void fileCollected();
    void symbolJobQueued();
    // A symbol job ended; `collected` when it wrote its symbol file.
    void symbolJobDone(bool collected);
    void failed(std::string path, std::string reason);
    void passedOver(std::string path, std::string reason);

    CollectCounts counts() const;
    std::vector<FileNote> failures() const;
    std::vector<FileNote> passed() const;

private:
    void changed(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    CollectCounts counts_;
    std::vector<FileNote> failures_;
    std::vector<FileNote> passed_;
};

// The same calls on a report that may be absent (a run nobody reports on).
inline void reportModuleFound(CollectReport* r) {
    if (r) r->moduleFound();
}
inline void reportFileCollected(CollectReport* r) {
    if (r) r->fileCollected();
}
inline void reportFailed(CollectReport* r, const std::string& path, const std::string& reason) {
    if (r) r->failed(path, reason);
}

}  // namespace vantrel::harmonyosnext

/*
 * Collects counts and file notes from several threads behind one mutex. Methods that change a
 * count finish through changed(), which passes a snapshot to onChange, while the note methods only
 * append to their lists. Readers get copies, so they can use them without the lock.
 */
#include "internal/upload/harmonyosnext/report.h"

#include <utility>

namespace vantrel::harmonyosnext {

// The caller must hold the lock. It is released before the callback, which may therefore call
// counts() without deadlock; callbacks from different threads can overlap or arrive out of order.
void CollectReport::changed(std::unique_lock<std::mutex>& lock) {
    const CollectCounts now = counts_;
    lock.unlock();
    if (onChange) onChange(now);
}

void CollectReport::moduleFound() {
    std::unique_lock lock(mutex_);
    ++counts_.modules;
    changed(lock);
}

void CollectReport::fileCollected() {
    std::unique_lock lock(mutex_);
    ++counts_.filesCollected;
    changed(lock);
}

void CollectReport::symbolJobQueued() {
    std::unique_lock lock(mutex_);
    ++counts_.symbolJobsQueued;
    changed(lock);
}

// Both counts change under one lock, so no snapshot shows only one of them.
void CollectReport::symbolJobDone(bool collected) {
    std::unique_lock lock(mutex_);
    ++counts_.symbolJobsDone;
    if (collected) ++counts_.filesCollected;
    changed(lock);
}

void CollectReport::failed(std::string path, std::string reason) {
    std::unique_lock lock(mutex_);
    failures_.push_back({std::move(path), std::move(reason)});
}

void CollectReport::passedOver(std::string path, std::string reason) {
    std::unique_lock lock(mutex_);
    passed_.push_back({std::move(path), std::move(reason)});
}

CollectCounts CollectReport::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<FileNote> CollectReport::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::vector<FileNote> CollectReport::passed() const {
    std::lock_guard lock(mutex_);
    return passed_;
}

}  // namespace vantrel::harmonyosnext

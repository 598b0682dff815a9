// Collection of source maps, name caches and symbol files into the
// collection directory: the driver that classifies the paths of a run and
// queues its collection jobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/model.h"
#include "internal/upload/harmonyosnext/options.h"
#include "internal/upload/harmonyosnext/report.h"
#include "internal/util/concurrency/task_pool.h"
#include "internal/util/error.h"
#include "internal/util/memory_budget.h"

namespace vantrel::harmonyosnext {

// Error text when nothing at all was collected.
inline constexpr const char* kNoFilesToCollect = "no files to collect";

// The app a run's bundle belongs to: the values of --app-version and
// --build-id, each completed from the first project found when not given.
struct AppIdentity {
    std::string AppVersion;
    std::string BuildId;
};

// What one collection run found and did.
struct Collection {
    AppIdentity app;
    std::vector<collectTaskOption> jobs;  // the collection jobs, in the order they were queued
    int64_t files = 0;                    // files put into the collection directory
    // Fails when the category folders could not be made (logged) or nothing
    // was collected (kNoFilesToCollect, left to the caller to tell).
    util::Status status;
};

// Classifies each path (project, module, normal), collects into `collectDir`
// (a fresh directory) on a pool of at most five jobs, each with its own pool
// of at most five symbol jobs. `report`, when given, learns what the run met
// while it runs; the symbol jobs of all collection jobs keep together within
// `budget` when one is given.
Collection Process(const std::vector<std::string>& paths, const UploadCommandOptions& request,
                   const std::string& collectDir, CollectReport* report = nullptr,
                   util::MemoryBudget* budget = nullptr);

// Fills the app version and build ID where they are empty.
void setUploadOption(AppIdentity& app, const HApp& found);

}  // namespace vantrel::harmonyosnext

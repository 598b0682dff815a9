// What one run of the bundle pipeline did, gathered as it goes: for the
// command's exit status with VANTREL_STRICT, its run summary, and the status
// line at a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "internal/platform/fs.h"
#include "internal/upload/harmonyosnext/report.h"

namespace vantrel::upload {

// Entries of the bundle by category folder.
struct BundleEntries {
    int sourceMaps = 0;
    int nameCaches = 0;
    int symbolFiles = 0;
};

// The bundle upload: every try, and the last answer.
struct BundleUploadResult {
    int attempts = 0;
    bool uploaded = false;
    std::string status;   // the service's "status" of the last try ("" when it did not answer)
    std::string message;  // its "message"
    long httpStatus = 0;  // HTTP status of the last try, 0 when no answer came
    std::string error;    // what made the last try fail, "" when it did not
};

struct RunReport {
    harmonyosnext::CollectReport collect;

    // Why no bundle was made; empty once one was.
    std::string noBundle;
    bool bundleMade = false;
    // Where the bundle was put (or, when it could not be renamed there, was
    // to be put), and the size of what this run wrote.
    std::string bundlePath;
    int64_t bundleSize = 0;
    // Why the bundle made could not be put at bundlePath (it was still
    // uploaded, then removed); empty when it was put there.
    std::string keepError;
    // The bundle at bundlePath while it is this run's: nothing else the run
    // writes (its summary) may go over it.
    std::optional<platform::FileStat> keptFile;
    BundleEntries entries;
    // Computed only when `wantDigest` (it reads the bundle once more).
    bool wantDigest = false;
    std::string bundleSha256;
    std::string digestError;

    // Absent when no upload was tried (--no-upload, or no bundle).
    std::optional<BundleUploadResult> upload;
    bool bundleKept = false;

    // Receives the text of a status line; empty when none is shown.
    std::function<void(std::string text)> status;
};

// Status-line texts of the three stages.
std::string collectingStatus(const harmonyosnext::CollectCounts& counts);
std::string zippingStatus(uint64_t written);
// `elapsedMs` since the try began.
std::string sendingStatus(int64_t sent, int64_t total, int64_t elapsedMs);

}  // namespace vantrel::upload

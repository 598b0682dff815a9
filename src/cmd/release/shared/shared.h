// Records exchanged by the release commands and the source-map upload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/api/api.h"

namespace vantrel::cmd::release::shared {

// JSON body of the create and delete requests (keys in this order).
struct ReleaseOption {
    std::string ReleaseName;  // "releaseName"
    std::string ProductType;  // "productType"
    std::string AppToken;     // "appToken"
};

struct Release {
    std::string Name;   // "name"
    std::string Ctime;  // "ctime"
};

struct ReleaseResponseData {
    std::vector<Release> Data;  // "data"
    api::ResponseData envelope; // "code", "msg" at the same level as "data"
};

// Options of one source-map upload run, shared read-only by the workers.
struct UploadOptions {
    std::string ReleaseName;
    std::string ProductType;
    std::string AppToken;
    bool Overwrite = true;
};

// Outcome of one file's upload.
struct UploadResult {
    std::string Path;
    std::string JsName;
    bool Success = false;
    std::optional<util::Error> Error;  // a RequestError of type "request" on failure
    int32_t Code = 0;                  // code of the last decoded answer, 0 when none was
};

}  // namespace vantrel::cmd::release::shared

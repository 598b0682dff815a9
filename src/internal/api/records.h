// Records of the release operations and the source-map upload, with their
// JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/api.h"

namespace vantrel::api {

// JSON body of the create and delete requests (keys in this order).
struct ReleaseOption {
    std::string ReleaseName;  // "releaseName"
    std::string ProductType;  // "productType"
    std::string AppToken;     // "appToken"
};

// {"releaseName":...,"productType":...,"appToken":...} without blanks.
util::Result<std::string> EncodeJson(const ReleaseOption& option);

struct Release {
    std::string Name;   // "name"
    std::string Ctime;  // "ctime"
};

// The list answer: "data" beside the envelope's "code" and "msg".
struct ReleaseResponseData {
    std::vector<Release> Data;  // "data"
    ResponseData envelope;      // "code", "msg" at the same level as "data"
};

util::Status DecodeJson(std::string_view body, ReleaseResponseData& out);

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
    int32_t Code = 0;                  // code of the last attempt's answer, 0 when that one was not decoded
};

}  // namespace vantrel::api

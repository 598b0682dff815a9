// The program's only way to talk to the service: one HTTP client for the
// process, authenticated JSON and multipart requests, and RequestError.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "internal/util/error.h"

namespace vantrel::api {

// Envelope of the service's JSON answers.
struct ResponseData {
    int32_t Code = 0;  // "code"
    std::string Msg;   // "msg"
};

// One file to send. UploadRequest reads Name and Path; the source-map
// upload reads all fields.
struct FileForUpload {
    std::string Name;    // last path element
    std::string Path;    // absolute path (or as found)
    int64_t Size = 0;    // size when selected
    std::string JsName;  // script of a source map, relative, "/"-separated
    // Opens the content for reading; the whole content is returned.
    std::function<util::Result<std::string>()> Open;
};

}  // namespace vantrel::api

/*
 * Writes the release request as JSON text and reads the list answer back into records. Decoding
 * parses the whole text first, then hands each member to a lambda that writes straight into the
 * caller's record.
 */
#include "internal/api/records.h"

#include "internal/api/json.h"

namespace vantrel::api {

util::Result<std::string> EncodeJson(const ReleaseOption& option) {
    return "{\"releaseName\":" + json::Quote(option.ReleaseName) +
           ",\"productType\":" + json::Quote(option.ProductType) + ",\"appToken\":" + json::Quote(option.AppToken) +
           "}";
}

namespace {

// Runs once per item of "data", on a fresh Release, so a null item or a missing key leaves empty
// strings.
util::Status decodeRelease(const json::Value& v, const std::string& path, Release& out) {
    return json::DecodeObject(
        v, path,
        {{"name", [&](const json::Value& x, const std::string& p) { return json::DecodeString(x, p, out.Name); }},
         {"ctime", [&](const json::Value& x, const std::string& p) { return json::DecodeString(x, p, out.Ctime); }}});
}

}  // namespace

// A syntax error returns before out is touched, but after a type error the other members are still
// filled in.
util::Status DecodeJson(std::string_view body, ReleaseResponseData& out) {
    auto v = json::Parse(body);
    if (!v) return std::unexpected(v.error());
    return json::DecodeObject(
        *v, "",
        {{"data",
          [&](const json::Value& x, const std::string& p) { return json::DecodeArray(x, p, out.Data, decodeRelease); }},
         {"code",
          [&](const json::Value& x, const std::string& p) { return json::DecodeInt32(x, p, out.envelope.Code); }},
         {"msg",
          [&](const json::Value& x, const std::string& p) { return json::DecodeString(x, p, out.envelope.Msg); }}});
}

}  // namespace vantrel::api

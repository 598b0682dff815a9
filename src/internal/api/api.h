// The program's only way to talk to the service: authenticated JSON and
// multipart requests against the configured beacon, the decoding of answers,
// and RequestError for the failures detected here. Every request carries
// "Authorization: token <token>" from the current configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/api/source.h"
#include "internal/util/error.h"

namespace vantrel::api {

// Envelope of the service's JSON answers.
struct ResponseData {
    int32_t Code = 0;  // "code"
    std::string Msg;   // "msg"
};

// Decodes a JSON answer into the record (see json.h for the rules).
util::Status DecodeJson(std::string_view body, ResponseData& out);

// One file to send. UploadRequest reads Name, and Open or else Path; the
// source-map upload reads all fields.
struct FileForUpload {
    std::string Name;    // last path element
    std::string Path;    // absolute path (or as found)
    int64_t Size = 0;    // size when selected
    std::string JsName;  // script of a source map, relative, "/"-separated
    // Opens the content for reading; the stream is closed when dropped.
    std::function<util::Result<std::unique_ptr<ByteSource>>()> Open;
};

// A failure detected by the request code itself: Type is "request" (body not
// encodable, status other than 200) or "configFile" (beacon or token missing).
struct RequestError {
    std::string Type;
    std::string Hint;

    // "API request error." + "Response error." / "Check your configuration." + Hint.
    std::string Error() const;
    util::Error asError() const { return util::Error(Error()); }
};

RequestError NewRequestError(std::string type, std::string hint);

// What a caller may learn of one request besides its outcome.
struct RequestTrace {
    // Told, on the sending thread, how many bytes of a streamed body have
    // been handed to the transport, out of the body's size; starts over
    // when a redirect sends the body again.
    std::function<void(int64_t sent, int64_t total)> onSent;
    // Status of the answer; 0 when none came.
    long httpStatus = 0;
};

// Header name to one value; names are put in canonical form when sent.
using Headers = std::map<std::string, std::string>;

// Decodes the body of a 200 answer into the caller's record.
using Decoder = std::function<util::Status(std::string_view body)>;

// A Decoder that fills `record` through its DecodeJson overload.
template <class T>
Decoder into(T& record) {
    return [&record](std::string_view body) { return DecodeJson(body, record); };
}

// The common send-and-decode step: checks the configuration (none loaded,
// then beacon, then token), sends `method` to beacon + path (plain joining)
// with the authorization header and `headers`, and for status 200 decodes the
// whole body with `result`. Any other status is a RequestError
// "statusCode: <n>"; transport and decoding failures come back unchanged.
util::Status doRequest(std::string_view method, std::string_view path, const Headers& headers, const std::string* body,
                       const Decoder& result);
// The same with a body streamed from `body` while it is sent (multipart
// uploads of a file); a failure to read it comes back unchanged. Instead of
// the overall time limit, such a request fails when it stalls (see
// SetStallWindow in http.h).
util::Status doRequest(std::string_view method, std::string_view path, const Headers& headers, const ByteSource& body,
                       const Decoder& result, RequestTrace* trace = nullptr);

// A JSON request: `encodedBody` is the body's JSON text (absent: no body), or
// the error of encoding it, which becomes "request body is invalid".
util::Status requestEncoded(std::string_view method, std::string_view path,
                            const util::Result<std::string>* encodedBody, const Decoder& result);

// Sends `body` (a record with an EncodeJson overload) as JSON and decodes the
// answer into `result`. Content-Type "application/json; charset=utf-8".
template <class Body>
util::Status Request(std::string_view method, std::string_view path, const Body* body, const Decoder& result) {
    if (!body) return requestEncoded(method, path, nullptr, result);
    util::Result<std::string> encoded = EncodeJson(*body);
    return requestEncoded(method, path, &encoded, result);
}
inline util::Status Request(std::string_view method, std::string_view path, std::nullptr_t, const Decoder& result) {
    return requestEncoded(method, path, nullptr, result);
}

// Posts the file (named file.Name in the form; read through file.Open when
// set, else from file.Path) and the text fields as multipart/form-data. The file must be a regular file; it is sent
// from disk while the request goes out, never held in memory whole.
util::Status UploadRequest(std::string_view path, const FileForUpload& file,
                           const std::map<std::string, std::string>& fields, const Decoder& result,
                           RequestTrace* trace = nullptr);

// Percent-encodes every byte outside letters, digits and "-._~" with
// upper-case hex digits (a blank becomes %20), so the text fits one URL path
// segment or one query value.
std::string EscapeUnreserved(std::string_view value);

// Canonical form of a header name: "content-type" -> "Content-Type".
std::string canonicalHeaderKey(std::string_view name);

}  // namespace vantrel::api

#include "internal/api/api.h"

#include <memory>
#include <optional>
#include <vector>

#include "internal/api/http.h"
#include "internal/api/json.h"
#include "internal/api/multipart.h"
#include "internal/config/config.h"
#include "internal/util/str.h"

namespace vantrel::api {
namespace {

constexpr const char* kJsonContentType = "application/json; charset=utf-8";

bool isTokenChar(unsigned char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string RequestError::Error() const {
    std::string text = "API request error.";
    if (Type == "request") {
        text += "Response error.";
    } else if (Type == "configFile") {
        text += "Check your configuration.";
    }
    text += Hint;
    return text;
}

RequestError NewRequestError(std::string type, std::string hint) { return {std::move(type), std::move(hint)}; }

std::string EscapeUnreserved(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string canonicalHeaderKey(std::string_view name) {
    for (unsigned char c : name)
        if (!isTokenChar(c)) return std::string(name);
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        c = upper ? util::AsciiUpper(c) : util::AsciiLower(c);
        upper = c == '-';
    }
    return out;
}

util::Status DecodeJson(std::string_view body, ResponseData& out) {
    auto v = json::Parse(body);
    if (!v) return std::unexpected(v.error());
    return json::DecodeObject(
        *v, "",
        {{"code", [&](const json::Value& x, const std::string& p) { return json::DecodeInt32(x, p, out.Code); }},
         {"msg", [&](const json::Value& x, const std::string& p) { return json::DecodeString(x, p, out.Msg); }}});
}

namespace {

// A body that tells how far the transport has read it.
class TracedSource final : public ByteSource {
public:
    TracedSource(const ByteSource& inner, const RequestTrace& trace) : inner_(inner), trace_(trace) {}
    int64_t size() const override { return inner_.size(); }
    util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const override {
        auto got = inner_.readAt(offset, buf, n);
        if (got) trace_.onSent(offset + static_cast<int64_t>(*got), inner_.size());
        return got;
    }

private:
    const ByteSource& inner_;
    const RequestTrace& trace_;
};

// `body` or `source` (at most one) goes out as the request's body.
util::Status sendRequest(std::string_view method, std::string_view path, const Headers& headers,
                         const std::string* body, const ByteSource* source, const Decoder& result,
                         RequestTrace* trace = nullptr) {
    if (!config::CurrentConfig) return std::unexpected(NewRequestError("configFile", "").asError());
    const config::Config& cfg = *config::CurrentConfig;
    if (cfg.Base.Beacon.empty()) return std::unexpected(NewRequestError("configFile", "<beacon> is empty").asError());
    if (cfg.Auth.Token.empty())
        return std::unexpected(NewRequestError("configFile", "<auth.token> is empty").asError());

    HttpRequest req;
    req.method = std::string(method);
    req.url = cfg.Base.Beacon + std::string(path);
    req.body = body;
    req.bodySource = source;
    // A streamed body is a file: on a slow link it may take far longer than
    // any overall limit, so only a stall ends it.
    if (source) req.limit = TimeLimit::Stall;
    // Authorization first; the caller's headers may replace any header.
    req.headers.emplace_back("Authorization", "token " + cfg.Auth.Token);
    for (const auto& [name, value] : headers) {
        std::string key = canonicalHeaderKey(name);
        bool replaced = false;
        for (auto& h : req.headers) {
            if (h.first == key) {
                h.second = value;
                replaced = true;
            }
        }
        if (!replaced) req.headers.emplace_back(std::move(key), value);
    }

    std::optional<TracedSource> traced;
    if (trace != nullptr && trace->onSent && source != nullptr) req.bodySource = &traced.emplace(*source, *trace);
    auto response = Send(req);
    if (!response) return std::unexpected(response.error());
    if (trace != nullptr) trace->httpStatus = response->status;
    if (response->status != 200)
        return std::unexpected(NewRequestError("request", "statusCode: " + std::to_string(response->status)).asError());
    return result(response->body);
}

}  // namespace

util::Status doRequest(std::string_view method, std::string_view path, const Headers& headers, const std::string* body,
                       const Decoder& result) {
    return sendRequest(method, path, headers, body, nullptr, result);
}

util::Status doRequest(std::string_view method, std::string_view path, const Headers& headers, const ByteSource& body,
                       const Decoder& result, RequestTrace* trace) {
    return sendRequest(method, path, headers, nullptr, &body, result, trace);
}

util::Status requestEncoded(std::string_view method, std::string_view path,
                            const util::Result<std::string>* encodedBody, const Decoder& result) {
    if (encodedBody && !*encodedBody)
        return std::unexpected(NewRequestError("request", "request body is invalid").asError());
    const Headers headers{{"Content-Type", kJsonContentType}};
    return doRequest(method, path, headers, encodedBody ? &**encodedBody : nullptr, result);
}

util::Status UploadRequest(std::string_view path, const FileForUpload& file,
                           const std::map<std::string, std::string>& fields, const Decoder& result,
                           RequestTrace* trace) {
    // The file stays open (and is closed on every way out) while its bytes
    // are read into the request as it is sent.
    auto content = file.Open ? file.Open() : OpenFileSource(file.Path);
    if (!content) return std::unexpected(content.error());
    if (!*content) return util::fail("open " + file.Path + ": no way to open the file");
    auto boundary = NewBoundary();
    if (!boundary) return std::unexpected(boundary.error());
    MultipartBody form(std::move(*boundary));
    form.addFile("file", file.Name, std::move(*content));
    for (const auto& [name, value] : fields) form.addField(name, value);
    form.finish();
    return doRequest("POST", path, Headers{{"Content-Type", form.contentType()}}, form, result, trace);
}

}  // namespace vantrel::api

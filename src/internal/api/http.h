// The one HTTP client of the process (libcurl underneath), shared by every
// request, concurrent ones included. Connections and DNS answers are cached
// across requests; each request gets a hard overall time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/api/source.h"
#include "internal/util/error.h"

namespace vantrel::api {

// Sets up the client (global library state, shared caches). Called once at
// start-up; later calls do nothing, and a request made before it sets up the
// client itself.
void InitHttpClient();

// Overall limit per request: connection, sending, waiting and reading the
// answer's body. 60 seconds unless changed (tests shorten it).
void SetRequestTimeout(std::chrono::milliseconds limit);
std::chrono::milliseconds RequestTimeout();

// Largest answer body read; the service's answers are small JSON records. A
// larger one fails the request with a RequestError
// "response body is larger than 4194304 bytes".
inline constexpr std::size_t kMaxAnswerBody = 4 * 1024 * 1024;

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    const std::string* body = nullptr;                         // absent: no body
    // A body streamed while it is sent, with its exact length announced;
    // used instead of `body` when present. Read from the sending thread only.
    const ByteSource* bodySource = nullptr;
};

struct HttpResponse {
    long status = 0;
    std::string body;  // read only when the status is 200
};

// Sends a request, following up to 10 redirects. Credentials in headers are
// not passed on to another host, port or scheme. Transport failures come back
// as `<Method> "<url>": <reason>`, the URL's password masked.
util::Result<HttpResponse> Send(const HttpRequest& request);

// The proxy for a request URL from the standard variables (HTTPS_PROXY or
// https_proxy for https, HTTP_PROXY or http_proxy for http; the upper-case
// name first; HTTP_PROXY not at all when REQUEST_METHOD says we run as a CGI
// program). Loopback hosts never go through a proxy. "" means none; NO_PROXY
// is applied by the transport.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::string proxyForUrl(std::string_view url, const EnvLookup& env);

// `<Method> "<url>": <reason>`: the method in title case, the URL quoted
// with its password masked.
std::string transportErrorText(std::string_view method, std::string_view url, std::string_view reason);

}  // namespace vantrel::api

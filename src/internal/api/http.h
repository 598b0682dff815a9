// The one HTTP client of the process (libcurl underneath), shared by every
// request, concurrent ones included. Connections and DNS answers are cached
// across requests. A request gets a hard overall time limit, or, when it
// sends a file, a stall limit instead: a large file on a slow link must be
// able to arrive, a link that stopped moving must not hold the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// Window of the stall limit: a request under it fails when fewer than
// kStallMinRate bytes per second moved (sent or received, the wait for the
// answer included) over the window. 60 seconds unless changed (tests shorten
// it). Setting up the connection keeps its own limit.
void SetStallWindow(std::chrono::milliseconds window);
std::chrono::milliseconds StallWindow();
inline constexpr int64_t kStallMinRate = 1;  // bytes per second

// Largest answer body read; the service's answers are small JSON records. A
// larger one fails the request with a RequestError
// "response body is larger than 4194304 bytes".
inline constexpr std::size_t kMaxAnswerBody = 4 * 1024 * 1024;

// How long a request may take.
enum class TimeLimit {
    Overall,  // RequestTimeout() for the whole request, redirects included
    Stall,    // no overall limit; fails on a stall over StallWindow()
};

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    const std::string* body = nullptr;                         // absent: no body
    // A body streamed while it is sent, with its exact length announced;
    // used instead of `body` when present. Read from the sending thread only.
    const ByteSource* bodySource = nullptr;
    TimeLimit limit = TimeLimit::Overall;
};

struct HttpResponse {
    long status = 0;
    std::string body;  // read only when the status is 200
};

// Sends a request, following up to 10 redirects (301, 302 and 303 turn a
// request other than GET or HEAD into a GET without body; 307 and 308 send it
// again as it was). Credential headers go on only where
// redirectKeepsCredentials allows, and once dropped they stay dropped.
// Transport failures come back as `<Method> "<url>": <reason>` with the
// request's own URL, its password masked.
util::Result<HttpResponse> Send(const HttpRequest& request);

// Whether the credentials sent to `from` may follow a redirect to `to`: to
// the same host name (without regard to case) when `to` is https, whatever
// the port, or when both are http on the same port. Never from https down to
// http, never to another host.
bool redirectKeepsCredentials(std::string_view from, std::string_view to);

// The proxy for a request URL from the standard variables (HTTPS_PROXY or
// https_proxy for https, HTTP_PROXY or http_proxy for http; the upper-case
// name first; HTTP_PROXY not at all when REQUEST_METHOD says we run as a CGI
// program). Loopback hosts never go through a proxy. "" means none; NO_PROXY
// is applied by the transport.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::string proxyForUrl(std::string_view url, const EnvLookup& env);

// The reason of a failed transfer from the library's result code (a
// CURLcode) and the text it left in its error buffer: the library's short
// text ("Timeout was reached"), for name resolution and TLS the detail
// alone ("Could not resolve host: <host>"), and for a time limit that ran
// out while the host's name was being resolved the short text followed by
// the detail in brackets.
std::string transferFailureReason(int code, std::string_view detail);

// `<Method> "<url>": <reason>`: the method in title case, the URL quoted
// with its password masked.
std::string transportErrorText(std::string_view method, std::string_view url, std::string_view reason);

}  // namespace vantrel::api

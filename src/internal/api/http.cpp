#include "internal/api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "internal/api/api.h"
#include "internal/platform/ca_certificates.h"
#include "internal/platform/platform.h"
#include "internal/util/str.h"

namespace vantrel::api {
namespace {

std::atomic<long> g_timeoutMs{60'000};
std::atomic<long> g_stallWindowMs{60'000};
constexpr long kConnectTimeoutMs = 30'000;
constexpr int kMaxRedirects = 10;
// How the library's error buffer begins when the time limit ran out while
// the host's name was being resolved ("... after 30000 milliseconds").
constexpr std::string_view kResolveTimeoutDetail = "Resolving timed out";
// Bytes of a streamed body handed to the library per read.
constexpr long kUploadBufferSize = 256 * 1024;

// Characters that may not appear in a header value or name: a line break
// would start a new header, a NUL would end the text early.
constexpr std::string_view kHeaderBreakers{"\r\n\0", 3};
constexpr std::string_view kHeaderNameBreakers{"\r\n:\0", 4};

// Process-wide caches shared by all easy handles; curl asks us to lock them.
struct Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};
Shared* g_shared = nullptr;
std::once_flag g_initOnce;

// Called by the library: nothing may be thrown through it.
void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    try {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
    } catch (...) {
        // std::mutex::lock throws only for faults of the lock itself; the
        // library has no way to hear of them.
    }
}
void unlockShared(CURL*, curl_lock_data data, void* user) noexcept {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
}

void initOnce() {
    std::call_once(g_initOnce, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Lives until the process ends: requests may still be running in
        // workers while static objects are destroyed.
        auto* s = new Shared;
        s->share = curl_share_init();
        if (s->share) {
            curl_share_setopt(s->share, CURLSHOPT_LOCKFUNC, lockShared);
            curl_share_setopt(s->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
            curl_share_setopt(s->share, CURLSHOPT_USERDATA, s);
            curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
        g_shared = s;
    });
}

std::optional<std::string> processEnv(const char* name) { return platform::getEnv(name); }

// First non-empty value among the names.
std::string envAny(const EnvLookup& env, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (auto v = env(n); v && !v->empty()) return *v;
    return {};
}

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // without brackets, lower case
    std::string port;    // as written, or the scheme's default ("80", "443")
};

// Just enough of a URL to pick a proxy and judge a redirect: scheme, host
// and port.
UrlParts splitUrl(std::string_view url) {
    UrlParts p;
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return p;
    p.scheme = util::AsciiLower(url.substr(0, sep));
    std::string_view rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        p.host = util::AsciiLower(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ':')
            portText = rest.substr(close + 2);
    } else {
        const auto colon = rest.find(':');
        p.host = util::AsciiLower(rest.substr(0, colon));
        if (colon != std::string_view::npos) portText = rest.substr(colon + 1);
    }
    // An empty port ("host:") means the default, as does none at all.
    while (portText.size() > 1 && portText.front() == '0') portText.remove_prefix(1);
    if (!portText.empty()) {
        p.port = std::string(portText);
    } else if (p.scheme == "http") {
        p.port = "80";
    } else if (p.scheme == "https") {
        p.port = "443";
    }
    return p;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 written as a dotted quad.
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4)
        return a == 127 && b < 256 && c < 256 && d < 256;
    return false;
}

// The URL as shown in error texts: a password in the user part is masked.
std::string redactedUrl(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::string(url);
    size_t authStart = sep + 3;
    size_t authEnd = url.find_first_of("/?#", authStart);
    if (authEnd == std::string_view::npos) authEnd = url.size();
    std::string_view auth = url.substr(authStart, authEnd - authStart);
    auto at = auth.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    auto colon = auth.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, authStart + colon + 1));
    out += "***";
    out += url.substr(authStart + at);
    return out;
}

std::string quoteText(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (std::isalnum(c)) continue;
        if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    return true;
}

// The stall limit of one transfer: it fails when fewer than `minBytes` moved
// within `window` since the last time enough did. The clock starts once the
// connection is set up and the request about to go out (setting up has a
// limit of its own).
struct StallWatch {
    std::chrono::steady_clock::duration window{};
    int64_t minBytes = 1;
    bool started = false;
    std::chrono::steady_clock::time_point since{};
    int64_t movedAtSince = 0;
    bool stalled = false;
};

struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    // Location of a redirect answer, as sent; the last head's only.
    std::string location;
    std::optional<StallWatch> stall;
    bool refusedBody = false;  // the status was not 200, so the body was left unread
    bool tooLarge = false;     // the body passed kMaxAnswerBody
    bool outOfMemory = false;  // the body could not be stored
    // A streamed request body and how far it has been handed to the library.
    const ByteSource* source = nullptr;
    int64_t sent = 0;
    // Why a callback stopped the transfer: the body's own read error (given
    // back unchanged), or a reason for the transport error text.
    std::optional<util::Error> sourceError;
    std::string callbackReason;
};

// The callbacks below are called by the library inside curl_easy_perform:
// nothing may be thrown through them, so every failure becomes the library's
// "stop" answer plus a note in the Transfer. For onBody, returning less than
// it was given ends the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        t->refusedBody = true;
        return 0;  // ends the transfer without reading further
    }
    const size_t n = size * count;
    if (n > kMaxAnswerBody - t->body.size()) {
        t->tooLarge = true;
        return 0;
    }
    try {
        t->body.append(data, n);
    } catch (...) {
        t->outOfMemory = true;
        return 0;
    }
    return n;
}

size_t onSend(char* buf, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    try {
        const size_t room = size * count;
        if (t->sent >= t->source->size() || room == 0) return 0;
        auto got = t->source->readAt(t->sent, buf, room);
        if (!got) {
            t->sourceError = got.error();
            return CURL_READFUNC_ABORT;
        }
        if (*got == 0 || *got > room) {
            // The announced length can no longer be kept: stop rather than
            // leave the service waiting for bytes that never come.
            t->sourceError = util::Error("read: request body ended before its announced length");
            return CURL_READFUNC_ABORT;
        }
        t->sent += static_cast<int64_t>(*got);
        return *got;
    } catch (...) {
        t->callbackReason = "reading the request body failed";
        return CURL_READFUNC_ABORT;
    }
}

// Each line of each answer head, the status line included; remembers the
// Location of the last head (a "100 Continue" head comes before the real one).
size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    try {
        if (line.starts_with("HTTP/")) {
            t->location.clear();
        } else if (line.size() > 9 && util::AsciiLower(line.substr(0, 9)) == "location:") {
            std::string_view value = line.substr(9);
            const auto first = value.find_first_not_of(" \t");
            const auto last = value.find_last_not_of(" \t\r\n");
            t->location =
                first == std::string_view::npos ? std::string() : std::string(value.substr(first, last - first + 1));
        }
    } catch (...) {
        t->outOfMemory = true;
        return 0;
    }
    return n;
}

// Called about once a second while nothing moves, and as data moves.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (!t->stall) return 0;
    StallWatch& w = *t->stall;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer <= 0) return 0;  // still setting up the connection
    const auto now = std::chrono::steady_clock::now();
    const int64_t moved = static_cast<int64_t>(received) + static_cast<int64_t>(sent);
    // The counters start again when the library sends the request anew.
    if (!w.started || moved < w.movedAtSince || moved - w.movedAtSince >= w.minBytes) {
        w.started = true;
        w.since = now;
        w.movedAtSince = moved;
        return 0;
    }
    if (now - w.since < w.window) return 0;
    w.stalled = true;
    return 1;  // ends the transfer
}

// The library rewinds the body when it must send the request again (a kept
// connection that turned out to be closed).
int onSeek(void* user, curl_off_t offset, int origin) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > t->source->size()) return CURL_SEEKFUNC_CANTSEEK;
    t->sent = static_cast<int64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void InitHttpClient() { initOnce(); }

void SetRequestTimeout(std::chrono::milliseconds limit) { g_timeoutMs = static_cast<long>(limit.count()); }

std::chrono::milliseconds RequestTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

void SetStallWindow(std::chrono::milliseconds window) { g_stallWindowMs = static_cast<long>(window.count()); }

std::chrono::milliseconds StallWindow() { return std::chrono::milliseconds(g_stallWindowMs.load()); }

std::string proxyForUrl(std::string_view url, const EnvLookup& env) {
    UrlParts p = splitUrl(url);
    if (p.host.empty() || isLoopbackHost(p.host)) return {};
    if (p.scheme == "https") return envAny(env, {"HTTPS_PROXY", "https_proxy"});
    if (p.scheme == "http") {
        // Under CGI, HTTP_PROXY may come from a request header ("Proxy:").
        if (auto cgi = env("REQUEST_METHOD"); cgi && !cgi->empty()) return envAny(env, {"http_proxy"});
        return envAny(env, {"HTTP_PROXY", "http_proxy"});
    }
    return {};
}

// The library's short texts are stable; for name resolution and TLS the
// detail says more (which host, which check).
std::string transferFailureReason(int code, std::string_view detail) {
    const auto curlCode = static_cast<CURLcode>(code);
    switch (curlCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_UNSUPPORTED_PROTOCOL:
            if (!detail.empty()) return std::string(detail);
            break;
        case CURLE_OPERATION_TIMEDOUT:
            // A name server that never answers: the time went on the host's
            // name, not on the service, which the short text cannot tell.
            if (detail.starts_with(kResolveTimeoutDetail))
                return std::string(curl_easy_strerror(curlCode)) + " (" + std::string(detail) + ")";
            break;
        default: break;
    }
    return curl_easy_strerror(curlCode);
}

std::string transportErrorText(std::string_view method, std::string_view url, std::string_view reason) {
    std::string op;
    if (!method.empty()) {
        op += static_cast<char>(std::toupper(static_cast<unsigned char>(method[0])));
        op += util::AsciiLower(method.substr(1));
    }
    return op + " " + quoteText(redactedUrl(url)) + ": " + std::string(reason);
}

bool redirectKeepsCredentials(std::string_view from, std::string_view to) {
    const UrlParts a = splitUrl(from);
    const UrlParts b = splitUrl(to);
    if (a.host.empty() || a.host != b.host) return false;
    if (b.scheme == "https") return a.scheme == "http" || a.scheme == "https";
    return a.scheme == "http" && b.scheme == "http" && a.port == b.port;
}

namespace {

// One request of a chain of redirects.
struct Hop {
    std::string url;
    std::string method;
    bool withBody = false;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HopAnswer {
    HttpResponse response;
    std::string location;  // of a redirect answer, as sent
};

bool isCredentialHeader(std::string_view name) {
    const std::string n = util::AsciiLower(name);
    return n == "authorization" || n == "cookie";
}

// "60 s", or "1500 ms" for a window that is no whole number of seconds.
std::string windowText(std::chrono::steady_clock::duration window) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(window).count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

bool isFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The absolute URL that `location` names from `base`, resolved as the
// library resolves it when it follows redirects itself.
util::Result<std::string> resolveLocation(const std::string& base, const std::string& location) {
    struct UrlDeleter {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return util::fail("not enough memory for the redirect target");
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0);
    if (rc == CURLUE_OK)
        rc = curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    char* out = nullptr;
    if (rc == CURLUE_OK) rc = curl_url_get(u.get(), CURLUPART_URL, &out, 0);
    if (rc != CURLUE_OK)
        return util::fail(std::string("The redirect target URL could not be parsed: ") + curl_url_strerror(rc));
    std::string resolved(out);
    curl_free(out);
    return resolved;
}

// Sends one request and reads its answer; redirects are not followed here.
util::Result<HopAnswer> sendOnce(const HttpRequest& request, const Hop& hop,
                                 std::chrono::steady_clock::time_point deadline) {
    const auto fail = [&](std::string_view reason) {
        return util::fail(transportErrorText(request.method, request.url, reason));
    };
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail("cannot create a transfer");
    CURL* h = easy.get();
    Transfer t;
    t.easy = h;
    char detail[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (g_shared && g_shared->share) curl_easy_setopt(h, CURLOPT_SHARE, g_shared->share);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by Send, which decides where credentials go.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    if (request.limit == TimeLimit::Overall) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    } else {
        StallWatch w;
        const long windowMs = std::max(1L, g_stallWindowMs.load());
        w.window = std::chrono::milliseconds(windowMs);
        // At least one byte per window, however short the window.
        w.minBytes = std::max<int64_t>(1, kStallMinRate * windowMs / 1000);
        t.stall = w;
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    }
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 30L);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 90L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Looked up per request, so a run never trusts a compiled-in path of the
    // build machine. A plain-HTTP request goes on without CA certificates (a
    // redirect to HTTPS then fails in the TLS layer).
    if (auto ca = platform::caCertificates(); !ca) {
        if (splitUrl(hop.url).scheme == "https") return fail(ca.error().text());
    } else {
        if (!ca->file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca->file.c_str());
        if (!ca->dir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, ca->dir.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

    // The proxy is chosen here so that both spellings of the variables count
    // and loopback addresses never go through one; "" turns proxies off.
    const std::string proxy = proxyForUrl(hop.url, processEnv);
    const std::string noProxy = envAny(processEnv, {"NO_PROXY", "no_proxy"});
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!noProxy.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());

    if (hop.method == "GET" && !hop.withBody) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        if (hop.withBody && request.bodySource) {
            // Streamed from the source with its exact length, so memory does
            // not grow with the body.
            t.source = request.bodySource;
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, onSend);
            curl_easy_setopt(h, CURLOPT_READDATA, &t);
            curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, onSeek);
            curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
            curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySource->size()));
        } else {
            static const std::string kEmpty;
            const std::string& body = hop.withBody && request.body ? *request.body : kEmpty;
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
    }

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next) {
            (void)headers.release();
            headers.reset(next);
        }
    };
    for (const auto& [name, value] : hop.headers) addHeader(value.empty() ? name + ";" : name + ": " + value);
    // No "Expect: 100-continue" round trip before large bodies.
    addHeader("Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(h);
    HopAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.response.status);
    answer.location = std::move(t.location);
    if (code == CURLE_WRITE_ERROR && t.refusedBody) return answer;
    if (code == CURLE_WRITE_ERROR && t.tooLarge) {
        return std::unexpected(
            NewRequestError("request", "response body is larger than " + std::to_string(kMaxAnswerBody) + " bytes")
                .asError());
    }
    if ((code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK) && t.outOfMemory)
        return fail("not enough memory for the response");
    if (code == CURLE_ABORTED_BY_CALLBACK && t.stall && t.stall->stalled) {
        return fail(std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + " (less than " +
                    std::to_string(kStallMinRate) + " byte per second moved in " + windowText(t.stall->window) + ")");
    }
    if (code != CURLE_OK) {
        if (t.sourceError) return std::unexpected(*t.sourceError);
        return fail(t.callbackReason.empty() ? transferFailureReason(code, detail) : t.callbackReason);
    }
    if (answer.response.status == 200) answer.response.body = std::move(t.body);
    return answer;
}

}  // namespace

util::Result<HttpResponse> Send(const HttpRequest& request) {
    initOnce();
    if (!isToken(request.method)) return util::fail("invalid method " + quoteText(request.method));
    for (const auto& [name, value] : request.headers) {
        // A header value may not carry a line break (it would start a new header).
        // A NUL would cut the value short where the library copies it.
        if (value.find_first_of(kHeaderBreakers) != std::string::npos ||
            name.find_first_of(kHeaderNameBreakers) != std::string::npos)
            return util::fail(
                transportErrorText(request.method, request.url, "invalid header field value for " + quoteText(name)));
    }
    const auto deadline = std::chrono::steady_clock::now() + RequestTimeout();

    Hop hop{request.url, request.method, request.body || request.bodySource, request.headers};
    for (int followed = 0;; ++followed) {
        const std::string scheme = splitUrl(hop.url).scheme;
        if (scheme != "http" && scheme != "https") {
            return util::fail(
                transportErrorText(request.method, request.url, "unsupported protocol scheme " + quoteText(scheme)));
        }
        auto answer = sendOnce(request, hop, deadline);
        if (!answer) return std::unexpected(answer.error());
        const long status = answer->response.status;
        if (!isFollowedRedirect(status) || answer->location.empty()) return std::move(answer->response);
        if (followed == kMaxRedirects)
            return util::fail(
                transportErrorText(request.method, request.url, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)));
        auto next = resolveLocation(hop.url, answer->location);
        if (!next) return util::fail(transportErrorText(request.method, request.url, next.error().message));

        // 301, 302 and 303 ask for a GET of the new place; 307 and 308 for
        // the same request again.
        if (status != 307 && status != 308 && hop.method != "GET" && hop.method != "HEAD") {
            hop.method = "GET";
            hop.withBody = false;
        }
        if (!redirectKeepsCredentials(hop.url, *next)) {
            std::erase_if(hop.headers, [](const auto& header) { return isCredentialHeader(header.first); });
        }
        hop.url = std::move(*next);
    }
}

}  // namespace vantrel::api

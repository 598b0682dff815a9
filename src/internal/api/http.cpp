#include "internal/api/http.h"

#include <curl/curl.h>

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
};

// Just enough of a URL to pick a proxy: scheme and host.
UrlParts splitUrl(std::string_view url) {
    UrlParts p;
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return p;
    p.scheme = util::AsciiLower(url.substr(0, sep));
    std::string_view rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        p.host = util::AsciiLower(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else {
        p.host = util::AsciiLower(rest.substr(0, rest.find(':')));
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

struct Transfer {
    CURL* easy = nullptr;
    std::string body;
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

// The library rewinds the body when a redirect or an authentication round
// asks for it to be sent again.
int onSeek(void* user, curl_off_t offset, int origin) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > t->source->size()) return CURL_SEEKFUNC_CANTSEEK;
    t->sent = static_cast<int64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// The reason text of a failed transfer. The library's short texts are stable;
// for name resolution and TLS the detail says more (which host, which check).
std::string reasonFor(CURLcode code, const char* detail) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_UNSUPPORTED_PROTOCOL:
            if (detail && *detail) return detail;
            break;
        default: break;
    }
    return curl_easy_strerror(code);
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

std::string transportErrorText(std::string_view method, std::string_view url, std::string_view reason) {
    std::string op;
    if (!method.empty()) {
        op += static_cast<char>(std::toupper(static_cast<unsigned char>(method[0])));
        op += util::AsciiLower(method.substr(1));
    }
    return op + " " + quoteText(redactedUrl(url)) + ": " + std::string(reason);
}

util::Result<HttpResponse> Send(const HttpRequest& request) {
    initOnce();
    if (!isToken(request.method)) return util::fail("invalid method " + quoteText(request.method));
    const UrlParts parts = splitUrl(request.url);
    if (parts.scheme != "http" && parts.scheme != "https") {
        return util::fail(
            transportErrorText(request.method, request.url, "unsupported protocol scheme " + quoteText(parts.scheme)));
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return util::fail(transportErrorText(request.method, request.url, "cannot create a transfer"));
    CURL* h = easy.get();
    Transfer t;
    t.easy = h;
    char detail[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (g_shared && g_shared->share) curl_easy_setopt(h, CURLOPT_SHARE, g_shared->share);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, g_timeoutMs.load());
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
        if (parts.scheme == "https")
            return util::fail(transportErrorText(request.method, request.url, ca.error().text()));
    } else {
        if (!ca->file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca->file.c_str());
        if (!ca->dir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, ca->dir.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

    // The proxy is chosen here so that both spellings of the variables count
    // and loopback addresses never go through one; "" turns proxies off.
    const std::string proxy = proxyForUrl(request.url, processEnv);
    const std::string noProxy = envAny(processEnv, {"NO_PROXY", "no_proxy"});
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!noProxy.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());

    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // POST switches to GET on 301, 302 and 303 like browsers do; other
        // methods keep their name on every hop.
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.bodySource) {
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
            const std::string& body = request.body ? *request.body : kEmpty;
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
    for (const auto& [name, value] : request.headers) {
        // A header value may not carry a line break (it would start a new header).
        // A NUL would cut the value short where the library copies it.
        if (value.find_first_of(kHeaderBreakers) != std::string::npos ||
            name.find_first_of(kHeaderNameBreakers) != std::string::npos)
            return util::fail(
                transportErrorText(request.method, request.url, "invalid header field value for " + quoteText(name)));
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip before large bodies.
    addHeader("Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(h);
    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (code == CURLE_WRITE_ERROR && t.refusedBody) return response;
    if (code == CURLE_WRITE_ERROR && t.tooLarge) {
        return std::unexpected(
            NewRequestError("request", "response body is larger than " + std::to_string(kMaxAnswerBody) + " bytes")
                .asError());
    }
    if (code == CURLE_WRITE_ERROR && t.outOfMemory)
        return util::fail(transportErrorText(request.method, request.url, "not enough memory for the response body"));
    if (code != CURLE_OK) {
        if (t.sourceError) return std::unexpected(*t.sourceError);
        const std::string reason = t.callbackReason.empty() ? reasonFor(code, detail) : t.callbackReason;
        return util::fail(transportErrorText(request.method, request.url, reason));
    }
    if (response.status == 200) response.body = std::move(t.body);
    return response;
}

}  // namespace vantrel::api

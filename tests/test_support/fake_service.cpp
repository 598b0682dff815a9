#include "test_support/fake_service.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// The few socket calls that differ between BSD sockets and Winsock.
#ifdef _WIN32
using Socket = SOCKET;
using RecvLength = int;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kShutBoth = SD_BOTH;
constexpr int kSendFlags = 0;
void closeSocket(Socket s) { ::closesocket(s); }
bool interrupted() { return false; }  // Winsock calls are not cut short by signals
bool abortedBeforeAccepted() { return ::WSAGetLastError() == WSAECONNRESET; }
// Winsock works only after WSAStartup; once for the test program.
void startSockets() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("fake service: WSAStartup failed");
}
#else
using Socket = int;
using RecvLength = size_t;
constexpr Socket kNoSocket = -1;
constexpr int kShutBoth = SHUT_RDWR;
constexpr int kSendFlags = MSG_NOSIGNAL;
void closeSocket(Socket s) { ::close(s); }
bool interrupted() { return errno == EINTR; }
bool abortedBeforeAccepted() { return errno == ECONNABORTED; }
void startSockets() {}
#endif

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

std::string reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

bool sendAll(Socket fd, std::string_view data) {
    constexpr size_t kMaxSend = 1 << 20;  // Winsock takes an int length
    while (!data.empty()) {
        const auto n = ::send(fd, data.data(), static_cast<int>(std::min(data.size(), kMaxSend)), kSendFlags);
        if (n < 0) {
            if (interrupted()) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Most bytes one read of a connection takes.
constexpr size_t kReadBufferSize = 65536;

}  // namespace

std::string RecordedRequest::path() const {
    auto q = target.find('?');
    return q == std::string::npos ? target : target.substr(0, q);
}

std::string RecordedRequest::query() const {
    auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string want = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == want) return v;
    return std::nullopt;
}

std::string sentBundle(const RecordedRequest& req) {
    const std::string ct = req.header("Content-Type").value_or("");
    const std::string boundary = ct.substr(ct.find('=') + 1);
    const std::string head = "Content-Type: application/octet-stream\r\n\r\n";
    const auto at = req.body.find(head);
    if (at == std::string::npos) return {};
    const auto start = at + head.size();
    const auto end = req.body.find("\r\n--" + boundary, start);
    if (end == std::string::npos) return {};
    return req.body.substr(start, end - start);
}

FakeResponse FakeResponse::json(std::string body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return r;
}

FakeResponse FakeResponse::withStatus(int status, std::string body) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

FakeResponse FakeResponse::redirect(int status, std::string location) {
    FakeResponse r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

FakeResponse FakeResponse::close() {
    FakeResponse r;
    r.kind = Kind::Close;
    return r;
}

FakeResponse FakeResponse::reset() {
    FakeResponse r;
    r.kind = Kind::Reset;
    return r;
}

FakeResponse FakeResponse::hang() {
    FakeResponse r;
    r.kind = Kind::Hang;
    return r;
}

struct FakeService::State {
    Socket listenFd = kNoSocket;
    int port = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex mu;
    std::condition_variable stopCv;  // wakes hanging and delayed answers when stopping
    Handler handler;
    ReadPace pace;
    HeadHook headHook;
    std::map<std::string, std::vector<FakeResponse>> routes;
    std::map<std::string, size_t> routeUse;
    std::vector<RecordedRequest> recorded;
    std::vector<Socket> connFds;
    size_t connections = 0;

    std::thread acceptThread;
    std::vector<std::thread> connThreads;

    FakeResponse answerFor(const RecordedRequest& req) {
        Handler h;
        {
            std::lock_guard lock(mu);
            recorded.push_back(req);
            h = handler;
            if (!h) {
                auto key = req.method + " " + req.path();
                auto it = routes.find(key);
                if (it == routes.end() || it->second.empty()) return FakeResponse::withStatus(404);
                size_t& used = routeUse[key];
                size_t i = std::min(used, it->second.size() - 1);
                ++used;
                return it->second[i];
            }
        }
        return h(req);
    }

    // Waits for `d` or until the service stops; false when it stopped.
    bool waitFor(std::chrono::milliseconds d) {
        std::unique_lock lock(mu);
        return !stopCv.wait_for(lock, d, [&] { return stopping.load(); });
    }

    // Waits until the service stops.
    void waitUntilStopped() {
        std::unique_lock lock(mu);
        stopCv.wait(lock, [&] { return stopping.load(); });
    }

    // Appends what one read gives, at most `most` bytes; false on end of stream.
    bool readMore(Socket fd, std::string& buf, size_t most = kReadBufferSize) {
        char tmp[kReadBufferSize];
        for (;;) {
            const auto n = ::recv(fd, tmp, static_cast<RecvLength>(std::min(most, sizeof tmp)), 0);
            if (n < 0 && interrupted()) continue;
            if (n <= 0) return false;
            buf.append(tmp, static_cast<size_t>(n));
            return true;
        }
    }

    // Parses one request from the connection; false when the peer closed or sent garbage.
    bool readRequest(Socket fd, std::string& buf, RecordedRequest& req) {
        size_t headEnd;
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(fd, buf)) return false;
        std::string head = buf.substr(0, headEnd);
        buf.erase(0, headEnd + 4);

        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        auto sp1 = requestLine.find(' ');
        auto sp2 = requestLine.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return false;
        req.method = requestLine.substr(0, sp1);
        req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            auto colon = line.find(':');
            if (colon != std::string::npos)
                req.headers.emplace_back(line.substr(0, colon), trim(std::string_view(line).substr(colon + 1)));
            pos = e + 2;
        }

        HeadHook hook;
        {
            std::lock_guard lock(mu);
            hook = headHook;
        }
        if (hook) hook(req);

        if (auto expect = req.header("Expect"); expect && lower(*expect) == "100-continue")
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");

        if (auto te = req.header("Transfer-Encoding"); te && lower(*te).find("chunked") != std::string::npos) {
            for (;;) {
                size_t e;
                while ((e = buf.find("\r\n")) == std::string::npos)
                    if (!readMore(fd, buf)) return false;
                size_t size = std::stoul(buf.substr(0, e), nullptr, 16);
                buf.erase(0, e + 2);
                while (buf.size() < size + 2)
                    if (!readMore(fd, buf)) return false;
                req.body.append(buf, 0, size);
                buf.erase(0, size + 2);
                if (size == 0) return true;  // trailers are not supported
            }
        }
        size_t length = 0;
        if (auto cl = req.header("Content-Length")) length = std::stoul(*cl);
        ReadPace p;
        {
            std::lock_guard lock(mu);
            p = pace;
        }
        while (buf.size() < length) {
            if (p.stallAfter && buf.size() >= *p.stallAfter) {
                waitUntilStopped();
                return false;
            }
            if (p.pause.count() > 0 && !waitFor(p.pause)) return false;
            if (!readMore(fd, buf, p.chunk > 0 ? p.chunk : kReadBufferSize)) return false;
        }
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        return true;
    }

    void serve(Socket fd) {
        std::string buf;
        bool paced;
        {
            std::lock_guard lock(mu);
            paced = pace.chunk > 0 || pace.pause.count() > 0 || pace.stallAfter;
        }
        if (paced) {
            int size = 64 * 1024;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
        }
        for (;;) {
            RecordedRequest req;
            bool ok = false;
            try {
                ok = readRequest(fd, buf, req);
            } catch (const std::exception&) {
                ok = false;
            }
            if (!ok || stopping) return;
            FakeResponse r = answerFor(req);
            if (r.delay.count() > 0 && !waitFor(r.delay)) return;
            switch (r.kind) {
                case FakeResponse::Kind::Close: ::shutdown(fd, kShutBoth); return;
                case FakeResponse::Kind::Reset: {
                    // Closing with a zero linger time sends RST. Done under the lock so
                    // the number can't be reused by a new connection in between.
                    std::lock_guard lock(mu);
                    linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
                    closeSocket(fd);
                    std::replace(connFds.begin(), connFds.end(), fd, kNoSocket);
                    return;
                }
                case FakeResponse::Kind::Hang: waitUntilStopped(); return;
                case FakeResponse::Kind::Answer: break;
            }
            std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) + "\r\n";
            bool closeAfter = false;
            for (const auto& [k, v] : r.headers) {
                out += k + ": " + v + "\r\n";
                if (lower(k) == "connection" && lower(v) == "close") closeAfter = true;
            }
            out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
            if (req.method != "HEAD") out += r.body;
            if (!sendAll(fd, out) || closeAfter) return;
        }
    }

    void acceptLoop() {
        const Socket listening = listenFd;  // set before this thread starts
        for (;;) {
            const Socket fd = ::accept(listening, nullptr, nullptr);
            if (fd == kNoSocket) {
                if (!stopping && (interrupted() || abortedBeforeAccepted())) continue;
                return;  // listening socket shut down (closed, on Windows)
            }
            std::lock_guard lock(mu);
            if (stopping) {
                closeSocket(fd);
                return;
            }
            ++connections;
            connFds.push_back(fd);
            connThreads.emplace_back([this, fd] {
                serve(fd);
                std::lock_guard l(mu);
                auto it = std::find(connFds.begin(), connFds.end(), fd);
                if (it != connFds.end()) {
                    closeSocket(fd);
                    *it = kNoSocket;
                }
            });
        }
    }
};

FakeService::FakeService() : state_(std::make_shared<State>()) {
    startSockets();
#ifdef _WIN32
    // Not inherited by the programs the tests start.
    const Socket fd = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
#else
    const Socket fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    if (fd == kNoSocket) throw std::runtime_error("fake service: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        closeSocket(fd);
        throw std::runtime_error("fake service: bind/listen failed");
    }
#ifdef _WIN32
    int len = sizeof addr;
#else
    socklen_t len = sizeof addr;
#endif
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    state_->listenFd = fd;
    state_->port = ntohs(addr.sin_port);
    state_->acceptThread = std::thread([s = state_.get()] { s->acceptLoop(); });
}

FakeService::~FakeService() {
    State& s = *state_;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.mu);
        s.stopping = true;
#ifdef _WIN32
        // Only closing a listening socket ends a blocked accept on Windows.
        closeSocket(s.listenFd);
#else
        ::shutdown(s.listenFd, SHUT_RDWR);
#endif
        for (Socket fd : s.connFds)
            if (fd != kNoSocket) ::shutdown(fd, kShutBoth);
    }
    s.stopCv.notify_all();
    s.acceptThread.join();
    {
        std::lock_guard lock(s.mu);
        threads.swap(s.connThreads);
    }
    for (auto& t : threads) t.join();
#ifndef _WIN32
    closeSocket(s.listenFd);
#endif
}

int FakeService::port() const { return state_->port; }

std::string FakeService::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void FakeService::route(const std::string& method, const std::string& path, FakeResponse answer) {
    route(method, path, std::vector<FakeResponse>{std::move(answer)});
}

void FakeService::route(const std::string& method, const std::string& path, std::vector<FakeResponse> sequence) {
    std::lock_guard lock(state_->mu);
    const std::string key = method + " " + path;
    state_->routes[key] = std::move(sequence);
    state_->routeUse[key] = 0;
}

void FakeService::setHandler(Handler handler) {
    std::lock_guard lock(state_->mu);
    state_->handler = std::move(handler);
}

void FakeService::setReadPace(ReadPace pace) {
    std::lock_guard lock(state_->mu);
    state_->pace = pace;
}

void FakeService::setHeadHook(HeadHook hook) {
    std::lock_guard lock(state_->mu);
    state_->headHook = std::move(hook);
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(state_->mu);
    return state_->recorded;
}

size_t FakeService::requestCount() const {
    std::lock_guard lock(state_->mu);
    return state_->recorded.size();
}

std::vector<RecordedRequest> FakeService::requestsTo(const std::string& method, const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests())
        if (r.method == method && r.path() == path) out.push_back(r);
    return out;
}

size_t FakeService::connectionCount() const {
    std::lock_guard lock(state_->mu);
    return state_->connections;
}

}  // namespace test_support

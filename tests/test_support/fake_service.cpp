#include "test_support/fake_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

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
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex mu;
    std::condition_variable stopCv;  // wakes hanging and delayed answers when stopping
    Handler handler;
    ReadPace pace;
}

    HeadHook headHook;
    std::map<std::string, std::vector<FakeResponse>> routes;
    std::map<std::string, size_t> routeUse;
    std::vector<RecordedRequest> recorded;
    std::vector<int> connFds;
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
    bool readMore(int fd, std::string& buf, size_t most = 65536) {
        char tmp[65536];
        for (;;) {
            ssize_t n = ::recv(fd, tmp, std::min(most, sizeof tmp), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buf.append(tmp, static_cast<size_t>(n));
            return true;
        }
    }

    // Parses one request from the connection; false when the peer closed or sent garbage.
    bool readRequest(int fd, std::string& buf, RecordedRequest& req) {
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
            if (!readMore(fd, buf, p.chunk > 0 ? p.chunk : 65536)) return false;
        }
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        return true;
    }

    void serve(int fd) {
        std::string buf;
        bool paced;
        {
            std::lock_guard lock(mu);
            paced = pace.chunk > 0 || pace.pause.count() > 0 || pace.stallAfter;
        }
        if (paced) {
            int size = 64 * 1024;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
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
                case FakeResponse::Kind::Close: ::shutdown(fd, SHUT_RDWR); return;
                case FakeResponse::Kind::Reset: {
                    // Closing with a zero linger time sends RST. Done under the lock so
                    // the number can't be reused by a new connection in between.
                    std::lock_guard lock(mu);
                    linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    ::close(fd);
                    std::replace(connFds.begin(), connFds.end(), fd, -1);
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
        for (;;) {
            int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // listening socket shut down
            }
            std::lock_guard lock(mu);
            if (stopping) {
                ::close(fd);
                return;
            }
            ++connections;
            connFds.push_back(fd);
            connThreads.emplace_back([this, fd] {
                serve(fd);
                std::lock_guard l(mu);
                auto it = std::find(connFds.begin(), connFds.end(), fd);
                if (it != connFds.end()) {
                    ::close(fd);
                    *it = -1;
                }
            });
        }
    }
};

FakeService::FakeService() : state_(std::make_shared<State>()) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("fake service: socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("fake service: bind/listen failed");
    }
    socklen_t len = sizeof addr;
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
        ::shutdown(s.listenFd, SHUT_RDWR);
        for (int fd : s.connFds)
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    s.stopCv.notify_all();
    s.acceptThread.join();
    {
        std::lock_guard lock(s.mu);
        threads.swap(s.connThreads);
    }
    for (auto& t : threads) t.join();
    ::close(s.listenFd);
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

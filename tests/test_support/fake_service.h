// A small HTTP/1.1 server on 127.0.0.1 for tests: it records every request it
// receives (method, target with query, headers as sent, raw body) and answers
// as the test scripts it (status, headers, body, a delay, or closing the
// connection without an answer).
//
//   test_support::FakeService svc;
//   svc.route("POST", "/source-map-api/release/cli/new", FakeResponse::json(R"({"code":200})"));
//   ... run the program with beacon svc.url() ...
//   auto reqs = svc.requests();  // what arrived, in order of arrival
//
// Answers are chosen by, in this order: the handler (setHandler), the scripted
// sequence of the route "METHOD path" (path without the query; each request takes
// the next answer, the last one repeats), else 404 with an empty body.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

struct RecordedRequest {
    std::string method;
    std::string target;  // as on the request line: path and query (absolute form through a proxy)
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;                                          // raw bytes (chunked bodies are joined)

    std::string path() const;   // target without the query
    std::string query() const;  // text after '?', or ""
    // First value of a header, name compared without case.
    std::optional<std::string> header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return header(name).has_value(); }
};

// The file part of a bundle upload's multipart body ("" when there is none).
std::string sentBundle(const RecordedRequest& req);

struct FakeResponse {
    enum class Kind {
        Answer,  // send the status line, headers and body
        Close,   // close the connection without answering
        Reset,   // reset the connection (RST) without answering
        Hang,    // never answer; the connection stays open until the service stops
    };
    Kind kind = Kind::Answer;
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
    std::chrono::milliseconds delay{0};                        // waited before answering (or closing)

    static FakeResponse json(std::string body, int status = 200);
    static FakeResponse withStatus(int status, std::string body = "");
    static FakeResponse redirect(int status, std::string location);
    static FakeResponse close();
    static FakeResponse reset();
    static FakeResponse hang();
    FakeResponse& after(std::chrono::milliseconds d) {
        delay = d;
        return *this;
    }
};

// How the service reads request bodies: `chunk` bytes at a time with `pause`
// before each read (a slow link; 0 reads as fast as it can), and, when
// `stallAfter` is set, not at all any more once that many body bytes arrived
// (the connection then stays open until the service stops).
struct ReadPace {
    size_t chunk = 0;
    std::chrono::milliseconds pause{0};
    std::optional<size_t> stallAfter;
};

class FakeService {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    FakeService();   // listens on 127.0.0.1 on a free port
    ~FakeService();  // stops: closes every connection, joins every thread
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const;
    std::string url() const;  // "http://127.0.0.1:<port>"

    // Scripted answers for one method and path (query ignored).
    void route(const std::string& method, const std::string& path, FakeResponse answer);
    void route(const std::string& method, const std::string& path, std::vector<FakeResponse> sequence);
    // Decides every answer itself (called on the connection's thread, concurrently).
    void setHandler(Handler handler);
    // Reads the bodies of requests that arrive from now on at this pace. A
    // paced connection also gets a small receive buffer, so that the sender
    // feels the pace instead of filling the buffer.
    void setReadPace(ReadPace pace);
    // Called with each request's line and headers (no body yet) before its
    // body is read, on the connection's thread: a hook that blocks holds the
    // client in the middle of sending, once the socket buffers are full.
    using HeadHook = std::function<void(const RecordedRequest& head)>;
    void setHeadHook(HeadHook hook);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // Requests whose method and path (query ignored) match.
    std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& path) const;
    // Connections accepted so far.
    size_t connectionCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace test_support

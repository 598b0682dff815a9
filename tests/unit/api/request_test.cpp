#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "internal/api/api.h"
#include "internal/api/http.h"
#include "internal/config/config.h"
#include "test_support/env.h"
#include "test_support/fake_service.h"
#include "test_support/temp_dir.h"

namespace vantrel::api {

// A request body for the tests; encoding may be told to fail.
struct SampleBody {
    std::string text;
    bool encodable = true;
};
util::Result<std::string> EncodeJson(const SampleBody& b) {
    if (!b.encodable) return util::fail("unsupported value");
    return b.text;
}

namespace {

using test_support::FakeResponse;
using test_support::FakeService;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kToken = "s3cret-token";

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override { useBeacon(svc.url()); }
    void TearDown() override {
        config::CurrentConfig.reset();
        SetRequestTimeout(std::chrono::seconds(60));
        SetStallWindow(std::chrono::seconds(60));
    }
    static void useBeacon(const std::string& beacon, const std::string& token = kToken) {
        config::Config c;
        c.Base.Beacon = beacon;
        c.Auth.Token = token;
        config::CurrentConfig = c;
    }
    FakeService svc;
};

TEST_F(RequestTest, PostSendsJsonBodyAuthorizationAndDecodesAnswer) {
    svc.route("POST", "/x/new", FakeResponse::json(R"({"code":1001,"msg":"exists","extra":[1,2]})"));
    SampleBody body{R"({"releaseName":"1.0"})"};
    ResponseData answer;
    ASSERT_TRUE(Request("POST", "/x/new", &body, into(answer)));
    EXPECT_EQ(answer.Code, 1001);
    EXPECT_EQ(answer.Msg, "exists");

    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/x/new");
    EXPECT_EQ(reqs[0].header("Authorization"), "token s3cret-token");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(body.text.size()));
    EXPECT_FALSE(reqs[0].hasHeader("Expect"));
    EXPECT_EQ(reqs[0].body, body.text);
}

TEST_F(RequestTest, GetWithoutBodyStillSendsContentType) {
    svc.route("GET", "/list", FakeResponse::json(R"({"code":200})"));
    ResponseData answer;
    ASSERT_TRUE(Request("GET", "/list?productType=web&appToken=a%20b", nullptr, into(answer)));
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/list?productType=web&appToken=a%20b");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reqs[0].body, "");
}

TEST_F(RequestTest, BeaconAndPathAreJoinedWithoutNormalising) {
    useBeacon(svc.url() + "/");
    svc.route("GET", "//api", FakeResponse::json("{}"));
    ResponseData answer;
    ASSERT_TRUE(Request("GET", "/api", nullptr, into(answer)));
    EXPECT_EQ(svc.requests().at(0).target, "//api");
}

TEST_F(RequestTest, UnencodableBodyIsARequestError) {
    SampleBody body{"", false};
    ResponseData answer;
    auto st = Request("POST", "/x", &body, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "API request error.Response error.request body is invalid");
    EXPECT_EQ(svc.requestCount(), 0u);
}

TEST_F(RequestTest, ConfigurationIsCheckedBeforeSending) {
    struct Case {
        std::optional<std::pair<std::string, std::string>> beaconToken;
        std::string want;
    };
    const Case cases[] = {
        {std::nullopt, "API request error.Check your configuration."},
        {std::pair{"", ""}, "API request error.Check your configuration.<beacon> is empty"},
        {std::pair{"", "t"}, "API request error.Check your configuration.<beacon> is empty"},
        {std::pair{svc.url(), ""}, "API request error.Check your configuration.<auth.token> is empty"},
    };
    for (const auto& c : cases) {
        config::CurrentConfig.reset();
        if (c.beaconToken) useBeacon(c.beaconToken->first, c.beaconToken->second);
        ResponseData answer;
        auto st = Request("GET", "/x", nullptr, into(answer));
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, c.want);
    }
    EXPECT_EQ(svc.requestCount(), 0u);
}

TEST_F(RequestTest, OnlyStatus200IsAccepted) {
    for (int status : {201, 204, 301, 404, 500}) {
        svc.route("GET", "/s", FakeResponse::withStatus(status, R"({"code":200,"msg":"body"})"));
        ResponseData answer;
        answer.Msg = "untouched";
        auto st = Request("GET", "/s", nullptr, into(answer));
        ASSERT_FALSE(st) << status;
        EXPECT_EQ(st.error().message, "API request error.Response error.statusCode: " + std::to_string(status));
        EXPECT_EQ(answer.Msg, "untouched");
    }
}

TEST_F(RequestTest, UndecodableAnswersReturnTheDecoderError) {
    struct Case {
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"", "unexpected end of JSON input"},
        {"   ", "unexpected end of JSON input"},
        {"<html>", "invalid character '<' looking for beginning of value"},
        {R"({"code":200)", "unexpected end of JSON input"},
        {R"({"code":"200"})", "cannot decode \"code\": expected a number, got string"},
    };
    for (const auto& c : cases) {
        svc.route("POST", "/d", FakeResponse::json(c.body));
        ResponseData answer;
        auto st = Request("POST", "/d", nullptr, into(answer));
        ASSERT_FALSE(st) << c.body;
        EXPECT_EQ(st.error().message, c.want);
    }
}

TEST_F(RequestTest, TransportFailuresNameMethodAndUrlButNeverTheToken) {
    svc.route("POST", "/close", FakeResponse::close());
    svc.route("POST", "/reset", FakeResponse::reset());
    svc.route("GET", "/loop", FakeResponse::redirect(302, "/loop"));
    struct Case {
        std::string method, path, want;
    };
    const Case cases[] = {
        {"POST", "/close", "Post \"" + svc.url() + "/close\": Server returned nothing (no headers, no data)"},
        {"POST", "/reset", "Post \"" + svc.url() + "/reset\": "},
        {"GET", "/loop", "Get \"" + svc.url() + "/loop\": Number of redirects hit maximum amount"},
    };
    for (const auto& c : cases) {
        ResponseData answer;
        auto st = Request(c.method, c.path, nullptr, into(answer));
        ASSERT_FALSE(st) << c.path;
        EXPECT_THAT(st.error().message, StartsWith(c.want));
        EXPECT_THAT(st.error().message, Not(HasSubstr(kToken)));
    }
    // The loop was followed ten times after the first request.
    EXPECT_EQ(svc.requestsTo("GET", "/loop").size(), 11u);
}

// An answer body is read up to a fixed size; a larger one fails the request
// instead of filling memory.
TEST_F(RequestTest, AnswerBodiesAreCapped) {
    const std::string fits = "\"" + std::string(kMaxAnswerBody - 2, 'a') + "\"";
    svc.route("GET", "/fits", FakeResponse::json(fits));
    svc.route("GET", "/big", FakeResponse::json(fits + " "));
    ResponseData answer;
    auto ok = Send({"GET", svc.url() + "/fits", {}, nullptr});
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->body.size(), kMaxAnswerBody);
    auto st = Request("GET", "/big", nullptr, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "API request error.Response error.response body is larger than 4194304 bytes");
}

// A token that would break or cut the Authorization header is refused before
// anything is sent.
TEST_F(RequestTest, TokensWithLineBreaksOrNulAreRefused) {
    svc.route("GET", "/x", FakeResponse::json(R"({"code":200})"));
    for (const std::string& token : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)}) {
        useBeacon(svc.url(), token);
        ResponseData answer;
        auto st = Request("GET", "/x", nullptr, into(answer));
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, "Get \"" + svc.url() + "/x\": invalid header field value for \"Authorization\"");
    }
    EXPECT_EQ(svc.requestCount(), 0u);
}

TEST_F(RequestTest, RefusedConnection) {
    useBeacon("http://127.0.0.1:1");
    ResponseData answer;
    auto st = Request("GET", "/x", nullptr, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "Get \"http://127.0.0.1:1/x\": Couldn't connect to server");
}

TEST_F(RequestTest, UnsupportedSchemeAndMaskedPassword) {
    useBeacon("file:///etc");
    ResponseData answer;
    auto st = Request("GET", "/passwd", nullptr, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\"");

    useBeacon("http://user:pw@127.0.0.1:1");
    st = Request("GET", "/x", nullptr, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "Get \"http://user:***@127.0.0.1:1/x\": Couldn't connect to server");
}

TEST_F(RequestTest, StalledServiceHitsTheOverallLimit) {
    SetRequestTimeout(std::chrono::milliseconds(300));
    svc.route("POST", "/slow", FakeResponse::hang());
    ResponseData answer;
    auto st = Request("POST", "/slow", nullptr, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "Post \"" + svc.url() + "/slow\": Timeout was reached");
}

TEST_F(RequestTest, AuthorizationIsNotForwardedToAnotherHostOnRedirect) {
    FakeService other;
    other.route("POST", "/landing", FakeResponse::json(R"({"code":200})"));
    svc.route("POST", "/same", FakeResponse::redirect(307, "/moved"));
    svc.route("POST", "/moved", FakeResponse::json(R"({"code":7})"));
    svc.route("POST", "/away", FakeResponse::redirect(307, other.url() + "/landing"));
    SampleBody body{"{}"};

    ResponseData answer;
    ASSERT_TRUE(Request("POST", "/same", &body, into(answer)));
    EXPECT_EQ(answer.Code, 7);
    auto moved = svc.requestsTo("POST", "/moved");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].header("Authorization"), "token s3cret-token");

    ASSERT_TRUE(Request("POST", "/away", &body, into(answer)));
    auto landed = other.requests();
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].body, "{}");
    EXPECT_FALSE(landed[0].hasHeader("Authorization"));
}

// A redirect chain that leaves the first host and comes back: the token
// dropped on the way out is not given back to the last hop.
TEST_F(RequestTest, AuthorizationDroppedOnARedirectStaysDropped) {
    FakeService other;
    svc.route("POST", "/first", FakeResponse::redirect(307, other.url() + "/hop"));
    other.route("POST", "/hop", FakeResponse::redirect(307, svc.url() + "/back"));
    svc.route("POST", "/back", FakeResponse::json(R"({"code":200})"));
    SampleBody body{"{}"};
    ResponseData answer;
    ASSERT_TRUE(Request("POST", "/first", &body, into(answer)));
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));
    auto back = svc.requestsTo("POST", "/back");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].body, "{}");
    EXPECT_FALSE(back[0].hasHeader("Authorization"));
}

TEST_F(RequestTest, RedirectsTurnPostIntoGetOrSendItAgain) {
    struct Case {
        int status;
        std::string method, body;
    };
    const Case cases[] = {
        {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "{}"}, {308, "POST", "{}"},
    };
    for (const auto& c : cases) {
        const std::string from = "/from" + std::to_string(c.status);
        const std::string to = "/to" + std::to_string(c.status);
        svc.route("POST", from, FakeResponse::redirect(c.status, to));
        svc.route(c.method, to, FakeResponse::json(R"({"code":200})"));
        SampleBody body{"{}"};
        ResponseData answer;
        ASSERT_TRUE(Request("POST", from, &body, into(answer))) << c.status;
        auto landed = svc.requestsTo(c.method, to);
        ASSERT_EQ(landed.size(), 1u) << c.status;
        EXPECT_EQ(landed[0].body, c.body) << c.status;
        EXPECT_EQ(landed[0].header("Authorization"), "token s3cret-token") << c.status;
    }
    // Other 3xx answers are answers, not redirects.
    svc.route("GET", "/multi", FakeResponse::redirect(300, "/elsewhere"));
    ResponseData answer;
    auto st = Request("GET", "/multi", nullptr, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "API request error.Response error.statusCode: 300");
}

TEST(RedirectKeepsCredentials, SameHostUpgradesToHttpsButNeverDownOrAway) {
    struct Case {
        std::string from, to;
        bool keep;
    };
    const Case cases[] = {
        // A front end that moves plain http to https on the same host.
        {"http://svc.example/a", "https://svc.example/a", true},
        {"http://svc.example:8080/a", "https://svc.example/a", true},
        {"http://SVC.example/a", "https://svc.EXAMPLE:8443/b", true},
        {"https://svc.example/a", "https://svc.example:8443/b", true},
        {"https://svc.example/a", "https://svc.example/b", true},
        {"http://u:p@svc.example/a", "https://svc.example/a", true},
        {"http://[::1]:80/a", "https://[::1]:443/a", true},
        // Plain http only where the origin stays the same.
        {"http://svc.example/a", "http://svc.example:80/b", true},
        {"http://svc.example:8080/a", "http://svc.example:8081/a", false},
        // Never down from https, never to another host.
        {"https://svc.example/a", "http://svc.example/a", false},
        {"https://svc.example:443/a", "http://svc.example:443/a", false},
        {"http://svc.example/a", "https://other.example/a", false},
        {"https://svc.example/a", "https://svc.example.evil/a", false},
        {"https://svc.example/a", "https://evil.svc.example/a", false},
        {"https://svc.example/a", "https://svc.example@evil.example/a", false},
        {"http://127.0.0.1:1/a", "https://127.0.0.2:1/a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(redirectKeepsCredentials(c.from, c.to), c.keep) << c.from << " -> " << c.to;
}

// A body of any size made up on the fly.
class PatternSource final : public ByteSource {
public:
    explicit PatternSource(int64_t size) : size_(size) {}
    int64_t size() const override { return size_; }
    util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const override {
        const size_t len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - offset));
        for (size_t i = 0; i < len; ++i) buf[i] = static_cast<char>('a' + (offset + static_cast<int64_t>(i)) % 26);
        return len;
    }

private:
    int64_t size_;
};

// A file on a slow link takes longer than the overall limit of a request
// and still arrives: only a stall ends a request that sends a file. A request
// without a file keeps the overall limit on the same link.
TEST_F(RequestTest, AFileOnASlowLinkIsNotCutOffByTheOverallLimit) {
    // At least 32 paced reads of 10 ms: longer than the overall limit below
    // however fast the machine.
    constexpr int64_t kSize = 2 << 20;
    test_support::TempDir dir;
    std::string content(static_cast<size_t>(kSize), 'z');
    FileForUpload file;
    file.Name = "bundle.zip";
    file.Path = dir.write("bundle.zip", content);
    svc.route("POST", "/up", FakeResponse::json(R"({"code":200})"));
    svc.setReadPace({64 * 1024, std::chrono::milliseconds(10), std::nullopt});
    SetRequestTimeout(std::chrono::milliseconds(100));
    SetStallWindow(std::chrono::seconds(5));

    const auto start = std::chrono::steady_clock::now();
    ResponseData answer;
    auto st = UploadRequest("/up", file, {{"k", "v"}}, into(answer));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(answer.Code, 200);
    ASSERT_GT(took, RequestTimeout());
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE(reqs[0].body.find(content), std::string::npos);

    // A streamed body from memory is a file too (the source-map upload).
    PatternSource streamed(kSize);
    st = doRequest("POST", "/up", Headers{{"Content-Type", "application/octet-stream"}}, streamed, into(answer));
    ASSERT_TRUE(st) << st.error().message;

    // The same bytes as a JSON body: the overall limit applies.
    SampleBody json{content};
    st = Request("POST", "/up", &json, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "Post \"" + svc.url() + "/up\": Timeout was reached");
}

// A request that sends a file fails once less than a byte per second moved
// over the window: while sending, and while waiting for the answer.
TEST_F(RequestTest, AFileRequestFailsWhenTheLinkStalls) {
    SetStallWindow(std::chrono::milliseconds(500));
    struct Case {
        std::string path;
        std::optional<size_t> stallAfter;
        int64_t size;
    };
    const Case cases[] = {
        {"/up", 1 << 20, 64 << 20},       // stops reading halfway
        {"/up", 0, 64 << 20},             // never reads the body
        {"/silent", std::nullopt, 1024},  // reads it all, never answers
    };
    for (const auto& c : cases) {
        FakeService slow;
        slow.route("POST", "/up", FakeResponse::json(R"({"code":200})"));
        slow.route("POST", "/silent", FakeResponse::hang());
        slow.setReadPace({0, std::chrono::milliseconds(0), c.stallAfter});
        useBeacon(slow.url());
        PatternSource body(c.size);
        ResponseData answer;
        auto st = doRequest("POST", c.path, Headers{{"Content-Type", "application/octet-stream"}}, body, into(answer));
        ASSERT_FALSE(st) << c.path;
        EXPECT_EQ(st.error().message, "Post \"" + slow.url() + c.path +
                                          "\": Timeout was reached (less than 1 byte per second moved in 500 ms)");
    }
}

TEST_F(RequestTest, ConcurrentRequestsShareTheClient) {
    svc.setHandler(
        [](const test_support::RecordedRequest& r) { return FakeResponse::json(R"({"code":)" + r.query() + "}"); });
    std::vector<std::thread> threads;
    std::vector<int32_t> codes(16, -1);
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&, i] {
            ResponseData answer;
            if (Request("GET", "/c?" + std::to_string(i), nullptr, into(answer))) codes[i] = answer.Code;
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(codes[i], i);
}

TEST_F(RequestTest, UploadRequestSendsOneFilePartAndTheFields) {
    test_support::TempDir dir;
    const std::string path = dir.write("bundle.zip", std::string("PK\x03\x04\0\r\n", 7));
    svc.route("POST", "/up", FakeResponse::json(R"({"code":200})"));

    FileForUpload file;
    file.Name = "we\"ird\\name.zip";
    file.Path = path;
    ResponseData answer;
    ASSERT_TRUE(UploadRequest("/up", file, {{"appVersion", "1.0"}, {"buildId", "abc"}}, into(answer)));
    ASSERT_TRUE(UploadRequest("/up", file, {}, into(answer)));

    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto ct = reqs[i].header("Content-Type").value_or("");
        ASSERT_THAT(ct, StartsWith("multipart/form-data; boundary="));
        std::string b = ct.substr(std::string("multipart/form-data; boundary=").size());
        EXPECT_THAT(b, ::testing::MatchesRegex("[0-9a-f]{60}"));
        std::string want = "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"we\\\"ird\\\\name.zip\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           std::string("PK\x03\x04\0\r\n", 7);
        if (i == 0) {
            want += "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"appVersion\"\r\n\r\n1.0";
            want += "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"buildId\"\r\n\r\nabc";
        }
        want += "\r\n--" + b + "--\r\n";
        EXPECT_EQ(reqs[i].body, want);
        EXPECT_EQ(reqs[i].header("Authorization"), "token s3cret-token");
    }
    EXPECT_NE(reqs[0].header("Content-Type"), reqs[1].header("Content-Type"));
}

TEST_F(RequestTest, UploadRequestOfAMissingFileSendsNothing) {
    FileForUpload file;
    file.Name = "gone.zip";
    file.Path = "/nonexistent/gone.zip";
    ResponseData answer;
    auto st = UploadRequest("/up", file, {}, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "open /nonexistent/gone.zip: No such file or directory");
    EXPECT_EQ(svc.requestCount(), 0u);
}

TEST_F(RequestTest, UploadRequestStreamsTheFileWithItsExactLengthAndResendsItOnRedirect) {
    test_support::TempDir dir;
    std::string content;
    for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
    const std::string path = dir.write("big.zip", content);
    svc.route("POST", "/up", FakeResponse::redirect(307, "/again"));
    svc.route("POST", "/again", FakeResponse::json(R"({"code":200})"));
    FileForUpload file;
    file.Name = "big.zip";
    file.Path = path;
    ResponseData answer;
    ASSERT_TRUE(UploadRequest("/up", file, {{"k", "v"}}, into(answer)));
    EXPECT_EQ(answer.Code, 200);
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The redirected request carries the whole body again, from its start.
    EXPECT_EQ(reqs[0].body, reqs[1].body);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_FALSE(r.hasHeader("Transfer-Encoding"));
        EXPECT_NE(r.body.find(content + "\r\n--"), std::string::npos);
    }
}

TEST_F(RequestTest, UploadRequestRefusesWhatIsNoRegularFileWithoutSending) {
    test_support::TempDir dir;
    std::vector<std::string> paths = {dir.path()};
#ifndef _WIN32  // Windows has no FIFOs
    const std::string fifo = dir.at("pipe.zip");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo);
#endif
    for (const std::string& path : paths) {
        FileForUpload file;
        file.Name = "x.zip";
        file.Path = path;
        ResponseData answer;
        auto st = UploadRequest("/up", file, {}, into(answer));
        ASSERT_FALSE(st);
        EXPECT_THAT(st.error().message, StartsWith("open " + path + ": "));
    }
    EXPECT_EQ(svc.requestCount(), 0u);
}

// A body whose reads fail halfway: the request stops and the read error
// comes back unchanged.
class FailingSource final : public ByteSource {
public:
    int64_t size() const override { return 1 << 20; }
    util::Result<size_t> readAt(int64_t offset, char* buf, size_t n) const override {
        if (offset >= (1 << 19)) return util::fail("read /dev/broken: Input/output error", EIO);
        const size_t len = std::min<size_t>(n, static_cast<size_t>((1 << 19) - offset));
        std::fill(buf, buf + len, 'x');
        return len;
    }
};

TEST_F(RequestTest, AStreamedBodyThatFailsToReadEndsTheRequestWithItsError) {
    svc.route("POST", "/up", FakeResponse::json(R"({"code":200})"));
    FailingSource body;
    ResponseData answer;
    auto st = doRequest("POST", "/up", Headers{{"Content-Type", "application/octet-stream"}}, body, into(answer));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "read /dev/broken: Input/output error");
    EXPECT_EQ(answer.Code, 0);
}

TEST_F(RequestTest, ProxyFromTheEnvironmentCarriesTheRequest) {
    // The fake service plays the proxy: it sees the absolute target.
    svc.setHandler([](const test_support::RecordedRequest&) { return FakeResponse::json(R"({"code":5})"); });
    test_support::setEnv("HTTP_PROXY", svc.url().c_str());
    useBeacon("http://service.invalid");
    ResponseData answer;
    auto st = Request("GET", "/p", nullptr, into(answer));
    test_support::unsetEnv("HTTP_PROXY");
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(answer.Code, 5);
    ASSERT_EQ(svc.requestCount(), 1u);
    EXPECT_EQ(svc.requests()[0].target, "http://service.invalid/p");
}

TEST(ProxyForUrl, PicksTheVariableByScheme) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string url, want;
    };
    const Case cases[] = {
        {{{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http://svc.example/x", "http://up:1"},
        {{{"http_proxy", "http://low:1"}}, "http://svc.example/x", "http://low:1"},
        {{{"HTTP_PROXY", "http://up:1"}}, "https://svc.example/x", ""},
        {{{"HTTPS_PROXY", "http://s:1"}, {"https_proxy", "http://t:1"}}, "https://svc.example", "http://s:1"},
        {{{"https_proxy", "http://t:1"}}, "HTTPS://svc.example", "http://t:1"},
        {{{"HTTP_PROXY", "http://up:1"}}, "http://localhost:8080/x", ""},
        {{{"HTTP_PROXY", "http://up:1"}}, "http://127.0.0.5/x", ""},
        {{{"HTTP_PROXY", "http://up:1"}}, "http://[::1]:80/x", ""},
        {{{"HTTP_PROXY", "http://up:1"}}, "http://u:p@svc.example/x", "http://up:1"},
        {{{"HTTP_PROXY", "http://up:1"}, {"REQUEST_METHOD", "GET"}}, "http://svc.example/x", ""},
        {{{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}}, "http://svc.example/x", "http://low:1"},
    };
    for (const auto& c : cases) {
        auto env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(proxyForUrl(c.url, env), c.want) << c.url;
    }
}

// The reason from the library's result code and the text of its error
// buffer, as the Debian 12 build of the library words them.
TEST(TransferFailureReason, KeepsTheDetailWhereTheShortTextSaysTooLittle) {
    struct Case {
        CURLcode code;
        std::string detail, want;
    };
    const Case cases[] = {
        // A name server that never answers: the time went on the host's name.
        {CURLE_OPERATION_TIMEDOUT, "Resolving timed out after 30002 milliseconds",
         "Timeout was reached (Resolving timed out after 30002 milliseconds)"},
        // Other time limits keep the short text alone.
        {CURLE_OPERATION_TIMEDOUT, "Connection timed out after 30001 milliseconds", "Timeout was reached"},
        {CURLE_OPERATION_TIMEDOUT, "Operation timed out after 2000 milliseconds with 0 bytes received",
         "Timeout was reached"},
        {CURLE_OPERATION_TIMEDOUT, "", "Timeout was reached"},
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: svc.invalid", "Could not resolve host: svc.invalid"},
        {CURLE_COULDNT_RESOLVE_HOST, "", "Couldn't resolve host name"},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL: no alternative certificate subject name matches target host name",
         "SSL: no alternative certificate subject name matches target host name"},
        {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9: Connection refused",
         "Couldn't connect to server"},
    };
    for (const auto& c : cases) EXPECT_EQ(transferFailureReason(c.code, c.detail), c.want) << c.detail;
}

TEST(RequestErrorText, ByType) {
    EXPECT_EQ(NewRequestError("request", "statusCode: 404").Error(),
              "API request error.Response error.statusCode: 404");
    EXPECT_EQ(NewRequestError("configFile", "").Error(), "API request error.Check your configuration.");
    EXPECT_EQ(NewRequestError("configFile", "<beacon> is empty").Error(),
              "API request error.Check your configuration.<beacon> is empty");
    EXPECT_EQ(NewRequestError("other", "x").Error(), "API request error.x");
    EXPECT_EQ(NewRequestError("", "").Error(), "API request error.");
}

TEST(CanonicalHeaderKey, GoesToTitleCasePerWord) {
    EXPECT_EQ(canonicalHeaderKey("content-type"), "Content-Type");
    EXPECT_EQ(canonicalHeaderKey("AUTHORIZATION"), "Authorization");
    EXPECT_EQ(canonicalHeaderKey("x-request-id"), "X-Request-Id");
    EXPECT_EQ(canonicalHeaderKey("bad key"), "bad key");
}

}  // namespace
}  // namespace vantrel::api

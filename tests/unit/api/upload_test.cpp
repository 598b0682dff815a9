#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "internal/api/upload.h"
#include "internal/config/config.h"
#include "test_support/fake_service.h"
#include "test_support/in_memory.h"
#include "test_support/temp_dir.h"

namespace vantrel::api {
namespace {

using test_support::FakeResponse;
using test_support::FakeService;
using test_support::RecordedRequest;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

FileForUpload memoryFile(const std::string& path, std::string content, std::string jsName = "") {
    FileForUpload f;
    f.Path = path;
    f.Name = path.substr(path.rfind('/') + 1);
    f.Size = static_cast<int64_t>(content.size());
    f.JsName = std::move(jsName);
    f.Open = [content]() -> util::Result<std::unique_ptr<ByteSource>> { return test_support::memorySource(content); };
    return f;
}

// Records what an upload run prints and how long it would pause.
struct Recorder {
    std::mutex mu;
    std::vector<std::string> lines;
    std::vector<int> pauses;
    UploadHooks hooks() {
        return {[this](std::string_view l) {
                    std::lock_guard lock(mu);
                    lines.emplace_back(l);
                },
                [this](int s) {
                    std::lock_guard lock(mu);
                    pauses.push_back(s);
                }};
    }
};

// The value of one text part of a recorded multipart body.
std::string formValue(const RecordedRequest& r, const std::string& name) {
    const std::string head = "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    auto at = r.body.find(head);
    if (at == std::string::npos) return "<missing>";
    at += head.size();
    return r.body.substr(at, r.body.find("\r\n--", at) - at);
}

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        config::Config c;
        c.Base.Beacon = svc.url();
        c.Auth.Token = "tkn";
        config::CurrentConfig = c;
    }
    void TearDown() override { config::CurrentConfig.reset(); }
    FakeService svc;
    UploadOptions options{"1.2.3", "web", "app-tok", true};
    Recorder rec;
};

TEST_F(UploadTest, EmptyListPrintsNoticeAndStartsNothing) {
    auto [results, err] = Upload(options, {}, rec.hooks());
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(err);
    EXPECT_THAT(rec.lines, ElementsAre("Cannot find files to upload.\n"));
    EXPECT_EQ(svc.requestCount(), 0u);
}

#ifndef _WIN32  // does not end under Wine yet: the test service never sees the request end
TEST_F(UploadTest, SendsTheEightFieldsInOrder) {
    svc.route("POST", "/source-map-api/release/cli/upload", FakeResponse::json(R"({"code":200})"));
    options.Overwrite = false;
    auto file = memoryFile("/build/static/app.js.map", "{\"version\":3}", "static/app.js");
    auto [results, err] = Upload(options, {file}, rec.hooks());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].Success);
    EXPECT_EQ(results[0].Code, 200);
    EXPECT_EQ(results[0].Path, "/build/static/app.js.map");
    EXPECT_EQ(results[0].JsName, "static/app.js");
    EXPECT_FALSE(err);
    EXPECT_THAT(rec.lines, ElementsAre("uploading file: /build/static/app.js.map\n"));

    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.header("Authorization"), "token tkn");
    const std::string ct = r.header("Content-Type").value_or("");
    const std::string b = ct.substr(ct.find("boundary=") + 9);
    auto part = [&](const std::string& name, const std::string& value) {
        return "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
    };
    const std::string want = "--" + b +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"app.js.map\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n{\"version\":3}" +
                             part("releaseName", "1.2.3") + part("productType", "web") + part("appToken", "app-tok") +
                             part("overwrite", "false") + part("jsName", "static/app.js") +
                             part("filePath", "/build/static/app.js.map") + part("size", "13") + "\r\n--" + b +
                             "--\r\n";
    EXPECT_EQ(r.body, want);
}
#endif

#ifndef _WIN32  // symbolic links need a privilege on Windows
TEST_F(UploadTest, SizeAndBytesComeFromTheFileActuallyOpened) {
    svc.route("POST", "/source-map-api/release/cli/upload", FakeResponse::json(R"({"code":200})"));
    // The directory entry of a link gives the link's own length, not the map's.
    test_support::TempDir dir;
    const std::string target = dir.write("real/app.js.map", std::string(5000, 'm'));
    const std::string link = dir.at("app.js.map");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    FileForUpload f;
    f.Name = "app.js.map";
    f.Path = link;
    f.Size = static_cast<int64_t>(target.size());  // what lstat says for the link
    f.Open = [link] { return OpenFileSource(link); };
    auto [results, err] = Upload(options, {f}, rec.hooks());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].Success);
    const auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(formValue(reqs[0], "size"), "5000");
    EXPECT_NE(reqs[0].body.find(std::string(5000, 'm')), std::string::npos);
    EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(reqs[0].body.size()));
}
#endif

TEST_F(UploadTest, AlreadyStoredCountsAsSuccess) {
    svc.route("POST", "/source-map-api/release/cli/upload", FakeResponse::json(R"({"code":1003})"));
    auto [results, err] = Upload(options, {memoryFile("/a.js", "x")}, rec.hooks());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].Success);
    EXPECT_EQ(results[0].Code, 1003);
    EXPECT_TRUE(rec.pauses.empty());
    EXPECT_EQ(formValue(svc.requests()[0], "jsName"), "");
    EXPECT_EQ(formValue(svc.requests()[0], "overwrite"), "true");
}

TEST_F(UploadTest, ProgressLineShowsThePathEscapedAndSendsItUnchanged) {
    svc.route("POST", "/source-map-api/release/cli/upload", FakeResponse::json(R"({"code":200})"));
    const std::string path = "/d/\x1b[2Ja.map";
    auto [results, err] = Upload(options, {memoryFile(path, "x")}, rec.hooks());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Path, path);
    EXPECT_THAT(rec.lines, ElementsAre("uploading file: /d/\\x1b[2Ja.map\n"));
    EXPECT_EQ(formValue(svc.requests()[0], "filePath"), path);
}

TEST_F(UploadTest, RefusedCodeIsRetriedFiveTimesWithGrowingPauses) {
    svc.route("POST", "/source-map-api/release/cli/upload", FakeResponse::json(R"({"code":1005})"));
    auto [results, err] = Upload(options, {memoryFile("/dist/a.js", "x")}, rec.hooks());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].Success);
    EXPECT_EQ(results[0].Code, 1005);
    ASSERT_TRUE(results[0].Error);
    EXPECT_EQ(results[0].Error->message,
              "API request error.Response error.Fail to upload a.js, exceed max retry times, error: <nil>");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, results[0].Error->message);
    EXPECT_THAT(rec.pauses, ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(rec.lines, ElementsAre("uploading file: /dist/a.js\n", "retry uploading file: /dist/a.js\n",
                                       "retry uploading file: /dist/a.js\n", "retry uploading file: /dist/a.js\n",
                                       "retry uploading file: /dist/a.js\n"));
    EXPECT_EQ(svc.requestCount(), 5u);
}

TEST_F(UploadTest, FailedAttemptsOfEveryKind) {
    struct Case {
        std::vector<FakeResponse> answers;
        bool success;
        int32_t code;
        std::string errorEnd;  // end of the final error text
        size_t pauses;
    };
    const Case cases[] = {
        {{FakeResponse::close(), FakeResponse::withStatus(500), FakeResponse::json(R"({"code":200})")},
         true,
         200,
         "",
         2},
        {{FakeResponse::withStatus(502)}, false, 0, "error: API request error.Response error.statusCode: 502", 4},
        {{FakeResponse::json("not json")}, false, 0, "error: invalid character 'o' in literal null (expecting 'u')", 4},
        {{FakeResponse::json(R"({"code":"x"})")},
         false,
         0,
         "error: cannot decode \"code\": expected a number, got string",
         4},
    };
    for (const auto& c : cases) {
        FakeService s;
        config::CurrentConfig->Base.Beacon = s.url();
        s.route("POST", "/source-map-api/release/cli/upload", c.answers);
        Recorder r;
        auto [results, err] = Upload(options, {memoryFile("/m.js", "x")}, r.hooks());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Success, c.success);
        EXPECT_EQ(results[0].Code, c.code);
        EXPECT_EQ(r.pauses.size(), c.pauses);
        if (c.success) {
            EXPECT_FALSE(results[0].Error);
        } else {
            ASSERT_TRUE(results[0].Error);
            EXPECT_THAT(results[0].Error->message, ::testing::EndsWith(c.errorEnd));
            EXPECT_THAT(results[0].Error->message,
                        ::testing::StartsWith("API request error.Response error.Fail to upload m.js"));
        }
    }
}

TEST_F(UploadTest, UnopenableFileFailsWithCodeZeroAndIsOpenedAfreshEachAttempt) {
    int opens = 0;
    FileForUpload f = memoryFile("/gone.js", "");
    f.Open = [&opens]() -> util::Result<std::unique_ptr<ByteSource>> {
        ++opens;
        return util::fail("open /gone.js: no such file or directory");
    };
    auto [results, err] = Upload(options, {f}, rec.hooks());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].Success);
    EXPECT_EQ(results[0].Code, 0);
    EXPECT_EQ(opens, 5);
    EXPECT_EQ(results[0].Error->message,
              "API request error.Response error.Fail to upload gone.js, exceed max retry times, error: open "
              "/gone.js: no such file or directory");
    EXPECT_EQ(svc.requestCount(), 0u);
}

TEST_F(UploadTest, MissingConfigurationFailsEveryAttempt) {
    config::CurrentConfig->Auth.Token.clear();
    auto [results, err] = Upload(options, {memoryFile("/a.js", "x")}, rec.hooks());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_THAT(results[0].Error->message,
                ::testing::EndsWith("error: API request error.Check your configuration.<auth.token> is empty"));
}

// Holds every request until `want` are in flight at once, so the test proves
// that many workers ran side by side (and never more than five).
struct InFlight {
    std::mutex mu;
    std::condition_variable cv;
    int now = 0, peak = 0, want = 0;
    FakeResponse operator()(const RecordedRequest&) {
        std::unique_lock lock(mu);
        ++now;
        peak = std::max(peak, now);
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return peak >= want; });
        --now;
        return FakeResponse::json(R"({"code":200})");
    }
};

TEST_F(UploadTest, WorkersRunSideBySideUpToFive) {
    for (int n : {3, 12}) {
        auto inflight = std::make_shared<InFlight>();
        inflight->want = std::min(n, 5);
        svc.setHandler([inflight](const RecordedRequest& r) { return (*inflight)(r); });
        std::vector<FileForUpload> files;
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            paths.push_back("/f" + std::to_string(i) + ".js");
            files.push_back(memoryFile(paths.back(), "c"));
        }
        auto [results, err] = Upload(options, files, rec.hooks());
        ASSERT_EQ(results.size(), static_cast<size_t>(n));
        std::vector<std::string> got;
        for (auto& r : results) {
            EXPECT_TRUE(r.Success);
            got.push_back(r.Path);
        }
        EXPECT_THAT(got, UnorderedElementsAreArray(paths));
        EXPECT_EQ(inflight->peak, std::min(n, 5));
    }
}

TEST_F(UploadTest, ResultsComeInCompletionOrder) {
    // The first file's answer waits until the second file's request arrived.
    auto gate = std::make_shared<InFlight>();
    std::mutex mu;
    std::condition_variable cv;
    bool secondSeen = false;
    svc.setHandler([&](const RecordedRequest& r) {
        std::unique_lock lock(mu);
        if (formValue(r, "filePath") == "/second.js") {
            secondSeen = true;
            cv.notify_all();
            return FakeResponse::json(R"({"code":200})");
        }
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return secondSeen; });
        return FakeResponse::json(R"({"code":200})").after(std::chrono::milliseconds(300));
    });
    auto [results, err] = Upload(
        options, {memoryFile("/first.js", std::string(1 << 20, 'x')), memoryFile("/second.js", "y")}, rec.hooks());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Path, "/second.js");
    EXPECT_EQ(results[1].Path, "/first.js");
}

}  // namespace
}  // namespace vantrel::api

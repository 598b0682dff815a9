// The result table of `release upload` for what the service answers: each
// upload runs against the fake service with the pauses between attempts
// recorded instead of waited, and its results are printed as the command
// prints them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cmd/release/upload/internal.h"
#include "internal/api/source.h"
#include "internal/api/upload.h"
#include "internal/config/config.h"
#include "internal/table/table.h"
#include "test_support/fake_service.h"
#include "test_support/in_memory.h"

namespace vantrel::cmd::release::upload {
namespace {

using test_support::FakeResponse;
using test_support::FakeService;
using test_support::RecordedRequest;

api::FileForUpload memoryFile(const std::string& path, std::string jsName = "") {
    api::FileForUpload f;
    f.Path = path;
    f.Name = path.substr(path.rfind('/') + 1);
    f.Size = 2;
    f.JsName = std::move(jsName);
    f.Open = []() -> util::Result<std::unique_ptr<api::ByteSource>> { return test_support::memorySource("{}"); };
    return f;
}

std::string resultTable(const std::vector<table::Row>& rows) {
    return "Upload Result:\n" + test_support::renderTable({"filepath", "status", "message", "mapping js file"}, rows);
}

class UploadResultTable : public ::testing::Test {
protected:
    void SetUp() override {
        config::Config c;
        c.Base.Beacon = svc_.url();
        c.Auth.Token = "tok";
        config::CurrentConfig = c;
    }
    void TearDown() override { config::CurrentConfig.reset(); }

    // Uploads the files with pauses recorded (and printed lines dropped) and
    // returns the printed table.
    std::string uploadAndPrint(const std::vector<api::FileForUpload>& files) {
        api::UploadHooks hooks;
        hooks.print = [](std::string_view) {};
        hooks.pause = [this](int seconds) {
            std::lock_guard lock(mu_);
            pauses_.push_back(seconds);
        };
        auto [results, ignored] = api::Upload(options_, files, hooks);
        (void)ignored;
        std::string out;
        printUploadResults(results, [&](std::string_view t) { out += t; });
        return out;
    }

    FakeService svc_;
    api::UploadOptions options_{"rel", "web", "app-1", true};
    std::mutex mu_;
    std::vector<int> pauses_;
};

#ifndef _WIN32  // does not end under Wine yet: the test service never sees the request end
TEST_F(UploadResultTable, OneRowPerAnswerSequence) {
    struct Case {
        const char* what;
        std::vector<FakeResponse> answers;  // the last one repeats
        std::vector<std::string> row;       // status, message
        std::vector<int> pauses;
        size_t requests;
    };
    const std::vector<Case> cases = {
        {"uploaded", {FakeResponse::json(R"({"code":200})")}, {"success", "uploaded."}, {}, 1},
        {"already stored", {FakeResponse::json(R"({"code":1003})")}, {"success", "file already existed."}, {}, 1},
        {"server error every time",
         {FakeResponse::json(R"({"code":1005})")},
         {"fail", "file server error."},
         {1, 2, 3, 4},
         5},
        {"other code every time", {FakeResponse::json(R"({"code":77})")}, {"fail", "code: 77"}, {1, 2, 3, 4}, 5},
        {"no answer decoded", {FakeResponse::withStatus(502)}, {"fail", "code: 0"}, {1, 2, 3, 4}, 5},
        {"the last answer counts",
         {FakeResponse::json(R"({"code":1005})"), FakeResponse::withStatus(500),
          FakeResponse::json(R"({"code":1003})")},
         {"success", "file already existed."},
         {1, 2},
         3},
        {"only the final attempt's code counts",
         {FakeResponse::json(R"({"code":1005})"), FakeResponse::json(R"({"code":1005})"),
          FakeResponse::json(R"({"code":1005})"), FakeResponse::json(R"({"code":1005})"),
          FakeResponse::withStatus(500)},
         {"fail", "code: 0"},
         {1, 2, 3, 4},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeService svc;
        config::CurrentConfig->Base.Beacon = svc.url();
        svc.route("POST", std::string(api::kSourceMapUploadPath), c.answers);
        pauses_.clear();
        const std::string out = uploadAndPrint({memoryFile("/d/app.js.map", "js/app.js")});
        EXPECT_EQ(out, resultTable({{"/d/app.js.map", c.row[0], c.row[1], "js/app.js"}}));
        EXPECT_EQ(pauses_, c.pauses);
        EXPECT_EQ(svc.requestCount(), c.requests);
    }
}
#endif

TEST_F(UploadResultTable, RowsInCompletionOrder) {
    // broken.map fails every attempt; its last answer waits until existed.map
    // has been answered, so the quick success finishes first.
    std::mutex mu;
    std::condition_variable cv;
    bool existedAnswered = false;
    int brokenRequests = 0;
    svc_.setHandler([&](const RecordedRequest& req) {
        std::unique_lock lock(mu);
        if (req.body.find("filename=\"existed.map\"") != std::string::npos) {
            existedAnswered = true;
            cv.notify_all();
            return FakeResponse::json(R"({"code":1003})");
        }
        if (++brokenRequests < 5) return FakeResponse::json(R"({"code":1005})");
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return existedAnswered; });
        return FakeResponse::json(R"({"code":1005})").after(std::chrono::milliseconds(300));
    });
    const std::string out = uploadAndPrint({memoryFile("/d/broken.map"), memoryFile("/d/existed.map")});
    EXPECT_EQ(out, resultTable({{"/d/existed.map", "success", "file already existed.", ""},
                                {"/d/broken.map", "fail", "file server error.", ""}}));
    EXPECT_EQ(pauses_, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(svc_.requestCount(), 6u);
}

// The command leaves the pause to the default, which really waits: one retry
// takes its one second.
TEST_F(UploadResultTable, DefaultPauseWaits) {
    svc_.route("POST", std::string(api::kSourceMapUploadPath),
               {FakeResponse::json(R"({"code":1005})"), FakeResponse::json(R"({"code":200})")});
    api::UploadHooks hooks;
    hooks.print = [](std::string_view) {};
    const auto start = std::chrono::steady_clock::now();
    auto [results, err] = api::Upload(options_, {memoryFile("/d/a.map")}, hooks);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].Success);
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
}  // namespace vantrel::cmd::release::upload

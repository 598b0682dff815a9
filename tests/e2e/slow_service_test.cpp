// Uploads through a service that reads slowly: the file still arrives whole
// and the run reports success. (The limits themselves are exercised in the
// client's own tests with short windows.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/fake_service.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::FakeResponse;
using test_support::FakeService;
using test_support::ReadPace;
using test_support::RunResult;
using test_support::TempDir;
using ::testing::HasSubstr;

// A link of about 1.5 MB/s.
const ReadPace kSlowLink{16 * 1024, std::chrono::milliseconds(10), std::nullopt};

class SlowServiceE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write(".vantrelclirc.toml",
                   "[auth]\ntoken = 'tok'\n\n[base]\napp_name = 'demo'\napp_token = 'app-1'\n"
                   "beacon = '" +
                       svc_.url() + "'\nproduct_type = 'web'\n");
        svc_.setReadPace(kSlowLink);
    }

    RunResult run(std::vector<std::string> args) {
        test_support::RunOptions opt;
        opt.cwd = dir_.path();
        opt.setEnv["HOME"] = dir_.path();
        return test_support::runCli(args, opt);
    }

    TempDir dir_;
    FakeService svc_;
};

TEST_F(SlowServiceE2E, ReleaseUploadOfALargeFileArrives) {
    constexpr const char* kPath = "/source-map-api/release/cli/upload";
    svc_.route("POST", kPath, FakeResponse::json(R"({"code":200})"));
    std::string content(3 << 20, 'm');
    dir_.write("dist/big.bin", content);
    const RunResult r = run({"release", "upload", "v1", test_support::cliPath(dir_.at("dist"))});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("uploaded.")) << r.out;
    const auto reqs = svc_.requestsTo("POST", kPath);
    ASSERT_EQ(reqs.size(), 1u) << r.out;
    EXPECT_NE(reqs[0].body.find(content), std::string::npos);
}

TEST_F(SlowServiceE2E, BundleUploadArrives) {
    constexpr const char* kPath = "/app-api/symbol/appkey/app-1";
    svc_.route("POST", kPath, FakeResponse::json(R"({"status":"SUCCESS","message":"stored"})"));
    const RunResult r = run({"upload", "--platform", "harmonyosnext", "--output", test_support::cliPath(dir_.at("out")),
                             test_support::cliPath(VANTREL_EXAMPLE_DIR)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("bundle file uploaded"));
    EXPECT_EQ(svc_.requestsTo("POST", kPath).size(), 1u) << r.err;
}

}  // namespace

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_service.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::FakeResponse;
using test_support::FakeService;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "tok-e2e-secret";
constexpr const char* kNewPath = "/source-map-api/release/cli/new";
constexpr const char* kDeletePath = "/source-map-api/release/cli/delete";
constexpr const char* kListPath = "/source-map-api/release/cli/list";

// Runs the program in an empty directory with an empty home, so only the
// flags configure it.
class ReleaseE2E : public ::testing::Test {
protected:
    test_support::RunResult cli(std::vector<std::string> args, const std::string& beacon = "",
                                const std::string& productType = "web", const std::string& appToken = "app-1") {
        args.push_back("--beacon=" + (beacon.empty() ? svc.url() : beacon));
        args.push_back("--token=" + std::string(kToken));
        args.push_back("--product-type=" + productType);
        args.push_back("--app-token=" + appToken);
        test_support::RunOptions o;
        o.cwd = dir.path();
        o.cleanEnv = true;
        o.setEnv["HOME"] = dir.path();
        o.timeoutSeconds = 60;
        return test_support::runCli(args, o);
    }
    test_support::TempDir dir;
    FakeService svc;
};

TEST_F(ReleaseE2E, NewAndDeleteReportTheAnswerCode) {
    struct Case {
        std::string command, path, answer, out, err;
    };
    const Case cases[] = {
        {"new", kNewPath, R"({"code":200,"msg":"ok"})", "Release 1.0 created successfully.\n", ""},
        {"new", kNewPath, R"({"code":1001,"msg":"dup"})", "", "Release 1.0 already created.\n"},
        {"new", kNewPath, R"({"code":500,"msg":"no"})", "", "Release 1.0 created failed.\n"},
        {"new", kNewPath, R"({"msg":"no code"})", "", "Release 1.0 created failed.\n"},
        {"delete", kDeletePath, R"({"code":200})", "Release 1.0 delete successfully.\n", ""},
        {"delete", kDeletePath, R"({"code":1001})", "", "Release 1.0 not exist.\n"},
        {"delete", kDeletePath, R"({"code":3})", "", "Release 1.0 delete failed.\n"},
    };
    for (const auto& c : cases) {
        svc.route("POST", c.path, FakeResponse::json(c.answer));
        auto r = cli({"release", c.command, "1.0"});
        EXPECT_EQ(r.exitCode, 0) << c.command << " " << c.answer;
        EXPECT_EQ(r.out, c.out) << c.answer;
        EXPECT_EQ(r.err, c.err) << c.answer;
    }
}

TEST_F(ReleaseE2E, NewSendsTheFirstNameAsJsonWithTheToken) {
    svc.route("POST", kNewPath, FakeResponse::json(R"({"code":200})"));
    auto r = cli({"release", "new", "a<b", "ignored"}, "", "web", "app&1");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Release a<b created successfully.\n");
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, kNewPath);
    EXPECT_EQ(reqs[0].header("Authorization"), "token tok-e2e-secret");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reqs[0].body, R"({"releaseName":"a\u003cb","productType":"web","appToken":"app\u00261"})");
}

TEST_F(ReleaseE2E, ListPrintsATableInTheServicesOrder) {
    svc.route("GET", kListPath,
              FakeResponse::json(R"({"code":200,"data":[{"name":"2.0","ctime":"2024-01-02 10:00:00"},)"
                                 R"({"name":"1.0.0","ctime":"2024-01-01 09:00:00"}]})"));
    auto r = cli({"release", "list"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "+---------+---------------------+\n"
              "| RELEASE |     CREATE TIME     |\n"
              "+---------+---------------------+\n"
              "|     2.0 | 2024-01-02 10:00:00 |\n"
              "| 1.0.0   | 2024-01-01 09:00:00 |\n"
              "+---------+---------------------+\n");
}

TEST_F(ReleaseE2E, ControlCharactersFromTheAnswerAreShownEscaped) {
    // A name that would clear the screen and a time that would write the clipboard.
    svc.route("GET", kListPath,
              FakeResponse::json(R"({"data":[{"name":"a\u001b[2J\u0085b","ctime":"\u001b]52;c;eA==\u0007"}]})"));
    auto r = cli({"release", "list"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "+-----------------+--------------------+\n"
              "|     RELEASE     |    CREATE TIME     |\n"
              "+-----------------+--------------------+\n"
              "| a\\x1b[2J\\u0085b | \\x1b]52;c;eA==\\x07 |\n"
              "+-----------------+--------------------+\n");

    svc.route("POST", kNewPath, FakeResponse::json(R"({"code":1001})"));
    r = cli({"release", "new", "v\x1b[31m1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "Release v\\x1b[31m1 already created.\n");
    // The service still gets the name as given.
    EXPECT_NE(svc.requests().back().body.find(R"("releaseName":"v\u001b[31m1")"), std::string::npos)
        << svc.requests().back().body;
}

TEST_F(ReleaseE2E, ListWithoutDataSaysSoWhateverTheCode) {
    for (std::string answer : {R"({"code":500})", R"({"code":200,"data":[]})", R"({"data":null})"}) {
        svc.route("GET", kListPath, FakeResponse::json(answer));
        auto r = cli({"release", "list"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "No releases found.\n") << answer;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ReleaseE2E, ListQueryValuesArePercentEncoded) {
    svc.route("GET", kListPath, FakeResponse::json("{}"));
    auto r = cli({"release", "list"}, "", "m p&x=1", "a/b+c~d.e_f-g\xC3\xA9");
    EXPECT_EQ(r.exitCode, 0);
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, std::string(kListPath) + "?productType=m%20p%26x%3D1&appToken=a%2Fb%2Bc~d.e_f-g%C3%A9");
    EXPECT_EQ(reqs[0].header("Authorization"), "token tok-e2e-secret");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reqs[0].body, "");
}

TEST_F(ReleaseE2E, RequestFailuresEndWithTheErrorLine) {
    svc.route("POST", kNewPath, FakeResponse::withStatus(500, "oops"));
    svc.route("POST", kDeletePath, FakeResponse::json("<html>"));
    svc.route("GET", kListPath, FakeResponse::close());
    struct Case {
        std::vector<std::string> args;
        std::string beacon, err;
    };
    const Case cases[] = {
        {{"release", "new", "1.0"}, "", "Error: API request error.Response error.statusCode: 500\n"},
        {{"release", "delete", "1.0"}, "", "Error: invalid character '<' looking for beginning of value\n"},
        {{"release", "list"},
         "",
         "Error: Get \"" + svc.url() + kListPath +
             "?productType=web&appToken=app-1\": Server returned nothing (no headers, no data)\n"},
        {{"release", "new", "1.0"},
         "http://127.0.0.1:1",
         "Error: Post \"http://127.0.0.1:1/source-map-api/release/cli/new\": Couldn't connect to server\n"},
    };
    for (const auto& c : cases) {
        auto r = cli(c.args, c.beacon);
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_THAT(r.out + r.err, Not(HasSubstr(kToken)));
    }
}

TEST_F(ReleaseE2E, MissingNameIsReportedWithUsage) {
    auto r = cli({"release", "delete"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith("Error: release name must be set\nUsage:\n  vantrel-cli release delete"));
    EXPECT_THAT(r.err, ::testing::EndsWith("\nError: release name must be set\n"));
    EXPECT_EQ(svc.requestCount(), 0u);
}

}  // namespace

/*
 * Follows a symbol upload from the temporary collection directory, through the bundle's file name
 * and request path, to the POST and the reading of its answer. The directory tests work on real
 * directories and judge names with isStampedName. The upload tests share a fixture that points the
 * global configuration at a fake service, writes a small bundle and captures the log. Tests that
 * expect a request register the answer first, call uploadBundle, then look at the result, the log
 * or the recorded requests.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/upload/upload.h"
#include "internal/util/str.h"
#include "test_support/fake_service.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vantrel::upload {
namespace {

namespace fs = std::filesystem;
using test_support::FakeResponse;
using test_support::FakeService;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Whether `name` is "VantrelSymbol_", fourteen digits and, when `numbered`
// allows it, "_" and a number. (GoogleTest's regular expressions on Windows
// have no counted repeats.)
bool isStampedName(std::string_view name, bool numbered) {
    constexpr std::string_view kPrefix = "VantrelSymbol_";
    constexpr std::size_t kStampDigits = 14;
    // std::all_of is true for an empty range, so emptiness is tested separately; otherwise a name
    // ending in a bare "_" would pass as numbered.
    const auto allDigits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!name.starts_with(kPrefix)) return false;
    name.remove_prefix(kPrefix.size());
    // The length is checked first because substr shortens its result at the end of the text, and
    // thirteen digits would then pass as a full stamp.
    if (name.size() < kStampDigits || !allDigits(name.substr(0, kStampDigits))) return false;
    name.remove_prefix(kStampDigits);
    if (name.empty()) return true;
    return numbered && name.front() == '_' && allDigits(name.substr(1));
}

TEST(TempCollectionDir, NameIsThePrefixAndFourteenDigitsOfLocalTime) {
    const std::string name = genTempCollectDirName();
    EXPECT_TRUE(isStampedName(name, false)) << name;
    // The stamp begins with the year, so this holds for the years 2000 to 2099.
    EXPECT_TRUE(name.starts_with("VantrelSymbol_20")) << name;
    // These three test the helper itself: thirteen digits, an underscore with no number, and a
    // number where none is allowed.
    EXPECT_FALSE(isStampedName("VantrelSymbol_2024070112000", true));
    EXPECT_FALSE(isStampedName("VantrelSymbol_20240701120000_", true));
    EXPECT_FALSE(isStampedName("VantrelSymbol_20240701120000_2", false));
}

TEST(TempCollectionDir, IsCreatedWithItsParentsAndNeverShared) {
    test_support::TempDir dir;
    // Neither "a" nor "b" exists yet, so the call has to create the whole chain.
    const std::string out = dir.at("a/b/out");
    // Two runs in the same second (and a third for good measure): each gets
    // a directory of its own.
    std::vector<std::string> made;
    // The directories stay in place during the loop, so a later call in the same second finds the
    // plain name taken and needs another.
    for (int i = 0; i < 3; ++i) {
        auto d = createTempCollectionDir(out);
        ASSERT_TRUE(d) << d.error().text();
        made.push_back(*d);
    }
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_TRUE(fs::is_directory(made[i])) << made[i];
        EXPECT_EQ(fs::path(made[i]).parent_path(), fs::path(out));
        EXPECT_TRUE(isStampedName(fs::path(made[i]).filename().string(), true)) << made[i];
        for (size_t j = 0; j < i; ++j) EXPECT_NE(made[i], made[j]);
    }
}

TEST(TempCollectionDir, ANameTakenByAnotherRunIsLeftAlone) {
    test_support::TempDir dir;
    // Someone else's directory of this second, with a file in it.
    std::string taken;
    std::string mine;
    for (int attempt = 0; attempt < 3; ++attempt) {  // the second may turn meanwhile
        taken = dir.at(genTempCollectDirName());
        fs::create_directories(taken);
        dir.write(fs::path(taken).filename().string() + "/theirs.txt", "x");
        auto d = createTempCollectionDir(dir.path());
        ASSERT_TRUE(d);
        mine = *d;
        // When our name begins with the taken one, both were made in the same second and the clash
        // really happened. Otherwise the clock moved on between the two calls, and the next
        // attempt sets up a new clash.
        if (fs::path(mine).filename().string().rfind(fs::path(taken).filename().string(), 0) == 0) break;
    }
    // Numbering starts at 2: the plain name counts as the first.
    EXPECT_EQ(fs::path(mine), fs::path(taken + "_2"));  // either separator on Windows
    removeTempCollectionDir(mine);
    EXPECT_FALSE(fs::exists(mine));
    // Removing our directory must not touch the neighbour that shares its stamp.
    EXPECT_TRUE(fs::exists(taken + "/theirs.txt"));
}

TEST(TempCollectionDir, AFileInTheWayIsAnError) {
    test_support::TempDir dir;
    dir.write("out", "not a directory");
    auto d = createTempCollectionDir(dir.at("out"));
    ASSERT_FALSE(d);
    // Only the start is compared, since the reason after the colon is the system's own wording.
    EXPECT_THAT(d.error().text(), StartsWith("mkdir " + dir.at("out") + ": "));
}

TEST(BundleNames, FileNameAndUploadPath) {
    EXPECT_EQ(bundleFileName("1.0.0", "b42"), "VantrelSymbol&1.0.0&b42.zip");
    EXPECT_EQ(bundleUploadPath("abc-1.2_x~"), "/app-api/symbol/appkey/abc-1.2_x~");
    // The slash is escaped as well, so the token stays a single path segment and cannot add a
    // level or start a query.
    EXPECT_EQ(bundleUploadPath("a/b c?d#e%"), "/app-api/symbol/appkey/a%2Fb%20c%3Fd%23e%25");
    // Escaping goes byte by byte: one accented letter is two bytes in UTF-8 and gives two escapes.
    EXPECT_EQ(bundleUploadPath("\xC3\xA9"), "/app-api/symbol/appkey/%C3%A9");
}

TEST(ResponseBodyJson, KeysWithoutRegardToCase) {
    ResponseBody b;
    // Differently cased keys reach the same fields, and the unknown key "other" is ignored rather
    // than failing the decode.
    ASSERT_TRUE(DecodeJson(R"({"Status":"SUCCESS","MESSAGE":"done","other":1})", b));
    EXPECT_EQ(b.Status, "SUCCESS");
    EXPECT_EQ(b.Message, "done");
    EXPECT_FALSE(DecodeJson("not json", b));
}

// Each test gets its own service, directory and log capture. The configuration is global, so SetUp
// fills it with this service's address and TearDown clears it, leaving no later test with the
// address of a service that is gone.
class UploadBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        config::Config c;
        c.Base.Beacon = svc.url();
        c.Base.AppToken = "app/1";
        c.Auth.Token = "tok";
        config::CurrentConfig = c;
        // The length 4 is given explicitly, and the 18 zero bytes bring the bundle to 22 bytes.
        // Because it holds zeros, a body cut at the first zero byte would fail the content check
        // below.
        bundle = dir.write("VantrelSymbol&1.0.0&b42.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        app.AppVersion = "1.0.0";
        app.BuildId = "b42";
    }
    void TearDown() override { config::CurrentConfig.reset(); }
    // The token "app/1" appears here in escaped form, so a request only meets this route if
    // uploadBundle escapes it.
    static constexpr const char* kPath = "/app-api/symbol/appkey/app%2F1";
    FakeService svc;
    test_support::TempDir dir;
    std::string bundle;
    harmonyosnext::AppIdentity app;
    test_support::LogCapture log;
};

TEST_F(UploadBundleTest, SuccessOnlyForTheExactStatus) {
    struct Case {
        FakeResponse answer;
        std::string error;  // "" for success
    };
    // Key case is ignored, but the status value must be exactly "SUCCESS"; "success" is a failure.
    // An HTTP failure or an undecodable body leaves status and message empty in the text.
    const std::vector<Case> cases = {
        {FakeResponse::json(R"({"status":"SUCCESS","message":"ok"})"), ""},
        {FakeResponse::json(R"({"status":"FAIL","message":"bad build"})"),
         "status: FAIL, message: bad build, error: <nil>"},
        {FakeResponse::json(R"({"status":"success","message":"ok"})"), "status: success, message: ok, error: <nil>"},
        {FakeResponse::withStatus(500, "{}"),
         "status: , message: , error: API request error.Response error.statusCode: 500"},
        {FakeResponse::json("<html>"),
         "status: , message: , error: invalid character '<' looking for beginning of value"},
        // A type error after the status was read still fails the try.
        {FakeResponse::json(R"({"status":"SUCCESS","message":7})"),
         "cannot decode \"message\": expected a string, got number"},
        // The service's texts reach the terminal through the log, where their
        // control bytes show as escapes (checked below): they can neither
        // forge a log line nor drive the terminal.
        {FakeResponse::json(R"({"status":"FAIL\u001b[2J","message":"busy\nERR forged\r"})"),
         "status: FAIL\x1b[2J, message: busy\nERR forged\r, error: <nil>"},
    };
    for (const Case& c : cases) {
        svc.route("POST", kPath, c.answer);
        // Cleared for each case, so the line count below covers a single upload.
        log.clear();
        auto r = uploadBundle(bundle, app);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_TRUE(*r);
            EXPECT_TRUE(log.withoutTime().empty());
        } else {
            ASSERT_FALSE(r) << c.error;
            EXPECT_THAT(r.error().text(), StartsWith(c.error));
            ASSERT_EQ(log.withoutTime().size(), 1u);
            // The returned error keeps the raw bytes while the log line holds their escaped form.
            // A newline inside the message therefore does not split the log entry.
            EXPECT_EQ(log.withoutTime()[0],
                      "ERR [vantrel-cli] fail to upload:" + util::escapeControl(r.error().text()) + "\n");
        }
    }
}

TEST_F(UploadBundleTest, SendsTheBundleAndBothVersionsFromDisk) {
    svc.route("POST", kPath, FakeResponse::json(R"({"status":"SUCCESS"})"));
    ASSERT_TRUE(uploadBundle(bundle, app));
    auto reqs = svc.requestsTo("POST", kPath);
    // One call sends one request; a success is not repeated.
    ASSERT_EQ(reqs.size(), 1u);
    const auto& body = reqs[0].body;
    EXPECT_EQ(reqs[0].header("Authorization"), "token tok");
    // The searched text starts after the multipart boundary and ends with the "--" that opens the
    // next one. This shows where the file part stops without knowing the boundary itself.
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"file\"; filename=\"VantrelSymbol&1.0.0&b42.zip\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\n" +
                        dir.read("VantrelSymbol&1.0.0&b42.zip") + "\r\n--"),
              std::string::npos);
    // The build id travels as buildVersion and the app version as shortVersion.
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"buildVersion\"\r\n\r\nb42\r\n"), std::string::npos);
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"shortVersion\"\r\n\r\n1.0.0\r\n"), std::string::npos);
}

#ifndef _WIN32
// Through the run's own descriptor: what it wrote is sent, whatever the name
// holds by then (another run's bundle renamed over it, or nothing). The file
// is unlinked while open, which a plain open on Windows does not allow.
TEST_F(UploadBundleTest, SendsTheBytesOfTheOpenFileNotOfTheName) {
    svc.route("POST", kPath, FakeResponse::json(R"({"status":"SUCCESS"})"));
    // Read before the name is overwritten below, as this is the content both requests must carry.
    const std::string mine = dir.read("VantrelSymbol&1.0.0&b42.zip");
    test_support::TempDir other;
    const std::string held = other.write("held.zip", mine);
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::unlink(held.c_str());
    dir.write("VantrelSymbol&1.0.0&b42.zip", "another run's bundle, longer than this one");
    // The path now only supplies the file name for the form; the bytes come from the descriptor.
    ASSERT_TRUE(uploadBundle(bundle, fd, app));
    fs::remove(bundle);
    // The same descriptor is used again, so a read position left at the end by the first upload
    // must not make this body empty.
    ASSERT_TRUE(uploadBundle(bundle, fd, app));
    ::close(fd);
    auto reqs = svc.requestsTo("POST", kPath);
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& req : reqs) {
        EXPECT_NE(req.body.find("filename=\"VantrelSymbol&1.0.0&b42.zip\"\r\nContent-Type: application/octet-stream"
                                "\r\n\r\n" +
                                mine + "\r\n--"),
                  std::string::npos);
    }
}
#endif

TEST_F(UploadBundleTest, AMissingBundleFailsWithoutARequest) {
    auto r = uploadBundle(dir.at("gone.zip"), app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "status: , message: , error: open " + dir.at("gone.zip") + ": No such file or directory");
    // The bundle is opened before anything is sent, so a missing file never reaches the service.
    EXPECT_EQ(svc.requestCount(), 0u);
}

}  // namespace
}  // namespace vantrel::upload

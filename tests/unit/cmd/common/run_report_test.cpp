#include "cmd/common/run_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/platform/fs.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vantrel::cmd::common {
namespace {

class MaskSecretsTest : public ::testing::Test {
protected:
    void TearDown() override { config::CurrentConfig.reset(); }
    static void useSecrets(const std::string& token, const std::string& appToken) {
        config::Config cfg;
        cfg.Auth.Token = token;
        cfg.Base.AppToken = appToken;
        config::CurrentConfig = cfg;
    }
};

// Short and numeric secrets are real: they are masked where they stand as
// a whole, never inside a word, a number, a hash or a key.
TEST_F(MaskSecretsTest, OnlyWholeOccurrences) {
    struct Case {
        std::string appToken;
        std::string text;
        std::string want;
    };
    const std::string sha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    const std::vector<Case> cases = {
        {"a", "command", "command"},
        {"a", sha, sha},
        {"a", "Post \"http://h/app-api/symbol/appkey/a\": Timeout",
         "Post \"http://h/app-api/symbol/appkey/***\": Timeout"},
        {"a", "a", "***"},
        {"a", "a-b a_b (a)", "***-b ***_b (***)"},
        {"1", "HTTP 401 after 1 try", "HTTP 401 after *** try"},
        {"1", "1.5 s", "***.5 s"},
        {"1", "/appkey/1?x=11", "/appkey/***?x=11"},
        {"app", "mappingJsFile", "mappingJsFile"},
        {"app", "app is unknown; apps: app2, app", "*** is unknown; apps: app2, ***"},
        {"app", "/app-api/symbol/appkey/app", "/***-api/symbol/appkey/***"},
        {"2026", "2026", "***"},
        {"2026", "20260 v2026 2026a 12026", "20260 v2026 2026a 12026"},
        {"2026", "token 2026, code 2026.", "token ***, code ***."},
        // The form a URL carries is masked too.
        {"app/Secret 9", "/appkey/app%2FSecret%209\": reset", "/appkey/***\": reset"},
        {"app/Secret 9", "refused app/Secret 9", "refused ***"},
        // A secret's edge that is no letter or digit joins nothing.
        {"-x-", "a-x-b", "a***b"},
        {"", "nothing to hide", "nothing to hide"},
    };
    for (const Case& c : cases) {
        useSecrets("", c.appToken);
        EXPECT_EQ(maskSecrets(c.text), c.want) << c.appToken << ": " << c.text;
    }
}

TEST_F(MaskSecretsTest, TheLongerSecretFirst) {
    useSecrets("tok", "tok-Secret");
    EXPECT_EQ(maskSecrets("tok-Secret and tok"), "*** and ***");
    useSecrets("a", "1");
    EXPECT_EQ(maskSecrets("a 1 a1 1a"), "*** *** a1 1a");
}

TEST_F(MaskSecretsTest, NothingWithoutAConfiguration) {
    config::CurrentConfig.reset();
    EXPECT_EQ(maskSecrets("a 1 app"), "a 1 app");
    EXPECT_EQ(maskedOrNull(""), nullptr);
    EXPECT_EQ(maskedOrNull("x"), "x");
}

TEST_F(MaskSecretsTest, NullForNoText) {
    useSecrets("a", "b");
    EXPECT_EQ(maskedOrNull(""), nullptr);
    EXPECT_EQ(maskedOrNull("a b c"), "*** *** c");
}

// A plain path: written through a temporary file and a rename, nothing else
// left beside it; a summary that can't be written is logged.
TEST(WriteSummary, APlainPathIsReplaced) {
    test_support::TempDir dir;
    const std::string path = dir.write("summary.json", "an older summary");
    api::json::Value v = {{"command", "upload"}, {"success", true}};
    ASSERT_TRUE(writeSummary(path, v));
    EXPECT_EQ(dir.read("summary.json"), "{\n  \"command\": \"upload\",\n  \"success\": true\n}\n");
    const auto names = platform::listDirectory(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"summary.json"});

    test_support::LogCapture log;
    EXPECT_FALSE(writeSummary(dir.at("missing/summary.json"), v));
    const auto errors = log.starting("ERR fail to write summary file:" + dir.at("missing/summary.json") + ", error:");
    EXPECT_EQ(errors.size(), 1u);
}

// The run's bundle is never written over, whatever name the path gives it.
TEST(WriteSummary, TheBundleIsRefused) {
    test_support::TempDir dir;
    const std::string bundle = dir.write("b.zip", "PK bundle bytes");
    const auto identity = platform::statPathFollow(bundle);
    ASSERT_TRUE(identity);
    test_support::LogCapture log;
    const auto st = writeSummary(bundle, {{"command", "upload"}}, *identity);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, bundle + " is the bundle of this run, which the summary must not overwrite");
    EXPECT_EQ(dir.read("b.zip"), "PK bundle bytes");
    EXPECT_EQ(log.all(),
              std::vector<std::string>{"ERR fail to write summary file:" + bundle + ", error:" + st.error().message});
    // Another file at the path is written as usual.
    const std::string other = dir.write("other.json", "");
    EXPECT_TRUE(writeSummary(other, {{"command", "upload"}}, *identity));
}

}  // namespace
}  // namespace vantrel::cmd::common

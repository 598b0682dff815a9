/*
 * Exercises the checks and defaults that run before an upload, and the flag table of the upload
 * command. The fixture puts complete global flags and a valid option record in place, and each
 * fixture test changes some of them and calls completeOptions. That call edits the record, the
 * process-wide GlobalFlags and CurrentConfig, so the tests look at all three, and the fixture
 * resets the two globals on both sides of a test. The last test needs no fixture, because it only
 * reads the command that NewCmdUpload builds.
 */
#include <gtest/gtest.h>

#include "cmd/common/common.h"
#include "cmd/upload/upload.h"
#include "internal/config/config.h"
#include "internal/util/file.h"
#include "test_support/temp_dir.h"

namespace vantrel::cmd::upload {
namespace {

// The global flags give a complete configuration, so the check's last step
// (loading it) succeeds wherever the tests run.
class UploadCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::GlobalFlags = {};
        common::GlobalFlags.Beacon = "http://127.0.0.1:9";
        common::GlobalFlags.Token = "tok";
        common::GlobalFlags.AppToken = "app";
        config::CurrentConfig.reset();
        // These two values already pass the platform and output checks, so a test only has to set
        // the fields it is about.
        options.Platform = "harmonyosnext";
        options.Output = dir.path();
    }
    void TearDown() override {
        common::GlobalFlags = {};
        config::CurrentConfig.reset();
    }
    test_support::TempDir dir;
    harmonyosnext::UploadCommandOptions options;
};

// Several rows break more than one rule, and the message shows which check comes first: platform,
// then product type, then output. For example, HarmonyOSNext with APP and a file as output reports
// the product type.
TEST_F(UploadCheckTest, FailuresInTheirOrder) {
    struct Case {
        std::string platform;
        std::string productType;
        bool outputIsFile;
        std::string error;
    };
    const Case cases[] = {
        {"", "", false, "platform not supported"},
        {"harmony", "", true, "platform not supported"},
        {"HarmonyOSNext", "APP", true, "productType: APP is not supported"},
        {"harmonyosnext", "desktop", false, "productType: desktop is not supported"},
        {"harmonyosnext", "", true, "output cannot be a file"},
        {"harmonyosnext", "mp", true, "output cannot be a file"},
    };
    for (const Case& c : cases) {
        options.Platform = c.platform;
        common::GlobalFlags.ProductType = c.productType;
        // write creates a real file and its path becomes the output, while the other rows use an
        // existing directory.
        options.Output = c.outputIsFile ? dir.write("file", "x") : dir.path();
        auto st = completeOptions(options);
        ASSERT_FALSE(st) << c.error;
        EXPECT_EQ(st.error().message, c.error);
        // Loading must come after the checks, so a rejected call leaves no record behind.
        EXPECT_FALSE(config::CurrentConfig) << "loaded before the check failed: " << c.error;
    }
}

TEST_F(UploadCheckTest, CompletesTheRecordAndTheProductType) {
    options.Platform = "HarmonyOSNext";
    options.Output.clear();
    options.DemangleBatchSize = 0;
    options.UploadRetries = -3;
    ASSERT_TRUE(completeOptions(options));
    EXPECT_EQ(options.Platform, "harmonyosnext");
    EXPECT_EQ(common::GlobalFlags.ProductType, "app");
    ASSERT_TRUE(config::CurrentConfig);
    EXPECT_EQ(config::CurrentConfig->Base.ProductType, "app");
    // An empty output becomes VantrelSymbol resolved to an absolute path.
    auto beside = util::ResolveAbsPath("VantrelSymbol");
    ASSERT_TRUE(beside);
    EXPECT_EQ(options.Output, *beside);
    // With none of the three categories chosen, all of them are switched on.
    EXPECT_TRUE(options.SourceMap && options.NameCache && options.Symbol);
    // A batch size of 0 becomes 4096, and the negative retry count -3 is raised to 0.
    EXPECT_EQ(options.DemangleBatchSize, 4096);
    EXPECT_EQ(options.UploadRetries, 0);
}

TEST_F(UploadCheckTest, ChosenCategoriesAndValuesStay) {
    common::GlobalFlags.ProductType = "web";
    options.Output = "relative/out";
    options.NameCache = true;
    options.DemangleBatchSize = 7;
    options.UploadRetries = 2;
    ASSERT_TRUE(completeOptions(options));
    EXPECT_EQ(common::GlobalFlags.ProductType, "web");
    EXPECT_EQ(options.Output, "relative/out");
    // Choosing one category is enough to keep the other two off.
    EXPECT_FALSE(options.SourceMap);
    EXPECT_TRUE(options.NameCache);
    EXPECT_FALSE(options.Symbol);
    EXPECT_EQ(options.DemangleBatchSize, 7);
    EXPECT_EQ(options.UploadRetries, 2);
}

TEST(UploadCommand, FlagsAndTheirHelpTexts) {
    auto cmd = NewCmdUpload();
    EXPECT_EQ(cmd->use, "upload");
    EXPECT_EQ(cmd->shortText, "Collect and upload debug information");
    std::vector<std::pair<std::string, std::string>> got;
    // The default goes in brackets after the help text, so an empty list default, itself printed
    // as [], shows up as [[]].
    for (const auto& f : cmd->flags.all()) got.emplace_back(f.name, f.usage + " [" + f.defValue + "]");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"app-version", "Specify the app version []"},
        {"build-id", "Specify the build ID []"},
        {"platform", "Specify the platform (case insensitive). Currently, only 'harmonyosnext' is supported []"},
        {"sourcemap", "Collect only source maps [false]"},
        {"namecache", "Collect only name cache files [false]"},
        {"symbol", "Collect only debug information from shared object files [false]"},
        {"product", "Specify the product name [default]"},
        {"target", "Specify the target name [default]"},
        {"module", "Specify the module name(s) [[]]"},
        {"package", "Specify the package name(s) [[]]"},
        {"output", "Specify the output directory []"},
        {"remove-output", "Automatically remove the ZIP file after upload [false]"},
        {"no-upload", "Collect files and create a ZIP file without uploading [false]"},
        {"demangle-batch-size", "Specify the demangle batch size [4096]"},
        {"upload-retries", "Specify the upload retries [0]"},
    };
    EXPECT_EQ(got, want);
    for (const auto& f : cmd->flags.all()) EXPECT_EQ(f.shorthand, 0) << f.name;
}

}  // namespace
}  // namespace vantrel::cmd::upload

// The root command as a user meets it: help, version and the error reports.
#include <gtest/gtest.h>

#include <regex>

#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::runCli;

const std::string kRootFlags =
    "Flags:\n"
    "      --app-token string      Set app token in command\n"
    "      --beacon string         Set beacon in command.\n"
    "      --config string         Set configuration file read path. (default is ./vantrelclirc.toml or "
    "$HOME/.vantrelclirc.toml)\n"
    "  -h, --help                  help for vantrel-cli\n"
    "      --log-level string      Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR\n"
    "      --product-type string   Set product type in command.\n"
    "      --token string          Set auth token in command.\n"
    "  -v, --version               version for vantrel-cli\n";

// Runs in an empty home and working directory so no configuration is found.
test_support::RunResult runIsolated(const std::vector<std::string>& args) {
    static test_support::TempDir home;
    test_support::RunOptions options;
    options.cwd = home.path();
    options.setEnv["HOME"] = home.path();
    return runCli(args, options);
}

TEST(Root, Version) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"-v"}, {"--version"}, {"--log-level", "debug", "-v"}}) {
        auto r = runIsolated(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "vantrel-cli version 1.0.0\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Root, VersionFlagBelowTheRootIsUnknown) {
    auto r = runIsolated({"release", "--version"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string line = "Error: unknown flag: --version\n";
    ASSERT_GT(r.err.size(), 2 * line.size());
    EXPECT_EQ(r.err.substr(0, line.size() + 7), line + "Usage:\n");
    EXPECT_EQ(r.err.substr(r.err.size() - line.size() - 2), "\n\n" + line);
    EXPECT_NE(r.err.find("  -h, --help   help for release\n"), std::string::npos);
    EXPECT_NE(r.err.find("\n\nGlobal Flags:\n      --app-token string "), std::string::npos);
}

TEST(Root, UnknownCommandWithoutSuggestion) {
    auto r = runIsolated({"foo"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: unknown command \"foo\" for \"vantrel-cli\"\n"
              "Run 'vantrel-cli --help' for usage.\n"
              "Error: unknown command \"foo\" for \"vantrel-cli\"\n");
}

TEST(Root, UnknownCommandWithSuggestion) {
    auto r = runIsolated({"inti"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string line = "Error: unknown command \"inti\" for \"vantrel-cli\"\n\nDid you mean this?\n\tinit\n\n";
    EXPECT_EQ(r.err, line + "Run 'vantrel-cli --help' for usage.\n" + line);
}

TEST(Root, UnknownFlagShowsRootUsage) {
    auto r = runIsolated({"--nope"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string line = "Error: unknown flag: --nope\n";
    EXPECT_EQ(r.err.rfind(line + "Usage:\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\n\n" + kRootFlags), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - line.size() - 2), "\n\n" + line);
}

TEST(Root, GroupWithUnknownWordShowsItsHelp) {
    auto r = runIsolated({"release", "nosuch"});
    auto h = runIsolated({"help", "release"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Version related operations\n\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out, h.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(h.err, "");
}

TEST(Root, UnknownHelpTopic) {
    auto r = runIsolated({"help", "nosuch"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Unknown help topic [`nosuch`]\nUsage:\n", 0), 0u) << r.err;
}

TEST(Root, ExactRootHelp) {
    const std::string want =
        "VANTREL CLI\n"
        "\n"
        "Usage:\n"
        "  vantrel-cli [command]\n"
        "\n"
        "Available Commands:\n"
        "  help        Help about any command\n"
        "  init        Initialize the use environment\n"
        "  release     Version related operations\n"
        "  upload      Collect and upload debug information\n"
        "\n" +
        kRootFlags +
        "\n"
        "Use \"vantrel-cli [command] --help\" for more information about a command.\n";
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"-h"}, {"help"}}) {
        auto r = runIsolated(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Root, ReleaseSuggestion) {
    auto r = runIsolated({"relase"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string line =
        "Error: unknown command \"relase\" for \"vantrel-cli\"\n\nDid you mean this?\n\trelease\n\n";
    EXPECT_EQ(r.err, line + "Run 'vantrel-cli --help' for usage.\n" + line);
}

TEST(Root, ReleaseSubcommandWithoutConfigurationStopsAfterTheGroupHook) {
    auto r = runIsolated({"release", "new", "x"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Four log lines naming what is missing, then the error line alone.
    const std::regex want(
        "\\S+ ERR \\[vantrel-cli\\] \\[Config Error\\] Beacon lost[^\\n]*\\n"
        "\\S+ ERR \\[vantrel-cli\\] \\[Config Error\\] AppToken lost[^\\n]*\\n"
        "\\S+ ERR \\[vantrel-cli\\] \\[Config Error\\] ProductType lost[^\\n]*\\n"
        "\\S+ ERR \\[vantrel-cli\\] \\[Config Error\\] Token lost[^\\n]*\\n"
        "Error: config is invalid\\n");
    EXPECT_TRUE(std::regex_match(r.err, want)) << r.err;
}

TEST(Root, FailedCheckOfASubcommandShowsItsUsage) {
    auto r = runIsolated({"release", "new", "--token", "t", "--beacon", "http://127.0.0.1:1", "--product-type", "web",
                          "--app-token", "a"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string line = "Error: release name must be set\n";
    EXPECT_EQ(r.err.rfind(line + "Usage:\n  vantrel-cli release new [flags]\n", 0), 0u) << r.err;
    ASSERT_GE(r.err.size(), line.size() + 2);
    EXPECT_EQ(r.err.substr(r.err.size() - line.size() - 2), "\n\n" + line);
}

TEST(Root, LogLevelAfterASubcommandReachesTheLogger) {
    auto quiet = runIsolated({"release", "new", "x"});
    auto debug = runIsolated({"release", "new", "x", "--log-level", "debug"});
    EXPECT_EQ(quiet.err.find(" DBG "), std::string::npos) << quiet.err;
    EXPECT_NE(debug.err.find(" DBG "), std::string::npos) << debug.err;
}

}  // namespace

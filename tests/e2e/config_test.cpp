// Where commands find their settings: the file, the environment, the flags,
// and what a missing setting looks like.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::runCli;
using test_support::TempDir;

// A fresh working directory and a separate home, so a test decides what the search finds in
// either. Tests take run() as a base and then change the environment it holds.
struct Place {
    TempDir cwd;
    TempDir home;
    test_support::RunOptions run() const {
        test_support::RunOptions o;
        o.cwd = cwd.path();
        o.setEnv["HOME"] = home.path();
        return o;
    }
};

// Splits at '\n' and drops it: "a\n\nb" gives "a", "" and "b", while a newline at the very end
// adds no empty last element.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// Messages of the log lines at a level, without time stamp and prefix.
std::vector<std::string> logged(const std::string& err, const std::string& tag) {
    // Group 2 is the three-letter level and group 3 the message: "2024-01-02T10:00:00Z ERR
    // [vantrel-cli] x" yields "x" for the tag "ERR". Lines in another form, such as the closing
    // "Error: ..." line, are skipped.
    static const std::regex line(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) ([A-Z]{3}) \[vantrel-cli\] (.*)$)");
    std::vector<std::string> out;
    for (const auto& l : lines(err)) {
        std::smatch m;
        if (std::regex_match(l, m, line) && m[2] == tag) out.push_back(m[3]);
    }
    return out;
}

// In the order the program logs them. Tests pick entries by index (0 beacon, 1 app token, 2
// product type, 3 token) and compare ordered lists, so reordering this breaks them.
const std::vector<std::string> kAllMissing = {
    "[Config Error] Beacon lost, use `--beacon=<Beacon>` flags or add `beacon` in config file.",
    "[Config Error] AppToken lost, use `--app-token=<AppToken>` flags or add `app_token` in config file.",
    "[Config Error] ProductType lost, use `--product-type=<ProductType>` flags or add `product_type` in config file.",
    "[Config Error] Token lost, use `--token=<Token>` flags or add `token` in config file.",
};

// The check needs a command that loads the configuration.
bool haveReleaseList() {
    TempDir d;
    test_support::RunOptions o;
    o.cwd = d.path();
    o.setEnv["HOME"] = d.path();
    // The subcommand is recognised by its own indented line in the help; the word "list" inside a
    // description does not count.
    return runCli({"release", "--help"}, o).out.find("\n  list ") != std::string::npos;
}

class ConfigE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The function-local static runs the probe once per process, however many tests use the
        // fixture.
        static const bool available = haveReleaseList();
        if (!available) GTEST_SKIP() << "no command loads the configuration yet";
    }
};

// The home folder comes from HOME alone (the password database would need
// the C library's name services, which a static build cannot load).
TEST_F(ConfigE2E, WithoutHomeTheRunEndsBeforeAnyCommand) {
    Place p;
    auto o = p.run();
    // run() has already put HOME into setEnv, so that entry has to go as well as the inherited
    // variable.
    o.setEnv.erase("HOME");
    o.unsetEnv.push_back("HOME");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"release", "list"}, std::vector<std::string>{"init", "--yes"}}) {
        SCOPED_TRACE(args.front());
        auto r = runCli(args, o);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: $HOME is not defined\n");
    }
}

// All four settings are reported in one run; it does not stop at the first one missing.
TEST_F(ConfigE2E, NothingConfigured) {
    Place p;
    auto r = runCli({"release", "list"}, p.run());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(logged(r.err, "ERR"), kAllMissing);
    EXPECT_TRUE(r.err.ends_with("\nError: config is invalid\n")) << r.err;
    // Four log lines plus the closing error line; any further output on standard error fails the
    // test.
    EXPECT_EQ(lines(r.err).size(), 5u) << r.err;
}

// Precedence is read from what the program still reports as missing, so no service has to answer.
TEST_F(ConfigE2E, WhatIsMissingAfterFileEnvironmentAndFlags) {
    struct Case {
        const char* name;
        std::string cwdFile, homeFile;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        std::vector<size_t> missing;  // indexes into kAllMissing
    };
    // How the less obvious rows come about: the working directory's file is used alone, so a
    // beacon in home does not fill its gap, not even when the nearer file is invalid. The integer
    // 123 counts as a beacon. BASE.BEACON fills a key the file has, but BASE.APP_TOKEN names a key
    // absent from the file and is ignored, leaving 1 missing. BASE=1 replaces the whole section,
    // which loses the beacon and keeps the token.
    const Case cases[] = {
        {"flags only",
         "",
         "",
         {},
         {"--beacon=http://127.0.0.1:9", "--app-token", "a", "--product-type=x", "--token=t"},
         {}},
        {"file in home", "", "[base]\nbeacon = 'b'\n", {}, {}, {1, 2, 3}},
        {"cwd wins over home", "[auth]\ntoken = 't'\n", "[base]\nbeacon = 'b'\n", {}, {}, {0, 1, 2}},
        {"keys without regard to case, integer beacon",
         "[BASE]\nBeacon = 123\n[Auth]\nTOKEN = 't'\n",
         "",
         {},
         {},
         {1, 2}},
        {"invalid TOML is no file", "[base\nbeacon = 'b'\n", "[base]\nbeacon = 'b'\n", {}, {}, {0, 1, 2, 3}},
        {"empty flag keeps the file's value", "[base]\nbeacon = 'b'\n", "", {}, {"--beacon="}, {1, 2, 3}},
        {"environment for keys in the file",
         "[base]\nbeacon = ''\n",
         "",
         {{"BASE.BEACON", "e"}, {"BASE.APP_TOKEN", "e"}},
         {},
         {1, 2, 3}},
        {"section variable hides the section",
         "[base]\nbeacon = 'b'\n[auth]\ntoken = 't'\n",
         "",
         {{"BASE", "1"}},
         {},
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place p;
        // An empty string here means that no file is created. The names differ on purpose: ".toml"
        // in the working directory, no extension in home.
        if (!c.cwdFile.empty()) p.cwd.write(".vantrelclirc.toml", c.cwdFile);
        if (!c.homeFile.empty()) p.home.write(".vantrelclirc", c.homeFile);
        auto o = p.run();
        for (const auto& [k, v] : c.env) o.setEnv[k] = v;
        std::vector<std::string> args = {"release", "list"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runCli(args, o);
        std::vector<std::string> want;
        for (size_t i : c.missing) want.push_back(kAllMissing[i]);
        EXPECT_EQ(logged(r.err, "ERR"), want) << r.err;
        if (!want.empty()) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.ends_with("Error: config is invalid\n")) << r.err;
        } else {
            // A complete configuration gets past the check, but the request to the beacon may
            // still fail, so the exit status is not tested.
            EXPECT_EQ(r.err.find("config is invalid"), std::string::npos) << r.err;
        }
    }
}

TEST_F(ConfigE2E, ExplicitFileAndDebugLines) {
    Place p;
    const std::string file =
        p.home.write("elsewhere.conf", "[base]\nbeacon = 'b'\napp_token = 'a'\nproduct_type = 'x'\n");
    p.cwd.write(".vantrelclirc.toml", "[auth]\ntoken = 't'\n");  // ignored: --config names the file
    auto r = runCli({"release", "list", "--config", test_support::cliPath(file), "--log-level=debug"}, p.run());
    // The token stands just in the working directory's file, so its being missing proves that file
    // was not read.
    EXPECT_EQ(logged(r.err, "ERR"), std::vector<std::string>{kAllMissing[3]}) << r.err;

    // A named file that does not exist is mentioned at debug level and is not an error in itself.
    // There is no fallback to the working directory's file, so the token is missing too.
    r = runCli(
        {"release", "list", "--config", test_support::cliPath(p.home.at("missing.toml")), "--log-level", "DEBUG"},
        p.run());
    EXPECT_EQ(logged(r.err, "DBG"), std::vector<std::string>{"config file not found"}) << r.err;
    EXPECT_EQ(logged(r.err, "ERR"), kAllMissing);
}

// An array cannot become the beacon string. The valid app_token is reported missing as well: one
// bad value discards the whole file.
TEST_F(ConfigE2E, DecodingFailureIsLoggedAndTheFileIgnored) {
    Place p;
    p.cwd.write(".vantrelclirc.toml", "[base]\nbeacon = [1, 2]\napp_token = 'a'\n");
    auto r = runCli({"release", "list", "--log-level=debug"}, p.run());
    auto errors = logged(r.err, "ERR");
    // Has to stop the test on a wrong count, because errors[0] and begin() + 1 below need a
    // non-empty list.
    ASSERT_EQ(errors.size(), 5u) << r.err;
    // The program prints the resolved path, which differs from cwd.path() when the temporary
    // directory is reached through a symbolic link.
    const std::string path =
        test_support::cliPath(std::filesystem::canonical(p.cwd.path()).string() + "/.vantrelclirc.toml");
    EXPECT_TRUE(errors[0].starts_with("fail to parse config file:" + path + "error:'base.beacon'")) << errors[0];
    EXPECT_EQ(std::vector<std::string>(errors.begin() + 1, errors.end()), kAllMissing);
}

// A configuration path that names no regular file, or a file far too large
// for a configuration, is refused at once with a line naming it; the run
// then goes on as without a file.
TEST_F(ConfigE2E, FifoDeviceAndHugeFilesAreRefused) {
    Place p;
    // 20 bytes of settings and 1048576 '#' make 20 bytes too many. The '#' run is a TOML comment,
    // so size is the sole ground for refusal.
    const std::string huge = p.home.write("huge.toml", "[base]\nbeacon = 'b'\n" + std::string(1024 * 1024, '#'));
    // 21 bytes up to and including '#', plus 1048576 - 22 more, give 1048575: one byte below the
    // limit.
    const std::string justFits =
        p.home.write("fits.toml", "[base]\nbeacon = 'b'\n#" + std::string(1024 * 1024 - 22, '#'));
    struct Case {
        std::string path;   // as given to the program
        std::string error;  // "" when the file is read
    };
    std::vector<Case> cases = {
        {test_support::cliPath(huge),
         "fail to read config file: read " + test_support::cliPath(huge) + ": larger than 1048576 bytes"},
        {test_support::cliPath(justFits), ""},
    };
    if (test_support::cliOnWindows()) {
        // Windows has no FIFOs; its devices have reserved names.
        cases.push_back({"NUL", "fail to read config file: open NUL: not a regular file"});
    } else {
        const std::string fifo = p.home.at("fifo");
        // Nothing ever opens the other end, so a plain blocking open for reading would wait
        // forever.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        cases.push_back({fifo, "fail to read config file: open " + fifo + ": not a regular file"});
        cases.push_back({"/dev/zero", "fail to read config file: open /dev/zero: not a regular file"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto o = p.run();
        // Turns a run that hangs on the FIFO or the device into a failure.
        o.timeoutSeconds = 10;
        auto r = runCli({"release", "list", "--config", c.path}, o);
        EXPECT_EQ(r.exitCode, 1);
        std::vector<std::string> want;
        if (!c.error.empty()) want.push_back(c.error);
        // The file that fits supplies the beacon, so the list starts at index 1; a refused file
        // supplies nothing and all four follow its error.
        for (size_t i = c.error.empty() ? 1 : 0; i < kAllMissing.size(); ++i) want.push_back(kAllMissing[i]);
        EXPECT_EQ(logged(r.err, "ERR"), want) << r.err;
    }
}

}  // namespace

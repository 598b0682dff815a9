// `init` as a user meets it: quick mode, the questions on a terminal, and
// every way a run can fail without leaving a file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support/process.h"
#include "test_support/pty.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::runCli;
using test_support::TempDir;

// What `init` writes when no answer, file or variable supplies a value; the product type alone has
// a default that is not empty.
const std::string kDefaultFile =
    "[auth]\n"
    "token = ''\n"
    "\n"
    "[base]\n"
    "app_name = ''\n"
    "app_token = ''\n"
    "beacon = ''\n"
    "product_type = 'web'\n";

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// marks the test as failed and returns 0 from the zeroed struct.
unsigned modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Names in a directory, to see that nothing (temporary files included) was left.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives names in no set order, so they are sorted before being compared.
    std::sort(names.begin(), names.end());
    return names;
}

// A working directory and an empty home, so the developer's own files never matter.
struct Place {
    TempDir cwd;
    TempDir home;
    // The resolved form, as the program prints it. The directory must exist, or canonical()
    // throws.
    std::string dir() const { return fs::canonical(cwd.path()).string(); }
    test_support::RunOptions run() const {
        test_support::RunOptions o;
        o.cwd = cwd.path();
        o.setEnv["HOME"] = home.path();
        return o;
    }
    // The same directory and home for a run on a pseudo-terminal, which the interactive questions
    // need.
    test_support::PtyOptions pty() const {
        test_support::PtyOptions o;
        o.cwd = cwd.path();
        o.setEnv["HOME"] = home.path();
        return test_support::cliPtyOptions(o);
    }
};

TEST(InitQuick, WritesDefaults) {
    for (const char* flag : {"--yes", "-y"}) {
        Place p;
        auto r = runCli({"init", flag}, p.run());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "Wrote to " + test_support::cliPath(p.dir() + "/.vantrelclirc.toml") + "\n");
        EXPECT_EQ(p.cwd.read(".vantrelclirc.toml"), kDefaultFile);
        // Windows files have no mode bits: the file takes its folder's access.
        if (!test_support::cliOnWindows()) {
            EXPECT_EQ(modeOf(p.cwd.at(".vantrelclirc.toml")), 0600u);
        }
        // The finished file is the sole entry, so no temporary file stayed behind.
        EXPECT_EQ(listing(p.cwd.path()), std::vector<std::string>{".vantrelclirc.toml"});
    }
}

// Quick mode treats an existing configuration as success: status 0, a notice on standard output
// and untouched contents. With both names present the notice names the ".toml" one.
TEST(InitQuick, ExistingConfigurationIsKept) {
    struct Case {
        std::vector<std::string> files;
        std::string notice;
    };
    const Case cases[] = {
        {{".vantrelclirc"}, "Config file .vantrelclirc already exists\n"},
        {{".vantrelclirc.toml"}, "Config file .vantrelclirc.toml already exists\n"},
        {{".vantrelclirc", ".vantrelclirc.toml"}, "Config file .vantrelclirc.toml already exists\n"},
    };
    for (const auto& c : cases) {
        Place p;
        for (const auto& f : c.files) p.cwd.write(f, "[base]\nbeacon = 'old'\n");
        auto r = runCli({"init", "--yes"}, p.run());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.notice);
        EXPECT_EQ(r.err, "");
        for (const auto& f : c.files) EXPECT_EQ(p.cwd.read(f), "[base]\nbeacon = 'old'\n");
        EXPECT_EQ(listing(p.cwd.path()).size(), c.files.size());
    }
}

// A ".json" variant, a file in home and a subdirectory do not count as an existing configuration,
// so the defaults are still written.
TEST(InitQuick, OnlyTheTwoNamesInTheCurrentDirectoryCount) {
    Place p;
    p.cwd.write(".vantrelclirc.json", "{}");
    p.home.write(".vantrelclirc.toml", "[base]\n");
    fs::create_directory(p.cwd.at("sub"));
    auto r = runCli({"init", "-y"}, p.run());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(p.cwd.read(".vantrelclirc.toml"), kDefaultFile);
}

// A directory with the configuration's name is not taken for an existing configuration: the run
// goes on to the write, fails there and leaves the directory in place.
TEST(InitQuick, DirectoryInTheWayFails) {
    Place p;
    fs::create_directory(p.cwd.at(".vantrelclirc.toml"));
    auto r = runCli({"init", "--yes"}, p.run());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: open " + test_support::cliPath(p.dir() + "/.vantrelclirc.toml") + ": Is a directory\n");
    EXPECT_TRUE(fs::is_directory(p.cwd.at(".vantrelclirc.toml")));
    EXPECT_EQ(listing(p.cwd.path()), std::vector<std::string>{".vantrelclirc.toml"});
}

TEST(InitQuick, EnvironmentIsAppliedWhileWriting) {
    Place p;
    auto o = p.run();
    o.setEnv["BASE.BEACON"] = "https://env.example";
    o.setEnv["AUTH.TOKEN"] = "";
    auto r = runCli({"init", "--yes"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string want = kDefaultFile;
    // 11 is the length of "beacon = ''", so the whole line but its newline is replaced.
    want.replace(want.find("beacon = ''"), 11, "beacon = 'https://env.example'");
    EXPECT_EQ(p.cwd.read(".vantrelclirc.toml"), want);
}

TEST(InitInteractive, NoTerminalFails) {
    Place p;
    auto o = p.run();
    // "web" would be a valid product type, but the questions need a terminal and piped input is
    // refused before a prompt is shown.
    o.stdinData = "web\n";
    auto r = runCli({"init"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: inappropriate ioctl for device\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(listing(p.cwd.path()).empty());
}

// Unlike quick mode, the interactive run replaces an existing file. Each answer is sent after its
// question has appeared, which keeps the keys in step with the prompts.
TEST(InitInteractive, AnswersAreWrittenAndTheTokenIsNeverShown) {
    Place p;
    const std::string old = p.cwd.write(".vantrelclirc.toml", "[auth]\ntoken = 'previous'\n");
    // Differs from the 0600 a new file gets, so the later check can tell kept permissions from
    // default ones.
    ASSERT_EQ(::chmod(old.c_str(), 0640), 0);

    test_support::PtyProcess cli = test_support::cliOnPty({"init"}, p.pty());
    ASSERT_TRUE(cli.waitFor("Product type:")) << cli.output();
    // Checked while the list is open: arrow keys must arrive one by one, without waiting for
    // Enter. Line mode has to be back once the program ends.
    EXPECT_FALSE(cli.inLineMode());
    ASSERT_TRUE(cli.waitFor("[Use arrows to move, type to filter]"));
    ASSERT_TRUE(cli.waitFor("> web"));
    // The escape sequence of the Down key; it moves the selection from "web" to "mp".
    cli.send("\x1b[B");
    ASSERT_TRUE(cli.waitFor("> mp")) << cli.output();
    cli.send("\r");
    ASSERT_TRUE(cli.waitFor("Access token:")) << cli.output();
    // The apostrophe cannot stand in a single-quoted TOML string, which is why the token is
    // expected in double quotes below.
    cli.send("Tk-s3cr3t'x\r");
    ASSERT_TRUE(cli.waitFor("CLI upload address:")) << cli.output();
    cli.send("https://collector.example/api\r");
    ASSERT_TRUE(cli.waitFor("App release name:"));
    cli.send("my app\r");
    ASSERT_TRUE(cli.waitFor("App Token:"));
    cli.send("at-42\r");
    EXPECT_EQ(cli.wait(), 0) << cli.errorOutput();
    EXPECT_EQ(cli.errorOutput(), "");
    EXPECT_TRUE(cli.inLineMode());

    EXPECT_EQ(p.cwd.read(".vantrelclirc.toml"),
              "[auth]\n"
              "token = \"Tk-s3cr3t'x\"\n"
              "\n"
              "[base]\n"
              "app_name = 'my app'\n"
              "app_token = 'at-42'\n"
              "beacon = 'https://collector.example/api'\n"
              "product_type = 'mp'\n");
    EXPECT_EQ(modeOf(old), 0640u);  // a replaced file keeps its permissions
    EXPECT_EQ(listing(p.cwd.path()), std::vector<std::string>{".vantrelclirc.toml"});

    const std::string& screen = cli.output();
    // Searching for the middle of the token also catches a partial echo. The other answers are
    // echoed in cyan (code 36), while the token's line ends right after its question.
    EXPECT_EQ(screen.find("s3cr3t"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Product type:\x1b[0m\x1b[36m mp\x1b[0m\r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Access token: \x1b[0m\r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("App release name: \x1b[0m\x1b[36mmy app\x1b[0m\r\n"), std::string::npos);
    EXPECT_NE(screen.find("Wrote to " + test_support::cliPath(p.dir() + "/.vantrelclirc.toml") + "\r\n"),
              std::string::npos);
    // The cursor, hidden for the list, is visible again.
    EXPECT_GT(screen.rfind("\x1b[?25h"), screen.rfind("\x1b[?25l"));
}

// Upper-case "AP" selects "app", so the filter ignores case.
TEST(InitInteractive, FilterByTyping) {
    Place p;
    test_support::PtyProcess cli = test_support::cliOnPty({"init"}, p.pty());
    ASSERT_TRUE(cli.waitFor("Product type:"));
    cli.send("AP");
    // Waits until the filter text is on screen, so that Enter acts on the filtered list.
    ASSERT_TRUE(cli.waitFor("Product type: AP"));
    cli.send("\r");
    ASSERT_TRUE(cli.waitFor("Access token:"));
    cli.send("\r");
    // Enter alone is accepted as an empty answer to the remaining questions.
    for (const char* q : {"CLI upload address:", "App release name:", "App Token:"}) {
        ASSERT_TRUE(cli.waitFor(q));
        cli.send("\r");
    }
    EXPECT_EQ(cli.wait(), 0) << cli.errorOutput();
    EXPECT_NE(p.cwd.read(".vantrelclirc.toml").find("product_type = 'app'\n"), std::string::npos);
}

// A question that ends without an answer: error line, status 1, no file.
TEST(InitInteractive, UnansweredQuestionWritesNothing) {
    struct Case {
        const char* name;
        // What ends the run while the token question is open.
        std::function<void(test_support::PtyProcess&)> act;
        int status;
        std::string err;
    };
    // In raw mode ctrl-c arrives as the byte 0x03, not as a signal, yet it must end like a real
    // SIGINT: status 1 and an error line. SIGTERM and SIGHUP end without a message and with 128
    // plus the signal number, 143 and 129 on Linux.
    const Case cases[] = {
        {"ctrl-c on the token", [](auto& c) { c.send("ab\x03"); }, 1, "Error: interrupt\n"},
        {"SIGINT", [](auto& c) { ::kill(c.pid(), SIGINT); }, 1, "Error: interrupt\n"},
        {"ctrl-d on an empty line", [](auto& c) { c.send("\x04"); }, 1, "Error: EOF\n"},
        {"SIGTERM", [](auto& c) { ::kill(c.pid(), SIGTERM); }, 128 + SIGTERM, ""},
        {"SIGHUP", [](auto& c) { ::kill(c.pid(), SIGHUP); }, 128 + SIGHUP, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place p;
        test_support::PtyProcess cli = test_support::cliOnPty({"init"}, p.pty());
        ASSERT_TRUE(cli.waitFor("Product type:"));
        // The first question is answered, so the run holds a partial result when it is ended; none
        // of it may reach the disk.
        cli.send("\r");
        ASSERT_TRUE(cli.waitFor("Access token:"));
        c.act(cli);
        // Waiting comes first: the checks on the directory and the terminal mean something only
        // after the program has ended.
        EXPECT_EQ(cli.wait(), c.status);
        EXPECT_EQ(cli.errorOutput(), c.err);
        EXPECT_TRUE(listing(p.cwd.path()).empty());
        EXPECT_NE(cli.output().find("\x1b[?25h"), std::string::npos);
        EXPECT_TRUE(cli.inLineMode()) << "terminal left in raw mode";
    }
}

}  // namespace

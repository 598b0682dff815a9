// End-to-end runs of `upload` on the bundled example project against the
// fake service: the bundle's place and contents, the upload request, the
// answers the service may give, retries, the pre-run check, and clean-up when
// a signal ends a run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support/fake_service.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::cliPath;
using test_support::FakeResponse;
using test_support::FakeService;
using test_support::RunResult;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kExample = VANTREL_EXAMPLE_DIR;
constexpr const char* kBundleName = "VantrelSymbol&1.0.0&20240701.1.zip";
// The app token "app/1 x" as one path segment.
constexpr const char* kUploadPath = "/app-api/symbol/appkey/app%2F1%20x";
constexpr const char* kSuccess = R"({"status":"SUCCESS","message":"stored"})";
// What ends a run from outside. Windows has no SIGTERM: there it is Ctrl-C
// (the console event Wine makes of SIGINT).
const int kTerminate = test_support::cliOnWindows() ? SIGINT : SIGTERM;

// Entry names of a zip archive.
std::vector<std::string> zipEntries(const std::string& path) {
    std::vector<std::string> names;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return names;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) names.emplace_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    zip_discard(z);
    return names;
}

// The category folders that hold at least one file in the bundle.
std::set<std::string> filledFolders(const std::vector<std::string>& entries) {
    std::set<std::string> folders;
    for (const auto& e : entries) {
        const auto slash = e.find('/');
        if (slash != std::string::npos && slash + 1 < e.size()) folders.insert(e.substr(0, slash));
    }
    return folders;
}

std::vector<std::string> dirNames(const std::string& dir) {
    std::vector<std::string> names;
    if (!fs::is_directory(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Log lines without their time: "INF message".
std::vector<std::string> logLines(const std::string& err) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < err.size()) {
        size_t nl = err.find('\n', at);
        if (nl == std::string::npos) nl = err.size();
        std::string line = err.substr(at, nl - at);
        const auto tag = line.find(' ');
        const std::string prefix = " [vantrel-cli] ";
        if (tag != std::string::npos && line.compare(tag + 4, prefix.size(), prefix) == 0)
            line = line.substr(tag + 1, 3) + " " + line.substr(tag + 4 + prefix.size());
        lines.push_back(line);
        at = nl + 1;
    }
    return lines;
}

// The value of one text part of a multipart body.
std::string formValue(const std::string& body, const std::string& name) {
    const std::string head = "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    const auto at = body.find(head);
    if (at == std::string::npos) return "<absent>";
    const auto start = at + head.size();
    return body.substr(start, body.find("\r\n--", start) - start);
}

// A run in the background, for the signal tests.
struct Background {
    pid_t pid = -1;
    // Sends `sig` and returns the exit status as the runner reports it
    // (128 + signal when a signal ended the process).
    int stop(int sig) {
        ::kill(pid, sig);
        return wait();
    }
    int wait() {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Background() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

class UploadE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write(".vantrelclirc.toml",
                   "[auth]\ntoken = 'tok'\n\n[base]\napp_name = 'demo'\napp_token = 'app/1 x'\n"
                   "beacon = '" +
                       svc_.url() + "'\nproduct_type = 'web'\n");
        out_ = dir_.at("out");
    }

    RunResult upload(std::vector<std::string> args) {
        args.insert(args.begin(), "upload");
        test_support::RunOptions opt;
        opt.cwd = dir_.path();
        opt.setEnv["HOME"] = dir_.path();
        return test_support::runCli(args, opt);
    }

    // The usual run: the example project into out_.
    RunResult uploadExample(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--platform", "harmonyosnext", "--output", cliPath(out_)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(cliPath(kExample));
        return upload(args);
    }

    Background start(std::vector<std::string> args) {
        args.insert(args.begin(), "upload");
        args = test_support::cliCommand(VANTREL_CLI_BINARY, args);
        std::map<std::string, std::string> env = {{"HOME", dir_.path()}, {"NO_COLOR", "1"}};
        test_support::prepareCliEnvironment(env, false);
        Background b;
        const std::string log = dir_.at("bg-" + std::to_string(++started_) + ".log");
        b.pid = ::fork();
        if (b.pid == 0) {
            if (::chdir(dir_.path().c_str()) != 0) _exit(127);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        return b;
    }

    // Waits until the service has seen `n` uploads (the runs are then
    // stalled on its answer).
    bool waitForUploads(size_t n) {
        for (int i = 0; i < 600; ++i) {
            if (svc_.requestsTo("POST", kUploadPath).size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string bundle() const { return out_ + "/" + kBundleName; }

    TempDir dir_;
    FakeService svc_;
    std::string out_;
    int started_ = 0;
};

TEST_F(UploadE2E, NoUploadLeavesOnlyTheBundleWithAllThreeCategories) {
    const RunResult r = uploadExample({"--no-upload"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
    const auto entries = zipEntries(bundle());
    EXPECT_EQ(filledFolders(entries), (std::set<std::string>{"hSourceMap", "nameCache", "hSymbol"})) << r.err;
    // Both modules' maps, name caches and, for both ABIs, symbol files.
    for (const char* sub : {"hSourceMap/", "nameCache/", "hSymbol/"}) {
        int n = 0;
        for (const auto& e : entries) n += e.rfind(sub, 0) == 0 && e.size() > std::string(sub).size();
        EXPECT_GE(n, std::string(sub) == "hSymbol/" ? 4 : 2) << sub;
    }
    const auto lines = logLines(r.err);
    EXPECT_THAT(lines, ::testing::Contains("INF HarmonyOS NEXT project detected, path: " + cliPath(kExample)));
    EXPECT_EQ(lines.back(), "INF bundle file created: " + cliPath(bundle()));
    for (const auto& l : lines) EXPECT_THAT(l, ::testing::Not(StartsWith("ERR"))) << l;
    EXPECT_EQ(svc_.requestCount(), 0u);
}

TEST_F(UploadE2E, EachCategorySwitchCollectsOnlyItsFolder) {
    const std::vector<std::pair<std::vector<std::string>, std::set<std::string>>> cases = {
        {{"--sourcemap"}, {"hSourceMap"}},
        {{"--namecache"}, {"nameCache"}},
        {{"--symbol"}, {"hSymbol"}},
        {{"--sourcemap", "--symbol"}, {"hSourceMap", "hSymbol"}},
    };
    for (const auto& [flags, folders] : cases) {
        std::vector<std::string> args = flags;
        args.push_back("--no-upload");
        const RunResult r = uploadExample(args);
        EXPECT_EQ(r.exitCode, 0);
        const auto entries = zipEntries(bundle());
        EXPECT_EQ(filledFolders(entries), folders) << flags[0] << "\n" << r.err;
        // A folder of a category that is off is not even made.
        for (const auto& e : entries) EXPECT_TRUE(folders.count(e.substr(0, e.find('/')))) << e;
        fs::remove(bundle());
    }
}

TEST_F(UploadE2E, ModuleFilterFromRepeatedListFlags) {
    // Which modules' source maps end up in the bundle.
    auto modulesIn = [](const std::vector<std::string>& entries) {
        std::set<std::string> modules;
        for (const auto& e : entries)
            if (e.rfind("hSourceMap/", 0) == 0 && e.size() > 11) modules.insert(e.substr(11, e.find('&') - 11));
        return modules;
    };
    const std::vector<std::pair<std::vector<std::string>, std::set<std::string>>> cases = {
        {{}, {"entry", "home"}},
        {{"--module", "entry"}, {"entry"}},
        {{"--module", "nosuch,home"}, {"home"}},
        {{"--module", "nosuch,home", "--module", "entry"}, {"entry", "home"}},
        {{"--module", "entry", "--package", "@example/home"}, {}},
    };
    for (const auto& [flags, modules] : cases) {
        std::vector<std::string> args = flags;
        args.insert(args.end(), {"--no-upload", "--sourcemap"});
        const RunResult r = uploadExample(args);
        EXPECT_EQ(r.exitCode, 0);
        if (modules.empty()) {
            EXPECT_EQ(logLines(r.err).back(),
                      "ERR fail to process paths: [" + cliPath(kExample) + "], error: no files to collect");
            EXPECT_TRUE(dirNames(out_).empty());
            continue;
        }
        EXPECT_EQ(modulesIn(zipEntries(bundle())), modules) << (flags.empty() ? "" : flags.back()) << "\n" << r.err;
        fs::remove(bundle());
    }
}

TEST_F(UploadE2E, NormalPathFilesAreNamedByModuleAndPackage) {
    dir_.write("maps/app.sourcemap.map", "{\"version\":3}");
    const RunResult r =
        upload({"--platform", "harmonyosnext", "--output", cliPath(out_), "--no-upload", "--app-version", "2.0",
                "--build-id", "b7", "--module", "m", "--package", "@s/p", cliPath(dir_.at("maps"))});
    EXPECT_EQ(r.exitCode, 0);
    const auto entries = zipEntries(out_ + "/VantrelSymbol&2.0&b7.zip");
    EXPECT_THAT(entries, ::testing::Contains("hSourceMap/m&@s+p&app.sourcemap.map")) << r.err;
    EXPECT_EQ(logLines(r.err).back(), "INF bundle file created: " + cliPath(out_ + "/VantrelSymbol&2.0&b7.zip"));
}

TEST_F(UploadE2E, UploadSendsTheBundleBytesAndBothVersions) {
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    const RunResult r = uploadExample();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto reqs = svc_.requestsTo("POST", kUploadPath);
    ASSERT_EQ(reqs.size(), 1u) << r.err;
    const auto& req = reqs[0];
    EXPECT_EQ(req.header("Authorization"), "token tok");
    EXPECT_EQ(req.header("Content-Length"), std::to_string(req.body.size()));
    const std::string ct = req.header("Content-Type").value_or("");
    ASSERT_THAT(ct, StartsWith("multipart/form-data; boundary="));
    const std::string b = ct.substr(ct.find('=') + 1);
    const std::string fileHead = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                                 std::string(kBundleName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    ASSERT_THAT(req.body, StartsWith(fileHead));
    const std::string zipBytes = readFile(bundle());
    ASSERT_FALSE(zipBytes.empty());
    EXPECT_EQ(req.body.substr(fileHead.size(), zipBytes.size() + 4), zipBytes + "\r\n--");
    EXPECT_EQ(formValue(req.body, "buildVersion"), "20240701.1");
    EXPECT_EQ(formValue(req.body, "shortVersion"), "1.0.0");
    // The whole body: the file part, then the two fields in either order.
    auto field = [&](const std::string& name, const std::string& value) {
        return "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
    };
    const std::string build = field("buildVersion", "20240701.1"), shortV = field("shortVersion", "1.0.0");
    const std::string end = "\r\n--" + b + "--\r\n";
    EXPECT_THAT(req.body, ::testing::AnyOf(fileHead + zipBytes + build + shortV + end,
                                           fileHead + zipBytes + shortV + build + end));
    const auto lines = logLines(r.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "INF bundle file created: " + cliPath(bundle()));
    EXPECT_EQ(lines.back(), "INF bundle file uploaded");
    EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
}

TEST_F(UploadE2E, RemoveOutputWithAndWithoutUpload) {
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> tail;
        size_t uploads;
    };
    const Case cases[] = {
        {{"--remove-output"},
         {"INF bundle file created: " + cliPath(bundle()), "INF bundle file uploaded",
          "INF bundle file removed successfully"},
         1},
        {{"--remove-output", "--no-upload"},
         {"INF bundle file created: " + cliPath(bundle()), "INF bundle file removed successfully"},
         0},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        const RunResult r = uploadExample(c.flags);
        EXPECT_EQ(r.exitCode, 0);
        auto lines = logLines(r.err);
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
        EXPECT_TRUE(dirNames(out_).empty()) << c.flags.size();
        seen += c.uploads;
        EXPECT_EQ(svc_.requestsTo("POST", kUploadPath).size(), seen);
    }
}

TEST_F(UploadE2E, FailedAnswersAreLoggedAndKeepTheBundle) {
    struct Case {
        FakeResponse answer;
        std::string errorStart;
    };
    const std::vector<Case> cases = {
        {FakeResponse::withStatus(500, R"({"status":"SUCCESS"})"),
         "status: , message: , error: API request error.Response error.statusCode: 500"},
        {FakeResponse::json(R"({"status":"FAIL","message":"bad build"})"),
         "status: FAIL, message: bad build, error: <nil>"},
        {FakeResponse::json(R"({"status":"success","message":"stored"})"),
         "status: success, message: stored, error: <nil>"},
        {FakeResponse::json("stored"),
         "status: , message: , error: invalid character 's' looking for beginning of value"},
        {FakeResponse::reset(), "status: , message: , error: Post \"" + svc_.url() + kUploadPath + "\": "},
    };
    for (const Case& c : cases) {
        svc_.route("POST", kUploadPath, c.answer);
        const RunResult r = uploadExample();
        EXPECT_EQ(r.exitCode, 0);
        const auto lines = logLines(r.err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "INF bundle file created: " + cliPath(bundle()));
        EXPECT_THAT(lines.back(), StartsWith("ERR fail to upload:" + c.errorStart)) << r.err;
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("bundle file uploaded")));
        EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
    }
}

// The one case with a real pause: the retry runner waits 10 seconds.
TEST_F(UploadE2E, ARetryFollowsAFailedTry) {
    svc_.route("POST", kUploadPath,
               std::vector<FakeResponse>{FakeResponse::json(R"({"status":"FAIL","message":"busy"})"),
                                         FakeResponse::json(kSuccess)});
    const auto t0 = std::chrono::steady_clock::now();
    const RunResult r = uploadExample({"--upload-retries", "1", "--log-level", "debug"});
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(svc_.requestsTo("POST", kUploadPath).size(), 2u);
    const auto lines = logLines(r.err);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
              (std::vector<std::string>{"INF bundle file created: " + cliPath(bundle()),
                                        "ERR fail to upload:status: FAIL, message: busy, error: <nil>",
                                        "WRN task: Upload error, retrying after 10 seconds",
                                        "DBG task: Upload, retry count: 1", "INF bundle file uploaded"}));
    EXPECT_GE(waited, std::chrono::seconds(10));
}

TEST_F(UploadE2E, NothingToCollectAndMissingBuildId) {
    {
        const RunResult r = upload({"--platform", "harmonyosnext", "--output", cliPath(out_)});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(logLines(r.err).back(), "ERR fail to process paths: [], error: no files to collect");
        EXPECT_TRUE(dirNames(out_).empty());
    }
    {
        // The example without its build ID entry.
        const std::string copy = dir_.at("project");
        fs::copy(kExample, copy, fs::copy_options::recursive);
        std::string app = readFile(copy + "/AppScope/app.json5");
        const auto at = app.find("\"vantrel_build_id\"");
        ASSERT_NE(at, std::string::npos);
        app.replace(at, std::string("\"vantrel_build_id\"").size(), "\"other_id\"");
        dir_.write("project/AppScope/app.json5", app);
        const RunResult r = upload({"--platform", "harmonyosnext", "--output", cliPath(out_), cliPath(copy)});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(logLines(r.err).back(), "ERR version and build-id must be specified, version: 1.0.0, build-id: ");
        EXPECT_TRUE(dirNames(out_).empty());
        EXPECT_EQ(svc_.requestCount(), 0u);
    }
}

TEST_F(UploadE2E, AVersionWithAPathSeparatorMakesNoBundle) {
    // From a project file or the command line, such a version would lead the
    // bundle (and with --remove-output its removal) out of the output folder.
    for (const std::string& version : {std::string("1/../../escaped"), std::string("1\\2")}) {
        const RunResult r = uploadExample({"--app-version", version, "--remove-output"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(logLines(r.err).back(), "ERR version and build-id must not hold a path separator, version: " +
                                              version + ", build-id: 20240701.1");
        EXPECT_TRUE(dirNames(out_).empty());
        EXPECT_EQ(svc_.requestCount(), 0u);
    }
    EXPECT_FALSE(fs::exists(dir_.at("escaped&20240701.1.zip")));
}

TEST_F(UploadE2E, ABundleThatCannotBeWrittenIsNeverUploaded) {
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    // A folder stands where the bundle would go.
    fs::create_directories(bundle() + "/keep");
    const RunResult r = uploadExample({"--remove-output"});
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = logLines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), StartsWith("ERR fail to create zip, src:" + cliPath(out_ + "/VantrelSymbol_")));
    EXPECT_THAT(lines.back(), ::testing::MatchesRegex(".*VantrelSymbol_[0-9]{14},zipFilePath:.*,error:.*"));
    EXPECT_THAT(lines.back(), HasSubstr(",zipFilePath:" + cliPath(bundle()) + ",error:"));
    EXPECT_EQ(svc_.requestCount(), 0u);
    // The folder in the way is the user's: it stays, and the temporary directory goes.
    EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
    EXPECT_TRUE(fs::exists(bundle() + "/keep"));
}

TEST_F(UploadE2E, PreRunCheckFailures) {
    const std::string file = dir_.write("a-file", "x");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, "platform not supported"},
        {{"--platform", "harmony"}, "platform not supported"},
        {{"--platform", "HarmonyOSNext", "--product-type", "APP"}, "productType: APP is not supported"},
        {{"--platform", "harmonyosnext", "--output", cliPath(file)}, "output cannot be a file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(cliPath(kExample));
        const RunResult r = upload(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        const std::string line = "Error: " + c.error + "\n";
        EXPECT_THAT(r.err, StartsWith(line + "Usage:\n  vantrel-cli upload [flags]\n")) << r.err;
        EXPECT_THAT(r.err, ::testing::EndsWith("\n\n" + line));
    }
    // The output check comes before the configuration is read.
    fs::remove(dir_.at(".vantrelclirc.toml"));
    const RunResult r = upload({"--platform", "harmonyosnext", "--output", cliPath(file)});
    EXPECT_THAT(r.err, StartsWith("Error: output cannot be a file\n"));
    const RunResult r2 = upload({"--platform", "harmonyosnext", "--output", cliPath(out_)});
    EXPECT_EQ(r2.exitCode, 1);
    EXPECT_THAT(r2.err, HasSubstr("Error: config is invalid\n"));
    EXPECT_FALSE(fs::exists(out_));
}

TEST_F(UploadE2E, ProductTypeFromTheFlagOrThePlatform) {
    // The file says "web"; without the flag the platform's "app" is used, so
    // a file that says something invalid does not matter.
    dir_.write(".vantrelclirc.toml",
               "[auth]\ntoken = 'tok'\n\n[base]\napp_name = 'demo'\napp_token = 'app/1 x'\n"
               "beacon = '" +
                   svc_.url() + "'\nproduct_type = 'desktop'\n");
    const RunResult r = uploadExample({"--no-upload", "--sourcemap"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const RunResult web = uploadExample({"--no-upload", "--sourcemap", "--product-type", "web"});
    EXPECT_EQ(web.exitCode, 0) << web.err;
    EXPECT_EQ(logLines(web.err).back(), "INF bundle file created: " + cliPath(bundle()));
}

TEST_F(UploadE2E, ASignalRemovesTheTemporaryDirectoryAndEndsTheRunWithIt) {
    svc_.route("POST", kUploadPath, FakeResponse::hang());
    struct Case {
        int sig;
        std::vector<std::string> flags;
        bool bundleStays;
    };
    const Case cases[] = {{SIGINT, {}, true}, {kTerminate, {"--remove-output"}, false}};
    size_t uploads = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--platform", "harmonyosnext", "--output", cliPath(out_)};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(cliPath(kExample));
        Background run = start(args);
        ASSERT_TRUE(waitForUploads(++uploads));
        // Stalled on the answer: the bundle and the temporary directory exist.
        const auto during = dirNames(out_);
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during[0], kBundleName);
        EXPECT_THAT(during[1], StartsWith("VantrelSymbol_"));
        EXPECT_EQ(run.stop(c.sig), 128 + c.sig);
        if (c.bundleStays) {
            EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
        } else {
            EXPECT_TRUE(dirNames(out_).empty());
        }
    }
}

TEST_F(UploadE2E, RunsStartedTogetherNeverShareATemporaryDirectory) {
    svc_.route("POST", kUploadPath, FakeResponse::hang());
    // One output directory; different app versions keep the two bundles apart.
    auto args = [&](const std::string& version) {
        return std::vector<std::string>{"--platform", "harmonyosnext", "--sourcemap", "--app-version",
                                        version,      "--output",      cliPath(out_), cliPath(kExample)};
    };
    Background a = start(args("1.a"));
    Background b = start(args("1.b"));
    ASSERT_TRUE(waitForUploads(2));
    std::vector<std::string> temps;
    for (const auto& n : dirNames(out_))
        if (n.rfind("VantrelSymbol_", 0) == 0) temps.push_back(n);
    EXPECT_EQ(temps.size(), 2u);
    EXPECT_EQ(a.stop(kTerminate), 128 + kTerminate);
    EXPECT_EQ(b.stop(kTerminate), 128 + kTerminate);
    EXPECT_THAT(dirNames(out_), ElementsAre("VantrelSymbol&1.a&20240701.1.zip", "VantrelSymbol&1.b&20240701.1.zip"));
}

}  // namespace

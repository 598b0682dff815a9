// End-to-end runs of `upload` on the bundled example project against the
// fake service: the bundle's place and contents, the upload request, the
// answers the service may give, retries, the pre-run check, and clean-up when
// a signal ends a run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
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

// `text` as a regular expression that matches only itself.
std::string regexQuote(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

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

// Entry names and contents of an archive held in memory; each entry is read
// whole, so libzip checks its CRC. Empty when it is no readable archive.
std::map<std::string, std::string> zipContents(const std::string& bytes) {
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src) return out;
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) {
        zip_source_free(src);
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(static_cast<size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f || zip_fread(f, data.data(), data.size()) != static_cast<zip_int64_t>(data.size())) {
            if (f) zip_fclose(f);
            zip_discard(z);
            return {};
        }
        zip_fclose(f);
        out.emplace(st.name, std::move(data));
    }
    zip_discard(z);
    return out;
}

std::vector<std::string> bundleEntries(const test_support::RecordedRequest& req) {
    std::vector<std::string> names;
    for (const auto& [name, data] : zipContents(sentBundle(req))) names.push_back(name);
    return names;
}

// Bytes that don't compress and differ from run to run of the generator's seed.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string out(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// A run in the background, for the signal tests.
struct Background {
    pid_t pid = -1;
    std::string log;  // its standard output and error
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

    RunResult upload(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
        args.insert(args.begin(), "upload");
        test_support::RunOptions opt;
        opt.cwd = dir_.path();
        opt.setEnv = env;
        opt.setEnv["HOME"] = dir_.path();
        return test_support::runCli(args, opt);
    }

    // The usual run: the example project into out_.
    RunResult uploadExample(std::vector<std::string> extra = {}, const std::map<std::string, std::string>& env = {}) {
        std::vector<std::string> args = {"--platform", "harmonyosnext", "--output", cliPath(out_)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(cliPath(kExample));
        return upload(args, env);
    }

    // `inChild` runs in the child just before the program starts (to start
    // it with a signal ignored, as nohup or a shell's background job does).
    Background start(std::vector<std::string> args, const std::function<void()>& inChild = {}) {
        args.insert(args.begin(), "upload");
        args = test_support::cliCommand(VANTREL_CLI_BINARY, args);
        std::map<std::string, std::string> env = {{"HOME", dir_.path()}, {"NO_COLOR", "1"}};
        test_support::prepareCliEnvironment(env, false);
        Background b;
        const std::string log = dir_.at("bg-" + std::to_string(++started_) + ".log");
        b.log = log;
        b.pid = ::fork();
        if (b.pid == 0) {
            if (inChild) inChild();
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

TEST_F(UploadE2E, TheMemoryBudgetChangesNothingButItsOwnWarning) {
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const RunResult plain = uploadExample({"--no-upload"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const auto bundleOf = [&] { return zipContents(readFile(bundle())); };
    const auto expected = bundleOf();
    ASSERT_FALSE(expected.empty());
    // The symbol jobs' lines come in the order the jobs end, which no run fixes.
    const auto expectedLines = sorted(logLines(plain.err));

    // 1 MiB: every symbol job is larger, so each runs alone.
    const RunResult tiny = uploadExample({"--no-upload"}, {{"VANTREL_MEMORY_BUDGET_MB", "1"}});
    EXPECT_EQ(tiny.exitCode, 0) << tiny.err;
    EXPECT_EQ(tiny.out, "");
    EXPECT_EQ(sorted(logLines(tiny.err)), expectedLines);
    EXPECT_TRUE(bundleOf() == expected) << "the bundle differs under a small budget";

    for (const char* bad : {"lots", "0", "-5", "1.5"}) {
        SCOPED_TRACE(bad);
        const RunResult r = uploadExample({"--no-upload"}, {{"VANTREL_MEMORY_BUDGET_MB", bad}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        auto lines = logLines(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(),
                  "WRN memory budget setting ignored: VANTREL_MEMORY_BUDGET_MB must be a whole number of MiB from 1 "
                  "to 1099511627776");
        lines.erase(lines.begin());
        EXPECT_EQ(sorted(lines), expectedLines);
        EXPECT_TRUE(bundleOf() == expected);
    }
    // Set but empty: as not set.
    const RunResult empty = uploadExample({"--no-upload"}, {{"VANTREL_MEMORY_BUDGET_MB", ""}});
    EXPECT_EQ(sorted(logLines(empty.err)), expectedLines);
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
            EXPECT_THAT(dirNames(out_), ::testing::IsEmpty());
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

// Folder names outside ASCII (a user's profile folder, a build folder named
// in the user's language) in the project's path and the output folder: the
// project is found, the temporary collection folder is made and removed in
// the output folder, the bundle is written, sent and removed there.
TEST_F(UploadE2E, ProjectAndOutputFoldersNamedOutsideAscii) {
    const std::string project = dir_.at("\u6784\u5efa \u00e9/\u4e2d\u6587-app");
    fs::create_directories(project);
    fs::copy(kExample, project, fs::copy_options::recursive);
    out_ = dir_.at("\u8f93\u51fa \u00e9/symbols");
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    const RunResult r = upload({"--platform", "harmonyosnext", "--output", cliPath(out_), cliPath(project)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = logLines(r.err);
    for (const auto& l : lines) EXPECT_THAT(l, ::testing::Not(StartsWith("ERR"))) << l;
    EXPECT_THAT(lines, ::testing::Contains("INF HarmonyOS NEXT project detected, path: " + cliPath(project)));
    EXPECT_THAT(lines, ::testing::Contains("INF bundle file created: " + cliPath(bundle())));
    EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
    EXPECT_EQ(filledFolders(zipEntries(bundle())), (std::set<std::string>{"hSourceMap", "nameCache", "hSymbol"}));
    const auto reqs = svc_.requestsTo("POST", kUploadPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(sentBundle(reqs[0]), readFile(bundle()));

    const RunResult removing = upload(
        {"--platform", "harmonyosnext", "--output", cliPath(out_), "--no-upload", "--remove-output", cliPath(project)});
    EXPECT_EQ(removing.exitCode, 0);
    EXPECT_EQ(logLines(removing.err).back(), "INF bundle file removed successfully") << removing.err;
    EXPECT_TRUE(dirNames(out_).empty());
}

// A normal path given as a symbolic link to the folder meant (a CI workspace
// link, say) is searched; links found inside it are still not followed.
TEST_F(UploadE2E, APathArgumentLinkingToAFolderIsFollowed) {
    dir_.write("real/deep/app.sourcemap.map", "{}");
    dir_.write("elsewhere/other.sourcemap.map", "{}");
    fs::create_directory_symlink(dir_.at("elsewhere"), dir_.at("real/inner"));
    fs::create_directory_symlink(dir_.at("real"), dir_.at("workspace-out"));
    const RunResult r =
        upload({"--platform", "harmonyosnext", "--output", cliPath(out_), "--no-upload", "--app-version", "2.0",
                "--build-id", "b7", "--module", "m", "--package", "p", cliPath(dir_.at("workspace-out"))});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(logLines(r.err),
                ::testing::Contains("INF 1 files collected from path: " + cliPath(dir_.at("workspace-out")) +
                                    " (including overwritten files)"));
    EXPECT_THAT(zipEntries(out_ + "/VantrelSymbol&2.0&b7.zip"),
                ElementsAre("hSourceMap/", "hSourceMap/m&p&app.sourcemap.map", "hSymbol/", "nameCache/"))
        << r.err;
}

// A path argument that is a link to nothing, or to something that is neither
// a folder nor a regular file, is said at Warn.
TEST_F(UploadE2E, APathArgumentLinkingToNothingCollectableIsWarned) {
    fs::create_symlink(dir_.at("missing"), dir_.at("dangling"));
    fs::create_symlink("/dev/null", dir_.at("device"));
    const RunResult r = upload({"--platform", "harmonyosnext", "--output", cliPath(out_), "--no-upload", "--module",
                                "m", "--package", "p", cliPath(dir_.at("dangling")), cliPath(dir_.at("device"))});
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = logLines(r.err);
    EXPECT_THAT(lines, ::testing::Contains("WRN path is a symbolic link to nothing: " + cliPath(dir_.at("dangling"))));
    EXPECT_THAT(lines, ::testing::Contains("WRN path is a symbolic link to neither a folder nor a regular file: " +
                                           cliPath(dir_.at("device"))));
}

// On POSIX a backslash is an ordinary character of a file name: the entry
// keeps it, it makes no folder in the bundle.
TEST_F(UploadE2E, ABackslashInAFileNameStaysInTheEntryName) {
    dir_.write("maps/a\\b.sourcemap.map", "{}");
    const RunResult r =
        upload({"--platform", "harmonyosnext", "--output", cliPath(out_), "--no-upload", "--app-version", "2.0",
                "--build-id", "b7", "--module", "m", "--package", "p", cliPath(dir_.at("maps"))});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(zipEntries(out_ + "/VantrelSymbol&2.0&b7.zip"),
                ElementsAre("hSourceMap/", "hSourceMap/m&p&a\\b.sourcemap.map", "hSymbol/", "nameCache/"))
        << r.err;
}

// A source map that is a link to a file under /proc passes for a regular
// file of 0 bytes and holds more (pagemap never ends; a small one here, so
// that a failure fills no disk): it fails alone, with a clear error, and the
// run goes on with the others.
TEST_F(UploadE2E, AFileLongerThanItsSizeIsNotCollected) {
    dir_.write("maps/good.sourcemap.map", "{}");
    fs::create_symlink("/proc/self/status", dir_.at("maps/lying.sourcemap.map"));
    const RunResult r =
        upload({"--platform", "harmonyosnext", "--output", cliPath(out_), "--no-upload", "--app-version", "2.0",
                "--build-id", "b7", "--module", "m", "--package", "p", cliPath(dir_.at("maps"))});
    EXPECT_EQ(r.exitCode, 0);
    const std::string lying = cliPath(dir_.at("maps/lying.sourcemap.map"));
    EXPECT_THAT(logLines(r.err), ::testing::Contains("ERR fail to copy file:" + lying + "error:read " + lying +
                                                     ": longer than the 0 bytes it had when opened"));
    EXPECT_THAT(zipEntries(out_ + "/VantrelSymbol&2.0&b7.zip"),
                ElementsAre("hSourceMap/", "hSourceMap/m&p&good.sourcemap.map", "hSymbol/", "nameCache/"))
        << r.err;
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

// A folder where the bundle would go can't be replaced: the bundle made
// under its own name is uploaded all the same and removed at the end.
TEST_F(UploadE2E, AFolderInTheBundlesPlaceStaysAndTheBundleIsStillUploaded) {
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    fs::create_directories(bundle() + "/keep");
    const RunResult r = uploadExample({"--remove-output"});
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = logLines(r.err);
    ASSERT_GE(lines.size(), 3u);
    // Windows refuses to rename a file over a folder as access denied.
    const std::string temp = regexQuote(cliPath(out_ + "/")) + "\\.VantrelSymbol-[a-z0-9]{6}\\.tmp";
    const std::string refusal = test_support::cliOnWindows() ? "Permission denied" : "Is a directory";
    EXPECT_THAT(lines[lines.size() - 3], ::testing::MatchesRegex("ERR fail to rename bundle file, src:" + temp +
                                                                 ",dst:.*,error:rename " + temp + ": " + refusal));
    EXPECT_THAT(lines[lines.size() - 3], HasSubstr(",dst:" + cliPath(bundle()) + ",error:"));
    EXPECT_EQ(lines[lines.size() - 2], "INF bundle file uploaded");
    EXPECT_EQ(lines.back(), "INF bundle file removed successfully");
    const auto reqs = svc_.requestsTo("POST", kUploadPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_THAT(bundleEntries(reqs[0]), ::testing::Contains("hSourceMap/"));
    // The folder in the way is the user's: it stays; the temporary files go.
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
        const size_t left = c.bundleStays ? 1 : 0;
        // Under Wine a file marked for removal while the upload still reads
        // it goes when Wine's server closes the ended program's handles, a
        // moment after the program has ended.
        for (int i = 0; i < 100 && test_support::cliOnWindows() && dirNames(out_).size() != left; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (c.bundleStays) {
            EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
        } else {
            EXPECT_THAT(dirNames(out_), ::testing::IsEmpty());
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

TEST_F(UploadE2E, ASignalIgnoredAtStartStaysIgnored) {
    // The service holds the upload's answer until the signal has been sent,
    // so the signal lands while the run waits on it.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    svc_.setHandler([&](const test_support::RecordedRequest&) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return released; });
        return FakeResponse::json(kSuccess);
    });
    auto release = [&] {
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
    };
    // Whatever way the test ends, the service's thread is let go first.
    struct ReleaseAtEnd {
        std::function<void()> release;
        ~ReleaseAtEnd() { release(); }
    } releaseAtEnd{release};
    // nohup ignores SIGHUP; a non-interactive shell starts background jobs
    // with SIGINT ignored.
    for (int sig : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        const size_t before = svc_.requestsTo("POST", kUploadPath).size();
        Background run =
            start({"--platform", "harmonyosnext", "--sourcemap", "--output", cliPath(out_), cliPath(kExample)},
                  [sig] { ::signal(sig, SIG_IGN); });
        ASSERT_TRUE(waitForUploads(before + 1)) << "no upload arrived";
        ASSERT_EQ(::kill(run.pid, sig), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release();
        EXPECT_EQ(run.wait(), 0);
        const auto lines = logLines(readFile(dir_.at("bg-" + std::to_string(started_) + ".log")));
        EXPECT_THAT(lines, ::testing::Contains("INF bundle file uploaded"));
        EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
        std::lock_guard lock(m);
        released = false;
    }
}

// Two runs of one project (the same version and build ID) on one output
// folder: the service holds run A in the middle of sending its bundle while
// run B makes, uploads and leaves its own under the same name. A still sends
// exactly the bundle it wrote, and its --remove-output leaves B's alone.
TEST_F(UploadE2E, ConcurrentRunsEachUploadTheBundleTheyWrote) {
    // Larger than what the socket buffers take in, so A is still reading its
    // bundle when B is done.
    constexpr size_t kBigMap = 48u << 20;
    const std::string big = randomBytes(kBigMap, 1);
    dir_.write("a/big.sourcemap.map", big);
    dir_.write("b/small.sourcemap.map", "{\"b\":1}");
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    svc_.setHeadHook([&, released](const test_support::RecordedRequest& head) {
        if (head.path() != kUploadPath || !first.exchange(false)) return;
        held.set_value();
        released.wait();
    });
    // A is let go on every way out of the test, or the service never stops.
    struct Releaser {
        std::promise<void>& p;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) p.set_value();
        }
        ~Releaser() { (*this)(); }
    } letGo{release};
    auto args = [&](const std::string& path) {
        return std::vector<std::string>{"--platform",
                                        "harmonyosnext",
                                        "--app-version",
                                        "1.0.0",
                                        "--build-id",
                                        "20240701.1",
                                        "--module",
                                        "m",
                                        "--package",
                                        "p",
                                        "--output",
                                        cliPath(out_),
                                        "--log-level",
                                        "debug",
                                        cliPath(dir_.at(path))};
    };
    std::vector<std::string> argsA = args("a");
    argsA.push_back("--remove-output");
    Background a = start(argsA);
    ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    const RunResult b = upload(args("b"));
    letGo();
    EXPECT_EQ(b.exitCode, 0);
    const auto linesB = logLines(b.err);
    EXPECT_EQ(linesB.back(), "INF bundle file uploaded") << b.err;
    // Windows lets no file replace one that another process has open without
    // delete sharing: B says so, sends its own bundle and leaves A's, which A
    // then removes as its own.
    const bool replaced = !test_support::cliOnWindows();
    if (!replaced) {
        EXPECT_THAT(linesB, ::testing::Contains(StartsWith("ERR fail to rename bundle file, src:"))) << b.err;
    }
    EXPECT_EQ(a.wait(), 0);
    const std::string logA = readFile(a.log);
    const auto linesA = logLines(logA);
    ASSERT_GE(linesA.size(), 3u);
    const std::vector<std::string> endA =
        replaced ? std::vector<std::string>{"INF bundle file uploaded",
                                            "DBG bundle file: " + cliPath(bundle()) +
                                                " is not this run's any more, left in place",
                                            "INF bundle file removed successfully"}
                 : std::vector<std::string>{"INF bundle file created: " + cliPath(bundle()), "INF bundle file uploaded",
                                            "INF bundle file removed successfully"};
    EXPECT_EQ(std::vector<std::string>(linesA.end() - 3, linesA.end()), endA) << logA;

    const auto reqs = svc_.requestsTo("POST", kUploadPath);
    ASSERT_EQ(reqs.size(), 2u);
    // B's request arrived whole first; A's once it was let go.
    const auto sentB = zipContents(sentBundle(reqs[0]));
    const auto sentA = zipContents(sentBundle(reqs[1]));
    ASSERT_TRUE(sentA.contains("hSourceMap/m&p&big.sourcemap.map")) << logA;
    EXPECT_TRUE(sentA.at("hSourceMap/m&p&big.sourcemap.map") == big);
    EXPECT_FALSE(sentA.contains("hSourceMap/m&p&small.sourcemap.map"));
    EXPECT_EQ(sentB.at("hSourceMap/m&p&small.sourcemap.map"), "{\"b\":1}");
    EXPECT_FALSE(sentB.contains("hSourceMap/m&p&big.sourcemap.map"));
    if (!replaced) {
        EXPECT_THAT(dirNames(out_), ::testing::IsEmpty());
        return;
    }
    // B's bundle is the one left, byte for byte what B sent.
    EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
    EXPECT_TRUE(readFile(bundle()) == sentBundle(reqs[0]));
}

// A rerun whose bundle can't be finished (the disk fills up; here the file
// size limit, which fails writes the same way) keeps the earlier bundle.
TEST_F(UploadE2E, AFailedRerunKeepsTheEarlierBundle) {
    dir_.write("maps/a.sourcemap.map", "{\"first\":1}");
    auto args = [&] {
        return std::vector<std::string>{"--platform",  "harmonyosnext",
                                        "--no-upload", "--app-version",
                                        "1.0.0",       "--build-id",
                                        "20240701.1",  "--module",
                                        "m",           "--package",
                                        "p",           "--output",
                                        cliPath(out_), cliPath(dir_.at("maps"))};
    };
    const RunResult first = upload(args());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string earlier = readFile(bundle());
    ASSERT_FALSE(earlier.empty());

    // Each collected file fits the limit, the bundle of both does not.
    constexpr rlim_t kLimit = 3u << 19;
    dir_.write("maps/a.sourcemap.map", randomBytes(1u << 20, 2));
    dir_.write("maps/b.sourcemap.map", randomBytes(1u << 20, 3));
    Background rerun = start(args(), [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
    EXPECT_EQ(rerun.wait(), 0);
    const auto lines = logLines(readFile(rerun.log));
    ASSERT_GE(lines.size(), 2u);
    // Wine reports the host's file-size limit, which Windows does not have,
    // as an invalid argument.
    const std::string fileTooLarge = test_support::cliOnWindows() ? "Invalid argument" : "File too large";
    const std::string shownOut = regexQuote(cliPath(out_ + "/"));
    const std::string temp = shownOut + "\\.VantrelSymbol-[a-z0-9]{6}\\.tmp";
    // The archive's own failure, then what the run made of it.
    EXPECT_THAT(lines[lines.size() - 2], ::testing::MatchesRegex("ERR fail to create zip file:" + temp +
                                                                 "error:write " + temp + ": " + fileTooLarge));
    EXPECT_THAT(lines.back(), ::testing::MatchesRegex("ERR fail to create zip, src:" + shownOut +
                                                      "VantrelSymbol_[0-9]{14},zipFilePath:.*,error:write " + temp +
                                                      ": " + fileTooLarge));
    EXPECT_THAT(lines.back(), HasSubstr(",zipFilePath:" + cliPath(bundle()) + ",error:"));
    EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
    EXPECT_TRUE(readFile(bundle()) == earlier);
}

// Ctrl-C while a rerun writes its bundle: the earlier bundle stays and the
// run's own files go. The signal is sent when the bundle file appears (or,
// should it be written in place, is first changed); should the run finish
// its bundle first, the complete new one must be in place instead.
TEST_F(UploadE2E, AnInterruptedRerunKeepsTheEarlierBundle) {
    svc_.route("POST", kUploadPath, FakeResponse::hang());
    dir_.write("maps/a.sourcemap.map", "{\"first\":1}");
    auto args = [&](bool noUpload) {
        std::vector<std::string> v{"--platform",
                                   "harmonyosnext",
                                   "--app-version",
                                   "1.0.0",
                                   "--build-id",
                                   "20240701.1",
                                   "--module",
                                   "m",
                                   "--package",
                                   "p",
                                   "--output",
                                   cliPath(out_),
                                   cliPath(dir_.at("maps"))};
        if (noUpload) v.insert(v.begin(), "--no-upload");
        return v;
    };
    const RunResult first = upload(args(true));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string earlier = readFile(bundle());
    const std::string big = randomBytes(64u << 20, 4);
    dir_.write("maps/b.sourcemap.map", big);

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, out_.c_str(), IN_CREATE | IN_MODIFY), 0);
    Background rerun = start(args(false));
    bool signalled = false;
    alignas(inotify_event) char buf[4096];
    while (!signalled) {
        const ssize_t n = ::read(watch, buf, sizeof buf);
        ASSERT_GT(n, 0);
        for (ssize_t at = 0; at < n && !signalled;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            const std::string name = ev->len > 0 ? ev->name : "";
            if (name.rfind("VantrelSymbol_", 0) == 0) continue;  // the collection folder
            signalled = ::kill(rerun.pid, SIGINT) == 0;
        }
    }
    ::close(watch);
    EXPECT_EQ(rerun.wait(), 128 + SIGINT);
    EXPECT_THAT(dirNames(out_), ElementsAre(kBundleName));
    const std::string now = readFile(bundle());
    if (now != earlier) {
        const auto contents = zipContents(now);
        ASSERT_TRUE(contents.contains("hSourceMap/m&p&b.sourcemap.map"))
            << "neither the earlier nor a whole new bundle (" << now.size() << " bytes)\n"
            << readFile(rerun.log);
        EXPECT_TRUE(contents.at("hSourceMap/m&p&b.sourcemap.map") == big);
    }
}

// The output folder inside the tree being collected: neither what this run
// collects nor another run's (or a killed run's) collection folder or
// unfinished bundle is collected.
TEST_F(UploadE2E, ARunNeverCollectsItsOwnOutput) {
    dir_.write("tree/app.sourcemap.map", "{}");
    dir_.write("tree/out/VantrelSymbol_20200101000000/hSourceMap/m&p&old.sourcemap.map", "a killed run's");
    dir_.write("tree/out/.VantrelSymbol-abc123.tmp", "half a bundle");
    const std::string out = dir_.at("tree/out");
    for (int run = 0; run < 2; ++run) {
        const RunResult r = upload({"--platform", "harmonyosnext", "--no-upload", "--app-version", "1.0.0",
                                    "--build-id", "b1", "--module", "m", "--package", "p", "--output", cliPath(out),
                                    "--log-level", "debug", cliPath(dir_.at("tree"))});
        EXPECT_EQ(r.exitCode, 0);
        const auto lines = logLines(r.err);
        EXPECT_THAT(lines, ::testing::Contains("INF 1 files collected from path: " + cliPath(dir_.at("tree")) +
                                               " (including overwritten files)"))
            << r.err;
        EXPECT_THAT(lines, ::testing::Contains("DBG skip output of this program: " +
                                               cliPath(out + "/VantrelSymbol_20200101000000")));
        EXPECT_THAT(lines, ::testing::Contains("DBG skip output of this program: " +
                                               cliPath(out + "/.VantrelSymbol-abc123.tmp")));
        EXPECT_THAT(lines, ::testing::Contains(::testing::MatchesRegex(
                               "DBG skip output of this program: " + regexQuote(cliPath(out + "/")) +
                               "VantrelSymbol_[0-9]{14}(_[0-9]+)?")));
        EXPECT_THAT(zipEntries(out + "/VantrelSymbol&1.0.0&b1.zip"),
                    ElementsAre("hSourceMap/", "hSourceMap/m&p&app.sourcemap.map", "hSymbol/", "nameCache/"));
    }
    EXPECT_THAT(dirNames(out),
                ElementsAre(".VantrelSymbol-abc123.tmp", "VantrelSymbol&1.0.0&b1.zip", "VantrelSymbol_20200101000000"));
}

}  // namespace

// End-to-end runs of `upload` and `release upload` with the switches for
// build pipelines and terminals: the failing exit status of VANTREL_STRICT,
// the status line at a terminal (and its absence elsewhere), and the JSON
// summary of VANTREL_SUMMARY_FILE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "test_support/fake_service.h"
#include "test_support/files.h"
#include "test_support/in_memory.h"
#include "test_support/process.h"
#include "test_support/pty.h"
#include "test_support/screen.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::cliPath;
using test_support::FakeResponse;
using test_support::FakeService;
using test_support::RunResult;
using test_support::screenLines;
using test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr const char* kExample = VANTREL_EXAMPLE_DIR;
constexpr const char* kBundleName = "VantrelSymbol&1.0.0&20240701.1.zip";
constexpr const char* kToken = "tok-Secret-7781";
constexpr const char* kAppToken = "app/Secret 9";
// The app token as one path segment.
constexpr const char* kEncodedAppToken = "app%2FSecret%209";
constexpr const char* kUploadPath = "/app-api/symbol/appkey/app%2FSecret%209";
constexpr const char* kSourceMapUploadPath = "/source-map-api/release/cli/upload";
constexpr const char* kSuccess = R"({"status":"SUCCESS","message":"stored"})";
constexpr const char* kStrictLine = "ERR run failed (VANTREL_STRICT=1): ";

// The Warn line of a switch set to a value that is no switch word.
std::string switchWarning(const std::string& variable, const std::string& value) {
    return "WRN switch setting ignored: " + variable + "=\"" + value +
           "\" is none of 1, true, yes, on, 0, false, no, off (any case) or empty";
}
std::string strictWarning(const std::string& value) { return switchWarning("VANTREL_STRICT", value); }

// Log lines without their time: "INF message"; other lines as they are.
std::vector<std::string> logLines(const std::string& err) {
    std::vector<std::string> lines;
    const std::string prefix = " [vantrel-cli] ";
    size_t at = 0;
    while (at < err.size()) {
        size_t nl = err.find('\n', at);
        if (nl == std::string::npos) nl = err.size();
        std::string line = err.substr(at, nl - at);
        const auto tag = line.find(' ');
        if (tag != std::string::npos && line.compare(tag + 4, prefix.size(), prefix) == 0)
            line = line.substr(tag + 1, 3) + " " + line.substr(tag + 4 + prefix.size());
        lines.push_back(line);
        at = nl + 1;
    }
    return lines;
}

// The same, sorted: lines of concurrent jobs come in any order.
std::vector<std::string> sortedLogLines(const std::string& err) {
    auto lines = logLines(err);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Names of the entries in a zip archive below one folder.
int entriesIn(const std::string& zipPath, const std::string& folder) {
    int err = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
    if (!z) return -1;
    int n = 0;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (name.rfind(folder + "/", 0) == 0 && name.size() > folder.size() + 1) ++n;
    }
    zip_discard(z);
    return n;
}

std::string sha256Of(const std::string& path) {
    const RunResult r = test_support::run(test_support::findProgram("sha256sum"), {path});
    return r.out.substr(0, r.out.find(' '));
}

class RunReportE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write(".vantrelclirc.toml", std::string("[auth]\ntoken = '") + kToken +
                                             "'\n\n[base]\napp_name = 'demo'\napp_token = '" + kAppToken +
                                             "'\nbeacon = '" + svc_.url() + "'\nproduct_type = 'web'\n");
        out_ = dir_.at("out");
    }

    RunResult cli(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
        test_support::RunOptions opt;
        opt.cwd = dir_.path();
        opt.setEnv = env;
        opt.setEnv["HOME"] = dir_.path();
        opt.unsetEnv = {"VANTREL_STRICT", "VANTREL_SUMMARY_FILE", "VANTREL_PROGRESS"};
        for (const auto& [k, v] : env) std::erase(opt.unsetEnv, k);
        return test_support::runCli(args, opt);
    }

    // `upload` of `paths` (the example project when none) into out_.
    RunResult upload(const std::map<std::string, std::string>& env, std::vector<std::string> extra = {},
                     std::vector<std::string> paths = {kExample}) {
        std::vector<std::string> args = {"upload", "--platform", "harmonyosnext", "--output", cliPath(out_)};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const auto& p : paths) args.push_back(cliPath(p));
        return cli(args, env);
    }

    // A plain folder collected as a normal path: one good source map plus
    // whatever the test adds.
    std::string normalTree() {
        dir_.write("tree/release/sourceMaps.map", "{\"version\":3}");
        return dir_.at("tree");
    }
    // The flags that name it, and `more`.
    std::vector<std::string> normalFlags(std::vector<std::string> more = {}) const {
        std::vector<std::string> flags = {"--module",      "entry", "--package",  "app",
                                          "--app-version", "1.0.0", "--build-id", "20240701.1"};
        flags.insert(flags.end(), more.begin(), more.end());
        return flags;
    }

    json readSummary(const std::string& rel) {
        const std::string text = dir_.read(rel);
        EXPECT_THAT(text, Not(HasSubstr(kToken)));
        EXPECT_THAT(text, Not(HasSubstr(kAppToken)));
        EXPECT_THAT(text, Not(HasSubstr(kEncodedAppToken)));
        return json::parse(text);
    }

    std::string bundle() const { return out_ + "/" + kBundleName; }

    TempDir dir_;
    FakeService svc_;
    std::string out_;
};

// ---- VANTREL_STRICT ----

TEST_F(RunReportE2E, StrictUploadFailsForEachFailureKind) {
    // Files that fail: a source map that is a FIFO (its copy fails) and a
    // shared object that is a broken ELF object (its symbol job fails).
    const std::string tree = normalTree();
    ASSERT_EQ(::mkfifo(dir_.at("tree/release/fifo.sourcemap.map").c_str(), 0600), 0);
    dir_.write("broken/arm64-v8a/libbroken.so", std::string("\x7f"
                                                            "ELF",
                                                            4) +
                                                    std::string(60, '\0'));
    dir_.write("broken/release/sourceMaps.map", "{\"version\":3}");

    struct Case {
        std::string name;
        FakeResponse answer;
        std::vector<std::string> extra;
        std::vector<std::string> paths;
        std::string failure;  // "" for a run that succeeds
    };
    const std::vector<Case> cases = {
        {"success", FakeResponse::json(kSuccess), {}, {kExample}, ""},
        {"success without upload", FakeResponse::json(kSuccess), {"--no-upload"}, {kExample}, ""},
        {"service refuses",
         FakeResponse::json(R"({"status":"FAIL","message":"bad build"})"),
         {},
         {kExample},
         "the bundle was not uploaded; first failure: fail to upload: status: FAIL, message: bad build, error: <nil>"},
        {"nothing to collect",
         FakeResponse::json(kSuccess),
         {},
         {},
         "no bundle was made; first failure: fail to process paths: no files to collect"},
        {"copy fails",
         FakeResponse::json(kSuccess),
         normalFlags(),
         {tree},
         "1 file failed; first failure: " + cliPath(dir_.at("tree/release/fifo.sourcemap.map")) + ": open " +
             cliPath(dir_.at("tree/release/fifo.sourcemap.map")) + ": not a regular file"},
        {"symbol job fails",
         FakeResponse::json(kSuccess),
         normalFlags(),
         {dir_.at("broken")},
         "1 file failed; first failure: " + cliPath(dir_.at("broken/arm64-v8a/libbroken.so")) +
             ": unknown ELF class 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc_.route("POST", kUploadPath, c.answer);
        const RunResult lenient = upload({}, c.extra, c.paths);
        const RunResult strict = upload({{"VANTREL_STRICT", "1"}}, c.extra, c.paths);
        EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
        EXPECT_THAT(lenient.err, Not(HasSubstr("run failed")));
        // The same run, the same lines; strict only adds its last one.
        auto lines = logLines(strict.err);
        if (c.failure.empty()) {
            EXPECT_EQ(strict.exitCode, 0) << strict.err;
        } else {
            EXPECT_EQ(strict.exitCode, 1) << strict.err;
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), kStrictLine + c.failure);
            lines.pop_back();
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, sortedLogLines(lenient.err));
        EXPECT_EQ(strict.out, lenient.out);
        // Off is today's behaviour; so is a value that is no switch word,
        // with one Warn line more.
        for (const char* off : {"", "0", "false"}) {
            const RunResult r = upload({{"VANTREL_STRICT", off}}, c.extra, c.paths);
            EXPECT_EQ(r.exitCode, 0) << off;
            EXPECT_EQ(sortedLogLines(r.err), sortedLogLines(lenient.err)) << off;
        }
        const RunResult odd = upload({{"VANTREL_STRICT", "2"}}, c.extra, c.paths);
        EXPECT_EQ(odd.exitCode, 0);
        auto withWarning = logLines(lenient.err);
        withWarning.push_back(strictWarning("2"));
        std::sort(withWarning.begin(), withWarning.end());
        EXPECT_EQ(sortedLogLines(odd.err), withWarning);
    }
}

// The words pipelines type for yes and no, in any case; anything else is
// warned about and leaves strict mode off.
TEST_F(RunReportE2E, StrictSwitchWords) {
    const std::string failure = "no bundle was made; first failure: fail to process paths: no files to collect";
    const RunResult lenient = upload({}, {}, {});
    ASSERT_EQ(lenient.exitCode, 0) << lenient.err;
    for (const char* on : {"1", "true", "TRUE", "yes", "On"}) {
        const RunResult r = upload({{"VANTREL_STRICT", on}}, {}, {});
        EXPECT_EQ(r.exitCode, 1) << on;
        auto lines = logLines(r.err);
        ASSERT_FALSE(lines.empty()) << on;
        EXPECT_EQ(lines.back(), kStrictLine + failure) << on;
        lines.pop_back();
        EXPECT_EQ(lines, logLines(lenient.err)) << on;
    }
    for (const char* off : {"", "0", "false", "No", "OFF"}) {
        const RunResult r = upload({{"VANTREL_STRICT", off}}, {}, {});
        EXPECT_EQ(r.exitCode, 0) << off;
        EXPECT_EQ(logLines(r.err), logLines(lenient.err)) << off;
    }
    for (const char* other : {"2", "enable", " 1"}) {
        const RunResult r = upload({{"VANTREL_STRICT", other}}, {}, {});
        EXPECT_EQ(r.exitCode, 0) << other;
        auto lines = logLines(r.err);
        ASSERT_FALSE(lines.empty()) << other;
        EXPECT_EQ(lines.back(), strictWarning(other)) << other;
        lines.pop_back();
        EXPECT_EQ(lines, logLines(lenient.err)) << other;
    }
}

// A bundle that could not be renamed into place (a folder in the way) is
// still uploaded from the run's own file, which the service then has: the
// summary describes those bytes and why they were not kept, and strict mode
// passes. Only with --no-upload, where nothing else has the bundle, is it a
// failure.
TEST_F(RunReportE2E, ABundleUploadedButNotKept) {
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    dir_.write("out/" + std::string(kBundleName) + "/keep", "the user's");
    const std::map<std::string, std::string> env = {{"VANTREL_STRICT", "1"}, {"VANTREL_SUMMARY_FILE", "s.json"}};
    const RunResult r = upload(env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("run failed")));
    EXPECT_THAT(r.err, HasSubstr("fail to rename bundle file, src:"));
    const auto sent = svc_.requestsTo("POST", kUploadPath);
    ASSERT_EQ(sent.size(), 1u);
    const std::string bytes = test_support::sentBundle(sent[0]);
    ASSERT_FALSE(bytes.empty());
    const json s = readSummary("s.json");
    EXPECT_EQ(s["success"], true);
    EXPECT_EQ(s["bundle"]["path"], cliPath(bundle()));
    EXPECT_EQ(s["bundle"]["size"].get<size_t>(), bytes.size());
    EXPECT_EQ(s["bundle"]["sha256"], *test_support::sha256Hex(bytes));
    EXPECT_EQ(s["bundleError"], nullptr);
    EXPECT_EQ(s["bundleKept"], false);
    EXPECT_THAT(s["keepError"].get<std::string>(), ::testing::StartsWith("fail to rename bundle file: rename "));
    EXPECT_EQ(s["upload"]["uploaded"], true);
    EXPECT_EQ(dir_.read("out/" + std::string(kBundleName) + "/keep"), "the user's");

    const RunResult made = upload(env, {"--no-upload"});
    EXPECT_EQ(made.exitCode, 1) << made.err;
    const auto lines = logLines(made.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(),
                ::testing::StartsWith(std::string(kStrictLine) +
                                      "the bundle was not kept; first failure: fail to rename bundle file: rename "));
    const json n = readSummary("s.json");
    EXPECT_EQ(n["success"], false);
    EXPECT_EQ(n["bundleKept"], false);
    EXPECT_THAT(n["keepError"].get<std::string>(), ::testing::StartsWith("fail to rename bundle file: rename "));
    EXPECT_EQ(n["upload"], nullptr);
    EXPECT_EQ(dir_.read("out/" + std::string(kBundleName) + "/keep"), "the user's");
}

TEST_F(RunReportE2E, ObjectsPassedOverAreNotFailures) {
    const std::string tree = normalTree();
    const std::string objcopy = test_support::findProgram("objcopy");
    ASSERT_FALSE(objcopy.empty());
    const std::string lib =
        std::string(kExample) + "/entry/build/default/intermediates/libs/default/x86_64/libentry.so";
    dir_.write("tree/arm64-v8a/libtext.so", "INPUT(-lc)\n");  // a linker script, not ELF
    fs::create_directories(dir_.at("tree/x86_64"));
    ASSERT_EQ(test_support::run(objcopy, {"--strip-all", lib, dir_.at("tree/x86_64/libstripped.so")}).exitCode, 0);
    ASSERT_EQ(test_support::run(objcopy, {"--strip-debug", lib, dir_.at("tree/x86_64/libnodebug.so")}).exitCode, 0);
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));

    const RunResult r =
        upload({{"VANTREL_STRICT", "1"}, {"VANTREL_SUMMARY_FILE", "summary.json"}}, normalFlags(), {tree});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("run failed")));
    const json s = readSummary("summary.json");
    EXPECT_EQ(s["success"], true);
    EXPECT_EQ(s["failed"], json::array());
    std::map<std::string, std::string> passed;
    for (const auto& n : s["passedOver"]) passed[n["path"].get<std::string>()] = n["reason"].get<std::string>();
    EXPECT_EQ(passed, (std::map<std::string, std::string>{
                          {cliPath(dir_.at("tree/arm64-v8a/libtext.so")), "not an ELF object"},
                          {cliPath(dir_.at("tree/x86_64/libnodebug.so")), "no debug information"},
                          {cliPath(dir_.at("tree/x86_64/libstripped.so")), "no static symbol table (stripped)"},
                      }));
    EXPECT_EQ(s["entries"], (json{{"sourceMaps", 1}, {"nameCaches", 0}, {"symbolFiles", 0}}));
}

// The README's list of what strict mode counts as a failed file and what
// it passes over, with the log line of each. (Both levels are the log's
// own: a .so that is no ELF object is logged at Error and passed over, a
// link to nothing is logged at Warn and fails.)
TEST_F(RunReportE2E, StrictFailsAndPassesOverExactlyTheListedFiles) {
    const std::string tree = normalTree();
    const std::string objcopy = test_support::findProgram("objcopy");
    ASSERT_FALSE(objcopy.empty());
    const std::string lib =
        std::string(kExample) + "/entry/build/default/intermediates/libs/default/x86_64/libentry.so";
    const std::string text = dir_.write("tree/arm64-v8a/libtext.so", "INPUT(-lc)\n");
    const std::string broken = dir_.write("tree/arm64-v8a/libbroken.so", std::string("\x7f"
                                                                                     "ELF",
                                                                                     4) +
                                                                             std::string(60, '\0'));
    const std::string dangling = dir_.at("tree/arm64-v8a/libdangling.so");
    fs::create_symlink("nowhere.so", dangling);
    const std::string fifoObject = dir_.at("tree/arm64-v8a/libfifo.so");
    ASSERT_EQ(::mkfifo(fifoObject.c_str(), 0600), 0);
    const std::string fifoMap = dir_.at("tree/release/fifo.sourcemap.map");
    ASSERT_EQ(::mkfifo(fifoMap.c_str(), 0600), 0);
    fs::create_directories(dir_.at("tree/x86_64"));
    const std::string stripped = dir_.at("tree/x86_64/libstripped.so");
    const std::string noDebug = dir_.at("tree/x86_64/libnodebug.so");
    ASSERT_EQ(test_support::run(objcopy, {"--strip-all", lib, stripped}).exitCode, 0);
    ASSERT_EQ(test_support::run(objcopy, {"--strip-debug", lib, noDebug}).exitCode, 0);
    const std::string misplaced = dir_.at("tree/other/libmisplaced.so");
    fs::create_directories(dir_.at("tree/other"));
    fs::copy_file(lib, misplaced);
    const std::string missing = dir_.at("missing");
    const std::string danglingArg = dir_.at("dangling-arg");
    fs::create_symlink(dir_.at("nowhere"), danglingArg);

    enum Outcome { Fails, PassedOver, Neither };
    struct Case {
        std::string path;
        Outcome outcome;
        std::string reason;  // in the summary
        std::string line;    // in the log; "" for none naming the path
    };
    const std::vector<Case> cases = {
        {missing, Fails, "lstat " + missing + ": No such file or directory",
         "ERR fail to walk path:" + missing + ", error:lstat " + missing + ": No such file or directory"},
        {fifoMap, Fails, "open " + fifoMap + ": not a regular file",
         "ERR fail to copy file:" + fifoMap + "error:open " + fifoMap + ": not a regular file"},
        {dangling, Fails, "stat " + dangling + ": No such file or directory", "WRN elf file not found:" + dangling},
        {fifoObject, Fails, "open " + fifoObject + ": not a regular file",
         "WRN open elf file error, filePath:" + fifoObject + ", error:open " + fifoObject + ": not a regular file"},
        {broken, Fails, "unknown ELF class 0",
         "ERR read elf file error, filePath: " + broken + ", error: unknown ELF class 0"},
        {text, PassedOver, "not an ELF object",
         "ERR read elf file error, filePath: " + text + ", error: bad magic number"},
        {stripped, PassedOver, "no static symbol table (stripped)",
         "INF fail to read symbols, ignore file. filePath: " + stripped + ", error: no symbol section"},
        {noDebug, PassedOver, "no debug information", ""},
        {misplaced, Neither, "", ""},
        {danglingArg, Neither, "", "WRN path is a symbolic link to nothing: " + danglingArg},
    };
    const auto flags = normalFlags({"--no-upload"});
    const RunResult r =
        upload({{"VANTREL_STRICT", "1"}, {"VANTREL_SUMMARY_FILE", "s.json"}}, flags, {tree, missing, danglingArg});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto lines = logLines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::StartsWith(std::string(kStrictLine) +
                                                    "5 files failed (3 objects passed over, not counted as "
                                                    "failures); first failure: "));
    const json s = readSummary("s.json");
    std::map<std::string, std::string> failed;
    std::map<std::string, std::string> passed;
    for (const auto& n : s["failed"]) failed[n["path"].get<std::string>()] = n["reason"].get<std::string>();
    for (const auto& n : s["passedOver"]) passed[n["path"].get<std::string>()] = n["reason"].get<std::string>();
    EXPECT_EQ(failed.size(), 5u);
    EXPECT_EQ(passed.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto f = failed.find(c.path);
        const auto p = passed.find(c.path);
        EXPECT_EQ(f != failed.end(), c.outcome == Fails);
        EXPECT_EQ(p != passed.end(), c.outcome == PassedOver);
        if (f != failed.end()) {
            EXPECT_EQ(f->second, c.reason);
        }
        if (p != passed.end()) {
            EXPECT_EQ(p->second, c.reason);
        }
        std::vector<std::string> naming;
        for (const auto& l : lines) {
            if (l.find(c.path) != std::string::npos && l.rfind(kStrictLine, 0) != 0 &&
                l.find("path detected: ") == std::string::npos && l.find("files collected from") == std::string::npos)
                naming.push_back(l);
        }
        EXPECT_EQ(naming, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }

    // A module or package name that would leave its folder fails its path.
    const RunResult names = upload(
        {{"VANTREL_STRICT", "1"}, {"VANTREL_SUMMARY_FILE", "s.json"}},
        {"--module", "a/b", "--package", "app", "--app-version", "1.0.0", "--build-id", "20240701.1", "--no-upload"},
        {tree});
    EXPECT_EQ(names.exitCode, 1) << names.err;
    EXPECT_THAT(logLines(names.err),
                ::testing::Contains("ERR module or package name cannot be part of a file name, ignore path: " + tree));
    EXPECT_EQ(readSummary("s.json")["failed"],
              json::array({json{{"path", tree}, {"reason", "module or package name cannot be part of a file name"}}}));
}

TEST_F(RunReportE2E, StrictReleaseUpload) {
    dir_.write("dist/app.js.map", "{\"version\":3}");
    dir_.write("empty/readme.txt", "x");
    struct Case {
        std::string name;
        FakeResponse answer;
        std::string path;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"all uploaded", FakeResponse::json(R"({"code":200})"), dir_.at("dist"), ""},
        {"nothing to upload", FakeResponse::json(R"({"code":200})"), dir_.at("empty"), "nothing to upload"},
        // Five attempts, ten seconds of pauses.
        {"a file fails", FakeResponse::json(R"({"code":1005})"), dir_.at("dist"),
         "1 of 1 files failed to upload; first failure: " + cliPath(dir_.at("dist/app.js.map")) +
             ": API request error.Response error.Fail to upload app.js.map, exceed max retry times, error: <nil>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc_.route("POST", kSourceMapUploadPath, c.answer);
        const RunResult r = cli({"release", "upload", "--sourcemap", "v1", cliPath(c.path)}, {{"VANTREL_STRICT", "1"}});
        const auto lines = logLines(r.err);
        if (c.failure.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(lines, std::vector<std::string>{kStrictLine + c.failure});
        }
        EXPECT_THAT(r.out, HasSubstr("Upload Result:\n"));
    }
    // A refused release operation keeps its status.
    svc_.route("POST", "/source-map-api/release/cli/new", FakeResponse::json(R"({"code":1001})"));
    const RunResult refused = cli({"release", "new", "v1"}, {{"VANTREL_STRICT", "1"}});
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_EQ(refused.err, "Release v1 already created.\n");
}

// ---- VANTREL_SUMMARY_FILE ----

TEST_F(RunReportE2E, SummaryOfAGoodUpload) {
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    fs::create_directories(dir_.at("reports"));
    dir_.write("reports/summary.json", "an older summary");
    const RunResult r = upload({{"VANTREL_SUMMARY_FILE", "reports/summary.json"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Replaced, and nothing else left beside it (the temporary file was renamed).
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.at("reports"))) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"summary.json"});

    const json s = readSummary("reports/summary.json");
    EXPECT_EQ(s["command"], "upload");
    EXPECT_EQ(s["version"], "1.0.0");
    EXPECT_TRUE(std::regex_match(s["startTime"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
    EXPECT_GE(s["durationMs"].get<int64_t>(), 0);
    EXPECT_EQ(s["success"], true);
    EXPECT_EQ(s["appVersion"], "1.0.0");
    EXPECT_EQ(s["buildId"], "20240701.1");
    EXPECT_EQ(s["bundle"]["path"], cliPath(bundle()));
    EXPECT_EQ(s["bundle"]["size"].get<int64_t>(), static_cast<int64_t>(fs::file_size(bundle())));
    EXPECT_EQ(s["bundle"]["sha256"], sha256Of(bundle()));
    EXPECT_EQ(s["bundleKept"], true);
    EXPECT_EQ(s["bundleError"], nullptr);
    EXPECT_EQ(s["entries"]["sourceMaps"], entriesIn(bundle(), "hSourceMap"));
    EXPECT_EQ(s["entries"]["nameCaches"], entriesIn(bundle(), "nameCache"));
    EXPECT_EQ(s["entries"]["symbolFiles"], entriesIn(bundle(), "hSymbol"));
    EXPECT_GT(s["entries"]["symbolFiles"].get<int>(), 0);
    EXPECT_EQ(s["passedOver"], json::array());
    EXPECT_EQ(s["failed"], json::array());
    EXPECT_EQ(s["upload"], (json{{"attempts", 1},
                                 {"uploaded", true},
                                 {"status", "SUCCESS"},
                                 {"message", "stored"},
                                 {"httpStatus", 200},
                                 {"error", nullptr}}));
    // The log is today's: the summary adds no line.
    const RunResult plain = upload({});
    EXPECT_EQ(sortedLogLines(r.err), sortedLogLines(plain.err));
}

TEST_F(RunReportE2E, SummaryOfAFailingUploadHidesTheTokens) {
    // A source map whose copy fails and whose name is not UTF-8.
    const std::string tree = normalTree();
    const std::string badName = dir_.at("tree/bad\xff.sourcemap.map");
    ASSERT_EQ(::mkfifo(badName.c_str(), 0600), 0);
    // The service resets the connection: the error text holds the URL, and
    // with it the app token.
    svc_.route("POST", kUploadPath, FakeResponse::reset());
    const RunResult r = upload({{"VANTREL_SUMMARY_FILE", "summary.json"}}, normalFlags({"--remove-output"}), {tree});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(kEncodedAppToken));  // the log is today's

    const json s = readSummary("summary.json");
    EXPECT_EQ(s["success"], false);
    ASSERT_EQ(s["failed"].size(), 1u);
    const std::string shownName = cliPath(dir_.at("tree/bad\xef\xbf\xbd.sourcemap.map"));
    EXPECT_EQ(s["failed"][0]["path"], shownName);
    EXPECT_EQ(s["failed"][0]["reason"], "open " + shownName + ": not a regular file");
    EXPECT_EQ(s["bundleKept"], false);
    EXPECT_EQ(s["entries"]["sourceMaps"], 1);
    const json& u = s["upload"];
    EXPECT_EQ(u["attempts"], 1);
    EXPECT_EQ(u["uploaded"], false);
    EXPECT_EQ(u["status"], "");
    EXPECT_EQ(u["httpStatus"], 0);
    EXPECT_THAT(u["error"].get<std::string>(), HasSubstr("Post \"" + svc_.url() + "/app-api/symbol/appkey/***\": "));

    // Nothing collected: no bundle, and why.
    const RunResult none = upload({{"VANTREL_SUMMARY_FILE", "summary.json"}}, {}, {});
    EXPECT_EQ(none.exitCode, 0);
    const json n = readSummary("summary.json");
    EXPECT_EQ(n["bundle"], nullptr);
    EXPECT_EQ(n["bundleError"], "fail to process paths: no files to collect");
    EXPECT_EQ(n["upload"], nullptr);
}

// Short and numeric app tokens are real. They are masked only in texts from
// outside, where they stand as a whole; keys, hashes, times and the paths
// given stay as they are.
TEST_F(RunReportE2E, ShortSecretsAreMaskedAsWholeWordsOnly) {
    for (const std::string token : {"a", "1", "app", "2026"}) {
        SCOPED_TRACE(token);
        TempDir dir;
        dir.write(".vantrelclirc.toml", "[auth]\ntoken = '" + std::string(kToken) + "'\n\n[base]\napp_token = '" +
                                            token + "'\nbeacon = '" + svc_.url() + "'\nproduct_type = 'web'\n");
        // A folder named like the token: its paths hold the token whole.
        dir.write(token + "/release/sourceMaps.map", "{\"version\":3}");
        const std::string fifo = dir.at(token + "/release/fifo.sourcemap.map");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        dir.write(token + "/js/app.js.map", "{\"version\":3}");
        svc_.route("POST", "/app-api/symbol/appkey/" + token, FakeResponse::reset());
        svc_.route("POST", kSourceMapUploadPath, FakeResponse::json(R"({"code":1003})"));

        test_support::RunOptions opt;
        opt.cwd = dir.path();
        opt.setEnv = {{"HOME", dir.path()}, {"VANTREL_STRICT", "1"}, {"VANTREL_SUMMARY_FILE", "s.json"}};
        opt.unsetEnv = {"VANTREL_PROGRESS"};
        const std::string out = dir.at("out");
        std::vector<std::string> args = {"upload", "--platform", "harmonyosnext", "--output", cliPath(out)};
        for (const auto& f : normalFlags()) args.push_back(f);
        args.push_back(cliPath(dir.at(token)));
        const RunResult r = test_support::runCli(args, opt);
        EXPECT_EQ(r.exitCode, 1) << r.err;

        // The path as given, and with the token masked where a text holds it.
        const std::string shown = cliPath(fifo);
        std::string masked = shown;
        const char sep = shown[shown.size() - std::string("/fifo.sourcemap.map").size()];
        const std::string whole = std::string(1, sep) + token + sep;
        masked.replace(masked.find(whole), whole.size(), std::string(1, sep) + "***" + sep);
        // An app token "a" stands whole in the reason's words too.
        const std::string reason =
            "open " + masked + (token == "a" ? ": not *** regular file" : ": not a regular file");
        const auto lines = logLines(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), kStrictLine +
                                    std::string("1 file failed, the bundle was not uploaded; first failure: ") + shown +
                                    ": " + reason);

        const std::string text = dir.read("s.json");
        const json s = json::parse(text);
        std::vector<std::string> keys;
        for (const auto& [k, v] : s.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "buildId", "bundle", "bundleError", "bundleKept",
                                                  "command", "durationMs", "entries", "error", "failed", "keepError",
                                                  "passedOver", "startTime", "success", "upload", "version"}));
        EXPECT_EQ(s["command"], "upload");
        EXPECT_TRUE(std::regex_match(s["startTime"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
        const std::string bundlePath = out + "/" + kBundleName;
        EXPECT_EQ(s["bundle"]["path"], cliPath(bundlePath));
        EXPECT_EQ(s["bundle"]["sha256"], sha256Of(bundlePath));
        EXPECT_EQ(s["bundle"]["size"].get<int64_t>(), static_cast<int64_t>(fs::file_size(bundlePath)));
        EXPECT_EQ(s["entries"], (json{{"sourceMaps", 1}, {"nameCaches", 0}, {"symbolFiles", 0}}));
        ASSERT_EQ(s["failed"].size(), 1u);
        EXPECT_EQ(s["failed"][0]["path"], shown);
        EXPECT_EQ(s["failed"][0]["reason"], reason);
        const std::string error = s["upload"]["error"].get<std::string>();
        EXPECT_THAT(error, HasSubstr("/symbol/appkey/***\": "));
        EXPECT_THAT(error, Not(HasSubstr("/appkey/" + token + "\"")));
        EXPECT_THAT(text, Not(HasSubstr(kToken)));

        const RunResult rel = test_support::runCli({"release", "upload", "v1", cliPath(dir.at(token + "/js"))}, opt);
        EXPECT_EQ(rel.exitCode, 0) << rel.err;
        const json rs = json::parse(dir.read("s.json"));
        ASSERT_EQ(rs["files"].size(), 1u);
        std::vector<std::string> rowKeys;
        for (const auto& [k, v] : rs["files"][0].items()) rowKeys.push_back(k);
        EXPECT_EQ(rowKeys, (std::vector<std::string>{"code", "error", "mappingJsFile", "message", "path", "status"}));
        EXPECT_EQ(rs["files"][0]["path"], cliPath(dir.at(token + "/js/app.js.map")));
        EXPECT_EQ(rs["files"][0]["message"], "file already existed.");
    }
}

TEST_F(RunReportE2E, SummaryOfAReleaseUpload) {
    dir_.write("dist/js/app.js", "x();\n//# sourceMappingURL=app.js.map");
    dir_.write("dist/js/app.js.map", "{\"version\":3}");
    svc_.route("POST", kSourceMapUploadPath, FakeResponse::json(R"({"code":1003})"));
    const RunResult r =
        cli({"release", "upload", "--sourcemap", "v1", cliPath(dir_.at("dist"))}, {{"VANTREL_SUMMARY_FILE", "s.json"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json s = readSummary("s.json");
    EXPECT_EQ(s["command"], "release upload");
    EXPECT_EQ(s["release"], "v1");
    EXPECT_EQ(s["success"], true);
    EXPECT_EQ(s["error"], nullptr);
    EXPECT_EQ(s["files"], json::array({json{{"path", cliPath(dir_.at("dist/js/app.js.map"))},
                                            {"status", "success"},
                                            {"message", "file already existed."},
                                            {"mappingJsFile", "js/app.js"},
                                            {"code", 1003},
                                            {"error", nullptr}}}));
}

TEST_F(RunReportE2E, ASummaryThatCannotBeWritten) {
    fs::create_directories(dir_.at("taken"));
    for (const bool strict : {false, true}) {
        std::map<std::string, std::string> env{{"VANTREL_SUMMARY_FILE", "taken"}};
        if (strict) env["VANTREL_STRICT"] = "1";
        const RunResult r = upload(env, {"--no-upload"});
        EXPECT_EQ(r.exitCode, strict ? 1 : 0) << r.err;
        auto lines = logLines(r.err);
        if (strict) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), std::string(kStrictLine) + "the summary file was not written");
            lines.pop_back();
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back(), ::testing::StartsWith("ERR fail to write summary file:taken, error:"));
        EXPECT_TRUE(fs::is_directory(dir_.at("taken")));
    }
}

// A run that ends before collecting leaves its own summary, not the last
// run's (which said "success": true); strict mode adds no line to status 1.
TEST_F(RunReportE2E, ASummaryOfARunThatEndedBeforeCollecting) {
    const std::string tree = normalTree();
    dir_.write("empty.toml", "");
    const std::string aFile = dir_.write("a-file", "x");
    const std::string stale = R"({"command":"upload","success":true})";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string error;
        json release;  // release upload only
    };
    const std::vector<Case> cases = {
        {"wrong platform",
         {"upload", "--platform", "ios", "--output", cliPath(out_), cliPath(tree)},
         "platform not supported",
         {}},
        {"output is a file",
         {"upload", "--platform", "harmonyosnext", "--output", cliPath(aFile), cliPath(tree)},
         "output cannot be a file",
         {}},
        {"incomplete configuration",
         {"upload", "--config", cliPath(dir_.at("empty.toml")), "--platform", "harmonyosnext", "--output",
          cliPath(out_), cliPath(tree)},
         "config is invalid",
         {}},
        {"release upload without files",
         {"release", "upload", "v1"},
         "both the release and the files to be uploaded must be set",
         "v1"},
        {"release upload without arguments",
         {"release", "upload"},
         "both the release and the files to be uploaded must be set",
         nullptr},
        {"release upload, incomplete configuration",
         {"release", "upload", "--config", cliPath(dir_.at("empty.toml")), "v1", cliPath(tree)},
         "config is invalid",
         "v1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("s.json", stale);
        const RunResult r = cli(c.args, {{"VANTREL_SUMMARY_FILE", "s.json"}, {"VANTREL_STRICT", "1"}});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr("Error: " + c.error + "\n"));
        EXPECT_THAT(r.err, Not(HasSubstr("run failed")));
        json s = readSummary("s.json");
        EXPECT_GE(s["durationMs"].get<int64_t>(), 0);
        for (const char* varying : {"startTime", "durationMs", "version"}) s.erase(varying);
        const bool release = c.args[0] == "release";
        const json want = release ? json{{"command", "release upload"},
                                         {"success", false},
                                         {"release", c.release},
                                         {"error", c.error},
                                         {"files", json::array()}}
                                  : json{{"command", "upload"},
                                         {"success", false},
                                         {"error", c.error},
                                         {"appVersion", ""},
                                         {"buildId", ""},
                                         {"bundle", nullptr},
                                         {"bundleError", nullptr},
                                         {"bundleKept", false},
                                         {"keepError", nullptr},
                                         {"entries", {{"sourceMaps", 0}, {"nameCaches", 0}, {"symbolFiles", 0}}},
                                         {"passedOver", json::array()},
                                         {"failed", json::array()},
                                         {"upload", nullptr}};
        EXPECT_EQ(s, want);
        // Without the variables the run is today's: nothing written.
        dir_.write("s.json", stale);
        const RunResult plain = cli(c.args, {});
        EXPECT_EQ(plain.exitCode, 1);
        EXPECT_EQ(logLines(plain.err), logLines(r.err));
        EXPECT_EQ(dir_.read("s.json"), stale);
    }
    // Help is no run, and neither is a command line that does not parse.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"upload", "--help"}, {"release", "upload", "--help"}, {"upload", "--no-such-flag"}}) {
        dir_.write("s.json", stale);
        const RunResult r = cli(args, {{"VANTREL_SUMMARY_FILE", "s.json"}});
        EXPECT_EQ(dir_.read("s.json"), stale) << args.back();
    }
}

// What stands at the summary's path is written to as it is, never replaced:
// a device stays a device, a FIFO without a reader fails at once, and
// standard output sent to a build log keeps the log.
TEST_F(RunReportE2E, ASummaryNeverReplacesADeviceAFifoOrALink) {
    const std::string tree = normalTree();
    const std::vector<std::string> flags = normalFlags({"--no-upload"});
    const std::map<std::string, std::string> strict = {{"VANTREL_STRICT", "1"}};
    auto withSummary = [&](const std::string& path) {
        auto env = strict;
        env["VANTREL_SUMMARY_FILE"] = path;
        return env;
    };

    // A FIFO that nobody reads: the run goes on and says so.
    ASSERT_EQ(::mkfifo(dir_.at("fifo").c_str(), 0600), 0);
    const RunResult fifo = upload(withSummary("fifo"), flags, {tree});
    EXPECT_EQ(fifo.exitCode, 1) << fifo.err;
    const auto lines = logLines(fifo.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "ERR fail to write summary file:fifo, error:open fifo: No such device or address");
    EXPECT_EQ(lines.back(), std::string(kStrictLine) + "the summary file was not written");
    struct stat st {};
    ASSERT_EQ(::lstat(dir_.at("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Standard output, through a link like /dev/stdout, sent to a build log
    // by the shell: the summary goes to the end of the log.
    fs::create_symlink("/proc/self/fd/1", dir_.at("stdout"));
    dir_.write("build.log", "earlier lines of the build\n");
    std::vector<std::string> args = {VANTREL_CLI_BINARY, "upload", "--platform", "harmonyosnext", "--output", out_};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(tree);
    test_support::RunOptions opt;
    opt.cwd = dir_.path();
    opt.setEnv = withSummary("stdout");
    opt.setEnv["HOME"] = dir_.path();
    args.insert(args.begin(), {"-c", "exec \"$@\" >>build.log", "sh"});
    const RunResult logged = test_support::run(test_support::findProgram("sh"), args, opt);
    EXPECT_EQ(logged.exitCode, 0) << logged.err;
    const std::string log = dir_.read("build.log");
    const std::string earlier = "earlier lines of the build\n";
    ASSERT_EQ(log.substr(0, earlier.size()), earlier);
    EXPECT_EQ(json::parse(log.substr(earlier.size()))["command"], "upload");
    EXPECT_TRUE(fs::is_symlink(dir_.at("stdout")));
    // Standard output a pipe: the summary comes out there.
    const RunResult piped = upload(withSummary("stdout"), flags, {tree});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(json::parse(piped.out)["command"], "upload");

    // A device made here (never the machine's /dev) stays one.
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node (mknod) needs root";
    ASSERT_EQ(::mknod(dir_.at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const RunResult null = upload(withSummary("null"), flags, {tree});
    EXPECT_EQ(null.exitCode, 0) << null.err;
    ASSERT_EQ(::lstat(dir_.at("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The bundle just made is never overwritten by the summary, whether the
// path names it or links to it.
TEST_F(RunReportE2E, ASummaryNeverOverwritesTheBundle) {
    const std::string tree = normalTree();
    const std::vector<std::string> flags = normalFlags({"--no-upload"});
    fs::create_directories(out_);
    fs::create_symlink(bundle(), dir_.at("link.json"));
    for (const std::string& path : {cliPath(bundle()), std::string("link.json")}) {
        SCOPED_TRACE(path);
        const RunResult r = upload({{"VANTREL_STRICT", "1"}, {"VANTREL_SUMMARY_FILE", path}}, flags, {tree});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const auto lines = logLines(r.err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "ERR fail to write summary file:" + path + ", error:" + path +
                                               " is the bundle of this run, which the summary must not overwrite");
        EXPECT_EQ(lines.back(), std::string(kStrictLine) + "the summary file was not written");
        EXPECT_EQ(entriesIn(bundle(), "hSourceMap"), 1);
    }
}

// ---- the status line ----

// The bytes a terminal received from a run with standard error on it.
struct TerminalRun {
    int status = -1;
    std::string bytes;
};

TerminalRun onTerminal(const std::string& cwd, const std::vector<std::string>& args,
                       std::map<std::string, std::string> env = {}) {
    test_support::PtyOptions o;
    o.cwd = cwd;
    o.setEnv = std::move(env);
    o.setEnv["HOME"] = cwd;
    o.stderrToTerminal = true;
    o.cols = 60;
    test_support::PtyProcess p(VANTREL_CLI_BINARY, args, test_support::cliPtyOptions(o));
    TerminalRun r;
    r.status = p.wait(120);
    r.bytes = p.output();
    return r;
}

TEST_F(RunReportE2E, StatusLineAtATerminalOnly) {
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    const std::vector<std::string> args = {"upload", "--platform", "harmonyosnext", "--output", out_, kExample};
    const TerminalRun t = onTerminal(dir_.path(), args);
    EXPECT_EQ(t.status, 0);
    // It was drawn, redrawn in place, and never wider than the terminal less one column.
    EXPECT_THAT(t.bytes, HasSubstr("\rcollecting: "));
    std::smatch m;
    const std::regex drawn("\r(collecting|zipping|uploading): [^\r\n\b\x1b]*");
    for (auto it = std::sregex_iterator(t.bytes.begin(), t.bytes.end(), drawn); it != std::sregex_iterator(); ++it) {
        EXPECT_LE(it->str().size() - 1, 59u) << it->str();
    }
    // The screen reads as the log does without it.
    // (Lines of concurrent jobs come in any order.)
    const RunResult piped = upload({});
    std::string shown;
    for (const auto& l : screenLines(t.bytes)) shown += l + "\n";
    auto shownLines = logLines(shown);
    auto pipedLines = logLines(piped.err);
    std::sort(shownLines.begin(), shownLines.end());
    std::sort(pipedLines.begin(), pipedLines.end());
    EXPECT_EQ(shownLines, pipedLines);
    // NO_COLOR: no colour; the line is taken down by erasing, not by colour.
    EXPECT_FALSE(std::regex_search(t.bytes, std::regex("\x1b\\[[0-9;]*m")));

    // Switched off.
    const TerminalRun off = onTerminal(dir_.path(), args, {{"VANTREL_PROGRESS", "0"}});
    EXPECT_EQ(off.status, 0);
    EXPECT_THAT(off.bytes, Not(HasSubstr("collecting: ")));
    EXPECT_THAT(off.bytes, Not(HasSubstr("\r ")));

    // Through a pipe nothing of it is written, whatever VANTREL_PROGRESS says.
    const RunResult on = upload({{"VANTREL_PROGRESS", "1"}});
    for (const RunResult* r : {&piped, &on}) {
        EXPECT_THAT(r->err, Not(HasSubstr("\r")));
        EXPECT_THAT(r->err, Not(HasSubstr("collecting: ")));
        EXPECT_EQ(r->out, "");
    }
    auto onLines = logLines(on.err);
    std::sort(onLines.begin(), onLines.end());
    EXPECT_EQ(onLines, pipedLines);
}

// VANTREL_PROGRESS takes the switch words; any other value is warned
// about, wherever the log goes, and leaves the status line on.
TEST_F(RunReportE2E, StatusLineSwitchWords) {
    const std::string tree = normalTree();
    std::vector<std::string> args = {"upload", "--platform", "harmonyosnext", "--output", out_};
    for (const auto& f : normalFlags({"--no-upload"})) args.push_back(f);
    args.push_back(tree);
    const std::string warning = "switch setting ignored: VANTREL_PROGRESS=\"maybe\"";
    struct Case {
        std::string value;
        bool shown;
    };
    const std::vector<Case> cases = {{"", false}, {"0", false},   {"false", false}, {"No", false}, {"OFF", false},
                                     {"1", true}, {"TRUE", true}, {"yes", true},    {"on", true},  {"maybe", true}};
    for (const Case& c : cases) {
        const TerminalRun t = onTerminal(dir_.path(), args, {{"VANTREL_PROGRESS", c.value}});
        EXPECT_EQ(t.status, 0) << c.value;
        if (c.shown) {
            EXPECT_THAT(t.bytes, HasSubstr("\rcollecting: ")) << c.value;
        } else {
            EXPECT_THAT(t.bytes, Not(HasSubstr("collecting: "))) << c.value;
        }
        EXPECT_EQ(t.bytes.find(warning) != std::string::npos, c.value == "maybe") << c.value;
    }
    const RunResult piped = upload({{"VANTREL_PROGRESS", "maybe"}}, normalFlags({"--no-upload"}), {tree});
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_THAT(piped.err, HasSubstr(" WRN [vantrel-cli] " + warning));
    EXPECT_THAT(piped.err, Not(HasSubstr("collecting: ")));
}

TEST_F(RunReportE2E, StatusLineOfAReleaseUpload) {
    dir_.write("dist/app.js.map", std::string(300000, 'x'));
    svc_.route("POST", kSourceMapUploadPath, FakeResponse::json(R"({"code":200})"));
    const TerminalRun t = onTerminal(dir_.path(), {"release", "upload", "--sourcemap", "v1", dir_.at("dist")});
    EXPECT_EQ(t.status, 0);
    EXPECT_THAT(t.bytes, HasSubstr("\ruploading: 0/1 files done, "));
    // What stays on the screen is the command's output alone.
    const RunResult piped = cli({"release", "upload", "--sourcemap", "v1", cliPath(dir_.at("dist"))}, {});
    std::string expected;
    for (const auto& l : screenLines(piped.out)) expected += l + "\n";
    std::string shown;
    for (const auto& l : screenLines(t.bytes)) shown += l + "\n";
    EXPECT_EQ(shown, expected);
}

// Ctrl-C typed while the run waits for the service: the run ends by the
// signal and nothing of the line stays above the prompt (nor the "^C" the
// terminal echoed over it).
TEST_F(RunReportE2E, StatusLineGoesWithCtrlC) {
    dir_.write("dist/app.js.map", std::string(300000, 'x'));
    svc_.route("POST", kSourceMapUploadPath, FakeResponse::hang());
    test_support::PtyOptions o;
    o.cwd = dir_.path();
    o.setEnv["HOME"] = dir_.path();
    o.stderrToTerminal = true;
    o.cols = 60;
    test_support::PtyProcess p(VANTREL_CLI_BINARY, {"release", "upload", "--sourcemap", "v1", dir_.at("dist")},
                               test_support::cliPtyOptions(o));
    // Drawn after the last log line; nothing is logged until an answer comes.
    ASSERT_TRUE(p.waitFor("\ruploading: ", 120)) << p.output();
    p.send("\x03");
    EXPECT_EQ(p.wait(60), 128 + SIGINT);
    test_support::Screen screen(60);
    screen.write(p.output());
    const auto lines = screen.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), HasSubstr("uploading file: ")) << p.output();
    for (const auto& line : lines) {
        EXPECT_THAT(line, Not(HasSubstr("uploading: "))) << p.output();
        EXPECT_THAT(line, Not(HasSubstr("^C")));
    }
}

// A terminal that says it takes no control sequences gets no status line;
// the log's colours stay.
TEST_F(RunReportE2E, StatusLineNotOnADumbTerminal) {
    svc_.route("POST", kUploadPath, FakeResponse::json(kSuccess));
    const std::vector<std::string> args = {"upload", "--platform", "harmonyosnext", "--output", out_, kExample};
    const TerminalRun dumb = onTerminal(dir_.path(), args, {{"TERM", "dumb"}, {"NO_COLOR", ""}});
    EXPECT_EQ(dumb.status, 0);
    EXPECT_THAT(dumb.bytes, Not(HasSubstr("collecting: ")));
    EXPECT_THAT(dumb.bytes, Not(HasSubstr("\x1b[J")));
    EXPECT_THAT(dumb.bytes, HasSubstr("\x1b[32mINF\x1b[0m [vantrel-cli] "));
    // The same text as at a terminal that has the line.
    const TerminalRun xterm = onTerminal(dir_.path(), args, {{"TERM", "xterm"}, {"NO_COLOR", ""}});
    EXPECT_THAT(xterm.bytes, HasSubstr("collecting: "));
    const auto shownLogLines = [](const std::string& bytes) {
        std::string text;
        for (const auto& l : screenLines(bytes)) text += l + "\n";
        return sortedLogLines(text);
    };
    EXPECT_EQ(shownLogLines(dumb.bytes), shownLogLines(xterm.bytes));
}

}  // namespace

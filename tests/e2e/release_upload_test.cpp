// End-to-end runs of `release upload` against the fake service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/table/table.h"
#include "test_support/fake_service.h"
#include "test_support/files.h"
#include "test_support/in_memory.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::cliPath;
using test_support::FakeResponse;
using test_support::FakeService;
using test_support::RunResult;
using test_support::TempDir;

constexpr const char* kUploadPath = "/source-map-api/release/cli/upload";

// A working directory with a configuration that points at the fake service.
class ReleaseUploadE2E : public ::testing::Test {
protected:
    void writeConfig(const std::string& productType) {
        dir_.write(".vantrelclirc.toml",
                   "[auth]\ntoken = 'tok'\n\n[base]\napp_name = 'demo'\napp_token = 'app-1'\n"
                   "beacon = '" +
                       svc_.url() + "'\nproduct_type = '" + productType + "'\n");
    }
    void SetUp() override {
        writeConfig("web");
        svc_.route("POST", kUploadPath, FakeResponse::json(R"({"code":200})"));
    }

    RunResult upload(std::vector<std::string> args) {
        args.insert(args.begin(), {"release", "upload"});
        test_support::RunOptions opt;
        opt.cwd = dir_.path();
        opt.setEnv["HOME"] = dir_.path();
        return test_support::runCli(args, opt);
    }

    // The value of one text part of a recorded multipart body.
    static std::string formValue(const std::string& body, const std::string& name) {
        const std::string head = "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        const auto at = body.find(head);
        if (at == std::string::npos) return "<absent>";
        const auto start = at + head.size();
        return body.substr(start, body.find("\r\n", start) - start);
    }

    // The paths listed under "Files to upload:".
    static std::vector<std::string> listed(const std::string& out) {
        std::vector<std::string> paths;
        auto at = out.find("Files to upload:\n");
        if (at == std::string::npos) return paths;
        at += 17;
        for (;;) {
            const auto nl = out.find('\n', at);
            if (nl == std::string::npos || nl == at) break;
            paths.push_back(out.substr(at, nl - at));
            at = nl + 1;
        }
        return paths;
    }

    static std::string resultTable(const std::vector<std::vector<std::string>>& rows) {
        return "Upload Result:\n" +
               test_support::renderTable({"filepath", "status", "message", "mapping js file"}, rows);
    }

    TempDir dir_;
    FakeService svc_;
};

TEST_F(ReleaseUploadE2E, SourcemapPairsTheMapWithItsScript) {
    dir_.write("dist/js/app.js", "console.log(1);\n//# sourceMappingURL=app.js.map");
    dir_.write("dist/js/app.js.map", "{\"version\":3}");
    dir_.write("dist/index.html", "<html></html>");
    const RunResult r = upload({"--sourcemap", "v1.2", "dist"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string map = cliPath(dir_.at("dist/js/app.js.map"));
    EXPECT_EQ(r.out,
              "Analyzing files...\n"
              "Files to upload:\n" +
                  map +
                  "\n\n"
                  "Begin uploading...\n"
                  "uploading file: " +
                  map + "\n" + resultTable({{map, "success", "uploaded.", "js/app.js"}}));
    EXPECT_EQ(r.err, "");

    const auto reqs = svc_.requestsTo("POST", kUploadPath);
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& body = reqs[0].body;
    EXPECT_EQ(formValue(body, "releaseName"), "v1.2");
    EXPECT_EQ(formValue(body, "productType"), "web");
    EXPECT_EQ(formValue(body, "appToken"), "app-1");
    EXPECT_EQ(formValue(body, "overwrite"), "true");
    EXPECT_EQ(formValue(body, "jsName"), "js/app.js");
    EXPECT_EQ(formValue(body, "filePath"), map);
    EXPECT_EQ(formValue(body, "size"), "13");
    EXPECT_NE(body.find("filename=\"app.js.map\"\r\nContent-Type: application/octet-stream\r\n\r\n{\"version\":3}\r\n"),
              std::string::npos);
}

TEST_F(ReleaseUploadE2E, ExtensionSelection) {
    dir_.write("d/app.js", "x");
    dir_.write("d/app.js.map", "{}");
    dir_.write("d/README", "r");
    dir_.write("d/style.CSS", "c");
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> selected;  // below d/, in walk order
    };
    const std::vector<Case> cases = {
        {{}, {"README", "app.js", "app.js.map", "style.CSS"}},
        {{"--ext", ".js,.map"}, {"app.js", "app.js.map"}},
        {{"--ext=js"}, {}},
        {{"--ext", ".JS"}, {}},
        {{"--ext", ".js, .map"}, {"app.js"}},
        {{"--ext", ".map,"}, {"README", "app.js.map"}},
        {{"--ext", ".css"}, {"style.CSS"}},
        {{"--sourcemap", "--ext", ".js"}, {"app.js.map"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.flags;
        args.push_back("rel");
        args.push_back("d");
        const RunResult r = upload(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> want;
        for (const auto& n : c.selected) want.push_back(cliPath(dir_.at("d/" + n)));
        EXPECT_EQ(listed(r.out), want) << testing::PrintToString(c.flags);
        if (c.selected.empty()) {
            EXPECT_EQ(r.out,
                      "Analyzing files...\nFiles to upload:\n\nBegin uploading...\n"
                      "Cannot find files to upload.\n" +
                          resultTable({}));
        }
    }
}

TEST_F(ReleaseUploadE2E, NoOverwriteAndPlainFilesCarryEmptyScriptNames) {
    dir_.write("d/app.js", "//# sourceMappingURL=app.js.map\n");
    const RunResult r = upload({"--no-overwrite", "rel", "d/app.js"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto reqs = svc_.requestsTo("POST", kUploadPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(formValue(reqs[0].body, "overwrite"), "false");
    EXPECT_EQ(formValue(reqs[0].body, "jsName"), "");
}

TEST_F(ReleaseUploadE2E, MiniProgramArchiveIsExtractedUploadedAndRemoved) {
    writeConfig("mp");
    ASSERT_TRUE(test_support::writeZip(
        dir_.at("out/build.zip"),
        {{"pages/", ""}, {"pages/index.js", "//# sourceMappingURL=index.js.map\n"}, {"pages/index.js.map", "{}"}}));
    const RunResult r = upload({"--sourcemap", "rel", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string zip = cliPath("out/build.zip");  // as walked
    const std::string map = cliPath(dir_.at("out/build_tmp/pages/index.js.map"));
    EXPECT_EQ(r.out,
              "Analyzing files...\n"
              "Extraction of " +
                  zip +
                  " started!\n"
                  "Extracting file: pages/\n"
                  "Extracting file: pages/index.js\n"
                  "Extracting file: pages/index.js.map\n"
                  "Extraction of " +
                  zip +
                  " finished!\n"
                  "Files to upload:\n" +
                  map +
                  "\n\n"
                  "Begin uploading...\n"
                  "uploading file: " +
                  map + "\n" + resultTable({{map, "success", "uploaded.", "pages/index.js"}}));
    EXPECT_FALSE(fs::exists(dir_.at("out/build_tmp")));
    EXPECT_TRUE(fs::exists(dir_.at("out/build.zip")));

    // Other product types neither extract nor select the archive.
    writeConfig("web");
    const RunResult web = upload({"--sourcemap", "rel", "out"});
    ASSERT_EQ(web.exitCode, 0) << web.err;
    EXPECT_EQ(web.out.find("Extraction"), std::string::npos);
    EXPECT_TRUE(listed(web.out).empty());
}

// The extraction folder beside an archive in folders named outside ASCII
// goes at the end of each run, so the next run extracts afresh and uploads
// the archive's map once.
TEST_F(ReleaseUploadE2E, ExtractionFolderUnderFoldersNamedOutsideAsciiIsRemoved) {
    writeConfig("mp");
    const std::string folder = dir_.at("\u53d1\u5e03 \u00e9/\u4e2d\u6587");
    ASSERT_TRUE(test_support::writeZip(
        folder + "/build.zip",
        {{"pages/index.js", "//# sourceMappingURL=index.js.map\n"}, {"pages/index.js.map", "{}"}}));
    const std::string map = cliPath(folder + "/build_tmp/pages/index.js.map");
    for (int run = 1; run <= 2; ++run) {
        const RunResult r = upload({"--sourcemap", "rel", cliPath(folder)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(listed(r.out), std::vector<std::string>{map}) << "run " << run << "\n" << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(folder + "/build_tmp")) << "run " << run;
        EXPECT_EQ(svc_.requestsTo("POST", kUploadPath).size(), static_cast<std::size_t>(run));
    }
}

TEST_F(ReleaseUploadE2E, HostileArchiveEntriesStayInside) {
    writeConfig("mp");
    ASSERT_TRUE(test_support::writeZip(dir_.at("out/evil.zip"), {{"ok.map", "{}"}, {"../../escaped.map", "evil"}}));
    const RunResult r = upload({"--sourcemap", "rel", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir_.at("escaped.map")));
    // The failed extraction is silent: the archive is not selected and what it
    // wrote stays.
    EXPECT_TRUE(listed(r.out).empty());
    EXPECT_TRUE(fs::exists(dir_.at("out/evil_tmp/ok.map")));
    EXPECT_EQ(r.err, "");
}

TEST_F(ReleaseUploadE2E, MissingFirstPathIsSkipped) {
    dir_.write("d/a.map", "{}");
    const RunResult r = upload({"--sourcemap", "rel", "nope", "d"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "Cannot read file path: nope, ignore.\nlstat nope: No such file or directory\n");
    EXPECT_EQ(listed(r.out), std::vector<std::string>{cliPath(dir_.at("d/a.map"))});
}

TEST_F(ReleaseUploadE2E, MissingLastPathEndsTheRun) {
    dir_.write("d/a.map", "{}");
    const RunResult r = upload({"--sourcemap", "rel", "d", "nope"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Analyzing files...\n");
    EXPECT_EQ(r.err,
              "Cannot read file path: nope, ignore.\nlstat nope: No such file or directory\n"
              "Error: lstat nope: No such file or directory\n");
    EXPECT_EQ(svc_.requestCount(), 0u);
}

TEST_F(ReleaseUploadE2E, ReleaseAndPathsAreRequired) {
    const RunResult r = upload({"rel"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string line = "Error: both the release and the files to be uploaded must be set\n";
    EXPECT_TRUE(r.err.starts_with(line)) << r.err;
    EXPECT_TRUE(r.err.ends_with(line)) << r.err;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    EXPECT_EQ(svc_.requestCount(), 0u);
}

}  // namespace

// Release-upload file selection on every system the program builds for.
// FIFOs, links and removal below a file are in selection_posix_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/release/upload/internal.h"
#include "internal/util/path.h"
#include "test_support/files.h"
#include "test_support/in_memory.h"
#include "test_support/temp_dir.h"
#include "unit/cmd/release/upload/selection_support.h"

namespace vantrel::cmd::release::upload {
namespace {

namespace fs = std::filesystem;
using selection_test::Streams;

TEST(ReleaseUpload, MapNameFromScriptComments) {
    struct Case {
        const char* what;
        std::string script;
        std::string want;
    };
    const std::string mapLine = "//# sourceMappingURL=a.map\n";
    const std::vector<Case> cases = {
        {"mapping url", "var a;\n//# sourceMappingURL=app.js.map", "app.js.map"},
        {"source url", "//# sourceURL=foo.js\n", "foo.js"},
        {"mapping url wins when later", "//# sourceURL=s.js\t//# sourceMappingURL=m.map\n", "m.map"},
        {"last occurrence", "sourceMappingURL sourceMappingURL=late.map\n", "late.map"},
        {"block comment yields nothing", "/*# sourceMappingURL=app.js.map */\n//# sourceMappingURL=next.map\n",
         "next.map"},
        {"after last slash", "//# sourceMappingURL=https://cdn.example/maps/app.js.map  \n", "app.js.map"},
        {"first = after keyword", "x=1; //# sourceMappingURL =  spaced.map\n", "spaced.map"},
        {"unicode white space trimmed", "//# sourceMappingURL=\u3000\u00a0app.js.map\u00a0\u2028\u0085\n",
         "app.js.map"},
        {"other letters kept", "//# sourceMappingURL=\u00a0caf\u00e9.map\u200b\xc2\n", "caf\u00e9.map\u200b\xc2"},
        {"crlf", "a\r\n//# sourceMappingURL=crlf.map\r\nb\r\n", "crlf.map"},
        {"no equals", "//# sourceMappingURL app.map\n", ""},
        {"empty value", "//# sourceMappingURL=\n//# sourceMappingURL=   \n", ""},
        {"first line wins", "//# sourceMappingURL=one.map\n//# sourceMappingURL=two.map\n", "one.map"},
        {"nothing", "console.log('hi')\n", ""},
        {"empty file", "", ""},
        {"longest line allowed", std::string(kMaxScriptLine - 1, 'x') + "\n" + mapLine, "a.map"},
        {"line one byte too long stops", std::string(kMaxScriptLine, 'x') + "\n" + mapLine, ""},
        {"comment ending a full line", std::string(kMaxScriptLine - mapLine.size(), 'x') + mapLine, "a.map"},
        {"2 MiB line stops reading", std::string(2 << 20, 'y') + "\n" + mapLine, ""},
        {"2 MiB line after the comment", mapLine + std::string(2 << 20, 'y'), "a.map"},
        {"2 MiB final line without end", std::string(2 << 20, 'y') + "//# sourceMappingURL=z.map", ""},
    };
    test_support::TempDir dir;
    for (const Case& c : cases) {
        const std::string p = dir.write("s.js", c.script);
        auto got = buildSourceMapping(p);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
    EXPECT_FALSE(buildSourceMapping(dir.at("missing.js")));
}

TEST(ReleaseUpload, ExtensionSelection) {
    struct Case {
        bool sourcemap;
        std::vector<std::string> exts;
        const char* name;
        bool selected;
    };
    const std::vector<Case> cases = {
        {true, {}, "a.map", true},
        {true, {}, "a.MAP", true},
        {true, {".js"}, "a.js", false},
        {true, {".js"}, "a.js.map", true},
        {false, {}, "a.zip", true},
        {false, {}, "README", true},
        {false, {".js", ".map"}, "a.js", true},
        {false, {".js", ".map"}, "a.map", true},
        {false, {".js", ".map"}, "a.css", false},
        {false, {"js"}, "a.js", false},
        {false, {".JS"}, "a.js", false},
        {false, {".JS"}, "a.JS", false},
        {false, {".js"}, "A.JS", true},
        {false, {".js", " .map"}, "a.map", false},
        {false, {".js", ""}, "README", true},
        {false, {".js", ""}, "a.css", false},
        {false, {".gz"}, "x.tar.gz", true},
        {false, {""}, ".hidden", false},
    };
    for (const Case& c : cases) {
        runSettings s;
        s.sourcemap = c.sourcemap;
        s.extensions = c.exts;
        util::FileInfo info;
        info.name = c.name;
        EXPECT_EQ(checkCollectFile(s, info), c.selected) << c.name << " sourcemap=" << c.sourcemap;
    }
}

TEST(ReleaseUpload, SplitExtensionsKeepsPiecesExactly) {
    EXPECT_EQ(splitExtensions(".js,.map"), (std::vector<std::string>{".js", ".map"}));
    EXPECT_EQ(splitExtensions(".js,"), (std::vector<std::string>{".js", ""}));
    EXPECT_EQ(splitExtensions(".js, .MAP"), (std::vector<std::string>{".js", " .MAP"}));
    EXPECT_EQ(splitExtensions("js"), (std::vector<std::string>{"js"}));
    EXPECT_EQ(extensionOf("a.b.c"), ".c");
    EXPECT_EQ(extensionOf("noext"), "");
    EXPECT_EQ(extensionOf(".hidden"), ".hidden");
}

TEST(ReleaseUpload, MappingJsName) {
    test_support::TempDir dir;
    const std::string root = dir.at("dist");
    EXPECT_EQ(getMappingJsName(root, root + "/js/app.js"), "js/app.js");
    EXPECT_EQ(getMappingJsName(root + "/", root + "/js/app.js"), "js/app.js");
    EXPECT_EQ(getMappingJsName(root + "/./", root + "//a//b/c.js"), "a/b/c.js");
    EXPECT_EQ(getMappingJsName(root, root + "/app.js"), "app.js");
    EXPECT_EQ(getMappingJsName(root + "/app.js", root + "/app.js"), "");
    EXPECT_EQ(getMappingJsName(root, dir.at("other/app.js")), "");
    // A relative root and script are taken against the working directory.
    EXPECT_EQ(getMappingJsName("dist", "dist/js/app.js"), "js/app.js");
}

TEST(ReleaseUpload, SourcemapSelectsMapsAndPairsScripts) {
    test_support::TempDir dir;
    dir.write("dist/js/app.js", "var a;\n//# sourceMappingURL=app.js.map");
    dir.write("dist/js/app.js.map", "{\"version\":3}");
    dir.write("dist/index.html", "<html>");
    Streams io;
    std::vector<std::string> paths = {dir.at("dist")}, extracted;
    auto files = FilesFromArgs(io.settings(true), paths, extracted);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    const api::FileForUpload& f = (*files)[0];
    EXPECT_EQ(f.Name, "app.js.map");
    EXPECT_EQ(f.Path, util::cleanPath(dir.at("dist/js/app.js.map")));
    EXPECT_EQ(f.Size, 13);
    EXPECT_EQ(f.JsName, "js/app.js");
    EXPECT_EQ(test_support::readAll(*f.Open().value()).value(), "{\"version\":3}");
    EXPECT_TRUE(extracted.empty());
    EXPECT_EQ(io.err, "");
}

TEST(ReleaseUpload, PairingTableKeepsTheLastScriptPerMapName) {
    test_support::TempDir dir;
    // Two scripts name the same map: the later one in walk order wins, and
    // every map with that file name gets it.
    dir.write("d/a/first.js", "//# sourceMappingURL=shared.map\n");
    dir.write("d/b/second.js", "//# sourceMappingURL=./x/shared.map\n");
    dir.write("d/a/shared.map", "1");
    dir.write("d/c/shared.map", "2");
    dir.write("d/c/alone.map", "3");
    Streams io;
    std::vector<std::string> paths = {dir.at("d")}, extracted;
    auto files = FilesFromArgs(io.settings(true), paths, extracted);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 3u);
    EXPECT_EQ((*files)[0].Path, util::cleanPath(dir.at("d/a/shared.map")));
    EXPECT_EQ((*files)[0].JsName, "b/second.js");
    EXPECT_EQ((*files)[1].Path, util::cleanPath(dir.at("d/c/alone.map")));
    EXPECT_EQ((*files)[1].JsName, "");
    EXPECT_EQ((*files)[2].Path, util::cleanPath(dir.at("d/c/shared.map")));
    EXPECT_EQ((*files)[2].JsName, "b/second.js");
}

TEST(ReleaseUpload, WithoutSourcemapEverythingIsSelectedUnpaired) {
    test_support::TempDir dir;
    dir.write("d/app.js", "//# sourceMappingURL=app.js.map\n");
    dir.write("d/app.js.map", "{}");
    dir.write("d/build.zip", "PK");
    Streams io;
    std::vector<std::string> paths = {dir.at("d")}, extracted;
    auto files = FilesFromArgs(io.settings(false, "mp"), paths, extracted);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 3u);
    for (const auto& f : *files) EXPECT_EQ(f.JsName, "") << f.Name;
    EXPECT_TRUE(extracted.empty());
    EXPECT_EQ(io.out, "");
}

TEST(ReleaseUpload, MiniProgramArchivesAreExtractedAndWalkedLast) {
    test_support::TempDir dir;
    ASSERT_TRUE(test_support::writeZip(
        dir.at("d/build.zip"),
        {{"pages/index.js", "//# sourceMappingURL=index.js.map\n"}, {"pages/index.js.map", "{}"}}));
    dir.write("d/top.map", "{}");
    Streams io;
    std::vector<std::string> paths = {dir.at("d")}, extracted;
    auto files = FilesFromArgs(io.settings(true, "mp"), paths, extracted);
    ASSERT_TRUE(files);
    const std::string tmp = util::cleanPath(dir.at("d/build_tmp"));
    EXPECT_EQ(extracted, std::vector<std::string>{tmp});
    EXPECT_EQ(paths, (std::vector<std::string>{dir.at("d"), tmp}));
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].Path, util::cleanPath(dir.at("d/top.map")));
    EXPECT_EQ((*files)[1].Path, util::joinPath(tmp, "pages/index.js.map"));
    EXPECT_EQ((*files)[1].JsName, "pages/index.js");
    const std::string zip = util::cleanPath(dir.at("d/build.zip"));
    EXPECT_EQ(io.out, "Extraction of " + zip +
                          " started!\n"
                          "Extracting file: pages/index.js\n"
                          "Extracting file: pages/index.js.map\n"
                          "Extraction of " +
                          zip + " finished!\n");

    removeTmpFile(extracted, [&](std::string_view t) { io.err += t; });
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(io.err, "");
}

TEST(ReleaseUpload, ArchivesOfOtherProductsAndBrokenArchivesAreNotExtracted) {
    test_support::TempDir dir;
    ASSERT_TRUE(test_support::writeZip(dir.at("d/build.zip"), {{"a.map", "{}"}}));
    dir.write("d/broken.zip", "not an archive");
    Streams io;
    std::vector<std::string> paths = {dir.at("d")}, extracted;
    auto web = FilesFromArgs(io.settings(true, "web"), paths, extracted);
    ASSERT_TRUE(web);
    EXPECT_TRUE(web->empty());
    EXPECT_FALSE(fs::exists(dir.at("d/build_tmp")));

    fs::remove(dir.at("d/build.zip"));
    Streams mp;
    auto broken = FilesFromArgs(mp.settings(true, "mp"), paths, extracted);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->empty());
    EXPECT_TRUE(extracted.empty());
    EXPECT_EQ(paths.size(), 1u);
    EXPECT_EQ(mp.err, "");
}

TEST(ReleaseUpload, OnlyTheLastEntrysWalkFailureCounts) {
    test_support::TempDir dir;
    dir.write("d/a.map", "{}");
    const std::string missing = dir.at("missing");
    const std::string lines = "Cannot read file path: " + missing +
                              ", ignore.\n"
                              "lstat " +
                              missing + ": No such file or directory\n";
    {
        Streams io;
        std::vector<std::string> paths = {missing, dir.at("d")}, extracted;
        auto files = FilesFromArgs(io.settings(true), paths, extracted);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->size(), 1u);
        EXPECT_EQ(io.err, lines);
    }
    {
        Streams io;
        std::vector<std::string> paths = {dir.at("d"), missing}, extracted;
        auto files = FilesFromArgs(io.settings(true), paths, extracted);
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().text(), "lstat " + missing + ": No such file or directory");
        EXPECT_EQ(io.err, lines);
    }
}

TEST(ReleaseUpload, ResultTable) {
    std::vector<api::UploadResult> results(5);
    const int32_t codes[] = {200, 1003, 1005, 0, 500};
    const bool ok[] = {true, true, false, false, false};
    for (int i = 0; i < 5; ++i) {
        results[i].Path = "/p/" + std::to_string(i) + ".map";
        results[i].Code = codes[i];
        results[i].Success = ok[i];
    }
    results[0].JsName = "js/app.js";
    std::string out;
    printUploadResults(results, [&](std::string_view t) { out += t; });
    EXPECT_EQ(out,
              "Upload Result:\n"
              "+----------+---------+-----------------------+-----------------+\n"
              "| FILEPATH | STATUS  |        MESSAGE        | MAPPING JS FILE |\n"
              "+----------+---------+-----------------------+-----------------+\n"
              "| /p/0.map | success | uploaded.             | js/app.js       |\n"
              "| /p/1.map | success | file already existed. |                 |\n"
              "| /p/2.map | fail    | file server error.    |                 |\n"
              "| /p/3.map | fail    | code: 0               |                 |\n"
              "| /p/4.map | fail    | code: 500             |                 |\n"
              "+----------+---------+-----------------------+-----------------+\n");

    out.clear();
    printFilesToUpload({}, [&](std::string_view t) { out += t; });
    EXPECT_EQ(out, "Files to upload:\n\n");
}

TEST(ReleaseUpload, NamesFromOutsideArePrintedEscaped) {
    std::vector<api::UploadResult> results(1);
    results[0].Path = "/p/\x1b[2J.map";
    results[0].JsName = "js/\x1b]52;c;eA==\x07.js";
    results[0].Code = 200;
    results[0].Success = true;
    std::string out;
    printUploadResults(results, [&](std::string_view t) { out += t; });
    EXPECT_EQ(out,
              "Upload Result:\n"
              "+----------------+---------+-----------+--------------------------+\n"
              "|    FILEPATH    | STATUS  |  MESSAGE  |     MAPPING JS FILE      |\n"
              "+----------------+---------+-----------+--------------------------+\n"
              "| /p/\\x1b[2J.map | success | uploaded. | js/\\x1b]52;c;eA==\\x07.js |\n"
              "+----------------+---------+-----------+--------------------------+\n");

    out.clear();
    api::FileForUpload f;
    f.Path = "/p/a\x9b\xc2\x9b.map";
    printFilesToUpload({f}, [&](std::string_view t) { out += t; });
    // A raw 0x9b (CSI to a terminal in 8-bit mode) is escaped like its
    // UTF-8 encoded form.
    EXPECT_EQ(out, "Files to upload:\n/p/a\\x9b\\u009b.map\n\n");
}

TEST(ReleaseUpload, UnreadablePathIsReportedEscaped) {
    test_support::TempDir dir;
    const std::string missing = dir.at("gone\x1b[2J");
    Streams io;
    auto settings = io.settings(false);
    std::vector<std::string> paths{missing}, extracted;
    auto files = FilesFromArgs(settings, paths, extracted);
    ASSERT_FALSE(files);
    const std::string shown = dir.at("gone\\x1b[2J");
    EXPECT_EQ(io.err,
              "Cannot read file path: " + shown + ", ignore.\nlstat " + shown + ": No such file or directory\n");
}

}  // namespace
}  // namespace vantrel::cmd::release::upload

// The project model on every system the program builds for. FIFOs, links,
// /proc and permission bits as hostile input are in model_posix_test.cpp.
#include "internal/upload/harmonyosnext/model.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/json5/json5.h"
#include "internal/logger/logger.h"
#include "internal/util/file.h"
#include "internal/util/path.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;

// The example project's source tree.
std::string exampleProject() {
    // Cleaned so that the "/../.." is gone: the tests compare paths built from this root as plain
    // text.
    return util::cleanPath(std::string(VANTREL_FIXTURES_DIR) + "/../../examples/harmony-app");
}

// Captures the log lines (tag and message, without the time).
class HarmonyModel : public ::testing::Test {
protected:
    // The captured line ends with the newline, so it belongs to the expected text.
    std::string parseError(const std::string& path) const {
        return "ERR [vantrel-cli] fail to parse config file:" + path + "\n";
    }

    // The test framework makes a new fixture object for each test, so captured lines and files do
    // not carry over from one test to the next.
    test_support::LogCapture log_;
    test_support::TempDir dir_;
};

// The text mixes what plain JSON forbids: line and block comments, unquoted keys, single quotes
// and trailing commas.
TEST_F(HarmonyModel, LoadConfigFileFromJson5) {
    dir_.write("p/AppScope/app.json5", R"(// written by the IDE
{
  app: {
    'bundleName': "com.example.x",
    /* block */ versionName: '2.0',
    appEnvironments: [null, {name: "vantrel_build_id", value: "",}, {name: "vantrel_build_id", value: "42"},],
  },
})");
    AppConfig cfg;
    loadConfigFile(dir_.at("p"), "AppScope/app.json5", cfg);
    ASSERT_TRUE(cfg.App);
    EXPECT_EQ(cfg.App->BundleName, "com.example.x");
    EXPECT_EQ(cfg.App->VersionName, "2.0");
    EXPECT_TRUE(log_.withoutTime().empty());
    // Reads the same file again from its folder. Neither the null element nor the first
    // "vantrel_build_id" with its empty value may supply the result, which leaves "42" from the
    // third element.
    auto app = IdentifyProjectRoot(dir_.at("p"));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->BuildId, "42");
}

TEST_F(HarmonyModel, LoadConfigFileQuietFailures) {
    // Each leaves a pre-filled record as it was and logs nothing.
    dir_.write("p/file", "{}");
    // A directory with the name of a config file: it exists under the requested path but cannot be
    // read as a file.
    fs::create_directories(dir_.at("p/dir.json5"));
    // Larger than the reader accepts; sparse where the file system can.
    fs::resize_file(dir_.write("p/big.json5", ""), json5::kMaxInputBytes + 1);
    struct Case {
        std::string dir;
        std::string rel;
    };
    const Case cases[] = {
        {dir_.at("missing"), "oh-package.json5"},  // no such directory
        {dir_.at("p/file"), "x"},                  // the directory is a file
        {dir_.at("p"), "absent.json5"},            // no such file
        {dir_.at("p"), "dir.json5"},               // a directory
        {dir_.at("p"), "big.json5"},               // over the size bound
    };
    // These failures are silent, in contrast to text that was read but could not be parsed or
    // decoded, which the next test expects to be logged.
    for (const Case& c : cases) {
        // A new record for each row, filled beforehand so that a loader that resets it would be
        // noticed.
        ModulePackageConfig pkg{.Name = "kept"};
        loadConfigFile(c.dir, c.rel, pkg);
        EXPECT_EQ(pkg.Name, "kept") << c.rel;
    }
    // The streamed part runs only when the check fails, that is when there is at least one line,
    // so front() is not called on an empty list.
    EXPECT_TRUE(log_.withoutTime().empty()) << log_.withoutTime().front();
}

TEST_F(HarmonyModel, LoadConfigFileParseFailuresAreLogged) {
    struct Case {
        const char* what;
        const char* text;
        const char* wantName;
    };
    // A syntax error leaves even the earlier "name" unset, because no tree exists to decode. A
    // wrong type comes up only while decoding, so the "a" read before it stays.
    const Case cases[] = {
        {"syntax error fills nothing", R"({"name": "a", "version": })", ""},
        {"not JSON5 at all", "name = 'a'", ""},
        {"empty file", "", ""},
        {"wrong type keeps the rest", R"({"name": "a", "dependencies": 1, "name": 2})", "a"},
        {"top level is a list", R"([{"name": "a"}])", ""},
    };
    for (const Case& c : cases) {
        // Without this the count of one line below would include the lines of earlier rows.
        log_.clear();
        // Each row writes to the same path and so replaces the text of the row before.
        const std::string path = dir_.write("m/oh-package.json5", c.text);
        ModulePackageConfig pkg;
        loadConfigFile(dir_.at("m"), "oh-package.json5", pkg);
        EXPECT_EQ(pkg.Name, c.wantName) << c.what;
        // "dependencies": 1 is ignored (unknown key); "name": 2 is the failure.
        ASSERT_EQ(log_.withoutTime().size(), 1u) << c.what;
        // A text that does not parse and a tree that does not decode give the same message, and
        // each gives it once.
        EXPECT_EQ(log_.withoutTime()[0], parseError(util::cleanPath(path))) << c.what;
    }
}

TEST_F(HarmonyModel, LoadConfigFileJoinsAndCleansThePath) {
    // Deliberately broken text: the logged failure is what makes the joined path visible to the
    // test.
    dir_.write("p/AppScope/app.json5", "{app: [}");
    AppConfig cfg;
    // The trailing slash, the "./" and the double slash all have to disappear, leaving
    // p/AppScope/app.json5.
    loadConfigFile(dir_.at("p") + "/", "./AppScope//app.json5", cfg);
    ASSERT_EQ(log_.withoutTime().size(), 1u);
    EXPECT_EQ(log_.withoutTime()[0], parseError(util::cleanPath(dir_.at("p/AppScope/app.json5"))));
}

TEST_F(HarmonyModel, ProjectAndModuleRootsEdgeCases) {
    const char* validModule = R"({module: {name: "entry", type: "entry"}})";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool project;
        bool module;
    };
    // Each row asks two independent questions of one folder. An empty versionName denies the
    // project but not the module beside it, and the app's fields count only inside "app", not at
    // the top level. A module needs both of its files, with a type in one and a package name in
    // the other.
    const Case cases[] = {
        {"project", {{"AppScope/app.json5", R"({app: {bundleName: "b", versionName: "1"}})"}}, true, false},
        {"empty versionName, also a module",
         {{"AppScope/app.json5", R"({app: {bundleName: "b", versionName: ""}})"},
          {"src/main/module.json5", validModule},
          {"oh-package.json5", R"({name: "entry"})"}},
         false,
         true},
        {"no app object", {{"AppScope/app.json5", R"({bundleName: "b", versionName: "1"})"}}, false, false},
        {"module without package file", {{"src/main/module.json5", validModule}}, false, false},
        {"module with empty package name",
         {{"src/main/module.json5", validModule}, {"oh-package.json5", R"({name: ""})"}},
         false,
         false},
        {"module without type",
         {{"src/main/module.json5", R"({module: {name: "entry"}})"}, {"oh-package.json5", R"({name: "e"})"}},
         false,
         false},
        {"both: the driver asks for the project first",
         {{"AppScope/app.json5", R"({app: {bundleName: "b", versionName: "1"}})"},
          {"src/main/module.json5", validModule},
          {"oh-package.json5", R"({name: "entry"})"}},
         true,
         true},
    };
    for (const Case& c : cases) {
        // A folder of its own for each row, since a file left by an earlier row could turn a "no"
        // into a "yes".
        test_support::TempDir d;
        for (const auto& [rel, text] : c.files) d.write(rel, text);
        EXPECT_EQ(IdentifyProjectRoot(d.path()).has_value(), c.project) << c.what;
        EXPECT_EQ(IdentifyModuleRoot(d.path()).has_value(), c.module) << c.what;
    }
}

TEST_F(HarmonyModel, GetAppModulesListsEntriesAsRead) {
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        std::size_t size;
    };
    // A missing file, a missing key, an empty list and a wrong type all come back as an empty
    // list, so a caller cannot tell them apart by the result. Null elements are counted, so each
    // element has to be checked before it is used.
    const Case cases[] = {
        {"no file", nullptr, 0},
        {"no modules key", R"({app: {}})", 0},
        {"empty list", R"({modules: []})", 0},
        {"modules not a list", R"({modules: {name: "entry"}})", 0},
        {"absent elements kept", R"({modules: [null, {name: "entry"}, null]})", 3},
    };
    for (const Case& c : cases) {
        test_support::TempDir d;
        // The row without text leaves the file out altogether, which is not the same case as an
        // empty file.
        if (c.text) d.write("build-profile.json5", c.text);
        EXPECT_EQ(GetAppModules(d.path()).size(), c.size) << c.what;
    }
}

TEST_F(HarmonyModel, ExampleProject) {
    const std::string root = exampleProject();
    auto app = IdentifyProjectRoot(root);
    ASSERT_TRUE(app) << root;
    EXPECT_EQ(app->BundleName, "com.example.harmonyapp");
    EXPECT_EQ(app->VersionName, "1.0.0");
    EXPECT_EQ(app->BuildId, "20240701.1");
    // The project's root folder must not pass as a module as well.
    EXPECT_FALSE(IdentifyModuleRoot(root));

    auto modules = GetAppModules(root);
    ASSERT_EQ(modules.size(), 2u);
    // Elements can be absent, so both are checked before the dereferences below.
    ASSERT_TRUE(modules[0] && modules[1]);
    EXPECT_EQ(modules[0]->Name, "entry");
    EXPECT_EQ(modules[0]->SrcPath, "./entry");
    EXPECT_EQ(modules[1]->Name, "home");
    EXPECT_EQ(modules[1]->SrcPath, "./features/home");

    struct Want {
        std::string dir;
        HModule module;
    };
    // PackageName is expected in its file-name form, with "+" in place of "/".
    const Want wants[] = {
        {util::cleanPath(root + "/entry"), {.Name = "entry", .PackageName = "entry", .Type = "entry", .BuildId = ""}},
        {util::cleanPath(root + "/features/home"),
         {.Name = "home", .PackageName = "@example+home", .Type = "har", .BuildId = ""}},
    };
    // The index walks both lists in step; the size check above keeps it within the two rows of
    // wants.
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // The listed path starts with "./", so equality with the cleaned path also shows that
        // joining cleans its result.
        const std::string dir = util::joinPath(root, modules[i]->SrcPath);
        EXPECT_EQ(dir, wants[i].dir);
        auto m = IdentifyModuleRoot(dir);
        ASSERT_TRUE(m) << dir;
        EXPECT_EQ(m->Name, wants[i].module.Name);
        EXPECT_EQ(m->PackageName, wants[i].module.PackageName);
        EXPECT_EQ(m->Type, wants[i].module.Type);
        EXPECT_EQ(m->BuildId, wants[i].module.BuildId);
        // The reverse of the check on the root: a module's folder is not a project.
        EXPECT_FALSE(IdentifyProjectRoot(dir));
    }
    EXPECT_TRUE(log_.withoutTime().empty()) << log_.withoutTime().front();
}

TEST_F(HarmonyModel, EveryJson5FileOfTheExampleReads) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(exampleProject())) {
        if (entry.path().extension() != ".json5") continue;
        ++files;
        // Read under the same size limit that the loader tests go beyond with one extra byte.
        auto text = util::ReadRegularFile(entry.path().string(), json5::kMaxInputBytes);
        ASSERT_TRUE(text) << entry.path();
        auto doc = json5::Parse(*text);
        // The error is read only if the check fails, which is exactly when the result holds one.
        EXPECT_TRUE(doc) << entry.path() << ": " << doc.error().text();
    }
    // A walk that found nothing would otherwise pass without a single check. It is a lower bound,
    // so files can be added to the example freely.
    EXPECT_GE(files, 8);
}

}  // namespace
}  // namespace vantrel::harmonyosnext

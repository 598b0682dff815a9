/*
 * Runs Process on small projects written to temporary folders and checks three things: the log
 * lines, the files that reach the output folder, and the returned Collection with its jobs and app
 * details. writeApp and writeModule lay out the source tree, DemoProject combines them into a
 * standard project, and ProcessRun holds the options and output folder of one run. A LogLines
 * object has to exist before the run whose lines it is to capture. Worker threads log one count
 * line per job in no fixed order, so those lines are checked apart from the calling thread's
 * lines, whose order is fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/platform.h"
#include "internal/upload/harmonyosnext/collect.h"
#include "internal/util/path.h"
#include "unit/upload/harmonyosnext/collect_support.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;
using collect_test::listDir;
using collect_test::LogLines;
using Strings = std::vector<std::string>;

// Used both to build the expected count lines and to recognise them in driverLines. If the logged
// wording changes and this does not, worker lines slip into the ordered comparisons.
constexpr const char* kCollectedSuffix = " (including overwritten files)";

// Writes a module below `root` at `rel`: its two JSON5 files and a source map
// at the release place of its compile task (content: the module's name).
std::string writeModule(const std::string& root, const std::string& rel, const std::string& name,
                        const std::string& type, const std::string& package) {
    // Returned to the caller, which uses it as the exact path expected in log lines and jobs.
    const std::string dir = util::joinPath(root, rel);
    // An output stream does not create folders, so the parents are made first. The stream is a
    // temporary and closes at the end of its statement, so the content is on disk before Process
    // runs.
    auto write = [&](const std::string& relPath, const std::string& content) {
        const fs::path p = dir + "/" + relPath;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
    };
    write("src/main/module.json5", "{\n  // the module\n  module: {name: '" + name + "', type: '" + type + "'},\n}\n");
    write("oh-package.json5", "{\"name\": \"" + package + "\", \"version\": \"1.0.0\"}");
    // Only "har" has a task folder of its own: lib's map goes below default@HarCompileArkTS, while
    // types such as "entry" and "shared" use default@CompileArkTS.
    const std::string task = type == "har" ? "HarCompileArkTS" : "CompileArkTS";
    write("build/default/cache/default/default@" + task + "/esmodule/release/sourceMaps.map", name);
    return dir;
}

// Writes the file that makes `root` a project and replaces one already there, which
// OneProjectPerRun uses to rename a project. The arguments go into the text unescaped, so they
// must not contain a single quote. The null in front of the build ID entry makes each project also
// check that absent elements are skipped.
void writeApp(const std::string& root, const std::string& bundle, const std::string& version,
              const std::string& buildId) {
    fs::create_directories(root + "/AppScope");
    std::ofstream(root + "/AppScope/app.json5")
        << "{app: {bundleName: '" << bundle << "', versionName: '" << version
        << "', appEnvironments: [null, {name: 'vantrel_build_id', value: '" << buildId << "'}]}}";
}

// A project com.demo 1.0.0 (build ID b42) with the modules entry (./entry)
// and lib (features/lib, a har with package @ohos/lib), a listed folder that
// is no module, and a null entry.
struct DemoProject {
    // Holds the tree on disk, so the paths in entry and lib are usable only as long as this object
    // lives.
    test_support::TempDir root;
    std::string entry;
    std::string lib;

    DemoProject() {
        writeApp(root.path(), "com.demo", "1.0.0", "b42");
        std::ofstream(root.at("build-profile.json5"))
            << "{modules: [{name: 'entry', srcPath: './entry'}, null, {name: 'lib', srcPath: 'features/lib'},"
               " {name: 'ghost', srcPath: './ghost'}]}";
        entry = writeModule(root.path(), "entry", "entry", "entry", "entry");
        lib = writeModule(root.path(), "features/lib", "lib", "har", "@ohos/lib");
        // An empty folder without the two JSON5 files, so it is listed in the build profile but
        // not recognised as a module.
        fs::create_directories(root.at("ghost"));
    }
};

// One run with its own output folder, so several runs within a test do not see each other's files.
// All three kinds of output are on by default, and tests change the options before calling
// process().
struct ProcessRun {
    test_support::TempDir out;
    UploadCommandOptions options;
    // Members are initialised in the order of declaration, so this has to stay below `out`.
    std::string collectDir = out.path();
    Collection result;
    ProcessRun() {
        options.SourceMap = true;
        options.NameCache = true;
        options.Symbol = true;
    }
    // Keeps the whole result for later checks and returns just the status, so that a call fits
    // directly into an ASSERT.
    util::Status process(const Strings& paths) {
        result = Process(paths, options, collectDir);
        return result.status;
    }
    // The names of the collected source maps, which have the form module&package&file.
    Strings maps() const { return listDir(out.at(kSourceMapDir)); }
};

std::string collectedLine(int count, const std::string& path) {
    return "INF " + std::to_string(count) + " files collected from path: " + path + kCollectedSuffix;
}

// Lines logged on the calling thread (the workers' count lines left out).
Strings driverLines(const LogLines& log) {
    Strings out;
    for (const std::string& l : log.all()) {
        // Count lines are recognised by their ending, since their beginning varies with the number
        // of files.
        if (!l.ends_with(kCollectedSuffix)) out.push_back(l);
    }
    return out;
}

// Takes a copy, so the caller's list keeps its order. For lists filled by worker threads, where
// the order can differ from run to run.
Strings sorted(Strings v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Process, ProjectMode) {
    DemoProject project;
    ProcessRun run;
    LogLines log(logger::Level::Info);
    ASSERT_TRUE(run.process({project.root.path()}));
    // Four entries are listed but only two are reported: the null entry and the ghost folder are
    // passed over without a line.
    EXPECT_EQ(driverLines(log),
              (Strings{"INF HarmonyOS NEXT project detected, path: " + project.root.path(),
                       "INF HarmonyOS NEXT module detected(project mode), module: entry, path: " + project.entry,
                       "INF HarmonyOS NEXT module detected(project mode), module: lib, path: " + project.lib}));
    // The two jobs may finish in either order, so both sides are sorted before they are compared.
    EXPECT_EQ(sorted(log.starting("INF 1 files")),
              sorted({collectedLine(1, project.entry), collectedLine(1, project.lib)}));
    // A slash cannot be part of a file name, so the package @ohos/lib appears as @ohos+lib.
    EXPECT_EQ(run.maps(), (Strings{"entry&entry&sourceMaps.map", "lib&@ohos+lib&sourceMaps.map"}));
    EXPECT_EQ(listDir(run.out.path()), (Strings{kSourceMapDir, kSymbolDir, kNameCacheDir}));
    EXPECT_EQ(run.result.app.AppVersion, "1.0.0");
    // Comes from the "vantrel_build_id" entry of the app file, which stands after a null element.
    EXPECT_EQ(run.result.app.BuildId, "b42");
    // The jobs in the order they were queued, each with what it collected from.
    ASSERT_EQ(run.result.jobs.size(), 2u);
    EXPECT_EQ(run.result.jobs[0].path, project.entry);
    EXPECT_EQ(run.result.jobs[0].module, "entry");
    EXPECT_EQ(run.result.jobs[1].path, project.lib);
    EXPECT_EQ(run.result.jobs[1].packageName, "@ohos+lib");
    EXPECT_EQ(run.result.jobs[1].outDir, run.collectDir);
    // The total over both jobs, each of which found one source map.
    EXPECT_EQ(run.result.files, 2);
    // The request is left as it was given.
    EXPECT_EQ(run.options.AppVersion, "");
    EXPECT_EQ(run.options.BuildId, "");
}

TEST(Process, CommandLineVersionWins) {
    DemoProject project;
    ProcessRun run;
    // Only the version is given. The build ID checked below still comes from the project, so the
    // two are settled independently.
    run.options.AppVersion = "2.0";
    ASSERT_TRUE(run.process({project.root.path()}));
    EXPECT_EQ(run.result.app.AppVersion, "2.0");
    EXPECT_EQ(run.result.app.BuildId, "b42");
}

TEST(Process, ModuleMode) {
    DemoProject project;
    {
        ProcessRun run;
        LogLines log(logger::Level::Info);
        // The project lies directly above ./entry, so naming only the module is enough to find the
        // version.
        ASSERT_TRUE(run.process({project.entry}));
        EXPECT_EQ(driverLines(log),
                  (Strings{"INF HarmonyOS NEXT module detected(module mode), module: entry, path: " + project.entry,
                           "INF HarmonyOS NEXT project detected in module parent path:" + project.entry}));
        EXPECT_EQ(run.maps(), (Strings{"entry&entry&sourceMaps.map"}));
        EXPECT_EQ(run.result.app.AppVersion, "1.0.0");
    }
    {
        // No project above features/lib: collected under "Unknown", which then
        // refuses the real project.
        ProcessRun run;
        LogLines log(logger::Level::Info);
        // Only the folder directly above a module is looked at. For features/lib that is features,
        // which has no app file, so the project two levels up is not found.
        ASSERT_TRUE(run.process({project.lib, project.root.path()}));
        EXPECT_EQ(driverLines(log),
                  (Strings{"INF HarmonyOS NEXT module detected(module mode), module: lib, path: " + project.lib,
                           "WRN HarmonyOS NEXT project NOT detected in module parent path:" + project.lib,
                           "INF HarmonyOS NEXT project detected, path: " + project.root.path(),
                           "WRN only one HarmonyOS NEXT project is allowed, currentName project name:Unknownnew "
                           "project name:com.demo"}));
        // The project named second was refused, so its entry module is missing here; only lib,
        // named directly, was collected.
        EXPECT_EQ(run.maps(), (Strings{"lib&@ohos+lib&sourceMaps.map"}));
        // The refused project does not supply a version or build ID either.
        EXPECT_EQ(run.result.app.AppVersion, "");
        EXPECT_EQ(run.result.app.BuildId, "");
    }
}

// The parent of a module path typed with a trailing separator (as shells
// complete folder names) or a trailing "." is the folder above the module,
// not the module itself. The path is logged and collected as typed.
TEST(Process, ModulePathSpellingsFindTheProjectAbove) {
    DemoProject project;
    for (const std::string& typed : {project.entry + "/", project.entry + "//", project.entry + "/."}) {
        // Adds the spelling to failure messages, since all three rows share the same checks.
        SCOPED_TRACE(typed);
        ProcessRun run;
        LogLines log(logger::Level::Info);
        ASSERT_TRUE(run.process({typed}));
        EXPECT_EQ(driverLines(log),
                  (Strings{"INF HarmonyOS NEXT module detected(module mode), module: entry, path: " + typed,
                           "INF HarmonyOS NEXT project detected in module parent path:" + typed}));
        EXPECT_EQ(log.starting("INF 1 files"), (Strings{collectedLine(1, typed)}));
        EXPECT_EQ(run.maps(), (Strings{"entry&entry&sourceMaps.map"}));
        EXPECT_EQ(run.result.app.AppVersion, "1.0.0");
        EXPECT_EQ(run.result.app.BuildId, "b42");
    }
}

TEST(Process, RepeatedProjectAndModuleMakeOneJobEach) {
    DemoProject project;
    ProcessRun run;
    LogLines log(logger::Level::Info);
    // The second path is a module the project has already queued, and the third repeats the
    // project itself.
    ASSERT_TRUE(run.process({project.root.path(), project.entry, project.root.path()}));
    // The repeated module is still identified and logged in module mode, but the repeated project
    // logs only its own line: both of its modules are known by then.
    EXPECT_EQ(driverLines(log),
              (Strings{"INF HarmonyOS NEXT project detected, path: " + project.root.path(),
                       "INF HarmonyOS NEXT module detected(project mode), module: entry, path: " + project.entry,
                       "INF HarmonyOS NEXT module detected(project mode), module: lib, path: " + project.lib,
                       "INF HarmonyOS NEXT module detected(module mode), module: entry, path: " + project.entry,
                       "INF HarmonyOS NEXT project detected in module parent path:" + project.entry,
                       "INF HarmonyOS NEXT project detected, path: " + project.root.path()}));
    // One count line per job, so two lines mean that neither repetition queued a module again.
    EXPECT_EQ(log.starting("INF 1 files").size(), 2u);
}

// The project's set holds module names from the modules' own files: an entry
// listed under another name is looked at again (and logged) on a second
// mention before it is skipped; an entry without srcPath lies under its name.
TEST(Process, ListedNamesAndSrcPathDefault) {
    test_support::TempDir root;
    writeApp(root.path(), "com.names", "1.0", "b1");
    // The first entry is listed as 'main' while its module file says 'entry'. The second has no
    // srcPath, so its folder is taken from its name.
    std::ofstream(root.at("build-profile.json5")) << "{modules: [{name: 'main', srcPath: './entry'}, {name: 'lib2'}]}";
    const std::string entry = writeModule(root.path(), "entry", "entry", "entry", "entry");
    const std::string lib2 = writeModule(root.path(), "lib2", "lib2", "shared", "lib2");
    ProcessRun run;
    LogLines log(logger::Level::Info);
    ASSERT_TRUE(run.process({root.path(), root.path()}));
    // On the second mention lib2 is skipped by its listed name. 'main' is not among the known
    // names, so that folder is read again and logged before its real name, entry, turns out to be
    // known.
    EXPECT_EQ(driverLines(log),
              (Strings{"INF HarmonyOS NEXT project detected, path: " + root.path(),
                       "INF HarmonyOS NEXT module detected(project mode), module: entry, path: " + entry,
                       "INF HarmonyOS NEXT module detected(project mode), module: lib2, path: " + lib2,
                       "INF HarmonyOS NEXT project detected, path: " + root.path(),
                       "INF HarmonyOS NEXT module detected(project mode), module: entry, path: " + entry}));
    // Although entry was logged twice, it was collected once; the other line belongs to lib2.
    EXPECT_EQ(log.starting("INF 1 files").size(), 2u);
    EXPECT_EQ(run.maps(), (Strings{"entry&entry&sourceMaps.map", "lib2&lib2&sourceMaps.map"}));
}

TEST(Process, OneProjectPerRun) {
    DemoProject first;
    DemoProject second;
    // Gives the second project another bundle name, since both DemoProjects are written as
    // com.demo and the message names the bundles.
    writeApp(second.root.path(), "com.other", "9.9", "b9");
    ProcessRun run;
    LogLines log(logger::Level::Info);
    // The third path is a module of the refused project, to show that naming it directly does not
    // bring it in either.
    ASSERT_TRUE(run.process({first.root.path(), second.root.path(), second.entry}));
    EXPECT_TRUE(
        log.has("WRN only one HarmonyOS NEXT project is allowed, currentName project name:com.demonew "
                "project name:com.other"));
    // Two jobs in all, entry and lib of the first project.
    EXPECT_EQ(log.starting("INF 1 files").size(), 2u);
    EXPECT_EQ(log.starting("INF HarmonyOS NEXT module detected(project mode)").size(), 2u);
    EXPECT_EQ(run.result.app.AppVersion, "1.0.0");
}

TEST(Process, ModuleAndPackageFilters) {
    using List = std::optional<Strings>;
    // A filter that is not set differs from one set to an empty list: the first lets everything
    // through, the second nothing.
    struct Case {
        const char* what;
        List modules;
        List packages;
        Strings maps;
    };
    // Names are compared with regard to case, so "Entry" does not find entry. Packages are given
    // with the slash, as in the package file, not in the "+" form of the collected names. When
    // both filters are set a module has to pass both: entry passes the first but not @ohos/lib, so
    // nothing is left.
    const Case cases[] = {
        {"neither set", std::nullopt, std::nullopt, {"entry&entry&sourceMaps.map", "lib&@ohos+lib&sourceMaps.map"}},
        {"module filter set empty", Strings{}, std::nullopt, {}},
        {"module entry", Strings{"entry"}, std::nullopt, {"entry&entry&sourceMaps.map"}},
        {"module Entry", Strings{"Entry"}, std::nullopt, {}},
        {"package a/b form", std::nullopt, Strings{"@ohos/lib"}, {"lib&@ohos+lib&sourceMaps.map"}},
        {"package empty value", std::nullopt, Strings{""}, {}},
        {"both, disjoint", Strings{"entry"}, Strings{"@ohos/lib"}, {}},
    };
    DemoProject project;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessRun run;
        run.options.Modules = c.modules;
        run.options.Packages = c.packages;
        auto st = run.process({project.root.path()});
        EXPECT_EQ(run.maps(), c.maps);
        // A filter that leaves nothing is not a quiet success; the run ends with an error.
        if (c.maps.empty()) {
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().text(), "no files to collect");
        } else {
            EXPECT_TRUE(st);
        }
    }
}

TEST(Process, FilteredModuleBecomesNormalPath) {
    DemoProject project;
    ProcessRun run;
    // Neither value matches the module in entry, so the path is not treated as a module. The
    // filters then serve as names for what is found there: the first module given, "other", and
    // the package p/q, written as p+q.
    run.options.Modules = Strings{"other", "second"};
    run.options.Packages = Strings{"p/q"};
    LogLines log(logger::Level::Info);
    // The same path twice, to show that a normal path that was accepted is remembered and gets one
    // job.
    ASSERT_TRUE(run.process({project.entry, project.entry}));
    EXPECT_EQ(driverLines(log), (Strings{"INF normal path detected: " + project.entry}));
    // The single driver line and the single count line, so nothing else was logged.
    EXPECT_EQ(log.all().size(), 2u);
    EXPECT_EQ(run.maps(), (Strings{"other&p+q&sourceMaps.map"}));
    // The job names the package in file-name form; the request stays as given.
    ASSERT_EQ(run.result.jobs.size(), 1u);
    EXPECT_EQ(run.result.jobs[0].packageName, "p+q");
    EXPECT_EQ(*run.options.Packages, (Strings{"p/q"}));
}

TEST(Process, NormalPathNeedsBothNames) {
    test_support::TempDir tree;
    // There is a source map to find, so the empty result below comes from the missing name and not
    // from an empty tree.
    tree.write("a/sourceMaps.map", "m");
    // Four ways for a name to be missing: the option not set, on either side, a module given as
    // empty text, and a package list without elements. Only the first pair spells out its type;
    // the braces after it take theirs from it.
    for (const auto& [modules, packages] :
         {std::pair<std::optional<Strings>, std::optional<Strings>>{std::nullopt, Strings{"p"}},
          {Strings{"m"}, std::nullopt},
          {Strings{""}, Strings{"p"}},
          {Strings{"m"}, Strings{}}}) {
        ProcessRun run;
        run.options.Modules = modules;
        run.options.Packages = packages;
        LogLines log(logger::Level::Info);
        auto st = run.process({tree.path(), tree.path()});
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), "no files to collect");
        // Not remembered: the second mention is looked at again.
        EXPECT_EQ(log.all(), (Strings{"INF normal path detected: " + tree.path(),
                                      "WRN module and package are not both set, ignore path: " + tree.path(),
                                      "INF normal path detected: " + tree.path(),
                                      "WRN module and package are not both set, ignore path: " + tree.path()}));
    }
}

TEST(Process, MissingNormalPathCollectsNothing) {
    test_support::TempDir tree;
    const std::string missing = tree.at("missing");
    ProcessRun run;
    run.options.Modules = Strings{"m"};
    run.options.Packages = Strings{"p"};
    LogLines log(logger::Level::Info);
    // Both names are set, so the path gets a job even though it does not exist.
    auto st = run.process({missing});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "no files to collect");
    // The walk's error is logged and the job still reports its count, 0. The returned status does
    // not carry the walk's error, only that nothing was collected. With a single job the order of
    // the lines is fixed, so the whole log can be compared.
    EXPECT_EQ(log.all(),
              (Strings{"INF normal path detected: " + missing,
                       "ERR fail to walk path:" + missing + ", error:lstat " + missing + ": No such file or directory",
                       collectedLine(0, missing)}));
}

TEST(Process, OnlySwitchedOnFoldersAreMade) {
    DemoProject project;
    ProcessRun run;
    run.options.NameCache = false;
    run.options.Symbol = false;
    ASSERT_TRUE(run.process({project.root.path()}));
    EXPECT_EQ(listDir(run.out.path()), (Strings{kSourceMapDir}));

    // The demo project contains only source maps, so with just the symbol switch on there is
    // nothing to collect. The symbol folder is there all the same, because creating it does not
    // depend on finding files.
    ProcessRun symbolsOnly;
    symbolsOnly.options.SourceMap = false;
    symbolsOnly.options.NameCache = false;
    auto st = symbolsOnly.process({project.root.path()});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "no files to collect");
    EXPECT_EQ(listDir(symbolsOnly.out.path()), (Strings{kSymbolDir}));
}

TEST(Process, NoPathsCollectNothing) {
    ProcessRun run;
    LogLines log;
    // An empty list of paths ends in the same error as paths without files, and nothing is logged.
    auto st = run.process({});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "no files to collect");
    EXPECT_TRUE(log.all().empty());
}

TEST(Process, FolderThatCannotBeMadeStopsTheRun) {
    test_support::TempDir tmp;
    ProcessRun run;
    // Replaces the default output folder with the path of a regular file, below which no folder
    // can be created.
    run.collectDir = tmp.write("file", "x");
    LogLines log;
    auto st = run.process({tmp.path()});
    ASSERT_FALSE(st);
    // The logged line and the returned status carry the same text, and it is the only line
    // captured.
    EXPECT_EQ(log.all(), (Strings{"ERR fail to init output dir:" + st.error().text()}));
}

// Relative paths are taken against the executable's folder, not the working
// directory; a project without modules is reported with the path as typed.
TEST(Process, RelativePathsResolveAgainstTheExecutable) {
    auto exe = platform::executablePath();
    ASSERT_TRUE(exe);
    // The process ID keeps test processes that run at the same time out of each other's folder,
    // which lies beside the executable and not in a temporary directory.
    const std::string rel = "collect-rel-" + std::to_string(::getpid());
    const std::string abs = util::joinPath(util::dirName(*exe), rel);
    // Removes the folder whenever the test ends, also when an ASSERT returns early. The overload
    // with an error code is used so that the destructor does not throw.
    struct Remove {
        std::string path;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } remove{abs};
    // There is no build-profile.json5, so this is a valid project without modules.
    writeApp(abs, "com.rel", "3.0", "");
    ProcessRun run;
    LogLines log(logger::Level::Info);
    // The extra "/./" makes the typed path differ from the resolved one, so the log shows which of
    // the two each message uses.
    auto st = run.process({rel + "/./"});
    ASSERT_FALSE(st);
    EXPECT_EQ(log.all(), (Strings{"INF HarmonyOS NEXT project detected, path: " + abs,
                                  "WRN cannot find any modules in HarmonyOS NEXT project, path:" + rel + "/./"}));
    // The version is taken from the project before its modules are looked for, so it is set
    // although the run fails.
    EXPECT_EQ(run.result.app.AppVersion, "3.0");
    EXPECT_EQ(run.result.app.BuildId, "");
}

}  // namespace
}  // namespace vantrel::harmonyosnext

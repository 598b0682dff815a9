/*
 * Exercises the checks that decide whether HarmonyOS NEXT project configs are usable, where the
 * build id comes from, which modules are collected and which file names match. Most of the larger
 * tests run a table of cases through one function and print the case when it fails. Package names
 * link several tests: slashes become plus signs, moduleFilter puts requested packages into that
 * form, and shouldCollectModule then compares by exact equality. Name matching is split in the
 * same way: matchPatternIgnoreCase lower-cases both sides, and globMatch compares what it is
 * given.
 */
#include <gtest/gtest.h>

#include "internal/logger/logger.h"
#include "internal/upload/harmonyosnext/glob.h"
#include "internal/upload/harmonyosnext/rules.h"

namespace vantrel::harmonyosnext {
namespace {

TEST(HarmonyRules, ValidityTests) {
    EXPECT_FALSE(checkAppBuildProfileConfigValid({}));
    // A module list that is present but empty is enough: the check asks whether the list exists,
    // not whether it holds anything.
    EXPECT_TRUE(checkAppBuildProfileConfigValid({.Modules = std::vector<std::optional<BuildProfileModule>>{}}));

    EXPECT_FALSE(checkAppConfigValid({}));
    // Neither field is enough alone; bundle name and version name must both be set.
    EXPECT_FALSE(checkAppConfigValid({.App = AppConfigApp{.BundleName = "b"}}));
    EXPECT_FALSE(checkAppConfigValid({.App = AppConfigApp{.VersionName = "1"}}));
    EXPECT_TRUE(checkAppConfigValid({.App = AppConfigApp{.BundleName = "b", .VersionName = "1"}}));

    EXPECT_FALSE(checkModuleConfigValid({}));
    EXPECT_FALSE(checkModuleConfigValid({.Module = ModuleConfigModule{.Name = "entry"}}));
    EXPECT_FALSE(checkModuleConfigValid({.Module = ModuleConfigModule{.Type = "entry"}}));
    EXPECT_TRUE(checkModuleConfigValid({.Module = ModuleConfigModule{.Name = "entry", .Type = "entry"}}));

    EXPECT_FALSE(checkModulePackageConfigValid({}));
    // One space counts as a name, so the value is not trimmed before the check.
    EXPECT_TRUE(checkModulePackageConfigValid({.Name = " "}));
}

TEST(HarmonyRules, BuildIdFromEnvironments) {
    using Env = std::optional<AppEnvironment>;
    using List = std::vector<Env>;
    struct Case {
        const char* what;
        AppEnvironments envs;
        std::string want;
    };
    // Absent elements and empty values are skipped rather than ending the search: the third case
    // passes over "" and a missing element to reach "42". Names must match exactly, so an
    // upper-case spelling or a trailing space finds nothing.
    const Case cases[] = {
        {"absent list", std::nullopt, ""},
        {"empty list", List{}, ""},
        {"empty value does not end the search",
         List{AppEnvironment{kBuildIdEnvName, ""}, std::nullopt, AppEnvironment{kBuildIdEnvName, "42"}}, "42"},
        {"first non-empty wins", List{AppEnvironment{kBuildIdEnvName, "1"}, AppEnvironment{kBuildIdEnvName, "2"}}, "1"},
        {"case differs", List{AppEnvironment{"VANTREL_BUILD_ID", "x"}}, ""},
        {"other names", List{AppEnvironment{"vantrel_build_id ", "x"}, AppEnvironment{"build_id", "y"}}, ""},
        {"only absent elements", List{std::nullopt, std::nullopt}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(getBuildIdFromAppEnvironments(c.envs), c.want) << c.what;
}

TEST(HarmonyRules, TransferPackageName) {
    EXPECT_EQ(transferPackageName("a/b/c"), "a+b+c");
    EXPECT_EQ(transferPackageName("@example/home"), "@example+home");
    EXPECT_EQ(transferPackageName("plain"), "plain");
    // Each slash is replaced by itself; neighbouring slashes are not merged into one plus sign.
    EXPECT_EQ(transferPackageName("//"), "++");
    EXPECT_EQ(transferPackageName(""), "");
}

TEST(HarmonyRules, EnsureUniqueProjectKeepsTheFirstName) {
    std::vector<std::string> lines;
    logger::testing::capture(logger::Level::Debug, false, [&](std::string_view l) { lines.emplace_back(l); });
    // Starts empty, so the first call stores its name here. Refused names must leave it untouched,
    // which is why "a" is still accepted after "b" was turned down.
    std::string current;
    EXPECT_TRUE(EnsureUniqueProject(current, "a"));
    EXPECT_TRUE(EnsureUniqueProject(current, "a"));
    EXPECT_FALSE(EnsureUniqueProject(current, "b"));
    EXPECT_TRUE(EnsureUniqueProject(current, "a"));
    EXPECT_FALSE(EnsureUniqueProject(current, "A"));
    EXPECT_EQ(current, "a");
    // The capture callback refers to the local vector, so it has to be removed before the ASSERT
    // below, which can leave the test early.
    logger::testing::reset();
    // Five calls give two lines, one for each refusal; accepted names log nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" WRN "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("[vantrel-cli] only one HarmonyOS NEXT project is allowed, currentName project "
                            "name:anew project name:b\n"),
              std::string::npos)
        << lines[0];
}

TEST(HarmonyRules, ShouldCollectModuleFilters) {
    using V = std::vector<std::string>;
    // The package name is already in plus form, the form that the filter is compared with.
    const HModule entry{.Name = "entry", .PackageName = "@example+entry", .Type = "entry"};
    struct Case {
        const char* what;
        std::optional<HModule> module;
        std::optional<V> modules;
        std::optional<V> packages;
        bool want;
    };
    // An absent filter places no restriction, while a filter set to an empty list matches nothing.
    // When both filters are set, both must match: modules {"entry"} with packages {"other"} gives
    // false.
    const Case cases[] = {
        {"no module", std::nullopt, std::nullopt, std::nullopt, false},
        {"no filters", entry, std::nullopt, std::nullopt, true},
        {"module listed", entry, V{"x", "entry"}, std::nullopt, true},
        {"module filter is case-sensitive", HModule{.Name = "Entry"}, V{"entry"}, std::nullopt, false},
        {"module filter set empty", entry, V{}, std::nullopt, false},
        {"package listed", entry, std::nullopt, V{"@example+entry"}, true},
        {"package in slash form does not match", entry, std::nullopt, V{"@example/entry"}, false},
        {"package filter set to one empty value", entry, std::nullopt, V{""}, false},
        {"package filter set empty", entry, std::nullopt, V{}, false},
        {"both match", entry, V{"entry"}, V{"@example+entry"}, true},
        {"module matches, package does not", entry, V{"entry"}, V{"other"}, false},
        {"package matches, module does not", entry, V{"other"}, V{"@example+entry"}, false},
        {"no patterns", entry, V{"ent*"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The filter is built directly here, without moduleFilter, so package values are compared
        // exactly as written and the slash form fails.
        EXPECT_EQ(shouldCollectModule(c.module, ModuleFilter{c.modules, c.packages}), c.want) << c.what;
    }
}

TEST(HarmonyRules, ModuleFilterTakesPackagesInFileNameForm) {
    UploadCommandOptions request;
    // An option that was not given must stay absent. Turned into an empty list, it would reject
    // modules instead of letting them through.
    EXPECT_FALSE(moduleFilter(request).Modules);
    EXPECT_FALSE(moduleFilter(request).Packages);
    request.Modules = std::vector<std::string>{"entry"};
    request.Packages = std::vector<std::string>{"@example/entry", "a/b/c", "plain"};
    const ModuleFilter filter = moduleFilter(request);
    EXPECT_EQ(filter.Modules, request.Modules);
    EXPECT_EQ(filter.Packages, (std::vector<std::string>{"@example+entry", "a+b+c", "plain"}));
    // The conversion works on a copy; the request keeps its slash form.
    EXPECT_EQ(*request.Packages, (std::vector<std::string>{"@example/entry", "a/b/c", "plain"}));
    const HModule entry{.Name = "entry", .PackageName = "@example+entry"};
    EXPECT_TRUE(shouldCollectModule(entry, filter));
}

TEST(HarmonyRules, MatchPatternIgnoreCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool want;
    };
    // As an example, "my-NameCache-v2.JSON" becomes "my-namecache-v2.json"; the first star then
    // takes "my-", the second "-v2", and the literal parts cover the rest.
    const Case cases[] = {
        {"*sourcemap*.map", "SourceMaps.MAP", true},
        {"*sourcemap*.map", "sourceMaps.map", true},
        {"*sourcemap*.map", "sourcemap.map.bak", false},
        {"*sourcemap*.map", "dir/sourcemap.map", false},  // '*' does not span '/'
        {"*namecache*.json", "nameCache.json", true},
        {"*namecache*.json", "nameCache.json5", false},
        {"*namecache*.json", "my-NameCache-v2.JSON", true},
        {"*SourceMap*.map", "sourcemap.map", true},  // both sides are lower-cased
        // Unicode lower-casing (simple mappings per code point).
        {"\u00e9*", "\u00c9t\u00e9", true},
        {"stra\u00dfe", "STRASSE", false},     // no full folding: SS stays ss
        {"stra\u00dfe", "STRA\u1E9EE", true},  // capital sharp s lowers to sharp s
        {"i", "\u0130", true},                 // dotted capital I lowers to plain i
        {"\u0131", "I", false},                // dotless i is not the lower case of I
        // Stars and literals; every other character stands for itself.
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"**a", "bba", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*x", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxy", false},
        {"ab*ba", "aba", false},  // head and tail do not share characters
        {"ab*ba", "abba", true},
        {"a*a*a", "aa", false},
        {"a*a*a", "aaa", true},
        {"a?c", "abc", false},
        {"a?c", "a?c", true},
        {"[abc]x", "bx", false},
        {"[abc]x", "[abc]x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchPatternIgnoreCase(c.pattern, c.name), c.want) << c.pattern << " ~ " << c.name;
    }
}

TEST(HarmonyRules, GlobIsCaseSensitiveItself) {
    EXPECT_FALSE(globMatch("A", "a"));  // the caller lower-cases both sides
    // The first star takes "x" and the second "y"; a star may also take nothing.
    EXPECT_TRUE(globMatch("*sourcemap*.map", "xsourcemapy.map"));
    EXPECT_FALSE(globMatch("*", "a/b"));  // base names only
}

TEST(HarmonyRules, GlobWorkStaysBounded) {
    // Many stars against a long name that almost matches: exponential
    // backtracking would not finish.
    std::string pattern;
    // The pattern asks for 200 a's with free gaps and then a "b" that the name lacks, so a naive
    // matcher would try every way to share 20000 a's among the stars. No time is measured: a
    // matcher that blows up shows as a test that does not end.
    for (int i = 0; i < 200; ++i) pattern += "*a";
    pattern += "b";
    const std::string name(20000, 'a');
    EXPECT_FALSE(globMatch(pattern, name));
    // With the "b" present there is a match: 200 a's meet the literals, and the stars absorb the
    // other 19800.
    EXPECT_TRUE(globMatch(pattern, name + "b"));
}

}  // namespace
}  // namespace vantrel::harmonyosnext

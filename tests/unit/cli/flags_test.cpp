#include <gtest/gtest.h>

#include "internal/cli/command.h"
#include "internal/cli/help.h"

namespace vantrel::cli {
namespace {

// A flag set like a real command's: a boolean with a letter, text, integer
// and list flags.
struct Fixture {
    bool yes = false;
    bool help = false;
    std::string name;
    std::string config;
    int n = 0;
    std::optional<std::vector<std::string>> list;
    FlagSet set;

    Fixture() {
        set.Bool(&yes, "yes", 'y', false, "init quick");
        set.Bool(&help, "help", 'h', false, "help for x");
        set.String(&name, "name", 0, "dflt", "a name");
        set.String(&config, "config", 'c', "", "a path");
        set.Int(&n, "n", 0, 7, "a number");
        set.StringList(&list, "module", 0, "modules");
    }
    std::vector<Flag*> view() {
        std::vector<Flag*> v;
        for (Flag& f : set.all()) v.push_back(&f);
        return v;
    }
};

TEST(ParseFlags, DefinitionStoresDefaults) {
    Fixture f;
    EXPECT_FALSE(f.yes);
    EXPECT_EQ(f.name, "dflt");
    EXPECT_EQ(f.n, 7);
    EXPECT_FALSE(f.list.has_value());
}

TEST(ParseFlags, AcceptedForms) {
    using V = std::vector<std::string>;
    struct Case {
        V args;
        V positional;
        bool yes;
        std::string name;
        int n;
        std::string config;
    };
    const std::vector<Case> cases = {
        {{}, {}, false, "dflt", 7, ""},
        {{"a", "--name", "x", "b"}, {"a", "b"}, false, "x", 7, ""},
        {{"--name=x=y"}, {}, false, "x=y", 7, ""},
        {{"--name="}, {}, false, "", 7, ""},
        {{"--name", "--yes"}, {}, false, "--yes", 7, ""},  // a text flag takes the next argument whatever it is
        {{"--yes"}, {}, true, "dflt", 7, ""},
        {{"--yes=false"}, {}, false, "dflt", 7, ""},
        {{"-y"}, {}, true, "dflt", 7, ""},
        {{"-y=false"}, {}, false, "dflt", 7, ""},
        {{"-yc", "p"}, {}, true, "dflt", 7, "p"},
        {{"-cp"}, {}, false, "dflt", 7, "p"},
        {{"-c=p"}, {}, false, "dflt", 7, "p"},
        {{"-yc=p"}, {}, true, "dflt", 7, "p"},
        {{"--n", "-3"}, {}, false, "dflt", -3, ""},
        {{"--n=0x10"}, {}, false, "dflt", 16, ""},
        {{"x", "--", "--yes", "-y"}, {"x", "--yes", "-y"}, false, "dflt", 7, ""},
        {{"-", "--yes", "-"}, {"-", "-"}, true, "dflt", 7, ""},
        {{""}, {""}, false, "dflt", 7, ""},
        {{"--yes=T", "--yes=0", "--yes"}, {}, true, "dflt", 7, ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto r = parseFlags(f.view(), c.args);
        ASSERT_TRUE(r.has_value()) << ::testing::PrintToString(c.args) << ": " << r.error().message;
        EXPECT_EQ(*r, c.positional) << ::testing::PrintToString(c.args);
        EXPECT_EQ(f.yes, c.yes) << ::testing::PrintToString(c.args);
        EXPECT_EQ(f.name, c.name) << ::testing::PrintToString(c.args);
        EXPECT_EQ(f.n, c.n) << ::testing::PrintToString(c.args);
        EXPECT_EQ(f.config, c.config) << ::testing::PrintToString(c.args);
    }
}

TEST(ParseFlags, Errors) {
    using V = std::vector<std::string>;
    struct Case {
        V args;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{"--nope"}, "unknown flag: --nope"},
        {{"--nope=1"}, "unknown flag: --nope"},
        {{"-x"}, "unknown shorthand flag: 'x' in -x"},
        {{"-xy"}, "unknown shorthand flag: 'x' in -xy"},
        {{"-yx"}, "unknown shorthand flag: 'x' in -x"},
        {{"-y="}, "unknown shorthand flag: '=' in -="},
        {{"--name"}, "flag needs an argument: --name"},
        {{"-c"}, "flag needs an argument: 'c' in -c"},
        {{"-yc"}, "flag needs an argument: 'c' in -c"},
        {{"--yes=abc"},
         "invalid argument \"abc\" for \"-y, --yes\" flag: strconv.ParseBool: parsing \"abc\": "
         "invalid syntax"},
        {{"-y=no"},
         "invalid argument \"no\" for \"-y, --yes\" flag: strconv.ParseBool: parsing \"no\": invalid "
         "syntax"},
        {{"--yes="}, "invalid argument \"\" for \"-y, --yes\" flag: strconv.ParseBool: parsing \"\": invalid syntax"},
        {{"--n", "x"}, "invalid argument \"x\" for \"--n\" flag: strconv.ParseInt: parsing \"x\": invalid syntax"},
        {{"--n=99999999999"},
         "invalid argument \"99999999999\" for \"--n\" flag: strconv.ParseInt: parsing "
         "\"99999999999\": value out of range"},
        {{"--module=a\"b"},
         "invalid argument \"a\\\"b\" for \"--module\" flag: parse error on line 1, column 2: "
         "bare \" in non-quoted-field"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"ok", "--nope", "--yes"}, "unknown flag: --nope"},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto r = parseFlags(f.view(), c.args);
        ASSERT_FALSE(r.has_value()) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.error().message, c.want) << ::testing::PrintToString(c.args);
    }
}

TEST(ParseFlags, ChangedMarksOnlyGivenFlags) {
    Fixture f;
    ASSERT_TRUE(parseFlags(f.view(), {"--name", "v"}).has_value());
    EXPECT_TRUE(findFlag(f.view(), "name")->changed);
    EXPECT_FALSE(findFlag(f.view(), "yes")->changed);
    Fixture g;
    ASSERT_FALSE(parseFlags(g.view(), {"--yes=maybe"}).has_value());
    EXPECT_FALSE(findFlag(g.view(), "yes")->changed);
}

// A flag without a letter stores 0 as its shorthand; a NUL letter in a
// cluster must not find it.
TEST(ParseFlags, LetterZeroFindsNoFlag) {
    Fixture f;
    EXPECT_EQ(findShorthand(f.view(), '\0'), nullptr);
    auto r = parseFlags(f.view(), {std::string("-\0", 2), "v"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message.rfind("unknown shorthand flag: ", 0), 0u) << r.error().message;
    EXPECT_EQ(f.name, "dflt");
}

TEST(ParseFlags, ListFirstUseReplacesLaterUsesAppend) {
    using V = std::vector<std::string>;
    struct Case {
        V args;
        std::optional<V> want;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"--module", "a,b", "--module=c"}, V{"a", "b", "c"}},
        {{"--module="}, V{}},
        {{"--module=a", "--module="}, V{"a"}},
        {{"--module", "\"x,y\",z"}, V{"x,y", "z"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(parseFlags(f.view(), c.args).has_value()) << ::testing::PrintToString(c.args);
        EXPECT_EQ(f.list, c.want) << ::testing::PrintToString(c.args);
    }
}

TEST(FlagUsages, AlignsHelpColumnAndShowsNonZeroDefaults) {
    Fixture f;
    std::optional<std::vector<std::string>> other;
    f.set.StringList(&other, "package", 0, "multi\nline `names` here");
    std::vector<const Flag*> list;
    for (const Flag& fl : f.set.all()) list.push_back(&fl);
    const std::string want =
        "  -y, --yes              init quick\n"
        "  -h, --help             help for x\n"
        "      --name string      a name (default \"dflt\")\n"
        "  -c, --config string    a path\n"
        "      --n int            a number (default 7)\n"
        "      --module strings   modules\n"
        "      --package names    multi\n"
        "                         line names here\n";
    EXPECT_EQ(flagUsages(list), want);
}

}  // namespace
}  // namespace vantrel::cli

#include "internal/cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vantrel::cli {
namespace {

// A tree shaped like the program's: a root with version and six persistent
// text flags, a runnable child with a boolean flag, a group with a
// persistent hook and two subcommands. Every hook and action records itself.
struct Tree {
    std::unique_ptr<Command> rootOwner = std::make_unique<Command>();
    Command& root = *rootOwner;
    Command* init = nullptr;
    Command* release = nullptr;
    Command* create = nullptr;
    Command* list = nullptr;
    std::string config, token, beacon, productType, appToken, logLevel;
    bool yes = false;
    std::vector<std::string> calls;
    std::ostringstream out, err;
    util::Status initializerResult, releaseHookResult, preRunResult, runResult;

    Tree() {
        testing::resetInitializers();
        root.use = "vantrel-cli";
        root.shortText = "VANTREL CLI";
        root.version = "1.0.0";
        root.setOutput(&out, &err);
        auto& p = root.persistentFlags;
        p.String(&config, "config", 0, "",
                 "Set configuration file read path. (default is ./vantrelclirc.toml or $HOME/.vantrelclirc.toml)");
        p.String(&token, "token", 0, "", "Set auth token in command.");
        p.String(&beacon, "beacon", 0, "", "Set beacon in command.");
        p.String(&productType, "product-type", 0, "", "Set product type in command.");
        p.String(&appToken, "app-token", 0, "", "Set app token in command");
        p.String(&logLevel, "log-level", 0, "", "Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR");
        root.persistentPreRun = [this](Command& c, const Args& a) { return record("root-hook", c, a); };
        OnInitialize([this] {
            calls.push_back("initializer");
            return initializerResult;
        });

        auto i = std::make_unique<Command>();
        i->use = "init";
        i->shortText = "Initialize the use environment";
        i->longText = "Line one. \nLine two.  \n";
        i->flags.Bool(&yes, "yes", 'y', false, "init quick");
        i->run = [this](Command& c, const Args& a) { return record("init-run", c, a); };
        init = root.addCommand(std::move(i));

        auto r = std::make_unique<Command>();
        r->use = "release";
        r->shortText = "Version related operations";
        r->persistentPreRun = [this](Command& c, const Args& a) -> util::Status {
            if (auto st = record("release-hook", c, a); !st) return st;
            return releaseHookResult;
        };
        release = root.addCommand(std::move(r));

        auto n = std::make_unique<Command>();
        n->use = "new";
        n->shortText = "Create a new release";
        n->preRun = [this](Command& c, const Args& a) -> util::Status {
            if (auto st = record("new-check", c, a); !st) return st;
            return preRunResult;
        };
        n->run = [this](Command& c, const Args& a) -> util::Status {
            if (auto st = record("new-run", c, a); !st) return st;
            return runResult;
        };
        create = release->addCommand(std::move(n));

        auto l = std::make_unique<Command>();
        l->use = "list";
        l->shortText = "Show release list";
        l->run = [this](Command& c, const Args& a) { return record("list-run", c, a); };
        list = release->addCommand(std::move(l));
    }
    ~Tree() { testing::resetInitializers(); }

    util::Status record(const std::string& what, Command& c, const Args& a) {
        std::string s = what + "(" + c.name();
        for (const auto& x : a) s += " " + x;
        calls.push_back(s + ")");
        return {};
    }
    int run(const Args& args) { return root.execute(args); }
};

const char* const kGlobalFlags =
    "      --app-token string      Set app token in command\n"
    "      --beacon string         Set beacon in command.\n"
    "      --config string         Set configuration file read path. (default is ./vantrelclirc.toml or "
    "$HOME/.vantrelclirc.toml)\n";
const char* const kGlobalFlagsTail =
    "      --log-level string      Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR\n"
    "      --product-type string   Set product type in command.\n"
    "      --token string          Set auth token in command.\n";

// The root's usage; before the root has defined its own help and version
// flags (an unknown help topic) they are missing from it.
std::string rootUsage(bool withOwnFlags) {
    return std::string(
               "Usage:\n"
               "  vantrel-cli [command]\n"
               "\n"
               "Available Commands:\n"
               "  help        Help about any command\n"
               "  init        Initialize the use environment\n"
               "  release     Version related operations\n"
               "\n"
               "Flags:\n") +
           kGlobalFlags + (withOwnFlags ? "  -h, --help                  help for vantrel-cli\n" : "") +
           kGlobalFlagsTail + (withOwnFlags ? "  -v, --version               version for vantrel-cli\n" : "") +
           "\n"
           "Use \"vantrel-cli [command] --help\" for more information about a command.\n";
}

std::string rootHelp() { return "VANTREL CLI\n\n" + rootUsage(true); }

std::string releaseUsage() {
    return std::string(
               "Usage:\n"
               "  vantrel-cli release [command]\n"
               "\n"
               "Available Commands:\n"
               "  list        Show release list\n"
               "  new         Create a new release\n"
               "\n"
               "Flags:\n"
               "  -h, --help   help for release\n"
               "\n"
               "Global Flags:\n") +
           kGlobalFlags + kGlobalFlagsTail +
           "\n"
           "Use \"vantrel-cli release [command] --help\" for more information about a command.\n";
}

std::string newUsage() {
    return std::string(
               "Usage:\n"
               "  vantrel-cli release new [flags]\n"
               "\n"
               "Flags:\n"
               "  -h, --help   help for new\n"
               "\n"
               "Global Flags:\n") +
           kGlobalFlags + kGlobalFlagsTail;
}

TEST(CommandHelp, RootHelpForEveryWayOfAsking) {
    // While the command is looked for, -h is not yet a known flag and is taken
    // to have a value: "-h init" asks for the root's help.
    for (const Args& args : {Args{}, Args{"--help"}, Args{"-h"}, Args{"help"}, Args{"--log-level", "x", "-h"},
                             Args{"-h", "init"}, Args{"--", "init"}, Args{"-"}}) {
        Tree t;
        EXPECT_EQ(t.run(args), 0);
        EXPECT_EQ(t.out.str(), rootHelp()) << ::testing::PrintToString(args);
        EXPECT_EQ(t.err.str(), "");
    }
}

TEST(CommandHelp, GroupHelpAndSubcommandHelp) {
    struct Case {
        Args args;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{"release"}, "Version related operations\n\n" + releaseUsage()},
        {{"release", "nosuch"}, "Version related operations\n\n" + releaseUsage()},
        {{"help", "release"}, "Version related operations\n\n" + releaseUsage()},
        {{"release", "--help"}, "Version related operations\n\n" + releaseUsage()},
        {{"release", "new", "--help"}, "Create a new release\n\n" + newUsage()},
        {{"help", "release", "new"}, "Create a new release\n\n" + newUsage()},
        {{"--token", "release", "help", "release", "new"}, "Create a new release\n\n" + newUsage()},
    };
    for (const Case& c : cases) {
        Tree t;
        EXPECT_EQ(t.run(c.args), 0) << ::testing::PrintToString(c.args);
        EXPECT_EQ(t.out.str(), c.want) << ::testing::PrintToString(c.args);
        EXPECT_EQ(t.err.str(), "") << ::testing::PrintToString(c.args);
        // The help command is an action of its own: only it runs the hooks.
        EXPECT_EQ(t.calls.empty(), c.args[0] == "release") << ::testing::PrintToString(c.args);
    }
}

TEST(CommandHelp, LongTextTrimmedAndRunnableUseLine) {
    Tree t;
    EXPECT_EQ(t.run({"init", "-h"}), 0);
    EXPECT_EQ(t.out.str(), std::string("Line one. \nLine two.\n\n"
                                       "Usage:\n"
                                       "  vantrel-cli init [flags]\n"
                                       "\n"
                                       "Flags:\n"
                                       "  -h, --help   help for init\n"
                                       "  -y, --yes    init quick\n"
                                       "\n"
                                       "Global Flags:\n") +
                               kGlobalFlags + kGlobalFlagsTail);
}

TEST(CommandHelp, HelpCommandHelp) {
    Tree t;
    EXPECT_EQ(t.run({"help", "help"}), 0);
    EXPECT_EQ(t.out.str(), std::string("Help provides help for any command in the application.\n"
                                       "Simply type vantrel-cli help [path to command] for full details.\n"
                                       "\n"
                                       "Usage:\n"
                                       "  vantrel-cli help [command] [flags]\n"
                                       "\n"
                                       "Flags:\n"
                                       "  -h, --help   help for help\n"
                                       "\n"
                                       "Global Flags:\n") +
                               kGlobalFlags + kGlobalFlagsTail);
}

TEST(CommandHelp, UnknownHelpTopicShowsRootUsageOnStandardError) {
    Tree t;
    EXPECT_EQ(t.run({"help", "nosuch", "x y"}), 0);
    EXPECT_EQ(t.out.str(), "");
    // The root has not defined its help and version flags in this run.
    EXPECT_EQ(t.err.str(), "Unknown help topic [`nosuch` `x y`]\n" + rootUsage(false));
}

TEST(CommandVersion, RootOnly) {
    for (const Args& args :
         {Args{"-v"}, Args{"--version"}, Args{"--version=true"}, Args{"--version", "extra"}, Args{"-v", "release"}}) {
        Tree t;
        EXPECT_EQ(t.run(args), 0) << ::testing::PrintToString(args);
        EXPECT_EQ(t.out.str(), "vantrel-cli version 1.0.0\n");
        EXPECT_EQ(t.err.str(), "");
        EXPECT_TRUE(t.calls.empty());
    }
    Tree t;
    EXPECT_EQ(t.run({"release", "--version"}), 1);
    EXPECT_EQ(t.out.str(), "");
    EXPECT_EQ(t.err.str(), "Error: unknown flag: --version\n" + releaseUsage() + "\nError: unknown flag: --version\n");
}

TEST(CommandErrors, UnknownCommandWithAndWithoutSuggestions) {
    struct Case {
        Args args;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"relase"}, "unknown command \"relase\" for \"vantrel-cli\"\n\nDid you mean this?\n\trelease\n"},
        {{"REL"}, "unknown command \"REL\" for \"vantrel-cli\"\n\nDid you mean this?\n\trelease\n"},
        {{"inti", "x"}, "unknown command \"inti\" for \"vantrel-cli\"\n\nDid you mean this?\n\tinit\n"},
        {{"foo"}, "unknown command \"foo\" for \"vantrel-cli\""},
        {{"hepl"}, "unknown command \"hepl\" for \"vantrel-cli\""},  // help is never suggested
        {{"--token", "t", "Init"}, "unknown command \"Init\" for \"vantrel-cli\"\n\nDid you mean this?\n\tinit\n"},
        {{"a\"b"}, "unknown command \"a\\\"b\" for \"vantrel-cli\""},
    };
    for (const Case& c : cases) {
        Tree t;
        EXPECT_EQ(t.run(c.args), 1);
        EXPECT_EQ(t.out.str(), "");
        const std::string line = "Error: " + c.text + "\n";
        EXPECT_EQ(t.err.str(), line + "Run 'vantrel-cli --help' for usage.\n" + line)
            << ::testing::PrintToString(c.args);
        EXPECT_TRUE(t.calls.empty());
    }
}

TEST(CommandErrors, FlagErrorsShowUsageBetweenTwoErrorLines) {
    struct Case {
        Args args;
        std::string text;
        std::string usage;
    };
    const std::vector<Case> cases = {
        {{"release", "new", "--nope"}, "unknown flag: --nope", newUsage()},
        {{"release", "new", "x", "-q"}, "unknown shorthand flag: 'q' in -q", newUsage()},
        {{"release", "new", "--token"}, "flag needs an argument: --token", newUsage()},
        {{"release", "--nope"}, "unknown flag: --nope", releaseUsage()},
        {{"release", "-y"}, "unknown shorthand flag: 'y' in -y", releaseUsage()},
    };
    for (const Case& c : cases) {
        Tree t;
        EXPECT_EQ(t.run(c.args), 1);
        EXPECT_EQ(t.out.str(), "");
        const std::string line = "Error: " + c.text + "\n";
        EXPECT_EQ(t.err.str(), line + c.usage + "\n" + line) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(t.calls.empty());
    }
}

TEST(CommandRun, HooksRootFirstThenCheckThenAction) {
    Tree t;
    EXPECT_EQ(t.run({"--log-level", "debug", "release", "new", "v1", "--token=abc", "--", "-x"}), 0);
    EXPECT_EQ(t.logLevel, "debug");
    EXPECT_EQ(t.token, "abc");
    const std::vector<std::string> want = {"initializer", "root-hook(new v1 -x)", "release-hook(new v1 -x)",
                                           "new-check(new v1 -x)", "new-run(new v1 -x)"};
    EXPECT_EQ(t.calls, want);
    EXPECT_EQ(t.out.str() + t.err.str(), "");
}

TEST(CommandRun, PersistentFlagsAnywhereAndFlagValuesNeverNameCommands) {
    Tree t;
    // "release" is the value of --token here, so the command is init.
    EXPECT_EQ(t.run({"--token", "release", "init", "-y", "list"}), 0);
    EXPECT_EQ(t.token, "release");
    EXPECT_TRUE(t.yes);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"initializer", "root-hook(init list)", "init-run(init list)"}));
}

TEST(CommandRun, FailuresAtEachStep) {
    struct Case {
        std::string step;
        std::string err;
        std::vector<std::string> calls;
    };
    const std::string line = "Error: boom\n";
    const std::vector<Case> cases = {
        {"initializer", line, {"initializer"}},
        {"release-hook", line, {"initializer", "root-hook(new)", "release-hook(new)"}},
        {"check",
         line + newUsage() + "\n" + line,
         {"initializer", "root-hook(new)", "release-hook(new)", "new-check(new)"}},
        {"run", line, {"initializer", "root-hook(new)", "release-hook(new)", "new-check(new)", "new-run(new)"}},
    };
    for (const Case& c : cases) {
        Tree t;
        auto boom = util::fail("boom");
        if (c.step == "initializer") t.initializerResult = boom;
        if (c.step == "release-hook") t.releaseHookResult = boom;
        if (c.step == "check") t.preRunResult = boom;
        if (c.step == "run") t.runResult = boom;
        EXPECT_EQ(t.run({"release", "new"}), 1) << c.step;
        EXPECT_EQ(t.out.str(), "") << c.step;
        EXPECT_EQ(t.err.str(), c.err) << c.step;
        EXPECT_EQ(t.calls, c.calls) << c.step;
    }
}

// The command hears of a failure that ended its run before the action, with
// its arguments and the error, before the error line is written; the
// action's own failures, help and a command line that does not parse are
// no such failure.
TEST(CommandRun, AFailureBeforeTheActionIsToldToTheCommand) {
    struct Case {
        std::string step;
        Args args;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"initializer", {"release", "new", "v1"}, {"new v1: boom (nothing written yet)"}},
        {"release-hook", {"release", "new", "v1"}, {"new v1: boom (nothing written yet)"}},
        {"check", {"release", "new", "v1"}, {"new v1: boom (nothing written yet)"}},
        {"run", {"release", "new", "v1"}, {}},
        {"check", {"release", "new", "--help"}, {}},
        {"check", {"release", "new", "--no-such-flag"}, {}},
    };
    for (const Case& c : cases) {
        Tree t;
        auto boom = util::fail("boom");
        if (c.step == "initializer") t.initializerResult = boom;
        if (c.step == "release-hook") t.releaseHookResult = boom;
        if (c.step == "check") t.preRunResult = boom;
        if (c.step == "run") t.runResult = boom;
        std::vector<std::string> told;
        t.create->preRunFailed = [&](Command& cmd, const Args& args, const util::Error& e) {
            std::string s = cmd.name();
            for (const auto& a : args) s += " " + a;
            told.push_back(s + ": " + e.message + (t.err.str().empty() ? " (nothing written yet)" : ""));
        };
        t.run(c.args);
        EXPECT_EQ(told, c.told) << c.step << " " << c.args.back();
    }
}

TEST(CommandRun, HelpCommandRunsHooks) {
    Tree t;
    EXPECT_EQ(t.run({"help", "init"}), 0);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"initializer", "root-hook(help init)"}));
}

TEST(Suggestions, DistanceOrPrefixAmongAvailableChildren) {
    Tree t;
    auto hidden = std::make_unique<Command>();  // neither runnable nor a group with commands
    hidden->use = "relax";
    t.root.addCommand(std::move(hidden));
    using V = std::vector<std::string>;
    EXPECT_EQ(suggestionsFor(t.root, "relase"), V{"release"});
    EXPECT_EQ(suggestionsFor(t.root, "r"), V{"release"});
    EXPECT_EQ(suggestionsFor(t.root, ""), (V{"init", "release"}));
    EXPECT_EQ(suggestionsFor(t.root, "it"), V{"init"});
    EXPECT_EQ(suggestionsFor(t.root, "x"), V{});
    EXPECT_EQ(suggestionsFor(*t.release, "nwe"), V{"new"});
    EXPECT_EQ(suggestionsFor(*t.release, "l"), (V{"list"}));
}

TEST(CommandHelp, AdditionalHelpTopicsForCommandsWithoutAction) {
    Command root;
    std::ostringstream out, err;
    root.use = "tool";
    root.setOutput(&out, &err);
    auto topic = std::make_unique<Command>();
    topic->use = "topic";
    topic->shortText = "About a topic";
    root.addCommand(std::move(topic));
    EXPECT_EQ(root.execute({}), 0);
    EXPECT_EQ(out.str(),
              "Usage:\n"
              "\n"
              "Flags:\n"
              "  -h, --help   help for tool\n"
              "\n"
              "Additional help topics:\n"
              "  tool topic  About a topic\n");
}

TEST(CommandRun, StartFromDesktopShowsNoticeAndRunsNothing) {
    for (const bool fromDesktop : {true, false}) {
        Tree t;
        int pauses = 0;
        testing::setDesktopStart([fromDesktop] { return fromDesktop; }, [&pauses] { ++pauses; });
        const int status = t.run({"init"});
        testing::setDesktopStart({}, {});
        if (fromDesktop) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(t.err.str(), "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
            EXPECT_EQ(t.out.str(), "");
            EXPECT_TRUE(t.calls.empty());
            EXPECT_EQ(pauses, 1);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(t.err.str(), "");
            EXPECT_EQ(t.calls, (std::vector<std::string>{"initializer", "root-hook(init)", "init-run(init)"}));
            EXPECT_EQ(pauses, 0);
        }
    }
}

}  // namespace
}  // namespace vantrel::cli

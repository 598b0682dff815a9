// A small command-line framework: a tree of commands with persistent and local
// flags, initializers, pre-run hooks, generated help and usage, and the
// program's error reporting ("Error: ..." on standard error, exit status 1).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/util/error.h"

namespace vantrel::cli {

class Command;
using Args = std::vector<std::string>;

// A hook or action; a returned error ends the run (see Command::execute).
using Hook = std::function<util::Status(Command&, const Args&)>;

enum class FlagKind { Bool, String, Int, StringList };

struct Flag {
    std::string name;    // long name without "--"
    char shorthand = 0;  // one-letter form, 0 when none
    std::string usage;   // help text
    FlagKind kind = FlagKind::String;
    std::string defValue;  // default as shown in help ("" / "false" / "0" / "[]" are zero values)
    bool changed = false;  // set once the flag was given on the command line

    bool* boolTarget = nullptr;
    std::string* stringTarget = nullptr;
    int* intTarget = nullptr;
    // List flags: absent until first used; the first use replaces the empty
    // default, later uses append; an empty value sets an empty list. Values
    // are split at commas with comma-separated-values quoting.
    std::optional<std::vector<std::string>>* listTarget = nullptr;
};

// The flags defined on one command, in definition order. Defining a flag
// stores its default in the target.
class FlagSet {
public:
    void Bool(bool* target, std::string name, char shorthand, bool def, std::string usage);
    void String(std::string* target, std::string name, char shorthand, std::string def, std::string usage);
    void Int(int* target, std::string name, char shorthand, int def, std::string usage);
    void StringList(std::optional<std::vector<std::string>>* target, std::string name, char shorthand,
                    std::string usage);

    const std::vector<Flag>& all() const { return flags_; }
    std::vector<Flag>& all() { return flags_; }

private:
    std::vector<Flag> flags_;
};

// The one look-up by long name and the one by one-letter form, over any list
// of flags (Flag* or const Flag*): the first match, nullptr when none. The
// letter 0 stands for "no shorthand" and finds nothing.
template <class FlagPtr>
FlagPtr findFlag(const std::vector<FlagPtr>& flags, std::string_view name) {
    for (FlagPtr f : flags) {
        if (f->name == name) return f;
    }
    return nullptr;
}

template <class FlagPtr>
FlagPtr findShorthand(const std::vector<FlagPtr>& flags, char c) {
    if (c == 0) return nullptr;
    for (FlagPtr f : flags) {
        if (f->shorthand == c) return f;
    }
    return nullptr;
}

class Command {
public:
    Command() = default;
    Command(const Command&) = delete;  // flags point into commands: they never move
    Command& operator=(const Command&) = delete;

    std::string use;        // usage word(s); the first word is the command's name
    std::string shortText;  // one-line description
    std::string longText;   // long description (help shows it instead of shortText)
    std::string version;    // root only: enables -v/--version

    FlagSet flags;            // local flags
    FlagSet persistentFlags;  // flags inherited by every descendant

    Hook persistentPreRun;  // runs for this command and descendants; an error prints only the error line
    Hook preRun;            // pre-run check; an error is reported with usage
    Hook run;               // the action; empty for groups (help is shown instead)
    // Told, before the error is reported, when the command line parsed (and
    // asked for no help) but an initializer or a pre-run hook ended the run
    // before the action: with the positional arguments and that error. The
    // action reports its own failures.
    std::function<void(Command&, const Args&, const util::Error&)> preRunFailed;
    // Set by an action that has reported its own failure: the run ends with
    // exit status 1 and no error line.
    bool failureReported = false;

    Command* addCommand(std::unique_ptr<Command> child);
    const std::vector<std::unique_ptr<Command>>& commands() const { return children_; }
    Command* parent() const { return parent_; }
    const Command& root() const;
    Command& root();

    std::string name() const;
    std::string commandPath() const;  // names from the root down, joined by blanks
    // The help texts; rendered in help.cpp.
    std::string useLine() const;      // parent path, use, and " [flags]" when it has flags
    std::string usageString() const;  // the "Usage:" block and what follows
    std::string helpString() const;   // description, blank line, usage
    bool runnable() const { return static_cast<bool>(run); }
    // Listed in help and open to suggestions: runnable or with such
    // children, and not the help command.
    bool isAvailableCommand() const;
    bool hasAvailableSubCommands() const;

    // Every flag the command accepts: its own, its own persistent ones, then
    // those of its ancestors, nearest first; a name defined twice is taken
    // from the nearest definition.
    std::vector<Flag*> allFlags();
    // A flag the command accepts, by long name (nullptr when none).
    Flag* lookupFlag(std::string_view name);

    // Runs the command tree rooted here on `args` (the arguments after the
    // program name), writing help, version and errors as the program does.
    // Started from the desktop (see platform::startedFromDesktop) it runs
    // nothing: it writes a notice to the error stream, waits five seconds
    // and returns 1.
    // Returns the process exit status: 0, or 1 after an error was reported.
    // Called on a subcommand, it runs the whole tree from the root.
    int execute(const Args& args);

    // Where the tree writes help and version (out) and usage and errors
    // (err); standard output and standard error unless set. Set on the root.
    void setOutput(std::ostream* out, std::ostream* err);

private:
    struct FindResult;
    struct RunOutcome;

    FindResult find(const Args& args);
    Command* findNext(std::string_view word) const;
    RunOutcome executeFound(const Args& args);
    void initDefaultHelpFlag();
    void initDefaultVersionFlag();
    void initDefaultHelpCmd();
    void recomputePadding();

    bool hasSubCommands() const { return !children_.empty(); }
    bool isAdditionalHelpTopicCommand() const;
    std::vector<const Command*> sortedCommands() const;
    std::vector<const Flag*> localFlags() const;
    std::vector<const Flag*> inheritedFlags() const;
    std::vector<const Flag*> mergedFlags() const;
    std::ostream& out();
    std::ostream& err();

    Command* parent_ = nullptr;
    std::vector<std::unique_ptr<Command>> children_;
    std::size_t maxNameLen_ = 0;         // longest child name, for the command list
    std::size_t maxCommandPathLen_ = 0;  // longest child path when it was added
    std::size_t childPathLenAtAdd_ = 0;  // this command's path length when it was added
    bool helpValue_ = false;
    bool versionValue_ = false;
    Command* helpCommand_ = nullptr;  // root only, once added
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
};

// Registers a function run after flag parsing, before any hook, for every
// command that has an action. An error ends the run with the error line.
void OnInitialize(std::function<util::Status()> initializer);

// Suggestions for an unknown command word: names of available children within
// two edits (ignoring case) or beginning with the word, in registration order.
std::vector<std::string> suggestionsFor(const Command& parent, const std::string& typed);

// Parses `args` against `flags` (lookups take the first match), storing the
// values; returns the positional arguments in order. Exposed for tests.
util::Result<Args> parseFlags(const std::vector<Flag*>& flags, const Args& args);

namespace testing {
// Forgets every initializer registered with OnInitialize.
void resetInitializers();
// Replaces the check for a start from the desktop and the pause after its
// notice (empty functions: the real ones).
void setDesktopStart(std::function<bool()> detect, std::function<void()> pause);
}  // namespace testing

}  // namespace vantrel::cli

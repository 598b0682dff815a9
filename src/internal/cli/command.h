// A small command-line framework: a tree of commands with persistent and local
// flags, initializers, pre-run hooks, generated help and usage, and the
// program's error reporting ("Error: ..." on standard error, exit status 1).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/util/error.h"

namespace vantrel::cli {

class Command;
using Args = std::vector<std::string>;

// A hook or action; a returned error ends the run (see Command::execute).
using Hook = std::function<util::Status(Command&, const Args&)>;

enum class FlagKind { Bool, String, Int, StringList };

struct Flag {
    std::string name;       // long name without "--"
    char shorthand = 0;     // one-letter form, 0 when none
    std::string usage;      // help text
    FlagKind kind = FlagKind::String;
    std::string defValue;   // default as shown in help ("" / "false" / "0" / "[]" are zero values)
    bool changed = false;   // set once the flag was given on the command line

    bool* boolTarget = nullptr;
    std::string* stringTarget = nullptr;
    int* intTarget = nullptr;
    // List flags: absent until first used; the first use replaces the empty
    // default, later uses append; an empty value sets an empty list. Values
    // are split at commas with comma-separated-values quoting.
    std::optional<std::vector<std::string>>* listTarget = nullptr;
};

// The flags defined on one command, in definition order.
class FlagSet {
public:
    void Bool(bool* target, std::string name, char shorthand, bool def, std::string usage);
    void String(std::string* target, std::string name, char shorthand, std::string def, std::string usage);
    void Int(int* target, std::string name, char shorthand, int def, std::string usage);
    void StringList(std::optional<std::vector<std::string>>* target, std::string name, char shorthand,
                    std::string usage);

    Flag* lookup(std::string_view name);
    Flag* lookupShorthand(char c);
    const std::vector<Flag>& all() const { return flags_; }
    std::vector<Flag>& all() { return flags_; }

private:
    std::vector<Flag> flags_;
};

class Command {
public:
    std::string use;        // usage word(s); the first word is the command's name
    std::string shortText;  // one-line description
    std::string longText;   // long description (help shows it instead of shortText)
    std::string version;    // root only: enables -v/--version

    FlagSet flags;            // local flags
    FlagSet persistentFlags;  // flags inherited by every descendant

    Hook persistentPreRun;  // runs for this command and descendants; an error prints only the error line
    Hook preRun;            // pre-run check; an error is reported with usage
    Hook run;               // the action; empty for groups (help is shown instead)

    Command* addCommand(std::unique_ptr<Command> child);
    const std::vector<std::unique_ptr<Command>>& commands() const { return children_; }
    Command* parent() const { return parent_; }

    std::string name() const;
    std::string commandPath() const;  // names from the root down, joined by blanks
    std::string usageString() const;  // the "Usage:" block and what follows
    std::string helpString() const;   // description, blank line, usage

    // Runs the command tree rooted here on `args` (the arguments after the
    // program name), writing help, version and errors as the program does.
    // Returns the process exit status: 0, or 1 after an error was reported.
    int execute(const Args& args);

private:
    Command* parent_ = nullptr;
    std::vector<std::unique_ptr<Command>> children_;
};

// Registers a function run after flag parsing, before any hook, for every
// command that has an action.
void OnInitialize(std::function<util::Status()> initializer);

// Suggestions for an unknown command word: names within two edits (ignoring
// case) or beginning with the word.
std::vector<std::string> suggestionsFor(const Command& parent, const std::string& typed);

}  // namespace vantrel::cli

// The command tree: finding the invoked command, running it with its hooks,
// the help command and the error texts around that. What help and usage
// texts show is rendered in help.cpp.
#include "internal/cli/command.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "internal/cli/text.h"
#include "internal/platform/platform.h"

namespace vantrel::cli {
namespace {

std::vector<std::function<util::Status()>>& initializers() {
    static std::vector<std::function<util::Status()>> list;
    return list;
}

// Shown instead of running when the program sits in a console window that
// the desktop opened for it alone: the window would close with the output
// before anyone could read it. The pause leaves time to read the notice.
constexpr std::string_view kDesktopNotice =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
constexpr std::chrono::seconds kDesktopNoticePause{5};

struct desktopStart {
    std::function<bool()> detect;
    std::function<void()> pause;
};

desktopStart& desktopStartHooks() {
    static desktopStart hooks;
    return hooks;
}

bool startedFromDesktop() {
    const auto& detect = desktopStartHooks().detect;
    return detect ? detect() : platform::startedFromDesktop();
}

void pauseAfterDesktopNotice() {
    if (const auto& pause = desktopStartHooks().pause) return pause();
    std::this_thread::sleep_for(kDesktopNoticePause);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isBoolFlag(const Flag* f) { return f && f->kind == FlagKind::Bool; }

// Whether `s` is a flag that takes the following argument as its value: a
// long or one-letter flag without "=" that is not a boolean. Flags unknown
// here are assumed to take a value.
bool takesNextArg(const std::vector<Flag*>& flags, const std::string& s) {
    if (s.find('=') != std::string::npos) return false;
    if (startsWith(s, "--")) return !isBoolFlag(findFlag(flags, std::string_view(s).substr(2)));
    if (s.size() == 2 && s[0] == '-') return !isBoolFlag(findShorthand(flags, s[1]));
    return false;
}

// The words of `args` that can name subcommands: everything that is neither
// a flag nor a flag's value, up to "--".
Args commandWords(const std::vector<Flag*>& flags, const Args& args) {
    Args words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s == "--") break;
        if (takesNextArg(flags, s)) {
            ++i;
            continue;
        }
        if (!s.empty() && s[0] != '-') words.push_back(s);
    }
    return words;
}

// `args` without the first occurrence of the command word `word`.
Args withoutWord(const std::vector<Flag*>& flags, const Args& args, const std::string& word) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s == "--") break;
        if (takesNextArg(flags, s)) {
            ++i;
            continue;
        }
        if (!startsWith(s, "-") && s == word) {
            Args out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
            out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            return out;
        }
    }
    return args;
}

std::string errorLine(const std::string& text) { return "Error: " + text + "\n"; }

}  // namespace

struct Command::FindResult {
    Command* cmd = nullptr;
    Args args;
    std::optional<util::Error> error;
};

// What running the found command came to, and how it is to be reported.
struct Command::RunOutcome {
    enum Kind { Done, ShowHelp, UsageError, PlainError, Reported } kind = Done;
    std::string message;
};

// ---- tree ----

Command* Command::addCommand(std::unique_ptr<Command> child) {
    Command* c = child.get();
    c->parent_ = this;
    children_.push_back(std::move(child));
    maxNameLen_ = std::max(maxNameLen_, c->name().size());
    // Like the name padding this is fixed when the child is added: a group
    // added to its parent later keeps the shorter paths of its children.
    c->childPathLenAtAdd_ = c->commandPath().size();
    maxCommandPathLen_ = std::max(maxCommandPathLen_, c->childPathLenAtAdd_);
    return c;
}

void Command::recomputePadding() {
    maxNameLen_ = 0;
    maxCommandPathLen_ = 0;
    for (const auto& c : children_) {
        maxNameLen_ = std::max(maxNameLen_, c->name().size());
        maxCommandPathLen_ = std::max(maxCommandPathLen_, c->commandPath().size());
    }
}

const Command& Command::root() const {
    const Command* c = this;
    while (c->parent_) c = c->parent_;
    return *c;
}

Command& Command::root() {
    Command* c = this;
    while (c->parent_) c = c->parent_;
    return *c;
}

std::string Command::name() const {
    auto end = use.find(' ');
    return end == std::string::npos ? use : use.substr(0, end);
}

std::string Command::commandPath() const {
    if (parent_) return parent_->commandPath() + " " + name();
    return name();
}

void Command::setOutput(std::ostream* out, std::ostream* err) {
    out_ = out;
    err_ = err;
}

std::ostream& Command::out() {
    Command& r = root();
    return r.out_ ? *r.out_ : std::cout;
}

std::ostream& Command::err() {
    Command& r = root();
    return r.err_ ? *r.err_ : std::cerr;
}

// ---- flags ----

std::vector<Flag*> Command::allFlags() {
    std::vector<Flag*> out;
    auto add = [&](FlagSet& set) {
        for (Flag& f : set.all()) {
            if (!findFlag(out, f.name)) out.push_back(&f);
        }
    };
    add(flags);
    add(persistentFlags);
    for (Command* p = parent_; p; p = p->parent_) add(p->persistentFlags);
    return out;
}

Flag* Command::lookupFlag(std::string_view name) { return findFlag(allFlags(), name); }

// The help and version flags are defined only when a command is about to
// run or to show its help, so they play no part in finding the command.
void Command::initDefaultHelpFlag() {
    if (lookupFlag("help")) return;
    const std::string n = name();
    const std::string usage = "help for " + (n.empty() ? std::string("this command") : n);
    flags.Bool(&helpValue_, "help", findShorthand(allFlags(), 'h') ? 0 : 'h', false, usage);
}

void Command::initDefaultVersionFlag() {
    if (version.empty() || lookupFlag("version")) return;
    const std::string n = name();
    const std::string usage = "version for " + (n.empty() ? std::string("this command") : n);
    flags.Bool(&versionValue_, "version", findShorthand(allFlags(), 'v') ? 0 : 'v', false, usage);
}

// ---- the help command ----

void Command::initDefaultHelpCmd() {
    if (!hasSubCommands()) return;
    if (!helpCommand_) {
        auto help = std::make_unique<Command>();
        help->use = "help [command]";
        help->shortText = "Help about any command";
        help->longText = "Help provides help for any command in the application.\nSimply type " + name() +
                         " help [path to command] for full details.";
        help->run = [](Command& self, const Args& args) -> util::Status {
            Command& root = self.root();
            FindResult found = root.find(args);
            if (!found.cmd || found.error) {
                self.err() << "Unknown help topic " << backquoteList(args) << "\n" << root.usageString();
            } else {
                found.cmd->initDefaultHelpFlag();
                found.cmd->initDefaultVersionFlag();
                self.out() << found.cmd->helpString();
            }
            return {};
        };
        helpCommand_ = help.get();
        addCommand(std::move(help));
    }
    // Keep it as the last child: take it out and add it again.
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == helpCommand_; });
    if (it != children_.end()) {
        std::unique_ptr<Command> help = std::move(*it);
        children_.erase(it);
        recomputePadding();
        addCommand(std::move(help));
    }
}

// ---- what help lists and suggestions offer ----

bool Command::isAvailableCommand() const {
    if (parent_ && parent_->helpCommand_ == this) return false;
    return runnable() || hasAvailableSubCommands();
}

bool Command::hasAvailableSubCommands() const {
    return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->isAvailableCommand(); });
}

// ---- finding and running ----

Command* Command::findNext(std::string_view word) const {
    for (const auto& c : children_) {
        if (c->name() == word) return c.get();
    }
    return nullptr;
}

Command::FindResult Command::find(const Args& args) {
    Command* c = this;
    Args rest = args;
    for (;;) {
        Args words = commandWords(c->allFlags(), rest);
        if (words.empty()) break;
        Command* next = c->findNext(words[0]);
        if (!next) break;
        rest = withoutWord(c->allFlags(), rest, words[0]);
        c = next;
    }
    FindResult result{c, rest, std::nullopt};
    // Only the root refuses words that name no command; below it such words
    // are the command's arguments (a group then shows its help).
    if (!c->parent_ && c->hasSubCommands()) {
        Args words = commandWords(c->allFlags(), rest);
        if (!words.empty()) {
            std::string text = "unknown command " + quote(words[0]) + " for " + quote(c->commandPath());
            auto suggestions = suggestionsFor(*c, words[0]);
            if (!suggestions.empty()) {
                text += "\n\nDid you mean this?\n";
                for (const auto& s : suggestions) text += "\t" + s + "\n";
            }
            result.error = util::Error(std::move(text));
        }
    }
    return result;
}

Command::RunOutcome Command::executeFound(const Args& args) {
    initDefaultHelpFlag();
    initDefaultVersionFlag();

    auto positional = parseFlags(allFlags(), args);
    if (!positional) return {RunOutcome::UsageError, positional.error().message};

    if (Flag* help = lookupFlag("help"); help && help->boolTarget && *help->boolTarget) {
        return {RunOutcome::ShowHelp, {}};
    }
    if (!version.empty()) {
        if (Flag* v = lookupFlag("version"); v && v->boolTarget && *v->boolTarget) {
            out() << name() << " version " << version << "\n";
            return {};
        }
    }
    if (!runnable()) return {RunOutcome::ShowHelp, {}};

    auto failedBeforeRun = [&](RunOutcome::Kind kind, const util::Error& e) -> RunOutcome {
        if (preRunFailed) preRunFailed(*this, *positional, e);
        return {kind, e.message};
    };
    for (const auto& init : initializers()) {
        if (auto st = init(); !st) return failedBeforeRun(RunOutcome::PlainError, st.error());
    }

    std::vector<Command*> chain;
    for (Command* p = this; p; p = p->parent_) chain.insert(chain.begin(), p);
    for (Command* p : chain) {
        if (!p->persistentPreRun) continue;
        if (auto st = p->persistentPreRun(*this, *positional); !st) {
            return failedBeforeRun(RunOutcome::PlainError, st.error());
        }
    }
    if (preRun) {
        if (auto st = preRun(*this, *positional); !st) return failedBeforeRun(RunOutcome::UsageError, st.error());
    }
    if (auto st = run(*this, *positional); !st) return {RunOutcome::PlainError, st.error().message};
    if (failureReported) return {RunOutcome::Reported, {}};
    return {};
}

int Command::execute(const Args& args) {
    if (parent_) return root().execute(args);
    if (startedFromDesktop()) {
        err() << kDesktopNotice << std::flush;
        pauseAfterDesktopNotice();
        return 1;
    }
    initDefaultHelpCmd();

    FindResult found = find(args);
    if (found.error) {
        const std::string line = errorLine(found.error->message);
        err() << line << "Run '" << found.cmd->commandPath() << " --help' for usage.\n" << line;
        return 1;
    }
    Command& cmd = *found.cmd;
    RunOutcome outcome = cmd.executeFound(found.args);
    switch (outcome.kind) {
        case RunOutcome::Done: return 0;
        case RunOutcome::ShowHelp: out() << cmd.helpString(); return 0;
        case RunOutcome::UsageError: {
            const std::string line = errorLine(outcome.message);
            err() << line << cmd.usageString() << "\n" << line;
            return 1;
        }
        case RunOutcome::PlainError: err() << errorLine(outcome.message); return 1;
        case RunOutcome::Reported: return 1;
    }
    return 1;
}

// ---- free functions ----

void OnInitialize(std::function<util::Status()> initializer) { initializers().push_back(std::move(initializer)); }

std::vector<std::string> suggestionsFor(const Command& parent, const std::string& typed) {
    std::vector<std::string> out;
    const std::string lowered = lowerText(typed);
    for (const auto& c : parent.commands()) {
        if (!c->isAvailableCommand()) continue;
        const std::string n = c->name();
        if (editDistance(typed, n, CaseMatch::IgnoreCase) <= 2 || startsWith(lowerText(n), lowered)) out.push_back(n);
    }
    return out;
}

namespace testing {
void resetInitializers() { initializers().clear(); }
void setDesktopStart(std::function<bool()> detect, std::function<void()> pause) {
    desktopStartHooks() = {std::move(detect), std::move(pause)};
}
}  // namespace testing

}  // namespace vantrel::cli

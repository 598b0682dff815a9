// Help and usage texts: what "--help", the help command and usage errors
// show of a command, its subcommands and its flags.
#include "internal/cli/help.h"

#include <algorithm>

#include "internal/cli/text.h"

namespace vantrel::cli {
namespace {

// Narrowest name column of "Available Commands:" and of the help topics.
constexpr std::size_t kMinNamePadding = 11;
constexpr std::size_t kMinCommandPathPadding = 11;

// Width is counted in bytes. A text that is already wide enough comes back whole, so an overlong
// name pushes its description to the right instead of being cut.
std::string rpad(const std::string& s, std::size_t width) {
    if (s.size() >= width) return s;
    return s + std::string(width - s.size(), ' ');
}

// Name shown after the flag in usage lines; a `word` in back quotes inside
// the help text names it instead (and loses its quotes).
std::pair<std::string, std::string> unquoteUsage(const Flag& f) {
    const std::string& usage = f.usage;
    // The first pair of back quotes decides: "write to `file` now" yields the name "file" and the
    // text "write to file now". A single back quote without a partner leaves the text as it is and
    // the flag's kind supplies the name.
    if (auto i = usage.find('`'); i != std::string::npos) {
        if (auto j = usage.find('`', i + 1); j != std::string::npos) {
            std::string name = usage.substr(i + 1, j - i - 1);
            return {name, usage.substr(0, i) + name + usage.substr(j + 1)};
        }
    }
    switch (f.kind) {
        // An empty name makes flagUsages print the bare flag with nothing after it.
        case FlagKind::Bool: return {"", usage};
        case FlagKind::String: return {"string", usage};
        case FlagKind::Int: return {"int", usage};
        case FlagKind::StringList: return {"strings", usage};
    }
    return {"", usage};
}

// Compares the default in its text form, so the spelling has to match exactly: "0" counts as zero
// for an integer, "00" does not. flagUsages leaves out the "(default ...)" note when this is true.
bool defaultIsZero(const Flag& f) {
    switch (f.kind) {
        case FlagKind::Bool: return f.defValue == "false";
        case FlagKind::String: return f.defValue.empty();
        case FlagKind::Int: return f.defValue == "0";
        case FlagKind::StringList: return f.defValue == "[]";
    }
    return true;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text. flagUsages replaces "\n" by "\n" plus blanks,
    // so starting again at the same place would find the new line break forever. `from` must not
    // be empty, since an empty match turns up at each position and the text would grow without
    // end.
    for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
        s.replace(pos, from.size(), to);
    }
    return s;
}

void sortByName(std::vector<const Flag*>& list) {
    std::sort(list.begin(), list.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

}  // namespace

// ---- the flags help shows ----

std::vector<const Flag*> Command::mergedFlags() const {
    // Collecting does not change anything; only the element type differs.
    auto all = const_cast<Command*>(this)->allFlags();
    return {all.begin(), all.end()};
}

// The command's own flags go in before its persistent ones, so on a shared name the former is
// listed and the latter dropped. The result holds pointers into the flag sets and must not outlive
// them.
std::vector<const Flag*> Command::localFlags() const {
    std::vector<const Flag*> out;
    for (const Flag& f : flags.all()) {
        if (!findFlag(out, f.name)) out.push_back(&f);
    }
    for (const Flag& f : persistentFlags.all()) {
        if (!findFlag(out, f.name)) out.push_back(&f);
    }
    sortByName(out);
    return out;
}

std::vector<const Flag*> Command::inheritedFlags() const {
    const auto local = localFlags();
    std::vector<const Flag*> out;
    // Walks from the nearest parent up to the root, and the first flag found under a name wins: if
    // parent and root both define "config", the parent's is listed. Names the command defines
    // itself hide both. Non-persistent flags of the parents are not looked at.
    for (const Command* p = parent_; p; p = p->parent_) {
        for (const Flag& f : p->persistentFlags.all()) {
            if (!findFlag(local, f.name) && !findFlag(out, f.name)) out.push_back(&f);
        }
    }
    sortByName(out);
    return out;
}

// ---- command texts ----

bool Command::isAdditionalHelpTopicCommand() const {
    if (runnable()) return false;
    // all_of is true for an empty list, so a command that cannot run and has no children is a help
    // topic. One runnable command at any depth below makes the answer false.
    return std::all_of(children_.begin(), children_.end(),
                       [](const auto& c) { return c->isAdditionalHelpTopicCommand(); });
}

// Sorts a separate list of pointers, which leaves the order of children_ untouched; the commands
// stay owned by children_.
std::vector<const Command*> Command::sortedCommands() const {
    std::vector<const Command*> out;
    for (const auto& c : children_) out.push_back(c.get());
    std::sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
    return out;
}

std::string Command::useLine() const {
    // The parent contributes its path, the command its whole `use` text with any argument hints.
    // With parent path "tool" and use "get [name]" the line is "tool get [name]", followed by "
    // [flags]" if there are flags to show.
    std::string line = parent_ ? parent_->commandPath() + " " + use : use;
    // A `use` text that already places "[flags]" itself does not get a second one.
    if (!mergedFlags().empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
    return line;
}

// Blocks after the first open with a blank line and none ends in a line break, so a block that is
// left out leaves no gap. The single closing "\n" is added at the very end.
std::string Command::usageString() const {
    std::string s = "Usage:";
    if (runnable()) s += "\n  " + useLine();
    const bool subcommands = hasAvailableSubCommands();
    if (subcommands) s += "\n  " + commandPath() + " [command]";
    const auto children = sortedCommands();
    if (subcommands) {
        s += "\n\nAvailable Commands:";
        // With maxNameLen_ at 6 the column stays 11 wide, and the descriptions start after 2 + 11
        // + 1 = 14 characters.
        const std::size_t pad = std::max(kMinNamePadding, maxNameLen_);
        for (const Command* c : children) {
            // The command named "help" is listed even when isAvailableCommand turns it down.
            if (c->isAvailableCommand() || c->name() == "help") {
                s += "\n  " + rpad(c->name(), pad) + " " + c->shortText;
            }
        }
    }
    if (auto local = localFlags(); !local.empty()) {
        // flagUsages ends its last line with "\n"; without the trim the next block would be set
        // off by two blank lines.
        s += "\n\nFlags:\n" + trimTrailingSpace(flagUsages(local));
    }
    if (auto inherited = inheritedFlags(); !inherited.empty()) {
        s += "\n\nGlobal Flags:\n" + trimTrailingSpace(flagUsages(inherited));
    }
    // Checked before anything is printed so that the heading does not appear with nothing below
    // it. This block does not depend on `subcommands`.
    const bool topics = std::any_of(children.begin(), children.end(),
                                    [](const Command* c) { return c->isAdditionalHelpTopicCommand(); });
    if (topics) {
        s += "\n\nAdditional help topics:";
        const std::size_t pad = std::max(kMinCommandPathPadding, maxCommandPathLen_);
        for (const Command* c : children) {
            if (c->isAdditionalHelpTopicCommand()) s += "\n  " + rpad(c->commandPath(), pad) + " " + c->shortText;
        }
    }
    if (subcommands) {
        s += "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
    }
    s += "\n";
    return s;
}

std::string Command::helpString() const {
    std::string s;
    const std::string& desc = longText.empty() ? shortText : longText;
    if (!desc.empty()) s += trimTrailingSpace(desc) + "\n\n";
    // A command that cannot run and has no children shows just its description; with both texts
    // empty as well, the result is empty.
    if (runnable() || hasSubCommands()) s += usageString();
    return s;
}

// ---- flag lines ----

std::string flagUsages(const std::vector<const Flag*>& flags) {
    struct Line {
        std::string prefix;
        std::string rest;
    };
    std::vector<Line> lines;
    std::size_t maxlen = 0;
    // Two passes are needed: the help column depends on the longest prefix, which is known after
    // the last flag has been measured.
    for (const Flag* f : flags) {
        Line line;
        // Both forms put the two dashes after six characters, so long names line up with or
        // without a shorthand.
        if (f->shorthand) {
            line.prefix = std::string("  -") + f->shorthand + ", --" + f->name;
        } else {
            line.prefix = "      --" + f->name;
        }
        auto [varname, usage] = unquoteUsage(*f);
        if (!varname.empty()) line.prefix += " " + varname;
        maxlen = std::max(maxlen, line.prefix.size());
        line.rest = usage;
        if (!defaultIsZero(*f)) {
            // Text defaults are quoted, which keeps blanks and control characters visible; other
            // kinds appear bare, as in "(default 5)".
            if (f->kind == FlagKind::String) {
                line.rest += " (default " + quote(f->defValue) + ")";
            } else {
                line.rest += " (default " + f->defValue + ")";
            }
        }
        lines.push_back(std::move(line));
    }
    // The help column starts three blanks after the longest flag column;
    // line breaks inside a help text continue in that column.
    const std::string indent(maxlen + 3, ' ');
    std::string out;
    for (const Line& line : lines) {
        out += line.prefix;
        // With prefixes of 18 and 11 bytes, the second gets 18 - 11 + 3 = 10 blanks and its text
        // starts at offset 21, the width of `indent`. The subtraction cannot wrap because maxlen
        // is the largest prefix size.
        out += std::string(maxlen - line.prefix.size() + 3, ' ');
        out += replaceAll(line.rest, "\n", "\n" + indent);
        out += '\n';
    }
    return out;
}

}  // namespace vantrel::cli

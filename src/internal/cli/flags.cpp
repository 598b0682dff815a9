// Flag definitions and command-line flag parsing.
#include <climits>

#include "internal/cli/command.h"
#include "internal/cli/text.h"
#include "internal/cli/values.h"

namespace vantrel::cli {
namespace {

Flag makeFlag(std::string name, char shorthand, std::string usage, FlagKind kind, std::string def) {
    Flag f;
    f.name = std::move(name);
    f.shorthand = shorthand;
    f.usage = std::move(usage);
    f.kind = kind;
    f.defValue = std::move(def);
    return f;
}

// "-y, --yes" or "--name", as error texts name a flag.
std::string displayName(const Flag& f) {
    if (f.shorthand) return std::string("-") + f.shorthand + ", --" + f.name;
    return "--" + f.name;
}

util::Status storeValue(Flag& f, const std::string& value) {
    switch (f.kind) {
        case FlagKind::Bool: {
            auto v = parseBoolValue(value);
            if (!v) return std::unexpected(v.error());
            if (f.boolTarget) *f.boolTarget = *v;
            break;
        }
        case FlagKind::String:
            if (f.stringTarget) *f.stringTarget = value;
            break;
        case FlagKind::Int: {
            auto v = parseIntValue(value);
            if (!v) return std::unexpected(v.error());
            // The target is an int: a value that does not fit is refused
            // rather than cut down to some other number.
            if (*v < INT_MIN || *v > INT_MAX) {
                return util::fail("strconv.ParseInt: parsing " + quote(value) + ": value out of range");
            }
            if (f.intTarget) *f.intTarget = static_cast<int>(*v);
            break;
        }
        case FlagKind::StringList: {
            auto v = parseCsvRecord(value);
            if (!v) return std::unexpected(v.error());
            if (f.listTarget) {
                if (!f.changed || !f.listTarget->has_value()) {
                    *f.listTarget = std::move(*v);
                } else {
                    auto& list = **f.listTarget;
                    list.insert(list.end(), v->begin(), v->end());
                }
            }
            break;
        }
    }
    return {};
}

util::Status setFlag(Flag& f, const std::string& value) {
    if (auto st = storeValue(f, value); !st) {
        return util::fail("invalid argument " + quote(value) + " for " + quote(displayName(f)) +
                          " flag: " + st.error().message);
    }
    f.changed = true;
    return {};
}

// Booleans may stand alone ("--yes" means true); every other kind needs a value.
bool optionalValue(const Flag& f) { return f.kind == FlagKind::Bool; }

using ArgIter = Args::const_iterator;

util::Status parseLong(const std::vector<Flag*>& flags, const std::string& s, ArgIter& next, ArgIter end) {
    std::string name = s.substr(2);
    if (name.empty() || name[0] == '-' || name[0] == '=') return util::fail("bad flag syntax: " + s);
    std::optional<std::string> inlineValue;
    if (auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
    }
    Flag* f = findFlag(flags, name);
    if (!f) return util::fail("unknown flag: --" + name);
    std::string value;
    if (inlineValue) {
        value = *inlineValue;
    } else if (optionalValue(*f)) {
        value = "true";
    } else if (next != end) {
        value = *next++;
    } else {
        return util::fail("flag needs an argument: " + s);
    }
    return setFlag(*f, value);
}

// One letter of a cluster such as "-yh" or "-y=false"; `shorthands` is the
// rest of the cluster from this letter on and is advanced past what it used.
util::Status parseSingleShort(const std::vector<Flag*>& flags, std::string& shorthands, ArgIter& next, ArgIter end) {
    const char c = shorthands[0];
    Flag* f = findShorthand(flags, c);
    if (!f) {
        return util::fail("unknown shorthand flag: " + quoteRune(static_cast<unsigned char>(c)) + " in -" + shorthands);
    }
    std::string value;
    std::string remaining = shorthands.substr(1);
    if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        remaining.clear();
    } else if (optionalValue(*f)) {
        value = "true";
    } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
        remaining.clear();
    } else if (next != end) {
        value = *next++;
    } else {
        return util::fail("flag needs an argument: " + quoteRune(static_cast<unsigned char>(c)) + " in -" + shorthands);
    }
    shorthands = std::move(remaining);
    return setFlag(*f, value);
}

}  // namespace

void FlagSet::Bool(bool* target, std::string name, char shorthand, bool def, std::string usage) {
    if (target) *target = def;
    Flag f = makeFlag(std::move(name), shorthand, std::move(usage), FlagKind::Bool, def ? "true" : "false");
    f.boolTarget = target;
    flags_.push_back(std::move(f));
}

void FlagSet::String(std::string* target, std::string name, char shorthand, std::string def, std::string usage) {
    if (target) *target = def;
    Flag f = makeFlag(std::move(name), shorthand, std::move(usage), FlagKind::String, std::move(def));
    f.stringTarget = target;
    flags_.push_back(std::move(f));
}

void FlagSet::Int(int* target, std::string name, char shorthand, int def, std::string usage) {
    if (target) *target = def;
    Flag f = makeFlag(std::move(name), shorthand, std::move(usage), FlagKind::Int, std::to_string(def));
    f.intTarget = target;
    flags_.push_back(std::move(f));
}

void FlagSet::StringList(std::optional<std::vector<std::string>>* target, std::string name, char shorthand,
                         std::string usage) {
    if (target) target->reset();
    Flag f = makeFlag(std::move(name), shorthand, std::move(usage), FlagKind::StringList, "[]");
    f.listTarget = target;
    flags_.push_back(std::move(f));
}

util::Result<Args> parseFlags(const std::vector<Flag*>& flags, const Args& args) {
    Args positional;
    auto it = args.cbegin();
    const auto end = args.cend();
    while (it != end) {
        const std::string& s = *it++;
        if (s.size() < 2 || s[0] != '-') {
            positional.push_back(s);
            continue;
        }
        if (s[1] == '-') {
            if (s.size() == 2) {  // "--" ends the flags
                positional.insert(positional.end(), it, end);
                break;
            }
            if (auto st = parseLong(flags, s, it, end); !st) return std::unexpected(st.error());
            continue;
        }
        std::string shorthands = s.substr(1);
        // Only the last letter of a cluster can take the next argument, so
        // every letter sees the same remaining arguments.
        const auto after = it;
        while (!shorthands.empty()) {
            auto next = after;
            if (auto st = parseSingleShort(flags, shorthands, next, end); !st) return std::unexpected(st.error());
            it = next;
        }
    }
    return positional;
}

}  // namespace vantrel::cli

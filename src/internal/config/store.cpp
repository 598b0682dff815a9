/*
 * Picks a settings file by probing candidate paths, turns TOML text into a Config, and lays
 * environment values over it. The three steps don't call each other: findConfigFile returns a path
 * without reading it, decodeConfigText takes text already in memory, and applyEnvOverrides works
 * on a finished record. Decoding and overriding both work through small tables of Field entries
 * that pair a key with a pointer into the Config being filled. The environment is reached through
 * the EnvLookup passed in, and processEnv has the matching signature.
 */
#include "internal/config/store.h"

#include <cstdlib>

// The packaged shared library is built with exceptions; we build without, so
// the parser is compiled into this unit from the headers instead.
#undef TOML_HEADER_ONLY
#undef TOML_SHARED_LIB
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include "internal/config/toml_text.h"
#include "internal/platform/platform.h"
#include "internal/util/file.h"
#include "internal/util/path.h"
#include "internal/util/str.h"

namespace vantrel::config {
namespace {

// Changes a to z only and ignores the locale, so dots, digits and underscores pass through:
// "base.app_name" becomes "BASE.APP_NAME".
std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string_view typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "date-time";
        default: return "value";
    }
}

// Text of a scalar under a known key, or an error for types that have none.
util::Result<std::string> valueText(const toml::node& node, const std::string& key) {
    // The order of the tests doesn't matter, since a node has one type. A TOML true is stored as
    // "1" and false as "0", not as the words.
    if (auto s = node.as_string()) return s->get();
    if (auto i = node.as_integer()) return std::to_string(i->get());
    if (auto f = node.as_floating_point()) return floatText(f->get());
    if (auto b = node.as_boolean()) return std::string(b->get() ? "1" : "0");
    return util::fail("'" + key + "' expected type 'string', got unconvertible type '" + std::string(typeName(node)) +
                      "'");
}

// The target is a bare pointer into a Config, so that Config must stay where it is for as long as
// the table is in use.
struct Field {
    std::string_view key;
    std::string* target;
};

// Decodes one section. Keys of the same name in different case are all
// applied in file order, so the last one wins.
util::Status decodeSection(const toml::node& node, std::string_view section, const std::vector<Field>& fields,
                           const EnvLookup& env) {
    // The type is checked before the environment, so a section that is not a table fails even when
    // a variable would have hidden it.
    const auto* table = node.as_table();
    if (table == nullptr) {
        return util::fail("'" + std::string(section) + "' expected a map, got '" + std::string(typeName(node)) + "'");
    }
    // A non-empty variable named like the section shadows all its keys.
    if (env(asciiUpper(section))) return {};
    for (const auto& [rawKey, value] : *table) {
        const std::string key = util::AsciiLower(rawKey.str());
        for (const auto& field : fields) {
            // Keys that match no field are passed over without looking at their type, so an
            // unknown key holding an array is no error.
            if (field.key != key) continue;
            const std::string dotted = std::string(section) + "." + key;
            // The environment is asked before the value is converted. A key whose file value has
            // an unsupported type therefore still decodes when its variable is set.
            if (auto fromEnv = env(asciiUpper(dotted))) {
                *field.target = *fromEnv;
                continue;
            }
            auto text = valueText(value, dotted);
            if (!text) return std::unexpected(text.error());
            *field.target = std::move(*text);
        }
    }
    return {};
}

}  // namespace

std::optional<std::string> findConfigFile(const std::vector<std::string>& dirs) {
    for (const auto& dir : dirs) {
        // All extensions are tried in one directory before the next is looked at, so a bare name
        // in the first directory beats a ".toml" file in the second.
        for (auto ext : kConfigExtensions) {
            std::string candidate = util::joinPath(dir, std::string(kConfigBaseName) + "." + std::string(ext));
            if (util::FileExists(candidate)) return candidate;
        }
        std::string bare = util::joinPath(dir, kConfigBaseName);
        if (util::FileExists(bare)) return bare;
    }
    return std::nullopt;
}

std::optional<std::string> processEnv(const std::string& name) {
    auto v = platform::getEnv(name);
    // An empty variable counts as unset, so it can't be used to blank a setting.
    if (!v || v->empty()) return std::nullopt;
    return v;
}

DecodeOutcome decodeConfigText(std::string_view text, const std::string& sourceName, const EnvLookup& env) {
    DecodeOutcome out;
    toml::parse_result parsed = toml::parse(text, sourceName);
    if (!parsed) {
        out.kind = DecodeOutcome::Kind::NotToml;
        out.error = std::string(parsed.error().description());
        return out;
    }
    const toml::table& root = parsed.table();
    // Filled apart from the outcome and moved there only after every section has decoded, so a
    // failure halfway leaves out.config without partial values.
    Config config;
    const std::vector<Field> baseFields = {{"beacon", &config.Base.Beacon},
                                           {"product_type", &config.Base.ProductType},
                                           {"app_name", &config.Base.AppName},
                                           {"app_token", &config.Base.AppToken}};
    const std::vector<Field> authFields = {{"token", &config.Auth.Token}};
    for (const auto& [rawKey, node] : root) {
        const std::string key = util::AsciiLower(rawKey.str());
        util::Status st;
        // Other top-level keys leave the status at its initial success and are ignored.
        if (key == "base") {
            st = decodeSection(node, "base", baseFields, env);
        } else if (key == "auth") {
            st = decodeSection(node, "auth", authFields, env);
        }
        if (!st) {
            out.kind = DecodeOutcome::Kind::DecodeFailed;
            out.error = st.error().message;
            return out;
        }
    }
    out.config = std::move(config);
    return out;
}

Config applyEnvOverrides(Config config, const EnvLookup& env) {
    const std::vector<Field> fields = {{"BASE.BEACON", &config.Base.Beacon},
                                       {"BASE.PRODUCT_TYPE", &config.Base.ProductType},
                                       {"BASE.APP_NAME", &config.Base.AppName},
                                       {"BASE.APP_TOKEN", &config.Base.AppToken},
                                       {"AUTH.TOKEN", &config.Auth.Token}};
    // Unlike decodeSection, this sets a field whether or not the file had the key, and a variable
    // named just BASE or AUTH has no effect here.
    for (const auto& field : fields) {
        if (auto v = env(std::string(field.key))) *field.target = *v;
    }
    return config;
}

}  // namespace vantrel::config

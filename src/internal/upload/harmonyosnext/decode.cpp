/*
 * Fills the typed configuration records from a parsed JSON5 document. Each record type has a
 * decode function with a constant table of its fields; decodeMembers looks up every member of an
 * object in that table and calls the field's decoder, which may lead into nested records and
 * lists. One Decoder goes through the whole descent and keeps the first type mismatch, so a
 * document with a wrong field still fills the others. decodeTop starts the descent and turns that
 * mismatch into the returned status. Keys match exactly or, failing that, without regard to case.
 */
#include "internal/upload/harmonyosnext/decode.h"

#include <utf8proc.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

namespace vantrel::harmonyosnext {
namespace {

// Collects the first type mismatch; decoding goes on after it.
struct Decoder {
    std::optional<util::Error> firstError;

    void mismatch(const json5::Value& v, std::string_view what, std::string_view key) {
        // Later mismatches are dropped, so the error tells of the first in document order.
        if (firstError) return;
        // A number under "name" reads: cannot decode number into text field "name". The key is
        // left out for the document itself, which has none.
        firstError = util::Error("cannot decode " + std::string(kindName(v.kind)) + " into " + std::string(what) +
                                 (key.empty() ? std::string() : " \"" + std::string(key) + "\""));
    }

    static std::string_view kindName(json5::Kind k) {
        switch (k) {
            case json5::Kind::Null: return "null";
            case json5::Kind::Bool: return "bool";
            case json5::Kind::Number: return "number";
            case json5::Kind::String: return "string";
            case json5::Kind::Array: return "array";
            case json5::Kind::Object: return "object";
        }
        // Reached just for a value outside the enumeration.
        return "value";
    }
};

// One row of a record's table. The decoder is a plain function pointer, so the lambdas in the
// tables must capture nothing; that also lets the tables be constexpr.
template <class Rec>
struct Field {
    std::string_view key;
    void (*decode)(Decoder&, const json5::Value&, Rec&);
};

// The field a member key selects: an exact match wins over a folded one.
template <class Rec>
const Field<Rec>* findField(std::span<const Field<Rec>> fields, std::string_view key) {
    // Two passes are needed: in a single one, a folded match early in the table could win over an
    // exact match further down.
    for (const Field<Rec>& f : fields) {
        if (f.key == key) return &f;
    }
    for (const Field<Rec>& f : fields) {
        if (keysEqualUnicodeFold(f.key, key)) return &f;
    }
    return nullptr;
}

// `v` must be an object.
template <class Rec>
void decodeMembers(Decoder& d, const json5::Value& v, Rec& rec, std::span<const Field<Rec>> fields) {
    // Members are applied in document order, so with "name": "a" followed by "Name": "b" the text
    // ends as "b". Keys without a field are skipped and are no error.
    for (const json5::Member& m : v.object) {
        if (const Field<Rec>* f = findField(fields, m.key)) f->decode(d, m.value, rec);
    }
}

void decodeText(Decoder& d, const json5::Value& v, std::string& out, std::string_view key) {
    // Null keeps the text as it was and is no mismatch, unlike in decodeNested and decodeList,
    // where it clears the value.
    if (v.kind == json5::Kind::Null) return;
    if (v.kind != json5::Kind::String) {
        d.mismatch(v, "text field", key);
        return;
    }
    out = v.string;
}

// A nested record: null makes it absent; an object is decoded into the
// record already there (or a fresh one); anything else leaves a present,
// unchanged record behind, as the standard decoder allocates before it
// checks the type.
template <class Rec>
void decodeNested(Decoder& d, const json5::Value& v, std::optional<Rec>& out, std::string_view key,
                  void (*decodeObject)(Decoder&, const json5::Value&, Rec&)) {
    if (v.kind == json5::Kind::Null) {
        out.reset();
        return;
    }
    // A record already there is kept, so when "app" is followed by "App", the second adds to the
    // first and replaces just the fields it names.
    if (!out) out.emplace();
    if (v.kind != json5::Kind::Object) {
        d.mismatch(v, "record", key);
        return;
    }
    decodeObject(d, v, *out);
}

// A list of references: null makes it absent, an array replaces it (null
// elements become absent references), anything else leaves it unchanged.
template <class Rec>
void decodeList(Decoder& d, const json5::Value& v, std::optional<std::vector<std::optional<Rec>>>& out,
                std::string_view key, void (*decodeObject)(Decoder&, const json5::Value&, Rec&)) {
    if (v.kind == json5::Kind::Null) {
        out.reset();
        return;
    }
    if (v.kind != json5::Kind::Array) {
        d.mismatch(v, "list", key);
        return;
    }
    // Built aside and moved in at the end, so a repeated key replaces the earlier list instead of
    // adding to it.
    std::vector<std::optional<Rec>> list;
    list.reserve(v.array.size());
    for (const json5::Value& elem : v.array) {
        // Elements keep their positions: [{"name": "a"}, 5, null] gives a filled record, a present
        // but empty one with a mismatch noted, and an absent one. The readers of the list must
        // therefore expect absent elements.
        std::optional<Rec>& slot = list.emplace_back();
        decodeNested(d, elem, slot, key, decodeObject);
    }
    out = std::move(list);
}

void decodeBuildProfileModule(Decoder& dec, const json5::Value& value, BuildProfileModule& rec) {
    static constexpr Field<BuildProfileModule> kFields[] = {
        {"name", [](Decoder& d, const json5::Value& v, BuildProfileModule& r) { decodeText(d, v, r.Name, "name"); }},
        {"srcPath",
         [](Decoder& d, const json5::Value& v, BuildProfileModule& r) { decodeText(d, v, r.SrcPath, "srcPath"); }},
    };
    // The record type is written out because it cannot be deduced from an array where a span is
    // expected.
    decodeMembers<BuildProfileModule>(dec, value, rec, kFields);
}

void decodeAppBuildProfile(Decoder& dec, const json5::Value& value, AppBuildProfileConfig& rec) {
    static constexpr Field<AppBuildProfileConfig> kFields[] = {
        {"modules", [](Decoder& d, const json5::Value& v,
                       AppBuildProfileConfig& r) { decodeList(d, v, r.Modules, "modules", decodeBuildProfileModule); }},
    };
    decodeMembers<AppBuildProfileConfig>(dec, value, rec, kFields);
}

void decodeAppEnvironment(Decoder& dec, const json5::Value& value, AppEnvironment& rec) {
    static constexpr Field<AppEnvironment> kFields[] = {
        {"name", [](Decoder& d, const json5::Value& v, AppEnvironment& r) { decodeText(d, v, r.Name, "name"); }},
        {"value", [](Decoder& d, const json5::Value& v, AppEnvironment& r) { decodeText(d, v, r.Value, "value"); }},
    };
    decodeMembers<AppEnvironment>(dec, value, rec, kFields);
}

void decodeAppConfigApp(Decoder& dec, const json5::Value& value, AppConfigApp& rec) {
    static constexpr Field<AppConfigApp> kFields[] = {
        {"bundleName",
         [](Decoder& d, const json5::Value& v, AppConfigApp& r) { decodeText(d, v, r.BundleName, "bundleName"); }},
        {"versionName",
         [](Decoder& d, const json5::Value& v, AppConfigApp& r) { decodeText(d, v, r.VersionName, "versionName"); }},
        {"appEnvironments",
         [](Decoder& d, const json5::Value& v, AppConfigApp& r) {
             // Uses the same element decoder as the module configuration's list of this name, so a
             // change to decodeAppEnvironment affects both.
             decodeList(d, v, r.AppEnvironments, "appEnvironments", decodeAppEnvironment);
         }},
    };
    decodeMembers<AppConfigApp>(dec, value, rec, kFields);
}

void decodeAppConfig(Decoder& dec, const json5::Value& value, AppConfig& rec) {
    static constexpr Field<AppConfig> kFields[] = {
        {"app",
         [](Decoder& d, const json5::Value& v, AppConfig& r) { decodeNested(d, v, r.App, "app", decodeAppConfigApp); }},
    };
    decodeMembers<AppConfig>(dec, value, rec, kFields);
}

void decodeModuleConfigModule(Decoder& dec, const json5::Value& value, ModuleConfigModule& rec) {
    static constexpr Field<ModuleConfigModule> kFields[] = {
        {"name", [](Decoder& d, const json5::Value& v, ModuleConfigModule& r) { decodeText(d, v, r.Name, "name"); }},
        {"type", [](Decoder& d, const json5::Value& v, ModuleConfigModule& r) { decodeText(d, v, r.Type, "type"); }},
        {"appEnvironments",
         [](Decoder& d, const json5::Value& v, ModuleConfigModule& r) {
             decodeList(d, v, r.AppEnvironments, "appEnvironments", decodeAppEnvironment);
         }},
    };
    decodeMembers<ModuleConfigModule>(dec, value, rec, kFields);
}

void decodeModuleConfig(Decoder& dec, const json5::Value& value, ModuleConfig& rec) {
    static constexpr Field<ModuleConfig> kFields[] = {
        {"module", [](Decoder& d, const json5::Value& v,
                      ModuleConfig& r) { decodeNested(d, v, r.Module, "module", decodeModuleConfigModule); }},
    };
    decodeMembers<ModuleConfig>(dec, value, rec, kFields);
}

void decodePackage(Decoder& dec, const json5::Value& value, ModulePackageConfig& rec) {
    static constexpr Field<ModulePackageConfig> kFields[] = {
        {"name", [](Decoder& d, const json5::Value& v, ModulePackageConfig& r) { decodeText(d, v, r.Name, "name"); }},
    };
    decodeMembers<ModulePackageConfig>(dec, value, rec, kFields);
}

// The document itself: null decodes to nothing, a non-object is a failure.
template <class Rec>
util::Status decodeTop(const json5::Value& doc, Rec& rec, void (*decodeObject)(Decoder&, const json5::Value&, Rec&)) {
    // Fresh for each document, so a mismatch in one cannot fail another.
    Decoder d;
    if (doc.kind == json5::Kind::Object) {
        decodeObject(d, doc, rec);
    } else if (doc.kind != json5::Kind::Null) {
        d.mismatch(doc, "record", "");
    }
    // On failure the record still holds whatever could be decoded; a caller that wants all or
    // nothing must discard it.
    if (d.firstError) return std::unexpected(*d.firstError);
    return {};
}

// Simple case folding of one code point: the smallest of its simple upper-
// and lower-case forms, so that K, k and the Kelvin sign, or S, s and the
// long s, fold together.
utf8proc_int32_t foldCodePoint(utf8proc_int32_t c) {
    const utf8proc_int32_t lower = utf8proc_tolower(c);
    const utf8proc_int32_t upper = utf8proc_toupper(c);
    // Both second steps matter: the Kelvin sign is its own upper case, and its lower case is k, so
    // just the upper case of that gives K (0x4B), which is also the smallest form of k.
    return std::min({c, lower, upper, utf8proc_toupper(lower), utf8proc_tolower(upper)});
}

// Next folded code point of `s` from `pos`; invalid bytes stand for
// themselves, each as one unit distinct from every code point.
utf8proc_int32_t nextFolded(std::string_view s, std::size_t& pos) {
    // Needs `pos` below the size of `s`, as the failure branch reads the byte there;
    // keysEqualUnicodeFold ensures it by its loop condition.
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                                          static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
    if (n <= 0 || cp < 0) {
        const auto byte = static_cast<unsigned char>(s[pos]);
        ++pos;
        // Byte 0x80 gives -129 and 0xFF gives -256: below zero, where no code point lies, and
        // different for different bytes. Moving on by one byte keeps the comparison loop
        // advancing.
        return -1 - static_cast<utf8proc_int32_t>(byte);
    }
    pos += static_cast<std::size_t>(n);
    return foldCodePoint(cp);
}

}  // namespace

bool keysEqualUnicodeFold(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Each side advances by its own length, since equal characters may differ in bytes: k
        // takes one, the Kelvin sign three.
        if (nextFolded(a, i) != nextFolded(b, j)) return false;
    }
    // Both must be used up, or "name" would equal "names".
    return i == a.size() && j == b.size();
}

// The overloads differ in the record type alone, which selects the table the document is decoded
// with.
util::Status decodeConfig(const json5::Value& doc, AppBuildProfileConfig& cfg) {
    return decodeTop(doc, cfg, decodeAppBuildProfile);
}
util::Status decodeConfig(const json5::Value& doc, AppConfig& cfg) { return decodeTop(doc, cfg, decodeAppConfig); }
util::Status decodeConfig(const json5::Value& doc, ModuleConfig& cfg) {
    return decodeTop(doc, cfg, decodeModuleConfig);
}
util::Status decodeConfig(const json5::Value& doc, ModulePackageConfig& cfg) {
    return decodeTop(doc, cfg, decodePackage);
}

}  // namespace vantrel::harmonyosnext

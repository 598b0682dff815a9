/*
 * Tests the parts of configuration storage without touching the process environment: finding the
 * file, decoding its text, and laying variables over a record. findConfigFile gets a list of
 * directories and works on temporary ones. decodeConfigText and applyEnvOverrides get an
 * EnvLookup, so the variables come from a map built by fakeEnv. The two treat variables
 * differently: decoding consults them only for keys present in the text, while the overrides for
 * writing also fill fields that are empty.
 */
#include "internal/config/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "test_support/temp_dir.h"

namespace vantrel::config {
namespace {

using Kind = DecodeOutcome::Kind;

// The lambda owns the map, so the lookup stays valid after this function returns. A variable with
// an empty value is reported as unset.
EnvLookup fakeEnv(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
}

const EnvLookup kNoEnv = fakeEnv({});

// Files are added from the weakest candidate to the strongest, and none is removed, so each step
// shows the new file beating those already there. Directory order counts before file name: the
// bare name in cwd wins over the .toml at home.
TEST(ConfigSearch, OrderOfCandidates) {
    test_support::TempDir cwd, home;
    const std::vector<std::string> dirs = {cwd.path(), home.path()};
    EXPECT_EQ(findConfigFile(dirs), std::nullopt);

    home.write(".vantrelclirc.toml", "");
    EXPECT_EQ(findConfigFile(dirs), home.at(".vantrelclirc.toml"));

    cwd.write(".vantrelclirc", "");  // bare name in cwd beats anything at home
    EXPECT_EQ(findConfigFile(dirs), cwd.at(".vantrelclirc"));

    cwd.write(".vantrelclirc.ini", "");  // any extension beats the bare name
    EXPECT_EQ(findConfigFile(dirs), cwd.at(".vantrelclirc.ini"));

    cwd.write(".vantrelclirc.toml", "");
    EXPECT_EQ(findConfigFile(dirs), cwd.at(".vantrelclirc.toml"));

    cwd.write(".vantrelclirc.json", "");  // json is tried first of all
    EXPECT_EQ(findConfigFile(dirs), cwd.at(".vantrelclirc.json"));
}

// Directories carrying both names in cwd don't count as candidates, so the search goes on to home.
TEST(ConfigSearch, DirectoriesAreSkipped) {
    test_support::TempDir cwd, home;
    std::filesystem::create_directory(cwd.at(".vantrelclirc.toml"));
    std::filesystem::create_directory(cwd.at(".vantrelclirc"));
    home.write(".vantrelclirc", "");
    EXPECT_EQ(findConfigFile({cwd.path(), home.path()}), home.at(".vantrelclirc"));
}

// Sections and keys match in upper, lower or mixed case, and the three string quoting styles used
// here give plain text. The unknown key and the unknown section are passed over.
TEST(ConfigDecode, ReadsKeysWithoutRegardToCase) {
    const char* text =
        "# comment\n"
        "[BASE]\n"
        "Beacon = \"https://b.example\"\n"
        "PRODUCT_TYPE = 'mp'\n"
        "app_name = 'n'\n"
        "unknown = [1, 2]\n"
        "[Auth]\n"
        "TOKEN = '''t'''\n"
        "[other]\n"
        "x = 1\n";
    DecodeOutcome d = decodeConfigText(text, "f", kNoEnv);
    ASSERT_EQ(d.kind, Kind::Decoded) << d.error;
    EXPECT_EQ(d.config.Base.Beacon, "https://b.example");
    EXPECT_EQ(d.config.Base.ProductType, "mp");
    EXPECT_EQ(d.config.Base.AppName, "n");
    EXPECT_EQ(d.config.Base.AppToken, "");  // absent key stays empty
    EXPECT_EQ(d.config.Auth.Token, "t");
}

TEST(ConfigDecode, KeysIgnoreCaseBeyondAscii) {
    // The Kelvin sign lower-cases to "k"; an accented letter is another key.
    DecodeOutcome d = decodeConfigText(
        "[AUTH]\n\"TO\xe2\x84\xaa"
        "EN\" = 'kelvin'\n[base]\n\"beac\xc3\xb3n\" = 'x'\n",
        "f", kNoEnv);
    ASSERT_EQ(d.kind, Kind::Decoded) << d.error;
    EXPECT_EQ(d.config.Auth.Token, "kelvin");
    EXPECT_EQ(d.config.Base.Beacon, "");
}

// Dotted keys at the top level reach the same fields as sections do. Booleans become 1 and 0, not
// true and false.
TEST(ConfigDecode, ConvertsScalarTypesToText) {
    DecodeOutcome d = decodeConfigText(
        "base.beacon = 123\nbase.product_type = true\nbase.app_token = 1.5\n"
        "base.app_name = false\nauth.token = -7\n",
        "f", kNoEnv);
    ASSERT_EQ(d.kind, Kind::Decoded) << d.error;
    EXPECT_EQ(d.config.Base.Beacon, "123");
    EXPECT_EQ(d.config.Base.ProductType, "1");
    EXPECT_EQ(d.config.Base.AppToken, "1.5");
    EXPECT_EQ(d.config.Base.AppName, "0");
    EXPECT_EQ(d.config.Auth.Token, "-7");
}

// Separates text that isn't TOML from valid TOML whose values don't fit the record.
TEST(ConfigDecode, FailuresAreTold) {
    struct Case {
        const char* text;
        Kind kind;
        const char* error;  // substring of the error, for decoding failures
    };
    const Case cases[] = {
        {"[base\nbeacon = 'x'", Kind::NotToml, ""},
        {"beacon = ", Kind::NotToml, ""},
        {"[base]\nbeacon = [1, 2]\n", Kind::DecodeFailed, "'base.beacon' expected type 'string'"},
        {"[auth]\ntoken = 2024-01-01\n", Kind::DecodeFailed, "'auth.token'"},
        {"[base.beacon]\nx = 1\n", Kind::DecodeFailed, "unconvertible type 'table'"},
        {"base = 'x'\n", Kind::DecodeFailed, "'base' expected a map"},
        {"", Kind::Decoded, ""},
        {"[base]\nother = [1]\n", Kind::Decoded, ""},  // unknown keys are not decoded at all
        // Letters from U+00A1 to U+0499 where the reader may expect white space: the
        // packaged parser's white-space test had no answer for them (undefined
        // behaviour), so each must end as a plain syntax error.
        {"\xc3\xa4 = 1\n", Kind::NotToml, ""},
        {"[base]\nbeacon = 'x' \xd2\x98\n", Kind::NotToml, ""},
        {"[base]\nbeacon = 'x'\n \xc2\xa1\n", Kind::NotToml, ""},
        {"[base]\nbeacon = \"\"\"\\\xc3\xa9\"\"\"\n", Kind::NotToml, ""},
        {"[base]\nbeacon = '\xc3\xa4' # \xc3\xa9\n", Kind::Decoded, ""},
    };
    for (const auto& c : cases) {
        DecodeOutcome d = decodeConfigText(c.text, "f", kNoEnv);
        EXPECT_EQ(d.kind, c.kind) << c.text;
        // The empty string is found at the start of any text, so rows with an empty error check
        // the kind only.
        EXPECT_NE(d.error.find(c.error), std::string::npos) << c.text << " -> " << d.error;
    }
}

// Each variable shows one rule: BASE.BEACON replaces file with env, BASE.APP_TOKEN has no key in
// the file to replace, and the empty BASE.PRODUCT_TYPE leaves web in place.
TEST(ConfigDecode, EnvironmentOnlyForKeysTheFileHolds) {
    const char* text = "[base]\nbeacon = 'file'\nproduct_type = 'web'\n[auth]\ntoken = 'ft'\n";
    DecodeOutcome d = decodeConfigText(text, "f",
                                       fakeEnv({{"BASE.BEACON", "env"},
                                                {"BASE.APP_TOKEN", "not-in-file"},
                                                {"BASE.PRODUCT_TYPE", ""},
                                                {"AUTH.TOKEN", "et"}}));
    ASSERT_EQ(d.kind, Kind::Decoded);
    EXPECT_EQ(d.config.Base.Beacon, "env");
    EXPECT_EQ(d.config.Base.AppToken, "");        // the file lacks the key
    EXPECT_EQ(d.config.Base.ProductType, "web");  // empty variables don't count
    EXPECT_EQ(d.config.Auth.Token, "et");
}

// The variable is taken before the file's value is converted, so the array, which alone would make
// decoding fail, is never looked at.
TEST(ConfigDecode, EnvironmentWinsOverUnconvertibleValues) {
    DecodeOutcome d = decodeConfigText("[base]\nbeacon = [1]\n", "f", fakeEnv({{"BASE.BEACON", "e"}}));
    ASSERT_EQ(d.kind, Kind::Decoded) << d.error;
    EXPECT_EQ(d.config.Base.Beacon, "e");
}

// A variable named after a whole section takes the place of that section, so its keys are treated
// as absent.
TEST(ConfigDecode, SectionVariableHidesTheSection) {
    const char* text = "[base]\nbeacon = 'b'\napp_token = [1]\n[auth]\ntoken = 't'\n";
    // BASE hides both base keys. That keeps the unconvertible app_token from failing the call, and
    // BASE.BEACON has no effect either, while the auth section is read as usual.
    DecodeOutcome d = decodeConfigText(text, "f", fakeEnv({{"BASE", "1"}, {"BASE.BEACON", "e"}}));
    ASSERT_EQ(d.kind, Kind::Decoded) << d.error;
    EXPECT_EQ(d.config.Base.Beacon, "");
    EXPECT_EQ(d.config.Base.AppToken, "");
    EXPECT_EQ(d.config.Auth.Token, "t");

    // An empty BASE counts as unset, so it hides nothing.
    d = decodeConfigText(text, "f", fakeEnv({{"AUTH", "x"}, {"BASE", ""}}));
    ASSERT_EQ(d.kind, Kind::DecodeFailed);  // base is visible again, and its app_token is unconvertible
    d = decodeConfigText("[auth]\ntoken = 't'\n", "f", fakeEnv({{"AUTH", "x"}}));
    ASSERT_EQ(d.kind, Kind::Decoded);
    EXPECT_EQ(d.config.Auth.Token, "");
}

// There is no file here to limit the variables: AUTH.TOKEN fills a token that was empty in the
// record. The empty BASE.PRODUCT_TYPE still leaves web.
TEST(ConfigDecode, EnvOverridesForWriting) {
    Config cfg;
    cfg.Base.ProductType = "web";
    cfg.Base.Beacon = "rec";
    Config out =
        applyEnvOverrides(cfg, fakeEnv({{"BASE.BEACON", "env"}, {"BASE.PRODUCT_TYPE", ""}, {"AUTH.TOKEN", "tok"}}));
    EXPECT_EQ(out.Base.Beacon, "env");
    EXPECT_EQ(out.Base.ProductType, "web");
    EXPECT_EQ(out.Auth.Token, "tok");
    EXPECT_EQ(out.Base.AppName, "");
}

}  // namespace
}  // namespace vantrel::config

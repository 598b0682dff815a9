/*
 * Builds JSON5 trees by hand, hands them to decodeConfig together with a record, and checks the
 * returned status and the record's fields separately, because a failing decode can still fill part
 * of the record. No text is parsed and no file is read here; the trees come from the small
 * builders in json_tree.h. The record belongs to the caller and is filled in place, so some tests
 * fill it beforehand or decode into it twice to show what stays, what is replaced and what becomes
 * absent.
 */
#include "internal/upload/harmonyosnext/decode.h"
#include "internal/upload/harmonyosnext/rules.h"

#include <gtest/gtest.h>

#include "unit/upload/harmonyosnext/json_tree.h"

namespace vantrel::harmonyosnext {
namespace {

using namespace testtree;

// The record is new for each row, so an empty Name means that no member matched. Order decides and
// not the quality of the match: an exact "name" followed by "nAmE" yields the value of "nAmE".
TEST(HarmonyDecode, KeysMatchExactlyOrIgnoringCaseAndLaterMembersWin) {
    struct Case {
        json5::Value doc;
        std::string want;
    };
    const Case cases[] = {
        {obj({{"name", str("exact")}}), "exact"},
        {obj({{"NAME", str("folded")}}), "folded"},
        {obj({{"Name", str("a")}, {"name", str("b")}}), "b"},
        {obj({{"name", str("a")}, {"nAmE", str("b")}}), "b"},  // later member overwrites
        {obj({{"name", str("a")}, {"name", str("b")}}), "b"},  // duplicates kept by the reader
        {obj({{"name ", str("x")}}), ""},                      // no trimming of keys
        {obj({{"names", str("x")}}), ""},
    };
    for (const Case& c : cases) {
        ModulePackageConfig pkg;
        EXPECT_TRUE(decodeConfig(c.doc, pkg));
        EXPECT_EQ(pkg.Name, c.want);
    }
}

TEST(HarmonyDecode, KeysFoldUnderSimpleCaseFolding) {
    EXPECT_TRUE(keysEqualUnicodeFold("srcPath", "SRCPATH"));
    EXPECT_TRUE(keysEqualUnicodeFold("srcPath", "\u017FrcPath"));  // long s folds with s
    EXPECT_TRUE(keysEqualUnicodeFold("kind", "\u212Aind"));        // Kelvin sign folds with k
    EXPECT_TRUE(keysEqualUnicodeFold("\u03A3", "\u03C2"));         // sigma forms
    // Full folding would turn U+00DF into "ss" and make the two equal. Simple folding maps one
    // character to one character, so strings with different character counts stay different.
    EXPECT_FALSE(keysEqualUnicodeFold("strasse", "stra\u00DFe"));  // no full folding
    EXPECT_FALSE(keysEqualUnicodeFold("name", "nam"));
    // Neither 0xff nor 0xfe can occur in valid UTF-8. Folding code that turned both into the
    // replacement character would call these keys equal.
    EXPECT_FALSE(keysEqualUnicodeFold("a\xff", "a\xfe"));  // invalid bytes stay distinct
    // An invalid byte still equals itself, and the letter in front of it folds as usual.
    EXPECT_TRUE(keysEqualUnicodeFold("a\xff", "A\xff"));
}

TEST(HarmonyDecode, AppConfigFieldsAndEnvironments) {
    AppConfig cfg;
    // "vendor" and "other" match no field the test reads; they must be skipped without making the
    // decode fail.
    auto doc =
        obj({{"app", obj({{"bundleName", str("com.example.app")},
                          {"vendor", str("ignored")},
                          {"versionName", str(" 1.0.0 ")},
                          {"appEnvironments",
                           arr({obj({{"name", str("a")}, {"value", str("1")}}), null(), obj({{"Name", str("b")}})})}})},
             {"other", num(3)}});
    ASSERT_TRUE(decodeConfig(doc, cfg));
    ASSERT_TRUE(cfg.App);
    EXPECT_EQ(cfg.App->BundleName, "com.example.app");
    EXPECT_EQ(cfg.App->VersionName, " 1.0.0 ");  // used as it stands
    ASSERT_TRUE(cfg.App->AppEnvironments);
    const auto& envs = *cfg.App->AppEnvironments;
    // The null keeps its place in the list, so the third element is still at index 2.
    ASSERT_EQ(envs.size(), 3u);
    ASSERT_TRUE(envs[0]);
    EXPECT_EQ(envs[0]->Name, "a");
    EXPECT_EQ(envs[0]->Value, "1");
    EXPECT_FALSE(envs[1]);  // null element: absent reference
    ASSERT_TRUE(envs[2]);
    EXPECT_EQ(envs[2]->Name, "b");
    // The third element has no "value" member, so the field keeps its initial empty text.
    EXPECT_EQ(envs[2]->Value, "");
}

TEST(HarmonyDecode, WrongTypesFailButKeepWhatWasFilled) {
    ModuleConfig cfg;
    // Two members fail here, the numeric "type" and the number in the list. Decoding goes on past
    // both, so the name in the second list element is still read.
    auto doc = obj({{"module", obj({{"name", str("entry")},
                                    {"type", num(1)},  // wrong type: left empty
                                    {"appEnvironments", arr({num(2), obj({{"name", str("x")}})})}})},
                    {"module", obj({{"type", str("har")}})}});  // merged into the record already there
    auto st = decodeConfig(doc, cfg);
    // The second "module" supplies a valid type, yet the status stays a failure: a later success
    // does not clear an earlier error.
    EXPECT_FALSE(st);
    ASSERT_TRUE(cfg.Module);
    EXPECT_EQ(cfg.Module->Name, "entry");
    // The first "module" left Type empty and the second filled it, while Name came from the first.
    // Repeated nested records add up instead of starting over.
    EXPECT_EQ(cfg.Module->Type, "har");
    ASSERT_TRUE(cfg.Module->AppEnvironments);
    ASSERT_EQ(cfg.Module->AppEnvironments->size(), 2u);
    // A non-object element is a present, empty record, as the standard
    // decoder leaves it.
    ASSERT_TRUE((*cfg.Module->AppEnvironments)[0]);
    EXPECT_EQ((*cfg.Module->AppEnvironments)[0]->Name, "");
    EXPECT_EQ((*cfg.Module->AppEnvironments)[1]->Name, "x");
}

TEST(HarmonyDecode, ValueKindsPerFieldKind) {
    // The size is compared only when the list is present, so the 0 in rows with present set to
    // false is just filler.
    struct Case {
        const char* what;
        json5::Value modules;
        bool ok;
        bool present;
        std::size_t size;
    };
    const Case cases[] = {
        {"empty list", arr({}), true, true, 0},
        {"null", null(), true, false, 0},
        {"string", str("entry"), false, false, 0},
        {"object", obj({{"name", str("entry")}}), false, false, 0},
        {"number", num(1), false, false, 0},
        {"bool", boolean(true), false, false, 0},
        {"two elements", arr({obj({{"name", str("a")}}), null()}), true, true, 2},
    };
    // Null and a wrong type both leave the list absent; only the status tells them apart. An empty
    // list is a third outcome, present with no elements.
    for (const Case& c : cases) {
        AppBuildProfileConfig cfg;
        auto st = decodeConfig(obj({{"modules", c.modules}}), cfg);
        EXPECT_EQ(st.has_value(), c.ok) << c.what;
        EXPECT_EQ(cfg.Modules.has_value(), c.present) << c.what;
        if (cfg.Modules) {
            EXPECT_EQ(cfg.Modules->size(), c.size) << c.what;
        }
    }
}

TEST(HarmonyDecode, NullAndDuplicates) {
    // null leaves text as it was; a later list replaces an earlier one; null
    // makes a list or nested record absent.
    AppBuildProfileConfig profile;
    // Unlike a repeated nested record, a repeated list is not merged. The second list's element
    // has no srcPath, and the "./a" at the same index of the first must not show through.
    ASSERT_TRUE(decodeConfig(obj({{"modules", arr({obj({{"name", str("a")}, {"srcPath", str("./a")}})})},
                                  {"modules", arr({obj({{"name", str("b")}, {"name", null()}})})}}),
                             profile));
    ASSERT_TRUE(profile.Modules);
    ASSERT_EQ(profile.Modules->size(), 1u);
    EXPECT_EQ((*profile.Modules)[0]->Name, "b");
    EXPECT_EQ((*profile.Modules)[0]->SrcPath, "");

    // The profile still holds the one-element list from the decode above, so this shows null
    // removing a value that was there.
    ASSERT_TRUE(decodeConfig(obj({{"modules", null()}}), profile));
    EXPECT_FALSE(profile.Modules);

    AppConfig app;
    ASSERT_TRUE(decodeConfig(obj({{"app", obj({{"bundleName", str("x")}})}, {"app", null()}}), app));
    EXPECT_FALSE(app.App);
}

TEST(HarmonyDecode, TopLevelMustBeAnObjectOrNull) {
    ModulePackageConfig pkg;
    // The filled name tells an untouched record from one that was reset.
    pkg.Name = "kept";
    EXPECT_TRUE(decodeConfig(null(), pkg));
    EXPECT_EQ(pkg.Name, "kept");
    // The list row holds an object with a matching "name", to show that the decoder does not look
    // inside a top-level list.
    for (const json5::Value& v : {str("x"), num(1), arr({obj({{"name", str("y")}})}), boolean(false)}) {
        EXPECT_FALSE(decodeConfig(v, pkg));
        EXPECT_EQ(pkg.Name, "kept");
    }
}

// A wrong type makes a list absent but leaves a nested record present and empty. Presence of App
// therefore does not prove that the input held an object, and the validity check has to reject the
// empty record.
TEST(HarmonyDecode, WrongTypeForNestedRecordLeavesItPresent) {
    AppConfig cfg;
    EXPECT_FALSE(decodeConfig(obj({{"app", str("x")}}), cfg));
    ASSERT_TRUE(cfg.App);
    EXPECT_EQ(cfg.App->BundleName, "");
    EXPECT_FALSE(checkAppConfigValid(cfg));
}

}  // namespace
}  // namespace vantrel::harmonyosnext

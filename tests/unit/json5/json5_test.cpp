// The JSON5 reader against tables of documents: valid ones with the tree they
// decode to, invalid ones with the message and the position of the failure.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/json5/json5.h"
#include "unit/json5/cases.h"
#include "unit/json5/dump.h"
#include "unit/json5/sample_documents.h"

namespace vantrel::json5 {
namespace {

class Json5Valid : public ::testing::TestWithParam<ValidCase> {};

// Runs once for each row of the valid table. The ASSERT on the result must come first, since the
// tree can only be read after a successful parse.
TEST_P(Json5Valid, DecodesToExpectedTree) {
    const ValidCase& c = GetParam();
    auto v = Parse(c.document);
    ASSERT_TRUE(v.has_value()) << v.error().text();
    if (c.expected.empty()) return;  // only acceptance is checked
    EXPECT_EQ(dumpValue(*v), c.expected);
}

// The case name becomes the end of the test name, so names must be unique in the table and use
// only characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Json5Table, Json5Valid, ::testing::ValuesIn(validJson5Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

class Json5Invalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(Json5Invalid, FailsWithMessageAndPosition) {
    const InvalidCase& c = GetParam();
    auto v = Parse(c.document);
    // The streamed dump is evaluated only when the assertion fails, which is exactly when a tree
    // exists to print.
    ASSERT_FALSE(v.has_value()) << dumpValue(*v);
    EXPECT_EQ(v.error().message, c.message);
    EXPECT_EQ(v.error().line, c.line);
    EXPECT_EQ(v.error().column, c.column);
}

INSTANTIATE_TEST_SUITE_P(Json5Table, Json5Invalid, ::testing::ValuesIn(invalidJson5Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Json5Error, TextNamesMessageLineAndColumn) {
    // Lines and columns count from 1. On the third line two spaces, b and another space fill
    // columns 1 to 4, which puts the unexpected 2 at column 5.
    auto v = Parse("{\n  a: 1,\n  b 2\n}");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), "invalid character '2' after object key at line 3, column 5");
}

// Every proper prefix of a document that opens with a brace is incomplete; each
// must fail cleanly at or before its end (cut UTF-8 sequences included).
TEST(Json5Truncated, EveryPrefixOfADocumentFails) {
    const std::string full = sampleBuildProfile();
    // This is one past the last closing brace. The loop stops short of it because the prefix
    // ending with that brace is already a complete document. It starts at zero, so empty input
    // must fail as well.
    const std::size_t closed = full.rfind('}') + 1;
    for (std::size_t n = 0; n < closed; ++n) {
        std::string prefix = full.substr(0, n);
        auto v = Parse(prefix);
        ASSERT_FALSE(v.has_value()) << "prefix of " << n << " bytes parsed";
        EXPECT_GE(v.error().line, 1u);
        EXPECT_GE(v.error().column, 1u);
        EXPECT_FALSE(v.error().message.empty());
    }
    EXPECT_TRUE(Parse(full).has_value());
}

TEST(Json5Limits, DeepNestingIsRefusedWithoutRecursion) {
    const std::size_t kDeep = 100'000;
    // One document opens only arrays and the other only objects, so both kinds must count towards
    // the depth. Neither is ever closed, yet the depth message is expected rather than one about a
    // missing end.
    for (const std::string& doc : {std::string(kDeep, '['), [&] {
                                       std::string s;
                                       for (std::size_t i = 0; i < kDeep; ++i) s += "{a:";
                                       return s;
                                   }()}) {
        auto v = Parse(doc);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error().message, "nesting deeper than 512 levels");
    }
}

TEST(Json5Limits, OversizeInputIsRefusedBeforeReading) {
    // The document is the number 1 followed by spaces, valid at any length, so only its size can
    // cause the refusal. The limit of 67108864 bytes is 64 MiB, and this is one byte more.
    std::string doc(kMaxInputBytes + 1, ' ');
    doc[0] = '1';
    auto v = Parse(doc);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, "input of 67108865 bytes is larger than the limit of 67108864 bytes");
    EXPECT_EQ(v.error().line, 1u);
    EXPECT_EQ(v.error().column, 1u);

    doc.pop_back();  // exactly at the limit: read
    auto atLimit = Parse(doc);
    ASSERT_TRUE(atLimit.has_value()) << atLimit.error().text();
    EXPECT_EQ(atLimit->number, 1);
}

// A long digit string must not take a slow path (a quadratic conversion would
// take seconds here).
TEST(Json5Numbers, LongDigitStringsAreExactAndQuick) {
    const std::size_t kDigits = 100'000;
    auto start = std::chrono::steady_clock::now();
    auto big = Parse(std::string(kDigits, '7'));
    // The 1 stands at decimal place 100001, and the exponent of 100001 moves it back to exactly 1.
    // A reader that gave up on the long run of zeros or rounded early would return 0.
    auto small = Parse("0." + std::string(kDigits, '0') + "1e" + std::to_string(kDigits + 1));
    auto hex = Parse("0x" + std::string(kDigits, 'F'));
    // The last digit adds far less than a double can hold next to 1, so the result rounds to
    // exactly 1.
    auto fraction = Parse("1." + std::string(kDigits, '0') + "1");
    // The clock stops before the checks, so the one-second bound covers the four parses together
    // and nothing else.
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(big && small && hex && fraction);
    EXPECT_EQ(dumpValue(*big), "Infinity");
    EXPECT_EQ(small->number, 1);
    EXPECT_EQ(dumpValue(*hex), "Infinity");
    EXPECT_EQ(fraction->number, 1);
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

// Finds the first member with the given key by a linear search and returns null if there is none.
// The pointer refers into the tree passed in, so the parsed result must outlive it.
const Value* member(const Value& object, std::string_view key) {
    for (const auto& m : object.object) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

TEST(Json5Samples, BuildProfile) {
    auto v = Parse(sampleBuildProfile());
    ASSERT_TRUE(v.has_value()) << v.error().text();
    const Value* modules = member(*v, "modules");
    ASSERT_NE(modules, nullptr);
    ASSERT_EQ(modules->kind, Kind::Array);
    ASSERT_EQ(modules->array.size(), 3u);
    // Comparing the dumped text checks nesting, values and member order in one step.
    EXPECT_EQ(dumpValue(modules->array[0]),
              R"({"name":"entry","srcPath":"./entry","targets":[{"name":"default","applyToProducts":["default"]}]})");
    EXPECT_EQ(dumpValue(modules->array[1]), R"({"name":"library","srcPath":"./library"})");
    // A null element keeps its place in the array, which is why the size above is three.
    EXPECT_EQ(modules->array[2].kind, Kind::Null);
    const Value* app = member(*v, "app");
    ASSERT_NE(app, nullptr);
    const Value* products = member(*app, "products");
    ASSERT_NE(products, nullptr);
    ASSERT_EQ(products->array.size(), 1u);
    // The dump puts strings in double quotes, so the expected text contains them and also proves
    // that the value is not a number.
    EXPECT_EQ(dumpValue(*member(products->array[0], "compatibleSdkVersion")), "\"5.0.0(12)\"");
    EXPECT_EQ(dumpValue(*member(products->array[0], "buildOption")),
              R"({"strictMode":{"caseSensitiveCheck":true,"useNormalizedOHMUrl":true}})");
}

TEST(Json5Samples, AppModuleAndPackage) {
    auto app = Parse(sampleAppJson5());
    ASSERT_TRUE(app.has_value()) << app.error().text();
    const Value* a = member(*app, "app");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dumpValue(*member(*a, "bundleName")), "\"com.example.demo\"");
    // No quotes here: the value must be a number, and the dump writes whole numbers of this size
    // in plain digits.
    EXPECT_EQ(dumpValue(*member(*a, "versionCode")), "1000000");
    EXPECT_EQ(dumpValue(*member(*a, "versionName")), "\"1.0.0\"");

    auto module = Parse(sampleModuleJson5());
    ASSERT_TRUE(module.has_value()) << module.error().text();
    const Value* m = member(*module, "module");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(dumpValue(*member(*m, "name")), "\"entry\"");
    EXPECT_EQ(dumpValue(*member(*m, "deviceTypes")), R"(["phone","tablet","2in1"])");
    EXPECT_EQ(member(*m, "abilities")->array.size(), 1u);

    auto package = Parse(sampleOhPackage());
    ASSERT_TRUE(package.has_value()) << package.error().text();
    EXPECT_EQ(dumpValue(*member(*package, "name")), "\"@demo/library\"");
    // Keys with characters such as @, / and a dot must come through unchanged, and the two
    // dependencies must keep their order.
    EXPECT_EQ(dumpValue(*member(*package, "dependencies")),
              R"({"@ohos/axios":"^2.2.0","libnative.so":"file:./src/main/cpp/types/libnative"})");
}

}  // namespace
}  // namespace vantrel::json5

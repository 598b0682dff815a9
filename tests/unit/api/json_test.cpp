#include <gtest/gtest.h>

#include "internal/api/api.h"
#include "internal/api/json.h"
#include "internal/api/records.h"

namespace vantrel::api {
namespace {

using api::ReleaseOption;
using api::ReleaseResponseData;

TEST(JsonParse, SyntaxErrorTexts) {
    struct Case {
        std::string input, want;
    };
    const Case cases[] = {
        {"", "unexpected end of JSON input"},
        {" \n\t", "unexpected end of JSON input"},
        {"{\"code\":", "unexpected end of JSON input"},
        {"[1,", "unexpected end of JSON input"},
        {"\"abc", "unexpected end of JSON input"},
        {"x", "invalid character 'x' looking for beginning of value"},
        {"<html></html>", "invalid character '<' looking for beginning of value"},
        {"{} x", "invalid character 'x' after top-level value"},
        {"{\"a\" 1}", "invalid character '1' after object key"},
        {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
        {"{a:1}", "invalid character 'a' looking for beginning of object key string"},
        {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
        {"[1 2]", "invalid character '2' after array element"},
        {"[1,]", "invalid character ']' looking for beginning of value"},
        {"\"a\nb\"", "invalid character '\\n' in string literal"},
        {"\"\\q\"", "invalid character 'q' in string escape code"},
        {"\"\\u12G4\"", "invalid character 'G' in \\u hexadecimal character escape"},
        {"-x", "invalid character 'x' in numeric literal"},
        {"1.x", "invalid character 'x' after decimal point in numeric literal"},
        {"1e+", "unexpected end of JSON input"},
        {"1ex", "invalid character 'x' in exponent of numeric literal"},
        {"01", "invalid character '1' after top-level value"},
        {"tru", "unexpected end of JSON input"},
        {"nul!", "invalid character '!' in literal null (expecting 'l')"},
        {"\x01", "invalid character '\\x01' looking for beginning of value"},
        {"'a'", "invalid character '\\'' looking for beginning of value"},
    };
    for (const auto& c : cases) {
        auto v = json::Parse(c.input);
        ASSERT_FALSE(v) << c.input;
        EXPECT_EQ(v.error().message, c.want) << c.input;
    }
}

TEST(JsonParse, AcceptsValidDocumentsAndRepairsUtf8) {
    for (std::string ok : {"null", " {} ", "[]", "-0.5e+3", "\"\\u00e9\\n\"", "{\"a\":[true,false,null]}"})
        EXPECT_TRUE(json::Parse(ok)) << ok;
    auto v = json::Parse(
        "\"a\xff"
        "b\"");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get<std::string>(),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(JsonParse, NumbersBeyondADoubleAreOutOfRange) {
    const std::string digits5000 = "1" + std::string(4999, '0');
    struct Case {
        std::string input, want;
    };
    const Case cases[] = {
        {"1e400", "number 1e400 is out of range"},
        {"{\"code\":-1.5E+400}", "number -1.5E+400 is out of range"},
        {"[" + digits5000 + "]", "number " + digits5000.substr(0, 40) + "... is out of range"},
    };
    for (const auto& c : cases) {
        auto v = json::Parse(c.input);
        ASSERT_FALSE(v) << c.input;
        EXPECT_EQ(v.error().message, c.want);
    }
    // Small magnitudes and the largest doubles still parse.
    for (const std::string& ok :
         std::vector<std::string>{"1e-400", "1.7976931348623157e308", "-" + std::string(300, '9')})
        EXPECT_TRUE(json::Parse(ok)) << ok;
    // An escape of an unpaired surrogate keeps its own text.
    EXPECT_EQ(json::Parse("\"\\ud800\"").error().message, "invalid \\u escape in string literal");
}

TEST(JsonParse, DeepNestingIsRefusedNotFatal) {
    std::string deep(200000, '[');
    auto v = json::Parse(deep);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "exceeded max depth");
    EXPECT_TRUE(json::Parse(std::string(500, '[') + std::string(500, ']')));
}

TEST(DecodeResponseData, KeysMatchWithoutCaseAndMissingKeysKeepFields) {
    ResponseData r;
    r.Code = 7;
    r.Msg = "kept";
    ASSERT_TRUE(DecodeJson(R"({"CODE":200,"unknown":{"x":[1]}})", r));
    EXPECT_EQ(r.Code, 200);
    EXPECT_EQ(r.Msg, "kept");

    ASSERT_TRUE(DecodeJson(R"({"Msg":"a","msg":"b","code":null})", r));
    EXPECT_EQ(r.Msg, "b");   // later member wins
    EXPECT_EQ(r.Code, 200);  // null leaves the field

    ASSERT_TRUE(DecodeJson("null", r));
    EXPECT_EQ(r.Msg, "b");
}

TEST(DecodeResponseData, WrongTypesFailButFillWhatTheyCan) {
    struct Case {
        std::string body, want;
    };
    const Case cases[] = {
        {R"({"code":"200","msg":"m"})", "cannot decode \"code\": expected a number, got string"},
        {R"({"msg":"m","code":1.5})", "cannot decode \"code\": number 1.5 is not a 32-bit integer"},
        {R"({"msg":"m","code":2147483648})", "cannot decode \"code\": number 2147483648 is not a 32-bit integer"},
        {R"({"msg":"m","code":true})", "cannot decode \"code\": expected a number, got bool"},
        {R"({"code":[],"msg":"m"})", "cannot decode \"code\": expected a number, got array"},
        {R"({"msg":"m","Msg":5})", "cannot decode \"msg\": expected a string, got number"},
    };
    for (const auto& c : cases) {
        ResponseData r;
        auto st = DecodeJson(c.body, r);
        ASSERT_FALSE(st) << c.body;
        EXPECT_EQ(st.error().message, c.want);
        EXPECT_EQ(r.Msg, "m") << c.body;
    }
    ResponseData r;
    auto st = DecodeJson("[1]", r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "cannot decode answer: expected an object, got array");
    ASSERT_TRUE(DecodeJson(R"({"code":-2147483648})", r));
    EXPECT_EQ(r.Code, -2147483648);
}

TEST(DecodeReleaseList, DataBesideTheEnvelope) {
    ReleaseResponseData r;
    ASSERT_TRUE(
        DecodeJson(R"({"code":200,"msg":"ok","DATA":[{"name":"1.0","ctime":"2024-01-01"},{"Name":"2.0"},null]})", r));
    EXPECT_EQ(r.envelope.Code, 200);
    EXPECT_EQ(r.envelope.Msg, "ok");
    ASSERT_EQ(r.Data.size(), 3u);
    EXPECT_EQ(r.Data[0].Name, "1.0");
    EXPECT_EQ(r.Data[0].Ctime, "2024-01-01");
    EXPECT_EQ(r.Data[1].Name, "2.0");
    EXPECT_EQ(r.Data[1].Ctime, "");
    EXPECT_EQ(r.Data[2].Name, "");

    ASSERT_TRUE(DecodeJson(R"({"data":null})", r));
    EXPECT_TRUE(r.Data.empty());

    auto st = DecodeJson(R"({"data":[{"name":1}],"code":3})", r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "cannot decode \"data.name\": expected a string, got number");
    EXPECT_EQ(r.envelope.Code, 3);
    st = DecodeJson(R"({"data":{}})", r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "cannot decode \"data\": expected an array, got object");
}

TEST(EncodeReleaseOption, KeyOrderAndEscaping) {
    struct Case {
        ReleaseOption option;
        std::string want;
    };
    const Case cases[] = {
        {{"1.0.0", "web", "tok"}, R"({"releaseName":"1.0.0","productType":"web","appToken":"tok"})"},
        {{"", "", ""}, R"({"releaseName":"","productType":"","appToken":""})"},
        {{"a<b>&c", "q\"\\", "x\ny\tz\x01"},
         R"({"releaseName":"a\u003cb\u003e\u0026c","productType":"q\"\\","appToken":"x\ny\tz\u0001"})"},
        {{"bad\xff"
          "utf8",
          "\xE2\x80\xA8", "caf\xC3\xA9 \xE4\xB8\xAD"},
         "{\"releaseName\":\"bad\\ufffdutf8\",\"productType\":\"\\u2028\",\"appToken\":\"caf\xC3\xA9 \xE4\xB8\xAD\"}"},
    };
    for (const auto& c : cases) {
        auto encoded = api::EncodeJson(c.option);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(*encoded, c.want);
    }
}

}  // namespace
}  // namespace vantrel::api

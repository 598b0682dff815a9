/*
 * Checks the text written to a configuration file: how a value is quoted, how a record is laid
 * out, and how a floating-point number is spelled. renderConfig is compared with exact text, and
 * its output is then passed through decodeConfigText to show that nothing is lost between writing
 * and reading.
 */
#include "internal/config/toml_text.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/config/store.h"

namespace vantrel::config {
namespace {

struct QuoteCase {
    std::string in;
    std::string want;
};

// Single quotes are the normal form and keep backslashes and double quotes as they are. A single
// quote or a control character other than TAB forces double quotes with escapes, and then TAB is
// escaped too. Bytes of UTF-8 letters pass unchanged in both forms.
TEST(TomlText, QuotesValues) {
    const QuoteCase cases[] = {
        {"", "''"},
        {"web", "'web'"},
        {"https://x.example/api?a=1&b=\"2\"", "'https://x.example/api?a=1&b=\"2\"'"},
        {"back\\slash", "'back\\slash'"},
        {"tab\there", "'tab\there'"},  // TAB alone is fine between single quotes
        {"caf\xc3\xa9 \xe6\x97\xa5", "'caf\xc3\xa9 \xe6\x97\xa5'"},
        {"it's", "\"it's\""},
        {"a'b\"c\\d", "\"a'b\\\"c\\\\d\""},
        {"l1\nl2", "\"l1\\nl2\""},
        {"cr\r", "\"cr\\r\""},
        {"\b\t\f", "\"\\b\\t\\f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001F\\u007F\""},
        {"\x0b", "\"\\u000B\""},
        {"'\xc3\xa9\n", "\"'\xc3\xa9\\n\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteTomlValue(c.in), c.want) << "input: " << c.in;
    }
}

// Empty fields are written as '' and not left out, so the text has the same eight lines for both
// records.
TEST(TomlText, RendersTheEightLineLayout) {
    Config cfg;
    cfg.Base.ProductType = "web";
    EXPECT_EQ(renderConfig(cfg),
              "[auth]\n"
              "token = ''\n"
              "\n"
              "[base]\n"
              "app_name = ''\n"
              "app_token = ''\n"
              "beacon = ''\n"
              "product_type = 'web'\n");

    // The order is beacon, product type, app name, app token, which differs from the order of the
    // written lines.
    cfg.Base = {"https://b.example", "mp", "my app", "at-1"};
    cfg.Auth.Token = "to'ken";
    EXPECT_EQ(renderConfig(cfg),
              "[auth]\n"
              "token = \"to'ken\"\n"
              "\n"
              "[base]\n"
              "app_name = 'my app'\n"
              "app_token = 'at-1'\n"
              "beacon = 'https://b.example'\n"
              "product_type = 'mp'\n");
}

// Whatever the writer produces must read back to the same record.
TEST(TomlText, WrittenTextReadsBack) {
    Config cfg;
    // Each value needs double quotes, so this covers the escapes as they are read back.
    cfg.Base = {"b\x01\x7f", "w\"e\\b", "n\r\n\t", "'"};
    cfg.Auth.Token = "t\b\f\xe2\x82\xac";
    auto noEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    DecodeOutcome back = decodeConfigText(renderConfig(cfg), "x.toml", noEnv);
    ASSERT_EQ(back.kind, DecodeOutcome::Kind::Decoded) << back.error;
    EXPECT_EQ(back.config.Base.Beacon, cfg.Base.Beacon);
    EXPECT_EQ(back.config.Base.ProductType, cfg.Base.ProductType);
    EXPECT_EQ(back.config.Base.AppName, cfg.Base.AppName);
    EXPECT_EQ(back.config.Base.AppToken, cfg.Base.AppToken);
    EXPECT_EQ(back.config.Auth.Token, cfg.Auth.Token);
}

// Numbers are written without an exponent: 1e-7 becomes 0.0000001, and 1.0 loses its fraction.
TEST(TomlText, FloatText) {
    const std::pair<double, std::string> cases[] = {
        {1.5, "1.5"},
        {1.0, "1"},
        {-0.25, "-0.25"},
        {0.1, "0.1"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {3.141592653589793, "3.141592653589793"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(floatText(in), want);
    EXPECT_EQ(floatText(1.0 / 0.0), "+Inf");
    EXPECT_EQ(floatText(-1.0 / 0.0), "-Inf");
    EXPECT_EQ(floatText(0.0 / 0.0), "NaN");
}

}  // namespace
}  // namespace vantrel::config

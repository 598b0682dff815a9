/*
 * Checks that lowerText lowers accented Latin, Greek and Cyrillic as well as ASCII, leaves Chinese
 * text unchanged, and lowers the letters around invalid UTF-8 without dropping or replacing the
 * bad bytes.
 */
#include "internal/platform/unicode.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

TEST(LowerText, LowersEveryScriptAndKeepsInvalidBytes) {
    const struct {
        std::string in;
        std::string want;
    } cases[] = {
        {"", ""},
        {"DEBUG", "debug"},
        {"Ärger ÖL ÜBER", "ärger öl über"},
        {"ΣΟΦΙΑ", "σοφια"},
        {"ПРИВЕТ", "привет"},
        {"A\xff"
         "B\xc3",
         "a\xff"
         "b\xc3"},  // a stray byte and a cut-off sequence stay
        {"已经", "已经"},
    };
    for (const auto& c : cases) EXPECT_EQ(lowerText(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vantrel::platform

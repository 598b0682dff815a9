#include "internal/util/str.h"

#include <gtest/gtest.h>

namespace vantrel::util {
namespace {

TEST(EscapeControl, ControlCharactersBecomeVisible) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"plain 1.0 ok", "plain 1.0 ok"},
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},            // clear the screen
        {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07"},  // OSC 52 clipboard write
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\tstays", "tab\tstays"},
        {"cr\rlf\n", "cr\\x0dlf\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009b31m"},                                         // C1 control, UTF-8 encoded
        {"nel\xc2\x85 nbsp\xc2\xa0", "nel\\u0085 nbsp\xc2\xa0"},   // U+00A0 is not a control
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},  // other characters unchanged
        {"bad\x9b\xc2\xff\xc2", "bad\x9b\xc2\xff\xc2"},            // invalid bytes kept as they are
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeControl(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace vantrel::util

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
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeControl(c.in), c.want) << c.want;
}

// Bytes that are not part of valid UTF-8 reach a terminal in 8-bit mode as
// C1 controls (0x9b CSI, 0x9d OSC, 0x9c ST), and bidirectional controls make
// a name read as another: both are shown as escapes.
TEST(EscapeControl, InvalidUtf8AndBidiControlsBecomeVisible) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"bad\x9b\xc2\xff\xc2", "bad\\x9b\\xc2\\xff\\xc2"},  // stray, cut and impossible bytes
        {"osc\x9d"
         "0;t\x9c",
         "osc\\x9d0;t\\x9c"},
        {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong "/"
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // overlong "/", three bytes
        {"\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},  // overlong "/", four bytes
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a UTF-16 surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xe4\xb8"
         "A",
         "\\xe4\\xb8"
         "A"},                                              // a cut sequence, then a valid byte
        {"\xf0\x9f\x98\x80 ok", "\xf0\x9f\x98\x80 ok"},     // four-byte characters are kept
        {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},  // U+202E right-to-left override
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
        {"\xe2\x80\xa9\xe2\x80\x8f\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x80\x8f\xe2\x81\xaa"},  // neighbours kept
    };
    for (const Case& c : cases) EXPECT_EQ(escapeControl(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace vantrel::util

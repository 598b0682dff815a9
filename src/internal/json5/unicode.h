// Character classes and UTF-8 helpers of the JSON5 reader: strict UTF-8
// decoding, the white space, line break and identifier classes of the JSON5
// grammar, and the printable naming of a character for error messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::json5 {

inline constexpr unsigned char kFirstNonAscii = 0x80;

// One decoded character: the code point and its length in bytes; a length
// of 0 marks an invalid sequence (stray continuation, overlong form,
// surrogate, beyond U+10FFFF, or cut off by the end).
struct DecodedChar {
    char32_t cp = 0;
    std::size_t length = 0;
};

// Decodes the character at p; needs p < end.
DecodedChar decodeUtf8(const unsigned char* p, const unsigned char* end);

// Appends cp (at most U+10FFFF, not a surrogate) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// Line breaks: LF, CR, U+2028, U+2029 (CRLF counts once).
bool isLineBreakCharacter(char32_t cp);
// White space between tokens: tab, LF, VT, FF, CR, space, U+00A0, U+2028,
// U+2029, U+FEFF and every other space separator (category Zs).
bool isSpaceCharacter(char32_t cp);
// Identifier names: '$', '_' and letters (Lu Ll Lt Lm Lo Nl) start one; digits,
// marks (Mn Mc Nd Pc), ZWNJ and ZWJ may follow.
bool isIdentifierStart(char32_t cp);
bool isIdentifierPart(char32_t cp);

// A character named safely for a message: 'x' for printable ASCII, U+XXXX
// for everything else (control bytes and non-ASCII never reach the output raw).
std::string describeCharacter(char32_t cp);
// "0xAB".
std::string hexByte(unsigned char b);

// The 1-based line and column (in code points) of a byte offset. The text
// before the offset must be valid UTF-8; a stray byte counts as one column.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset);

}  // namespace vantrel::json5

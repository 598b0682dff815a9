#include "internal/json5/unicode.h"

#include <utf8proc.h>

namespace vantrel::json5 {
namespace {

constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationTag = 0x80;
constexpr unsigned char kContinuationBits = 0x3F;
constexpr unsigned kContinuationShift = 6;
// Lead bytes: C0 and C1 would only start overlong forms, F5 and above code
// points past U+10FFFF.
constexpr unsigned char kFirstTwoByteLead = 0xC2;
constexpr unsigned char kFirstThreeByteLead = 0xE0;
constexpr unsigned char kFirstFourByteLead = 0xF0;
constexpr unsigned char kPastLastLead = 0xF5;
// Lead bytes whose second byte has a narrower range.
constexpr unsigned char kLeadE0 = 0xE0;  // 2nd A0..BF (no overlong forms)
constexpr unsigned char kLeadED = 0xED;  // 2nd 80..9F (no surrogates)
constexpr unsigned char kLeadF0 = 0xF0;  // 2nd 90..BF (no overlong forms)
constexpr unsigned char kLeadF4 = 0xF4;  // 2nd 80..8F (not past U+10FFFF)
constexpr unsigned char kTwoByteLeadBits = 0x1F;
constexpr unsigned char kThreeByteLeadBits = 0x0F;
constexpr unsigned char kFourByteLeadBits = 0x07;

constexpr char32_t kLastOneByte = 0x7F;
constexpr char32_t kLastTwoByte = 0x7FF;
constexpr char32_t kLastThreeByte = 0xFFFF;

constexpr char32_t kNoBreakSpace = 0x00A0;
constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kFirstPrintableAscii = 0x21;
constexpr char32_t kLastPrintableAscii = 0x7E;
constexpr int kMinCodePointHexDigits = 4;

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isContinuation(unsigned char b) { return (b & kContinuationMask) == kContinuationTag; }

utf8proc_category_t categoryOf(char32_t cp) { return utf8proc_category(static_cast<utf8proc_int32_t>(cp)); }

bool isAsciiLetter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }

}  // namespace

DecodedChar decodeUtf8(const unsigned char* p, const unsigned char* end) {
    const unsigned char b0 = p[0];
    if (b0 < kFirstNonAscii) return {b0, 1};
    const auto avail = end - p;
    if (b0 < kFirstTwoByteLead || b0 >= kPastLastLead) return {};
    if (b0 < kFirstThreeByteLead) {
        if (avail < 2 || !isContinuation(p[1])) return {};
        return {static_cast<char32_t>(((b0 & kTwoByteLeadBits) << kContinuationShift) | (p[1] & kContinuationBits)), 2};
    }
    if (avail < 2) return {};
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 == kLeadE0) lo = 0xA0;
    if (b0 == kLeadED) hi = 0x9F;
    if (b0 == kLeadF0) lo = 0x90;
    if (b0 == kLeadF4) hi = 0x8F;
    if (p[1] < lo || p[1] > hi) return {};
    if (b0 < kFirstFourByteLead) {
        if (avail < 3 || !isContinuation(p[2])) return {};
        return {static_cast<char32_t>(((b0 & kThreeByteLeadBits) << (2 * kContinuationShift)) |
                                      ((p[1] & kContinuationBits) << kContinuationShift) | (p[2] & kContinuationBits)),
                3};
    }
    if (avail < 4 || !isContinuation(p[2]) || !isContinuation(p[3])) return {};
    return {static_cast<char32_t>(((b0 & kFourByteLeadBits) << (3 * kContinuationShift)) |
                                  ((p[1] & kContinuationBits) << (2 * kContinuationShift)) |
                                  ((p[2] & kContinuationBits) << kContinuationShift) | (p[3] & kContinuationBits)),
            4};
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp <= kLastOneByte) {
        out += static_cast<char>(cp);
    } else if (cp <= kLastTwoByte) {
        out += static_cast<char>(0xC0 | (cp >> kContinuationShift));
        out += static_cast<char>(kContinuationTag | (cp & kContinuationBits));
    } else if (cp <= kLastThreeByte) {
        out += static_cast<char>(0xE0 | (cp >> (2 * kContinuationShift)));
        out += static_cast<char>(kContinuationTag | ((cp >> kContinuationShift) & kContinuationBits));
        out += static_cast<char>(kContinuationTag | (cp & kContinuationBits));
    } else {
        out += static_cast<char>(0xF0 | (cp >> (3 * kContinuationShift)));
        out += static_cast<char>(kContinuationTag | ((cp >> (2 * kContinuationShift)) & kContinuationBits));
        out += static_cast<char>(kContinuationTag | ((cp >> kContinuationShift) & kContinuationBits));
        out += static_cast<char>(kContinuationTag | (cp & kContinuationBits));
    }
}

bool isLineBreakCharacter(char32_t cp) {
    return cp == '\n' || cp == '\r' || cp == kLineSeparator || cp == kParagraphSeparator;
}

bool isSpaceCharacter(char32_t cp) {
    switch (cp) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case kNoBreakSpace:
        case kLineSeparator:
        case kParagraphSeparator:
        case kByteOrderMark: return true;
        default: return cp > kLastOneByte && categoryOf(cp) == UTF8PROC_CATEGORY_ZS;
    }
}

bool isIdentifierStart(char32_t cp) {
    if (cp <= kLastOneByte) return isAsciiLetter(cp) || cp == '$' || cp == '_';
    switch (categoryOf(cp)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_NL: return true;
        default: return false;
    }
}

bool isIdentifierPart(char32_t cp) {
    if (cp <= kLastOneByte) return isAsciiLetter(cp) || (cp >= '0' && cp <= '9') || cp == '$' || cp == '_';
    if (cp == kZeroWidthNonJoiner || cp == kZeroWidthJoiner) return true;
    if (isIdentifierStart(cp)) return true;
    switch (categoryOf(cp)) {
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_PC: return true;
        default: return false;
    }
}

std::string describeCharacter(char32_t cp) {
    if (cp == '\'') return "'\\''";
    if (cp == ' ' || (cp >= kFirstPrintableAscii && cp <= kLastPrintableAscii)) {
        return std::string{'\'', static_cast<char>(cp), '\''};
    }
    std::string digits;
    for (char32_t v = cp; v != 0 || digits.size() < kMinCodePointHexDigits; v >>= 4) {
        digits.insert(digits.begin(), kHexDigits[v & 0xF]);
    }
    return "U+" + digits;
}

std::string hexByte(unsigned char b) { return std::string{'0', 'x', kHexDigits[b >> 4], kHexDigits[b & 0xF]}; }

std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* stop = p + (offset < text.size() ? offset : text.size());
    const auto* end = p + text.size();
    std::size_t line = 1, column = 1;
    while (p < stop) {
        if (*p == '\r') {
            ++p;
            if (p < stop && *p == '\n') ++p;
            ++line;
            column = 1;
            continue;
        }
        auto d = decodeUtf8(p, end);
        if (d.length == 0) {
            ++p;
            ++column;
            continue;
        }
        p += d.length;
        if (d.cp == '\n' || d.cp == kLineSeparator || d.cp == kParagraphSeparator) {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

}  // namespace vantrel::json5

#include "internal/prompt/keys.h"

namespace vantrel::prompt {
namespace {

Key key(KeyKind kind) { return Key{kind, {}}; }

// Number of bytes of a UTF-8 sequence from its first byte (1 for stray bytes).
size_t utf8Length(unsigned char lead) {
    if (lead >= 0xf0 && lead < 0xf8) return 4;
    if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
    if (lead >= 0xc0) return 2;
    return 1;
}

util::Result<Key> readEscape(const ByteReader& next) {
    auto second = next(kEscapeTimeoutMs);
    if (!second) return std::unexpected(second.error());
    if (!*second) return key(KeyKind::Escape);
    if (**second != '[' && **second != 'O') return key(KeyKind::Other);
    // Parameters and intermediates up to the final byte (0x40..0x7e).
    for (;;) {
        auto b = next(kEscapeTimeoutMs);
        if (!b) return std::unexpected(b.error());
        if (!*b) return key(KeyKind::Other);
        const unsigned char c = **b;
        if (c < 0x40 || c > 0x7e) continue;
        switch (c) {
            case 'A': return key(KeyKind::Up);
            case 'B': return key(KeyKind::Down);
            case 'C': return key(KeyKind::Right);
            case 'D': return key(KeyKind::Left);
            default: return key(KeyKind::Other);
        }
    }
}

}  // namespace

util::Result<Key> readKey(const ByteReader& next) {
    auto first = next(-1);
    if (!first) return std::unexpected(first.error());
    if (!*first) return key(KeyKind::Other);
    const unsigned char c = **first;
    switch (c) {
        case 0x03: return key(KeyKind::Interrupt);
        case 0x04: return key(KeyKind::EndOfInput);
        case '\r':
        case '\n': return key(KeyKind::Enter);
        case 0x7f:
        case 0x08: return key(KeyKind::Backspace);
        case 0x15: return key(KeyKind::KillLine);
        case 0x10: return key(KeyKind::Up);
        case 0x0e:
        case '\t': return key(KeyKind::Down);
        case 0x1b: return readEscape(next);
        default: break;
    }
    if (c < 0x20) return key(KeyKind::Other);
    Key k{KeyKind::Char, std::string(1, static_cast<char>(c))};
    for (size_t n = utf8Length(c); k.text.size() < n;) {
        auto b = next(kEscapeTimeoutMs);
        if (!b) return std::unexpected(b.error());
        if (!*b) break;
        k.text += static_cast<char>(**b);
    }
    return k;
}

}  // namespace vantrel::prompt

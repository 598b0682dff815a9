#include "internal/platform/wide.h"

#include <windows.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cwctype>

namespace vantrel::platform {
namespace {

// The conversion calls count in int; longer text goes in pieces of at most
// this many units, cut where no character is split.
constexpr std::size_t kMaxChunk = static_cast<std::size_t>(INT_MAX) / 4;

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }
bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The end of the next piece: at most kMaxChunk units, not inside a character.
std::size_t utf8ChunkEnd(std::string_view s) {
    if (s.size() <= kMaxChunk) return s.size();
    std::size_t end = kMaxChunk;
    // A UTF-8 character has at most 3 continuation bytes; past that the
    // bytes are invalid anyway and cutting there changes nothing.
    for (int back = 0; back < 3 && end > 0 && isUtf8Continuation(s[end]); ++back) --end;
    return end;
}

std::size_t utf16ChunkEnd(std::wstring_view s) {
    if (s.size() <= kMaxChunk) return s.size();
    return isHighSurrogate(s[kMaxChunk - 1]) ? kMaxChunk - 1 : kMaxChunk;
}

// "\\?\" and "\\.\": the caller already chose the namespace; "\??\" is the
// native form of the former.
bool hasNamespacePrefix(std::wstring_view p) {
    return p.size() >= 4 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/' || p[1] == L'?') &&
           (p[2] == L'?' || p[2] == L'.') && (p[3] == L'\\' || p[3] == L'/');
}

// Whether the last element of the path is one of the names Windows keeps
// for devices (CON, NUL, COM1 ...), with or without an extension. Such a
// path opens the device, not a file; it is passed on unchanged so it stays
// a device, and the callers' regular-file checks refuse it.
bool namesDevice(std::wstring_view p) {
    const std::size_t slash = p.find_last_of(L"\\/:");
    std::wstring_view name = slash == std::wstring_view::npos ? p : p.substr(slash + 1);
    // "NUL.txt" and "NUL " name the device as well.
    if (const std::size_t dot = name.find(L'.'); dot != std::wstring_view::npos) name = name.substr(0, dot);
    while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
    std::wstring upper;
    for (const wchar_t c : name) upper += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    static constexpr std::array<std::wstring_view, 6> kPlain = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const auto d : kPlain)
        if (upper == d) return true;
    // COM1..COM9, LPT1..LPT9 (COM0 and LPT0 are ordinary names).
    if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) && upper[3] >= L'1' &&
        upper[3] <= L'9')
        return true;
    return false;
}

// GetFullPathNameW: made absolute against the working directory, "." and
// ".." resolved (the "\\?\" form turns that off, so it happens first).
std::wstring fullPath(const std::wstring& p) {
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(p.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
        if (n == 0) return p;  // the call that uses the path reports what is wrong with it
        if (n < out.size()) {
            out.resize(n);
            return out;
        }
        out.resize(n);  // n counts the terminating zero when the buffer was short
    }
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    std::wstring out;
    while (!utf8.empty()) {
        const std::size_t take = utf8ChunkEnd(utf8);
        const int inLen = static_cast<int>(take);
        // Flags 0 (no MB_ERR_INVALID_CHARS): invalid sequences become U+FFFD.
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, nullptr, 0);
        if (n <= 0) break;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n));
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, out.data() + at, n);
        utf8.remove_prefix(take);
    }
    return out;
}

std::string fromWide(std::wstring_view utf16) {
    std::string out;
    while (!utf16.empty()) {
        const std::size_t take = utf16ChunkEnd(utf16);
        const int inLen = static_cast<int>(take);
        // Flags 0: unpaired surrogates become U+FFFD.
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), inLen, nullptr, 0, nullptr, nullptr);
        if (n <= 0) break;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n));
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), inLen, out.data() + at, n, nullptr, nullptr);
        utf16.remove_prefix(take);
    }
    return out;
}

std::wstring toWidePath(std::string_view utf8Path) {
    std::wstring p = toWide(utf8Path);
    if (p.empty()) return p;
    if (hasNamespacePrefix(p)) {
        // Only the separators are the caller's to have written either way.
        for (std::size_t i = 4; i < p.size(); ++i)
            if (p[i] == L'/') p[i] = L'\\';
        return p;
    }
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    if (namesDevice(p)) return p;

    std::wstring full = fullPath(p);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

}  // namespace vantrel::platform

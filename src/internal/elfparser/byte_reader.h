// Bounds-checked cursor over untrusted bytes. A read past the end yields 0
// (or an empty view) and marks the cursor failed; callers check `failed()` at
// the points where a bad value would matter, so no read ever leaves the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace vantrel::elfparser {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(std::span<const uint8_t> data, bool bigEndian) : data_(data), big_(bigEndian) {}

    size_t offset() const { return pos_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    bool failed() const { return failed_; }
    bool bigEndian() const { return big_; }
    std::span<const uint8_t> data() const { return data_; }

    // Moves to an absolute offset; past the end fails.
    void seek(size_t off) {
        if (off > data_.size()) {
            fail();
            return;
        }
        pos_ = off;
    }

    uint8_t u8() {
        if (pos_ >= data_.size()) {
            fail();
            return 0;
        }
        return data_[pos_++];
    }
    uint16_t u16() { return static_cast<uint16_t>(uN(2)); }
    uint32_t u32() { return static_cast<uint32_t>(uN(4)); }
    uint64_t u64() { return uN(8); }

    // Unsigned integer of 1 to 8 bytes in the reader's byte order.
    uint64_t uN(size_t n) {
        if (n == 0 || n > 8 || n > remaining()) {
            fail();
            return 0;
        }
        const uint8_t* p = data_.data() + pos_;
        pos_ += n;
        uint64_t v = 0;
        if (big_) {
            for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
        } else {
            for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
        }
        return v;
    }

    // LEB128; bits beyond 64 are dropped, the encoding is still consumed.
    uint64_t uleb() {
        uint64_t v = 0;
        unsigned shift = 0;
        for (;;) {
            if (pos_ >= data_.size()) {
                fail();
                return 0;
            }
            const uint8_t b = data_[pos_++];
            if (shift < 64) v |= static_cast<uint64_t>(b & 0x7f) << shift;
            shift += 7;
            if ((b & 0x80) == 0) return v;
        }
    }
    int64_t sleb() {
        uint64_t v = 0;
        unsigned shift = 0;
        uint8_t b = 0;
        do {
            if (pos_ >= data_.size()) {
                fail();
                return 0;
            }
            b = data_[pos_++];
            if (shift < 64) v |= static_cast<uint64_t>(b & 0x7f) << shift;
            shift += 7;
        } while (b & 0x80);
        if (shift < 64 && (b & 0x40)) v |= ~uint64_t{0} << shift;
        return static_cast<int64_t>(v);
    }

    // NUL-terminated string; the terminator is consumed, not returned.
    std::string_view cstr() {
        if (pos_ >= data_.size()) {
            fail();
            return {};
        }
        const auto* start = data_.data() + pos_;
        const void* nul = std::memchr(start, 0, data_.size() - pos_);
        if (nul == nullptr) {
            fail();
            return {};
        }
        const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
        pos_ += len + 1;
        return {reinterpret_cast<const char*>(start), len};
    }

    std::span<const uint8_t> bytes(uint64_t n) {
        if (n > remaining()) {
            fail();
            return {};
        }
        auto s = data_.subspan(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return s;
    }

    void fail() {
        failed_ = true;
        pos_ = data_.size();
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool big_ = false;
    bool failed_ = false;
};

// NUL-terminated string at `off` inside a string table; empty when out of
// range. A string missing its terminator runs to the end of the table.
inline std::string_view stringAt(std::span<const uint8_t> table, uint64_t off) {
    if (off >= table.size()) return {};
    const auto* start = table.data() + off;
    const size_t avail = table.size() - static_cast<size_t>(off);
    const void* nul = std::memchr(start, 0, avail);
    const size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : avail;
    return {reinterpret_cast<const char*>(start), len};
}

}  // namespace vantrel::elfparser

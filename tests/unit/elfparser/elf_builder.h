// Hand-made ELF images and DWARF bytes for reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace elf_test {

// Byte writer in either byte order.
struct Bytes {
    bool big = false;
    std::vector<uint8_t> b;

    Bytes& u8(uint64_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& uN(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            const int shift = big ? 8 * (n - 1 - i) : 8 * i;
            b.push_back(static_cast<uint8_t>(v >> shift));
        }
        return *this;
    }
    Bytes& u16(uint64_t v) { return uN(v, 2); }
    Bytes& u32(uint64_t v) { return uN(v, 4); }
    Bytes& u64(uint64_t v) { return uN(v, 8); }
    Bytes& uleb(uint64_t v) {
        do {
            uint8_t c = v & 0x7f;
            v >>= 7;
            if (v) c |= 0x80;
            b.push_back(c);
        } while (v);
        return *this;
    }
    Bytes& sleb(int64_t v) {
        for (;;) {
            uint8_t c = v & 0x7f;
            v >>= 7;
            const bool done = (v == 0 && !(c & 0x40)) || (v == -1 && (c & 0x40));
            if (!done) c |= 0x80;
            b.push_back(c);
            if (done) return *this;
        }
    }
    Bytes& str(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    size_t size() const { return b.size(); }
    void patch32(size_t at, uint32_t v) {
        Bytes t{big, {}};
        t.u32(v);
        for (int i = 0; i < 4; ++i) b[at + i] = t.b[i];
    }
};

struct SectionSpec {
    std::string name;
    uint32_t type = 1;  // SHT_PROGBITS
    uint64_t flags = 0;
    std::vector<uint8_t> data;
    uint32_t link = 0;  // section index (1-based: 0 is the null section)
    uint64_t entsize = 0;
};

// Header, section contents, a section-name table and the section headers.
// Section i of `sections` gets index i + 1.
std::vector<uint8_t> buildElf(bool is64, bool big, uint16_t type, const std::vector<SectionSpec>& sections);

// A symbol table entry in the class's layout.
void putSymbol(Bytes& out, bool is64, uint32_t name, uint8_t info, uint16_t shndx, uint64_t value, uint64_t size);

// The contents of an SHF_COMPRESSED section holding `data`.
std::vector<uint8_t> compressZlibSection(bool is64, bool big, const std::vector<uint8_t>& data, uint64_t declared);
std::vector<uint8_t> compressZstdSection(bool is64, bool big, const std::vector<uint8_t>& data, uint64_t declared);
std::vector<uint8_t> zlibBytes(const std::vector<uint8_t>& data);

}  // namespace elf_test

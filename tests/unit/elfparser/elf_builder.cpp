/*
 * Builds small ELF images in memory, in either class and byte order, for tests that choose the
 * section contents themselves. buildElf lays out the sections first and fills in the file header
 * last, because that header must hold the offset of the section headers. The other functions
 * produce contents for such sections: symbol entries, and compressed data behind a compression
 * header. The size declared in that header comes from the caller and may differ from the real one.
 */
#include "unit/elfparser/elf_builder.h"

#include <zlib.h>
#include <zstd.h>

namespace elf_test {

std::vector<uint8_t> buildElf(bool is64, bool big, uint16_t type, const std::vector<SectionSpec>& sections) {
    Bytes shstr{big, {}};
    // Offset 0 must be an empty string, since the null section's header uses it as its name.
    shstr.u8(0);
    std::vector<uint32_t> nameOff;
    for (const auto& s : sections) {
        nameOff.push_back(static_cast<uint32_t>(shstr.size()));
        shstr.str(s.name);
    }
    const uint32_t shstrName = static_cast<uint32_t>(shstr.size());
    shstr.str(".shstrtab");

    const size_t ehsize = is64 ? 64 : 52;
    Bytes body{big, {}};
    // Reserves the space of the file header, so the offsets recorded below are already final.
    body.b.resize(ehsize);
    std::vector<uint64_t> offsets;
    for (const auto& s : sections) {
        while (body.size() % 8) body.u8(0);
        // Taken after padding to 8 bytes: in a 64-bit image a first section of 5 bytes sits at 64
        // and the next one at 72.
        offsets.push_back(body.size());
        body.raw(s.data);
    }
    const uint64_t shstrOff = body.size();
    body.raw(shstr.b);
    while (body.size() % 8) body.u8(0);
    const uint64_t shoff = body.size();
    const int w = is64 ? 8 : 4;
    // Both classes have the same field order here and differ only in the width w, which gives
    // entries of 64 or 40 bytes.
    auto header = [&](uint32_t name, uint32_t t, uint64_t flags, uint64_t off, uint64_t size, uint32_t link,
                      uint64_t entsize) {
        body.u32(name).u32(t).uN(flags, w).uN(0, w).uN(off, w).uN(size, w).u32(link).u32(0).uN(1, w).uN(entsize, w);
    };
    header(0, 0, 0, 0, 0, 0, 0);
    for (size_t i = 0; i < sections.size(); ++i) {
        const auto& s = sections[i];
        header(nameOff[i], s.type, s.flags, offsets[i], s.data.size(), s.link, s.entsize);
    }
    header(shstrName, 3, 0, shstrOff, shstr.size(), 0, 0);

    Bytes h{big, {}};
    h.u8(0x7f).u8('E').u8('L').u8('F').u8(is64 ? 2 : 1).u8(big ? 2 : 1).u8(1).u8(0);
    h.u64(0);
    h.u16(type).u16(is64 ? 183 : 40).u32(1).uN(0, w).uN(0, w).uN(shoff, w).u32(0);
    // Two more headers than the caller's sections: the null one and .shstrtab, which comes last.
    // Three sections give a count of 5 and name table index 4.
    h.u16(ehsize).u16(0).u16(0).u16(is64 ? 64 : 40).u16(sections.size() + 2).u16(sections.size() + 1);
    std::copy(h.b.begin(), h.b.end(), body.b.begin());
    return body.b;
}

void putSymbol(Bytes& out, bool is64, uint32_t name, uint8_t info, uint16_t shndx, uint64_t value, uint64_t size) {
    // The classes order the fields differently, not just by width: entries take 24 bytes here and
    // 16 below.
    if (is64) {
        out.u32(name).u8(info).u8(0).u16(shndx).u64(value).u64(size);
    } else {
        out.u32(name).u32(value).u32(size).u8(info).u8(0).u16(shndx);
    }
}

std::vector<uint8_t> zlibBytes(const std::vector<uint8_t>& data) {
    const auto size = static_cast<uLong>(data.size());  // fixtures are far below 4 GiB
    // The worst-case size, so the output always fits. compress then sets len to the real length,
    // and the buffer is cut to it.
    uLongf len = compressBound(size);
    std::vector<uint8_t> out(len);
    compress(out.data(), &len, data.data(), size);
    out.resize(len);
    return out;
}

namespace {
// The compression header, 24 bytes in 64-bit form with a reserved word after the kind, or 12 bytes
// in 32-bit form. The declared size is written unchecked, which lets tests lie about it.
std::vector<uint8_t> chdr(bool is64, bool big, uint32_t kind, uint64_t declared) {
    Bytes h{big, {}};
    if (is64) {
        h.u32(kind).u32(0).u64(declared).u64(1);
    } else {
        h.u32(kind).u32(declared).u32(1);
    }
    return h.b;
}
}  // namespace

std::vector<uint8_t> compressZlibSection(bool is64, bool big, const std::vector<uint8_t>& data, uint64_t declared) {
    auto out = chdr(is64, big, 1, declared);
    auto z = zlibBytes(data);
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

std::vector<uint8_t> compressZstdSection(bool is64, bool big, const std::vector<uint8_t>& data, uint64_t declared) {
    auto out = chdr(is64, big, 2, declared);
    std::vector<uint8_t> z(ZSTD_compressBound(data.size()));
    z.resize(ZSTD_compress(z.data(), z.size(), data.data(), data.size(), 3));
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

}  // namespace elf_test

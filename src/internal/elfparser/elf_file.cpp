#include "internal/elfparser/elf_file.h"
#include "internal/elfparser/hex_text.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <new>
#include <string>

#include "internal/elfparser/byte_reader.h"

namespace vantrel::elfparser {

namespace {

constexpr uint32_t ELFCOMPRESS_ZLIB = 1;
constexpr uint32_t ELFCOMPRESS_ZSTD = 2;
constexpr uint64_t kMaxInflated = uint64_t{4} << 30;  // 4 GiB
constexpr uint64_t kMaxRatio = 64;

std::string sectionLabel(const ElfSection& s) {
    return "section " + std::to_string(s.index) + " (" + std::string(s.name) + ")";
}

}  // namespace

util::Result<std::vector<uint8_t>> inflateZlib(std::span<const uint8_t> in, uint64_t size) {
    std::vector<uint8_t> out;
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return util::fail("cannot allocate " + std::to_string(size) + " bytes for inflated data");
    }
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return util::fail("zlib: cannot initialise inflater");
    size_t inPos = 0;
    size_t outPos = 0;
    int rc = Z_OK;
    // zlib counts in 32-bit units, so long buffers go through in slices.
    constexpr size_t kSlice = size_t{1} << 30;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0 && inPos < in.size()) {
            const size_t n = std::min(kSlice, in.size() - inPos);
            zs.next_in = const_cast<Bytef*>(in.data() + inPos);
            zs.avail_in = static_cast<uInt>(n);
            inPos += n;
        }
        if (zs.avail_out == 0) {
            if (outPos >= out.size()) {
                // Room for one more byte tells a longer stream from one that ends exactly here.
                uint8_t probe = 0;
                zs.next_out = &probe;
                zs.avail_out = 1;
                rc = inflate(&zs, Z_NO_FLUSH);
                const bool grew = zs.avail_out == 0;
                inflateEnd(&zs);
                if (rc == Z_STREAM_END && !grew) return out;
                return util::fail("zlib: inflated data exceeds the declared size " + std::to_string(size));
            }
            const size_t n = std::min(kSlice, out.size() - outPos);
            zs.next_out = out.data() + outPos;
            zs.avail_out = static_cast<uInt>(n);
            outPos += n;
        }
        const uInt availInBefore = zs.avail_in;
        const uInt availOutBefore = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inPos >= in.size()) {
            inflateEnd(&zs);
            return util::fail("zlib: unexpected end of compressed data");
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            std::string msg = zs.msg ? zs.msg : "invalid compressed data";
            inflateEnd(&zs);
            return util::fail("zlib: " + msg);
        }
        if (rc == Z_BUF_ERROR && availInBefore == zs.avail_in && availOutBefore == zs.avail_out && zs.avail_in != 0 &&
            zs.avail_out != 0) {
            inflateEnd(&zs);
            return util::fail("zlib: no progress");
        }
    }
    const uint64_t produced = zs.total_out;
    inflateEnd(&zs);
    if (produced != size) {
        return util::fail("zlib: inflated " + std::to_string(produced) + " bytes, declared " + std::to_string(size));
    }
    return out;
}

util::Result<std::vector<uint8_t>> inflateZstd(std::span<const uint8_t> in, uint64_t size) {
    std::vector<uint8_t> out;
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return util::fail("cannot allocate " + std::to_string(size) + " bytes for inflated data");
    }
    // The output capacity is the declared size: a longer result fails here
    // instead of growing the buffer.
    const size_t n = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
    if (ZSTD_isError(n)) return util::fail(std::string("zstd: ") + ZSTD_getErrorName(n));
    if (n != size) {
        return util::fail("zstd: inflated " + std::to_string(n) + " bytes, declared " + std::to_string(size));
    }
    return out;
}

bool hasElfMagic(std::span<const uint8_t> image) {
    return image.size() >= 4 && image[0] == 0x7f && image[1] == 'E' && image[2] == 'L' && image[3] == 'F';
}

util::Result<ElfFile> ElfFile::parse(std::span<const uint8_t> image) {
    ElfFile f;
    f.image_ = image;
    if (image.size() < 16 || image[0] != 0x7f || image[1] != 'E' || image[2] != 'L' || image[3] != 'F') {
        return util::fail("bad magic number");
    }
    f.class_ = image[4];
    if (f.class_ != 1 && f.class_ != 2) return util::fail("unknown ELF class " + std::to_string(image[4]));
    if (image[5] != 1 && image[5] != 2) return util::fail("unknown ELF data encoding " + std::to_string(image[5]));
    f.big_ = image[5] == 2;
    const bool is64 = f.class_ == 2;
    const size_t ehsize = is64 ? 64 : 52;
    if (image.size() < ehsize) return util::fail("file too short for an ELF header");

    ByteReader r(image, f.big_);
    r.seek(16);
    f.type_ = r.u16();
    r.u16();  // e_machine
    r.u32();  // e_version
    const size_t word = is64 ? 8 : 4;
    r.uN(word);  // e_entry
    r.uN(word);  // e_phoff
    const uint64_t shoff = r.uN(word);
    r.u32();  // e_flags
    r.u16();  // e_ehsize
    r.u16();  // e_phentsize
    r.u16();  // e_phnum
    const uint16_t shentsize = r.u16();
    uint64_t shnum = r.u16();
    uint64_t shstrndx = r.u16();
    if (r.failed()) return util::fail("file too short for an ELF header");

    if (shoff == 0) return f;  // no section headers at all
    const size_t shdrSize = is64 ? 64 : 40;
    if (shentsize < shdrSize) return util::fail("invalid section header entry size " + std::to_string(shentsize));
    if (shoff > image.size() || image.size() - shoff < shdrSize) {
        return util::fail("section header table offset " + hex(shoff) + " out of range");
    }

    auto readHeader = [&](uint64_t index, ElfSection& s) {
        ByteReader h(image, f.big_);
        h.seek(static_cast<size_t>(shoff + index * shentsize));
        const uint32_t nameOff = h.u32();
        s.index = static_cast<size_t>(index);
        s.type = h.u32();
        s.flags = h.uN(word);
        s.addr = h.uN(word);
        s.offset = h.uN(word);
        s.size = h.uN(word);
        s.link = h.u32();
        s.info = h.u32();
        h.uN(word);  // sh_addralign
        s.entsize = h.uN(word);
        return nameOff;
    };

    // Extended numbering: the real count and string-table index live in entry 0.
    ElfSection first;
    readHeader(0, first);
    if (shnum == 0) shnum = first.size;
    if (shstrndx == 0xffff) shstrndx = first.link;
    if (shnum == 0) return f;
    if (shnum > (image.size() - shoff) / shentsize) {
        return util::fail("section header table (" + std::to_string(shnum) + " entries) runs past the end of the file");
    }
    if (shstrndx >= shnum && shstrndx != 0) {
        return util::fail("invalid section name string table index " + std::to_string(shstrndx));
    }

    f.sections_.resize(static_cast<size_t>(shnum));
    std::vector<uint32_t> nameOffsets(static_cast<size_t>(shnum));
    for (uint64_t i = 0; i < shnum; ++i) nameOffsets[i] = readHeader(i, f.sections_[i]);
    f.cache_.resize(f.sections_.size());
    f.cached_.assign(f.sections_.size(), 0);
    f.inflated_.resize(f.sections_.size());

    if (shstrndx != 0) {
        const ElfSection& strSec = f.sections_[static_cast<size_t>(shstrndx)];
        std::span<const uint8_t> names;
        if (strSec.type != SHT_NOBITS) {
            if (strSec.offset > image.size() || image.size() - strSec.offset < strSec.size) {
                return util::fail("section name string table out of range");
            }
            names = image.subspan(static_cast<size_t>(strSec.offset), static_cast<size_t>(strSec.size));
        }
        for (size_t i = 0; i < f.sections_.size(); ++i) f.sections_[i].name = stringAt(names, nameOffsets[i]);
    }
    return f;
}

const ElfSection* ElfFile::findSection(std::string_view name) const {
    for (const auto& s : sections_) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

uint64_t ElfFile::inflateLimit() const {
    const uint64_t byRatio = static_cast<uint64_t>(image_.size()) * kMaxRatio;
    return std::min(kMaxInflated, byRatio);
}

util::Result<ElfFile::Stored> ElfFile::storedForm(const ElfSection& section) const {
    if (section.offset > image_.size() || image_.size() - section.offset < section.size) {
        return util::fail(sectionLabel(section) + " at offset " + hex(section.offset) + " with size " +
                          hex(section.size) + " runs past the end of the file");
    }
    const auto raw = image_.subspan(static_cast<size_t>(section.offset), static_cast<size_t>(section.size));
    Stored stored;
    if (section.flags & SHF_COMPRESSED) {
        ByteReader h(raw, big_);
        stored.kind = h.u32();
        if (class_ == 2) {
            h.u32();  // ch_reserved
            stored.declared = h.u64();
            h.u64();  // ch_addralign
        } else {
            stored.declared = h.u32();
            h.u32();  // ch_addralign
        }
        if (h.failed()) return util::fail(sectionLabel(section) + ": truncated compression header");
        stored.payload = raw.subspan(h.offset());
        if (stored.kind != ELFCOMPRESS_ZLIB && stored.kind != ELFCOMPRESS_ZSTD) {
            return util::fail(sectionLabel(section) + ": unsupported compression type " + std::to_string(stored.kind));
        }
    } else if (section.name.starts_with(".zdebug") && raw.size() >= 12 && raw[0] == 'Z' && raw[1] == 'L' &&
               raw[2] == 'I' && raw[3] == 'B') {
        ByteReader h(raw.subspan(4), /*bigEndian=*/true);
        stored.declared = h.u64();
        stored.kind = ELFCOMPRESS_ZLIB;
        stored.payload = raw.subspan(12);
    } else {
        stored.payload = raw;
    }
    return stored;
}

util::Result<uint64_t> ElfFile::inflatedSize(const ElfSection& section) const {
    if (section.type == SHT_NOBITS) return 0;
    auto stored = storedForm(section);
    if (!stored) return std::unexpected(stored.error());
    return stored->kind == 0 ? 0 : stored->declared;
}

void ElfFile::releaseInflated(const ElfSection& section) {
    const size_t idx = section.index;
    if (idx >= sections_.size() || inflated_[idx].empty()) return;
    std::vector<uint8_t>().swap(inflated_[idx]);
    cached_[idx] = 0;
    cache_[idx] = {};
}

bool ElfFile::holdsInflated(const ElfSection& section) const {
    return section.index < sections_.size() && cached_[section.index] && !inflated_[section.index].empty();
}

util::Result<std::span<const uint8_t>> ElfFile::sectionData(const ElfSection& section) {
    const size_t idx = section.index;
    if (idx >= sections_.size()) return util::fail("invalid section index");
    if (cached_[idx]) return cache_[idx];
    if (section.type == SHT_NOBITS) {
        cached_[idx] = 1;
        return cache_[idx] = {};
    }
    auto stored = storedForm(section);
    if (!stored) return std::unexpected(stored.error());
    if (stored->kind == 0) {
        cached_[idx] = 1;
        return cache_[idx] = stored->payload;
    }

    const uint64_t declared = stored->declared;
    if (declared > inflateLimit()) {
        return util::fail(sectionLabel(section) + ": declared inflated size " + std::to_string(declared) +
                          " exceeds the limit of " + std::to_string(inflateLimit()) + " bytes");
    }
    // Sections may all point at one small stream: what is inflated in total
    // is bounded too, not only each section.
    if (declared > inflateLimit() - std::min(inflateLimit(), inflatedTotal_)) {
        return util::fail(sectionLabel(section) + ": inflating its " + std::to_string(declared) +
                          " bytes would take the sections inflated from this file past the limit of " +
                          std::to_string(inflateLimit()) + " bytes");
    }
    auto out = stored->kind == ELFCOMPRESS_ZLIB ? inflateZlib(stored->payload, declared)
                                                : inflateZstd(stored->payload, declared);
    if (!out) return util::fail(sectionLabel(section) + ": " + out.error().message);
    inflatedTotal_ += declared;
    // An empty inflated section owns no buffer; it is a view of nothing.
    inflated_[idx] = std::move(*out);
    cached_[idx] = 1;
    return cache_[idx] = std::span<const uint8_t>(inflated_[idx]);
}

const ElfSection* ElfFile::symbolTable() const {
    for (const auto& s : sections_) {
        if (s.type == SHT_SYMTAB) return &s;
    }
    return nullptr;
}

const ElfSection* ElfFile::symbolStrings() const {
    const ElfSection* symtab = symbolTable();
    if (symtab == nullptr || symtab->link == 0 || symtab->link >= sections_.size()) return nullptr;
    return &sections_[symtab->link];
}

util::Result<std::vector<ElfSymbol>> ElfFile::symbols() { return readSymbols(SymbolSelection::All, nullptr); }

util::Result<std::vector<ElfSymbol>> ElfFile::functionSymbols(
    const std::function<void(std::span<const uint8_t>)>& release) {
    return readSymbols(SymbolSelection::Functions, release);
}

namespace {

// How often readSymbols lets go of the tables' pages, in bytes of names read.
constexpr size_t kNameBytesReadBetweenReleases = size_t{8} << 20;

bool isDefinedFunction(uint8_t info, uint16_t shndx) { return (info & 0xf) == STT_FUNC && shndx != 0; }

}  // namespace

util::Result<std::vector<ElfSymbol>> ElfFile::readSymbols(
    SymbolSelection selection, const std::function<void(std::span<const uint8_t>)>& release) {
    const bool functionsOnly = selection == SymbolSelection::Functions;
    const ElfSection* symtab = symbolTable();
    if (symtab == nullptr) return util::fail("no symbol section");
    auto data = sectionData(*symtab);
    if (!data) return std::unexpected(data.error());
    std::span<const uint8_t> strtab;
    if (symtab->link != 0) {
        if (symtab->link >= sections_.size()) {
            return util::fail("symbol table links to missing string table " + std::to_string(symtab->link));
        }
        auto s = sectionData(sections_[symtab->link]);
        if (!s) return std::unexpected(s.error());
        strtab = *s;
    }

    const bool is64 = class_ == 2;
    const size_t entSize = is64 ? 24 : 16;
    const size_t count = data->size() / entSize;
    std::vector<ElfSymbol> out;
    if (count <= 1) return out;
    ByteReader r(*data, big_);
    if (functionsOnly) {
        // Counted first, so the entries are not copied as the vector grows
        // (which would hold two arrays at the peak).
        size_t functions = 0;
        const size_t infoAt = is64 ? 4 : 12;
        for (size_t i = 1; i < count; ++i) {
            r.seek(i * entSize + infoAt);
            const uint8_t info = r.u8();
            r.u8();  // other
            if (isDefinedFunction(info, r.u16())) ++functions;
        }
        out.reserve(functions);
    } else {
        out.reserve(count - 1);
    }
    size_t nameBytes = 0;  // since the last release
    for (size_t i = 1; i < count; ++i) {
        r.seek(i * entSize);
        ElfSymbol sym;
        const uint32_t nameOff = r.u32();
        if (is64) {
            sym.info = r.u8();
            sym.other = r.u8();
            sym.shndx = r.u16();
            sym.value = r.u64();
            sym.size = r.u64();
        } else {
            sym.value = r.u32();
            sym.size = r.u32();
            sym.info = r.u8();
            sym.other = r.u8();
            sym.shndx = r.u16();
        }
        if (functionsOnly && !isDefinedFunction(sym.info, sym.shndx)) continue;
        sym.name = stringAt(strtab, nameOff);
        out.push_back(sym);
        nameBytes += sym.name.size();
        if (release && nameBytes >= kNameBytesReadBetweenReleases) {
            release(data->subspan(0, i * entSize));
            release(strtab);
            nameBytes = 0;
        }
    }
    if (r.failed()) return util::fail("truncated symbol table");
    return out;
}

}  // namespace vantrel::elfparser

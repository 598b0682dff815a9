// ELF object over a byte image (usually a memory-mapped file): header,
// section headers and names, section contents (compressed ones inflated on
// first use), and the static symbol table. Every offset, size and count taken
// from the image is checked against it before use.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "internal/util/error.h"

namespace vantrel::elfparser {

inline constexpr uint32_t SHT_NOBITS = 8;
inline constexpr uint32_t SHT_SYMTAB = 2;
inline constexpr uint64_t SHF_COMPRESSED = 0x800;
inline constexpr uint8_t STT_FUNC = 2;

struct ElfSection {
    size_t index = 0;
    std::string_view name;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t addr = 0;
    uint64_t offset = 0;
    uint64_t size = 0;  // as stored (the compressed size for compressed sections)
    uint32_t link = 0;
    uint32_t info = 0;
    uint64_t entsize = 0;
};

struct ElfSymbol {
    std::string_view name;
    uint8_t info = 0;  // type in the low four bits, binding in the high four
    uint8_t other = 0;
    uint16_t shndx = 0;
    uint64_t value = 0;
    uint64_t size = 0;
};

// Whether the image begins with the ELF magic bytes (0x7f "ELF").
bool hasElfMagic(std::span<const uint8_t> image);

class ElfFile {
public:
    // Reads the header and the section headers; the image must outlive the object.
    static util::Result<ElfFile> parse(std::span<const uint8_t> image);

    uint8_t elfClass() const { return class_; }  // 1: 32-bit, 2: 64-bit
    bool bigEndian() const { return big_; }
    uint16_t type() const { return type_; }
    std::span<const uint8_t> image() const { return image_; }
    const std::vector<ElfSection>& sections() const { return sections_; }

    // First section, in header order, with exactly this name.
    const ElfSection* findSection(std::string_view name) const;

    // Contents of a section, inflated when SHF_COMPRESSED (zlib or zstd) or
    // stored in the legacy ".zdebug" form. NOBITS sections are empty. The
    // view lives as long as this object.
    util::Result<std::span<const uint8_t>> sectionData(const ElfSection& section);

    // The first SHT_SYMTAB section, and the string table it links to (null
    // when it links to none or to a missing one).
    const ElfSection* symbolTable() const;
    const ElfSection* symbolStrings() const;

    // Entries of the first SHT_SYMTAB section, the null entry 0 excluded, in
    // table order; "no symbol section" when there is none. Names view the
    // string table's contents, which live as long as this object.
    util::Result<std::vector<ElfSymbol>> symbols();

    // The same, limited to the entries a symbol job keeps: STT_FUNC with a
    // section index other than SHN_UNDEF. Only their names are looked up, so
    // the string table pages of all other symbols are never touched.
    // `release`, when given, is told every so often about the symbol and
    // string tables, whose pages read so far need not stay resident (a name
    // read again later maps its page in again).
    util::Result<std::vector<ElfSymbol>> functionSymbols(
        const std::function<void(std::span<const uint8_t>)>& release = nullptr);

    // Largest inflated size accepted for one section of this image, and for
    // all the sections one reader of it inflates together.
    uint64_t inflateLimit() const;

    // The inflated size a compressed section declares; 0 for a section stored
    // plain. Fails as sectionData would on a bad compression header.
    util::Result<uint64_t> inflatedSize(const ElfSection& section) const;

    // Frees the inflated copy of a section; views of it die. A later
    // sectionData inflates it again. Plain sections are not affected.
    void releaseInflated(const ElfSection& section);

    // Whether sectionData gives an inflated copy owned by this object (rather
    // than a view of the image) for this section just now.
    bool holdsInflated(const ElfSection& section) const;

private:
    // How a section is stored: kind 0 is plain (the payload is the whole
    // section); otherwise zlib or zstd with the declared inflated size.
    struct Stored {
        uint32_t kind = 0;
        uint64_t declared = 0;
        std::span<const uint8_t> payload;
    };
    util::Result<Stored> storedForm(const ElfSection& section) const;

    // Which entries readSymbols keeps: all, or only those functionSymbols() names.
    enum class SymbolSelection { All, Functions };
    util::Result<std::vector<ElfSymbol>> readSymbols(SymbolSelection selection,
                                                     const std::function<void(std::span<const uint8_t>)>& release);

    std::span<const uint8_t> image_;
    uint8_t class_ = 0;
    bool big_ = false;
    uint16_t type_ = 0;
    std::vector<ElfSection> sections_;
    std::vector<std::span<const uint8_t>> cache_;  // per section, valid where cached_ is set
    std::vector<uint8_t> cached_;
    std::vector<std::vector<uint8_t>> inflated_;  // per section: its inflated contents, if any
    uint64_t inflatedTotal_ = 0;                  // bytes inflated so far, released ones included
};

// Inflates a zlib stream or zstd frames into exactly `size` bytes; anything
// longer or shorter is an error. Exposed for tests.
util::Result<std::vector<uint8_t>> inflateZlib(std::span<const uint8_t> in, uint64_t size);
util::Result<std::vector<uint8_t>> inflateZstd(std::span<const uint8_t> in, uint64_t size);

}  // namespace vantrel::elfparser

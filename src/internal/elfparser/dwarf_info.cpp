#include "internal/elfparser/dwarf_info.h"
#include "internal/elfparser/hex_text.h"

#include <string>

#include "internal/elfparser/byte_reader.h"
#include "internal/elfparser/dwarf_constants.h"
#include "internal/elfparser/dwarf_form.h"

namespace vantrel::elfparser {

namespace {

using namespace dwarf;

// First section named `name` or its legacy compressed twin ".zdebug_*".
const ElfSection* findDebugSection(const ElfFile& elf, std::string_view name) {
    const std::string legacy = ".z" + std::string(name.substr(1));
    for (const auto& s : elf.sections()) {
        if (s.name == name || s.name == legacy) return &s;
    }
    return nullptr;
}

// The debug sections a symbol job reads, .debug_info first.
constexpr std::string_view kDwarfSectionNames[] = {".debug_info", ".debug_abbrev",   ".debug_line",
                                                   ".debug_str",  ".debug_line_str", ".debug_str_offsets"};

}  // namespace

std::vector<const ElfSection*> dwarfSectionsOf(const ElfFile& elf) {
    std::vector<const ElfSection*> out;
    if (findDebugSection(elf, kDwarfSectionNames[0]) == nullptr) return out;
    for (std::string_view name : kDwarfSectionNames) {
        if (const ElfSection* s = findDebugSection(elf, name)) out.push_back(s);
    }
    return out;
}

bool hasDebugInfo(const ElfFile& elf) { return findDebugSection(elf, ".debug_info") != nullptr; }

util::Result<DwarfSections> loadDwarfSections(ElfFile& elf) {
    DwarfSections dw;
    dw.bigEndian = elf.bigEndian();
    const ElfSection* info = findDebugSection(elf, ".debug_info");
    if (info == nullptr) return util::fail("no DWARF data: the object has no .debug_info section");
    auto load = [&](std::string_view name, std::span<const uint8_t>& out, bool* present) -> util::Status {
        const ElfSection* s = name == ".debug_info" ? info : findDebugSection(elf, name);
        if (present) *present = s != nullptr;
        if (s == nullptr) return {};
        auto data = elf.sectionData(*s);
        if (!data) return std::unexpected(data.error());
        out = *data;
        return {};
    };
    if (auto st = load(".debug_info", dw.info, nullptr); !st) return std::unexpected(st.error());
    if (auto st = load(".debug_abbrev", dw.abbrev, nullptr); !st) return std::unexpected(st.error());
    if (auto st = load(".debug_line", dw.line, &dw.hasLine); !st) return std::unexpected(st.error());
    if (auto st = load(".debug_str", dw.str, nullptr); !st) return std::unexpected(st.error());
    if (auto st = load(".debug_line_str", dw.lineStr, nullptr); !st) return std::unexpected(st.error());
    if (auto st = load(".debug_str_offsets", dw.strOffsets, nullptr); !st) return std::unexpected(st.error());
    return dw;
}

std::string_view stringByIndex(const DwarfSections& dw, uint64_t base, bool dwarf64, uint64_t index) {
    const uint64_t entry = offsetSize(dwarf64);
    if (index > (UINT64_MAX - base) / entry) return {};
    const uint64_t at = base + index * entry;
    if (at > dw.strOffsets.size() || dw.strOffsets.size() - at < entry) return {};
    ByteReader r(dw.strOffsets, dw.bigEndian);
    r.seek(static_cast<size_t>(at));
    return stringAt(dw.str, r.uN(static_cast<size_t>(entry)));
}

namespace {

// The unit's length field: sets dwarf64 and end; returns where the unit's
// contents start.
util::Result<uint64_t> readUnitLength(std::span<const uint8_t> info, bool bigEndian, UnitHeader& h) {
    ByteReader r(info, bigEndian);
    r.seek(static_cast<size_t>(h.offset));
    uint64_t length = r.u32();
    if (length >= kReservedLengthMin) {
        if (length != kDwarf64Escape)
            return util::fail("unit at " + hex(h.offset) + " has reserved length " + hex(length));
        h.dwarf64 = true;
        length = r.u64();
    }
    if (r.failed()) return util::fail("truncated unit header at " + hex(h.offset));
    const uint64_t contentStart = r.offset();
    if (length > info.size() - contentStart) {
        return util::fail("unit at " + hex(h.offset) + " with length " + hex(length) +
                          " runs past the end of .debug_info");
    }
    h.end = contentStart + length;
    return contentStart;
}

// The rest of the unit header (version, unit type, address size, abbreviation
// offset); leaves `u` at the first entry.
util::Status readUnitHeader(ByteReader& u, UnitHeader& h) {
    h.version = u.u16();
    if (h.version < 2 || h.version > 5) {
        if (u.failed()) return util::fail("truncated unit header at " + hex(h.offset));
        return util::fail("unit at " + hex(h.offset) + " has unsupported DWARF version " + std::to_string(h.version));
    }
    const size_t offSize = offsetSize(h.dwarf64);
    if (h.version >= 5) {
        h.unitType = u.u8();
        h.addrSize = u.u8();
        h.abbrevOffset = u.uN(offSize);
        switch (h.unitType) {
            case DW_UT_skeleton:
            case DW_UT_split_compile:
                u.u64();  // unit id
                break;
            case DW_UT_type:
            case DW_UT_split_type:
                u.u64();        // type signature
                u.uN(offSize);  // type offset
                break;
            default: break;
        }
    } else {
        h.unitType = DW_UT_compile;
        h.abbrevOffset = u.uN(offSize);
        h.addrSize = u.u8();
    }
    if (u.failed()) return util::fail("truncated unit header at " + hex(h.offset));
    h.dieOffset = u.offset();
    return {};
}

// Finds abbreviation `code` by scanning the unit's table (the first entry's
// code is almost always the table's first, so no table is built); returns its
// tag and leaves `a` at its attribute specifications.
util::Result<uint64_t> findAbbreviation(ByteReader& a, const DwarfSections& dw, const UnitHeader& h, uint64_t code) {
    if (h.abbrevOffset >= dw.abbrev.size()) {
        return util::fail("unit at " + hex(h.offset) + " has abbreviation offset " + hex(h.abbrevOffset) +
                          " past the end of .debug_abbrev");
    }
    a.seek(static_cast<size_t>(h.abbrevOffset));
    for (;;) {
        const uint64_t c = a.uleb();
        if (a.failed() || c == 0) {
            return util::fail("abbreviation code " + std::to_string(code) + " of the entry at " + hex(h.dieOffset) +
                              " not found");
        }
        const uint64_t tag = a.uleb();
        a.u8();  // has children
        if (c == code) return tag;
        for (;;) {
            const uint64_t name = a.uleb();
            const uint64_t form = a.uleb();
            if (form == DW_FORM_implicit_const) a.sleb();
            if (a.failed()) return util::fail("truncated abbreviation table at " + hex(h.abbrevOffset));
            if (name == 0 && form == 0) break;
        }
    }
}

// Reads the attributes of a compile unit's entry (`u` at them, `a` at their
// specifications) that the line tables need.
util::Status readCompileUnitAttributes(ByteReader& u, ByteReader& a, const DwarfSections& dw, UnitEntry& out) {
    const UnitHeader& h = out.header;
    const FormContext ctx{h.version, h.addrSize, h.dwarf64};
    FormValue compDir, name;
    for (;;) {
        const uint64_t attr = a.uleb();
        const uint64_t form = a.uleb();
        const int64_t implicitConst = form == DW_FORM_implicit_const ? a.sleb() : 0;
        if (a.failed()) return util::fail("truncated abbreviation table at " + hex(h.abbrevOffset));
        if (attr == 0 && form == 0) break;
        FormValue v;
        if (auto st = readForm(u, form, ctx, implicitConst, v); !st) {
            return util::fail("entry at " + hex(h.dieOffset) + ": " + st.error().message);
        }
        switch (attr) {
            case DW_AT_stmt_list:
                if (v.kind == FormValue::Kind::Constant) out.stmtList = v.u;
                break;
            case DW_AT_comp_dir: compDir = v; break;
            case DW_AT_name: name = v; break;
            case DW_AT_str_offsets_base:
                if (v.kind == FormValue::Kind::Constant) out.strOffsetsBase = v.u;
                break;
            default: break;
        }
    }
    // Indexed strings need the offsets base, which may follow them in the entry.
    const uint64_t strBase = out.strOffsetsBase.value_or(defaultStrOffsetsBase(h.dwarf64));
    auto text = [&](const FormValue& v) -> std::string_view {
        switch (v.kind) {
            case FormValue::Kind::String: return v.s;
            case FormValue::Kind::StrOffset: return stringAt(dw.str, v.u);
            case FormValue::Kind::LineStrOffset: return stringAt(dw.lineStr, v.u);
            case FormValue::Kind::StrIndex: return stringByIndex(dw, strBase, h.dwarf64, v.u);
            default: return {};
        }
    };
    out.compDir = text(compDir);
    out.name = text(name);
    return {};
}

}  // namespace

util::Result<bool> UnitWalker::next(UnitEntry& out) {
    const auto info = dw_.info;
    if (pos_ >= info.size()) return false;
    out = UnitEntry{};
    UnitHeader& h = out.header;
    h.offset = pos_;

    auto contentStart = readUnitLength(info, dw_.bigEndian, h);
    if (!contentStart) return std::unexpected(contentStart.error());
    pos_ = h.end;  // the next unit, whatever happens to this one

    ByteReader u(info.subspan(0, static_cast<size_t>(h.end)), dw_.bigEndian);
    u.seek(static_cast<size_t>(*contentStart));
    if (auto st = readUnitHeader(u, h); !st) return std::unexpected(st.error());
    if (u.atEnd()) return true;  // a unit without entries

    const uint64_t code = u.uleb();
    if (u.failed()) return util::fail("truncated entry at " + hex(h.dieOffset));
    if (code == 0) return true;  // null entry: nothing in this unit

    ByteReader a(dw_.abbrev, dw_.bigEndian);
    auto tag = findAbbreviation(a, dw_, h, code);
    if (!tag) return std::unexpected(tag.error());
    out.tag = *tag;
    if (out.tag != DW_TAG_compile_unit) return true;  // only compile units are decoded further
    if (auto st = readCompileUnitAttributes(u, a, dw_, out); !st) return std::unexpected(st.error());
    return true;
}

}  // namespace vantrel::elfparser

#include "internal/elfparser/dwarf_line.h"
#include "internal/elfparser/hex_text.h"

#include <algorithm>

#include "internal/elfparser/byte_reader.h"
#include "internal/elfparser/dwarf_constants.h"
#include "internal/elfparser/dwarf_form.h"
#include "internal/elfparser/dwarf_path.h"

namespace vantrel::elfparser {

namespace {

using namespace dwarf;

std::unexpected<util::Error> headerError(uint64_t offset, std::string_view what) {
    return util::fail("line table at " + hex(offset) + ": " + std::string(what));
}

// Which of the two DWARF 5 entry lists readEntries is reading.
enum class EntryList { Directories, Files };

struct EntryFormat {
    uint64_t type = 0;
    uint64_t form = 0;
};

// One list of DWARF 5 directory or file entries, each described by `formats`.
util::Status readEntries(ByteReader& r, const DwarfSections& dw, const LineTableHeader& h, const UnitEntry& unit,
                         const FormContext& ctx, EntryList list, std::vector<std::string_view>& dirs,
                         std::vector<LineFileEntry>& fileList) {
    const uint8_t formatCount = r.u8();
    std::vector<EntryFormat> formats(formatCount);
    for (auto& f : formats) {
        f.type = r.uleb();
        f.form = r.uleb();
    }
    const uint64_t count = r.uleb();
    if (r.failed()) return headerError(h.offset, "truncated entry formats");
    // Every entry takes at least one byte unless it has no data at all, so a
    // count beyond the remaining bytes is corrupt.
    if (count > r.remaining()) return headerError(h.offset, "entry count " + std::to_string(count) + " is too large");
    const uint64_t strBase = unit.strOffsetsBase.value_or(defaultStrOffsetsBase(unit.header.dwarf64));
    for (uint64_t i = 0; i < count; ++i) {
        LineFileEntry e;
        for (const auto& f : formats) {
            FormValue v;
            if (auto st = readForm(r, f.form, ctx, 0, v); !st) return headerError(h.offset, st.error().message);
            if (f.type == DW_LNCT_path) {
                switch (v.kind) {
                    case FormValue::Kind::String: e.path = v.s; break;
                    case FormValue::Kind::StrOffset: e.path = stringAt(dw.str, v.u); break;
                    case FormValue::Kind::LineStrOffset: e.path = stringAt(dw.lineStr, v.u); break;
                    case FormValue::Kind::StrIndex:
                        e.path = stringByIndex(dw, strBase, unit.header.dwarf64, v.u);
                        break;
                    default: break;
                }
            } else if (f.type == DW_LNCT_directory_index && v.kind == FormValue::Kind::Constant) {
                e.dirIndex = v.u;
            }
        }
        if (list == EntryList::Files) {
            fileList.push_back(e);
        } else {
            dirs.push_back(e.path);
        }
    }
    return {};
}

}  // namespace

util::Status lineProgramError(const LineTableHeader& h, uint64_t at, std::string_view what) {
    return util::fail("line table at " + hex(h.offset) + ": " + std::string(what) + " at " + hex(at));
}

util::Result<LineTableHeader> parseLineTableHeader(const DwarfSections& dw, uint64_t offset, const UnitEntry& unit) {
    LineTableHeader h;
    h.offset = offset;
    if (offset >= dw.line.size())
        return util::fail("line table offset " + hex(offset) + " is past the end of .debug_line");
    ByteReader r(dw.line, dw.bigEndian);
    r.seek(static_cast<size_t>(offset));
    uint64_t length = r.u32();
    if (length >= kReservedLengthMin) {
        if (length != kDwarf64Escape) return headerError(offset, "reserved unit length");
        h.dwarf64 = true;
        length = r.u64();
    }
    if (r.failed() || length > r.remaining()) {
        return headerError(offset, "unit length runs past the end of .debug_line");
    }
    h.end = r.offset() + length;

    ByteReader t(dw.line.subspan(0, static_cast<size_t>(h.end)), dw.bigEndian);
    t.seek(r.offset());
    h.version = t.u16();
    if (t.failed()) return headerError(offset, "truncated header");
    if (h.version < 2 || h.version > 5) {
        return headerError(offset, "unsupported version " + std::to_string(h.version));
    }
    h.addrSize = unit.header.addrSize;
    if (h.version >= 5) {
        h.addrSize = t.u8();
        t.u8();  // segment selector size
    }
    const uint64_t headerLength = t.uN(offsetSize(h.dwarf64));
    if (t.failed() || headerLength > t.remaining()) {
        return headerError(offset, "header length runs past the table");
    }
    h.programOffset = t.offset() + headerLength;

    // The header's own fields may not reach into the program.
    ByteReader hr(dw.line.subspan(0, static_cast<size_t>(h.programOffset)), dw.bigEndian);
    hr.seek(t.offset());
    h.minInstLength = hr.u8();
    if (h.version >= 4) h.maxOpsPerInst = hr.u8();
    h.defaultIsStmt = hr.u8() != 0;
    h.lineBase = static_cast<int8_t>(hr.u8());
    h.lineRange = hr.u8();
    h.opcodeBase = hr.u8();
    if (h.opcodeBase > 0) h.standardOpcodeLengths = hr.bytes(h.opcodeBase - 1u);
    if (hr.failed()) return headerError(offset, "truncated header");
    if (h.lineRange == 0) return headerError(offset, "line_range is 0");

    if (h.version < 5) {
        for (;;) {
            const std::string_view dir = hr.cstr();
            if (hr.failed()) return headerError(offset, "truncated include directories");
            if (dir.empty()) break;
            h.dirs.push_back(dir);
        }
        for (;;) {
            const std::string_view name = hr.cstr();
            if (hr.failed()) return headerError(offset, "truncated file names");
            if (name.empty()) break;
            LineFileEntry e;
            e.path = name;
            e.dirIndex = hr.uleb();
            hr.uleb();  // modification time
            hr.uleb();  // length
            if (hr.failed()) return headerError(offset, "truncated file names");
            h.files.push_back(e);
        }
    } else {
        const FormContext ctx{h.version, h.addrSize, h.dwarf64};
        std::vector<LineFileEntry> unused;
        if (auto st = readEntries(hr, dw, h, unit, ctx, EntryList::Directories, h.dirs, unused); !st) {
            return std::unexpected(st.error());
        }
        std::vector<std::string_view> unusedDirs;
        if (auto st = readEntries(hr, dw, h, unit, ctx, EntryList::Files, unusedDirs, h.files); !st) {
            return std::unexpected(st.error());
        }
    }
    return h;
}

namespace {

// DWARF 2-4: directory 0 is the compilation folder, the others complete
// relative to it; an index past the list names no folder.
std::string oldDir(const LineTableHeader& h, std::string_view compDir, uint64_t index) {
    if (index == 0) return std::string(compDir);
    if (index > h.dirs.size()) return {};
    const std::string_view d = h.dirs[static_cast<size_t>(index - 1)];
    return isAbsDwarfPath(d) ? std::string(d) : joinDwarfPath(compDir, d);
}

std::string completeOld(const LineTableHeader& h, std::string_view compDir, std::string_view path, uint64_t dirIndex) {
    if (isAbsDwarfPath(path)) return std::string(path);
    return joinDwarfPath(oldDir(h, compDir, dirIndex), path);
}

std::string completeV5(const std::vector<std::string_view>& dirs, std::string_view path, uint64_t dirIndex) {
    const std::string_view dir = dirIndex < dirs.size() ? dirs[static_cast<size_t>(dirIndex)] : std::string_view();
    if (dir.empty() || path.empty()) return std::string(path);
    return joinDwarfPath(dir, path);
}

}  // namespace

size_t headerFileCount(const LineTableHeader& h) { return h.files.size() + (h.version >= 5 ? 0 : 1); }

std::string completeFilePath(const LineTableHeader& h, std::string_view compDir, uint64_t index) {
    if (h.version >= 5) {
        if (index >= h.files.size()) return {};
        const LineFileEntry& f = h.files[static_cast<size_t>(index)];
        return completeV5(h.dirs, f.path, f.dirIndex);
    }
    if (index == 0 || index > h.files.size()) return {};
    const LineFileEntry& f = h.files[static_cast<size_t>(index - 1)];
    return completeOld(h, compDir, f.path, f.dirIndex);
}

std::vector<std::string> completeFilePaths(const LineTableHeader& h, std::string_view compDir) {
    std::vector<std::string> out;
    const size_t n = headerFileCount(h);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(completeFilePath(h, compDir, i));
    return out;
}

std::string completeDefinedFile(const LineTableHeader& h, std::string_view compDir, std::string_view path,
                                uint64_t dirIndex) {
    if (h.version >= 5) return completeV5(h.dirs, path, dirIndex);
    return completeOld(h, compDir, path, dirIndex);
}

}  // namespace vantrel::elfparser

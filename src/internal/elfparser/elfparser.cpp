#include "internal/elfparser/elfparser.h"

#include <algorithm>

#include "internal/elfparser/demangle.h"
#include "internal/elfparser/dwarf_line.h"
#include "internal/elfparser/line_merge.h"
#include "internal/elfparser/writer.h"
#include "internal/logger/logger.h"
#include "internal/platform/mapped_file.h"

namespace vantrel::elfparser {

util::Status loadBuildId(ElfFile& file, parsedElf& elf) {
    const ElfSection* sec = file.findSection(".note.gnu.build-id");
    if (sec == nullptr) return util::fail("no buildId section");
    auto data = file.sectionData(*sec);
    if (!data) {
        return util::fail("read buildId section failed, error:: " + data.error().message, data.error().sysErrno);
    }
    // The note header is not parsed: the build ID is taken as the last 16 bytes.
    if (data->size() < 16) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (uint8_t b : data->subspan(data->size() - 16)) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0xf]);
    }
    elf.buildId = std::move(hex);
    return {};
}

namespace {

// Every name starts out as its own display name. The table holds this marker
// for that instead of a copy of each name (template names run to hundreds of
// bytes; the copies were a fifth of a job's memory): a line feed, which no
// demangler output line can be, as the output is split at them.
const std::string kUnchanged = "\n";

}  // namespace

void takeFunctions(const std::vector<ElfSymbol>& symbols, NameTable& names, parsedElf& elf) {
    names.reserve(symbols.size());
    elf.funcInfos.reserve(symbols.size());
    for (const ElfSymbol& sym : symbols) {
        if ((sym.info & 0xf) != STT_FUNC || sym.shndx == 0) continue;
        names.try_emplace(sym.name, kUnchanged);
        elf.funcInfos.push_back(funcInfo{sym.value, sym.value + sym.size, sym.name, sym.name, sym.size});
    }
}

void sortFunctions(const NameTable& names, parsedElf& elf) {
    // Stable, so aliases at one address keep symbol-table order and the output is deterministic.
    std::stable_sort(elf.funcInfos.begin(), elf.funcInfos.end(),
                     [](const funcInfo& a, const funcInfo& b) { return a.startAddress < b.startAddress; });
    // funcInfo::demangledName already views the name; look names up only when
    // the demangler replaced any.
    if (std::ranges::none_of(names, [](const auto& e) { return e.second != kUnchanged; })) return;
    for (auto& f : elf.funcInfos) {
        if (auto it = names.find(f.name); it != names.end() && it->second != kUnchanged) {
            f.demangledName = it->second;
        }
    }
}

std::expected<void, LineFailure> collectLineInfos(const DwarfSections& dw, parsedElf& elf,
                                                  const std::function<void(std::span<const uint8_t>)>& release) {
    auto failAt = [](LineStage stage, util::Error e) { return std::unexpected(LineFailure{stage, std::move(e)}); };
    UnitWalker walker(dw);
    UnitEntry unit;
    LineMerger merger(elf.lineInfos);
    PathInterner interner(elf.fileNames);
    // Room for the records up front (every row takes at least one byte of
    // program): growing by copying would hold two arrays at the peak.
    merger.expectRecords(dw.line.size());
    auto emptyPath = interner.intern("");
    if (!emptyPath) return failAt(LineStage::Walk, emptyPath.error());
    std::vector<uint32_t> ids;
    for (;;) {
        auto more = walker.next(unit);
        if (!more) return failAt(LineStage::Walk, more.error());
        if (!*more) break;
        if (unit.tag != DW_TAG_compile_unit) continue;
        // A compile unit without a line table contributes no rows.
        if (!unit.stmtList || !dw.hasLine) continue;
        auto header = parseLineTableHeader(dw, *unit.stmtList, unit);
        if (!header) return failAt(LineStage::CreateReader, header.error());

        // Paths are completed and interned once per table, never per row.
        ids.clear();
        for (auto& path : completeFilePaths(*header, unit.compDir)) {
            auto id = interner.intern(std::move(path));
            if (!id) return failAt(LineStage::CreateReader, id.error());
            ids.push_back(*id);
        }
        merger.expectRows(header->end - header->programOffset);
        std::optional<util::Error> defineError;
        auto st = runLineProgram(
            dw, *header,
            [&](const LineRow& row) {
                const uint32_t file = row.file < ids.size() ? ids[static_cast<size_t>(row.file)] : *emptyPath;
                merger.add(row.address, file, static_cast<int32_t>(static_cast<uint32_t>(row.line)));
            },
            [&](std::string_view path, uint64_t dir) {
                auto id = interner.intern(completeDefinedFile(*header, unit.compDir, path, dir));
                if (!id) {
                    if (!defineError) defineError = id.error();
                    ids.push_back(*emptyPath);
                    return;
                }
                ids.push_back(*id);
            });
        if (!st) return failAt(LineStage::ReadEntry, st.error());
        if (defineError) return failAt(LineStage::ReadEntry, *defineError);
        merger.endUnit();
        if (release) {
            // Only a few bytes per unit are read outside .debug_line, but the
            // system maps whole neighbourhoods of pages around each read.
            release(dw.line.subspan(static_cast<size_t>(header->offset),
                                    static_cast<size_t>(header->end - header->offset)));
            release(dw.info);
            release(dw.str);
            release(dw.lineStr);
            release(dw.strOffsets);
        }
    }
    merger.finish();
    return {};
}

util::Status Parse(const ElfParseOption& option) {
    const std::string& path = option.FilePath;

    if (auto st = platform::statPath(path); !st && st.error().isNotExist()) {
        logger::Warn("elf file not found:", path);
        return st;
    }

    auto opened = platform::MappedFile::open(path);
    if (!opened) {
        logger::Warn("open elf file error, filePath:", path, ", error:", opened.error());
        return std::unexpected(opened.error());
    }
    platform::MappedFile& mapped = *opened;
    // The file stays open until the job returns, the writer included.
    struct Closer {
        platform::MappedFile& file;
        const std::string& path;
        ~Closer() {
            if (auto st = file.close(); !st) {
                logger::Error("close elf file error, filePath:", path, ", error:", st.error());
            }
        }
    } closer{mapped, path};

    auto file = ElfFile::parse(mapped.bytes());
    if (!file) {
        logger::Error("read elf file error, filePath: ", path, ", error: ", file.error());
        return std::unexpected(file.error());
    }

    parsedElf elf;
    elf.elfClass = file->elfClass();
    elf.fileType = file->type();

    if (auto st = loadBuildId(*file, elf); !st) {
        logger::Error("fail to read buildId, filePath:", path, ", error:", st.error());
        return st;
    }

    auto symbols = file->functionSymbols();
    if (!symbols) {
        logger::Info("fail to read symbols, ignore file. filePath: ", path, ", error: ", symbols.error());
        return std::unexpected(symbols.error());
    }

    NameTable names;
    takeFunctions(*symbols, names, elf);
    symbols->clear();
    symbols->shrink_to_fit();
    // The symbol table is not read again (the names stay in the string table).
    for (const auto& sec : file->sections()) {
        if (sec.type != SHT_SYMTAB) continue;
        if (auto data = file->sectionData(sec)) mapped.release(*data);
        break;
    }

    demangle(names, option.DemangleBatchSize);

    sortFunctions(names, elf);

    auto dwarf = loadDwarfSections(*file);
    if (!dwarf) return std::unexpected(dwarf.error());

    if (auto lines = collectLineInfos(*dwarf, elf, [&](std::span<const uint8_t> r) { mapped.release(r); }); !lines) {
        const LineFailure& f = lines.error();
        switch (f.stage) {
            case LineStage::Walk:
                logger::Error("fail to read DWARF, filePath:", path, ", error:", f.error);
                break;
            case LineStage::CreateReader:
                logger::Error("fail to create DWARF lineReader, filePath:", path, ", error:", f.error);
                break;
            case LineStage::ReadEntry:
                logger::Error("failed to read DWARF line entry, filePath:", path, ", error:", f.error);
                break;
        }
        return std::unexpected(f.error);
    }

    // The debug sections are done with before the writer runs.
    for (auto range : {dwarf->info, dwarf->abbrev, dwarf->line, dwarf->str, dwarf->lineStr, dwarf->strOffsets}) {
        mapped.release(range);
    }

    writeSymbolFile(option, elf);
    return {};
}

}  // namespace vantrel::elfparser

#include "internal/elfparser/fuzz_entry.h"

#include "internal/elfparser/elfparser.h"

namespace vantrel::elfparser {

util::Status fuzzOne(std::span<const uint8_t> data) {
    auto file = ElfFile::parse(data);
    if (!file) return std::unexpected(file.error());
    if (auto st = checkInflationBudget(*file); !st) return st;
    parsedElf elf;
    (void)loadBuildId(*file, elf);
    // The symbol table and the DWARF data are independent: read both even when one fails.
    auto symbols = file->symbols();
    if (symbols) {
        NameTable names;
        keepSymbolNames(*file, *symbols, elf.names);
        takeFunctions(*symbols, &names, elf);
        sortFunctions(names, elf);
    }
    auto dwarf = loadDwarfSections(*file);
    if (!dwarf) return std::unexpected(dwarf.error());
    if (auto lines = collectLineInfos(*dwarf, elf); !lines) return std::unexpected(lines.error().error);
    if (!symbols) return std::unexpected(symbols.error());
    return {};
}

}  // namespace vantrel::elfparser

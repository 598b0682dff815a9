// Line-number program interpreter; included by dwarf_line.h.
#pragma once

#include "internal/elfparser/byte_reader.h"
#include "internal/elfparser/dwarf_constants.h"

namespace vantrel::elfparser {

template <class OnRow, class OnDefineFile>
util::Status runLineProgram(const DwarfSections& dw, const LineTableHeader& h, OnRow&& onRow,
                            OnDefineFile&& onDefineFile) {
    using namespace dwarf;
    ByteReader r(dw.line.subspan(0, static_cast<size_t>(h.end)), dw.bigEndian);
    r.seek(static_cast<size_t>(h.programOffset));

    const uint64_t minInst = h.minInstLength;
    // A zero here is malformed; one keeps the arithmetic defined.
    const uint64_t maxOps = h.maxOpsPerInst == 0 ? 1 : h.maxOpsPerInst;
    const uint8_t opcodeBase = h.opcodeBase;
    const uint8_t lineRange = h.lineRange;

    LineRow row;
    uint64_t opIndex = 0;
    auto reset = [&] {
        row = LineRow{};
        row.file = 1;
        row.line = 1;
        opIndex = 0;
    };
    reset();
    auto advance = [&](uint64_t operationAdvance) {
        if (maxOps == 1) {
            row.address += minInst * operationAdvance;
        } else {
            const uint64_t total = opIndex + operationAdvance;
            row.address += minInst * (total / maxOps);
            opIndex = total % maxOps;
        }
    };

    while (!r.atEnd()) {
        const size_t opAt = r.offset();
        const uint8_t op = r.u8();
        if (op >= opcodeBase) {
            // Special opcode: advance address and line, emit a row.
            const uint8_t adjusted = static_cast<uint8_t>(op - opcodeBase);
            advance(adjusted / lineRange);
            row.line += static_cast<uint64_t>(static_cast<int64_t>(h.lineBase) + adjusted % lineRange);
            onRow(static_cast<const LineRow&>(row));
            continue;
        }
        switch (op) {
            case DW_LNS_extended_op: {
                const uint64_t len = r.uleb();
                if (r.failed()) return lineProgramError(h, opAt, "truncated extended opcode");
                if (len == 0) break;
                if (len > r.remaining()) return lineProgramError(h, opAt, "extended opcode runs past the table");
                const size_t next = r.offset() + static_cast<size_t>(len);
                const uint8_t sub = r.u8();
                switch (sub) {
                    case DW_LNE_end_sequence:
                        row.endSequence = true;
                        onRow(static_cast<const LineRow&>(row));
                        reset();
                        break;
                    case DW_LNE_set_address: {
                        const size_t n = static_cast<size_t>(len - 1);
                        if (n >= 1 && n <= 8) {
                            row.address = r.uN(n);
                            opIndex = 0;
                        }
                        break;
                    }
                    case DW_LNE_define_file: {
                        const std::string_view path = r.cstr();
                        const uint64_t dir = r.uleb();
                        r.uleb();  // modification time
                        r.uleb();  // length
                        if (r.failed() || r.offset() > next) {
                            return lineProgramError(h, opAt, "malformed DW_LNE_define_file");
                        }
                        onDefineFile(path, dir);
                        break;
                    }
                    default: break;  // DW_LNE_set_discriminator and vendor opcodes: nothing the rows need
                }
                r.seek(next);
                break;
            }
            case DW_LNS_copy: onRow(static_cast<const LineRow&>(row)); break;
            case DW_LNS_advance_pc: advance(r.uleb()); break;
            case DW_LNS_advance_line: row.line += static_cast<uint64_t>(r.sleb()); break;
            case DW_LNS_set_file: row.file = r.uleb(); break;
            case DW_LNS_set_column: r.uleb(); break;
            case DW_LNS_negate_stmt:
            case DW_LNS_set_basic_block:
            case DW_LNS_set_prologue_end:
            case DW_LNS_set_epilogue_begin: break;
            case DW_LNS_const_add_pc: advance((255u - opcodeBase) / lineRange); break;
            case DW_LNS_fixed_advance_pc:
                row.address += r.u16();
                opIndex = 0;
                break;
            case DW_LNS_set_isa: r.uleb(); break;
            default: {
                // An opcode this reader does not know: skip its operands as the header declares.
                const uint8_t n = op - 1u < h.standardOpcodeLengths.size() ? h.standardOpcodeLengths[op - 1u] : 0;
                for (uint8_t i = 0; i < n; ++i) r.uleb();
                break;
            }
        }
        if (r.failed()) return lineProgramError(h, opAt, "truncated opcode");
    }
    return {};
}

}  // namespace vantrel::elfparser

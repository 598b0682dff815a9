#!/usr/bin/env python3
"""Writes an ELF shared object with a chosen number of DWARF line rows, fast.

No compiler runs: the object is assembled here, with a symbol table of
functions, one DWARF 4 compile unit per group of functions and one line table
per unit (a set-address, then special opcodes, then an end of sequence), so
objects of tens of millions of rows take seconds to make (bench/elf_object.py
writes the object). Units are laid out in address order,
as linkers lay them out; --shuffle reverses every second unit's place in the
debugging information, so the records do not arrive in address order.

Usage: gen_line_rows.py --rows N [--rows-per-function 64]
                        [--functions-per-unit 50] [--shuffle] OUT
"""

import argparse
import struct

from elf_object import TEXT_START, uleb, write_shared_object

# Special opcodes of the generated programs: (address advance, line advance).
STEPS = [(4, 1), (2, 0), (6, 2), (3, -1), (4, 1), (8, 3), (2, 1), (4, -2)]
LINE_BASE, LINE_RANGE, OPCODE_BASE = -5, 14, 13
STD_LENGTHS = bytes([0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1])


def special(addr_adv, line_adv):
    op = (line_adv - LINE_BASE) + LINE_RANGE * addr_adv + OPCODE_BASE
    assert OPCODE_BASE <= op <= 255
    return op


PATTERN = bytes(special(a, l) for a, l in STEPS)
PATTERN_BYTES = sum(a for a, _ in STEPS)


def line_table(name, addr, rows):
    """One DWARF 4 table: rows - 1 special-opcode rows plus the end row."""
    header = bytearray()
    header += bytes([1, 1, 1, LINE_BASE & 0xFF, LINE_RANGE, OPCODE_BASE]) + STD_LENGTHS
    header += b"s\0\0"
    header += name.encode() + b"\0" + bytes([1, 0, 0]) + b"\0"
    program = bytearray()
    program += bytes([0, 9, 2]) + struct.pack("<Q", addr)
    body = rows - 1
    full, rest = divmod(body, len(STEPS))
    program += PATTERN * full + PATTERN[:rest]
    end = addr + full * PATTERN_BYTES + sum(a for a, _ in STEPS[:rest])
    program += bytes([2]) + uleb(4)  # advance_pc past the last row
    program += bytes([0, 1, 1])  # end_sequence
    after_length = struct.pack("<HI", 4, len(header)) + header + program
    return struct.pack("<I", len(after_length)) + after_length, end + 4


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, required=True)
    ap.add_argument("--rows-per-function", type=int, default=64)
    ap.add_argument("--functions-per-unit", type=int, default=50)
    ap.add_argument("--shuffle", action="store_true")
    ap.add_argument("out")
    a = ap.parse_args()

    rows_per_unit = a.rows_per_function * a.functions_per_unit
    units = max(1, a.rows // rows_per_unit)
    tables, functions = [], []
    addr = TEXT_START
    fn_bytes = (a.rows_per_function * PATTERN_BYTES) // len(STEPS)
    for u in range(units):
        name = f"u{u}.c"
        table, end = line_table(name, addr, rows_per_unit)
        tables.append(table)
        for f in range(a.functions_per_unit):
            start = addr + f * fn_bytes
            size = min(fn_bytes, end - start)
            functions.append((f"f{u}_{f}", start, size))
        addr = (end + 15) & ~15
    order = list(range(units))
    if a.shuffle:
        half = order[1::2]
        order[1::2] = half[::-1]
    line = bytearray()
    offsets = [0] * units
    for u in order:
        offsets[u] = len(line)
        line += tables[u]
    abbrev = bytes([1, 0x11, 0, 0x03, 0x08, 0x1B, 0x08, 0x10, 0x17, 0, 0, 0])
    info = bytearray()
    for u in order:
        die = bytes([1]) + f"u{u}.c".encode() + b"\0" + b"/b\0" + struct.pack("<I", offsets[u])
        unit = struct.pack("<HIB", 4, 0, 8) + die
        info += struct.pack("<I", len(unit)) + unit
    write_shared_object(a.out, addr - TEXT_START, functions,
                        [(".debug_abbrev", abbrev), (".debug_info", info), (".debug_line", line)])
    print(f"{a.out}: {units} units, {units * rows_per_unit} rows, {units * a.functions_per_unit} functions")


if __name__ == "__main__":
    main()

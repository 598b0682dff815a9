#!/usr/bin/env python3
"""Writes an ELF shared object whose compile units all share one line table.

Every unit names the same DWARF 4 line table (DW_AT_stmt_list 0) from its own
compilation folder (DW_AT_comp_dir "/build/u<N>"), so the file names of the
table complete to other paths in every unit: a symbol job must not hold a
path per file and folder. The table lists --files files under one include
folder and has --rows rows, each on the next file, at consecutive addresses
(no rows: an empty program). One function covers the rows.

Usage: gen_shared_line_table.py --units N --files N [--rows N]
                                [--name-length N] OUT
"""

import argparse
import struct

from elf_object import TEXT_START, uleb, write_shared_object

LINE_BASE, LINE_RANGE, OPCODE_BASE = -5, 14, 13
STD_LENGTHS = bytes([0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1])
ROW_BYTES = 4  # address advance between rows


def line_table(files, rows, name_length):
    header = bytearray()
    header += bytes([1, 1, 1, LINE_BASE & 0xFF, LINE_RANGE, OPCODE_BASE]) + STD_LENGTHS
    header += b"include\0\0"
    for i in range(files):
        name = f"f{i}".ljust(name_length - 2, "_") + ".c"
        header += name.encode() + b"\0" + bytes([1, 0, 0])
    header += b"\0"
    program = bytearray()
    if rows > 0:
        program += bytes([0, 9, 2]) + struct.pack("<Q", TEXT_START)
        for r in range(rows):
            program += bytes([4]) + uleb(1 + r % files)  # set_file
            # A special opcode: a row one line down, then the address advances.
            program += bytes([(1 - LINE_BASE) + OPCODE_BASE]) + bytes([2]) + uleb(ROW_BYTES)
        program += bytes([0, 1, 1])  # end_sequence
    after_length = struct.pack("<HI", 4, len(header)) + header + program
    return struct.pack("<I", len(after_length)) + after_length


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--units", type=int, required=True)
    ap.add_argument("--files", type=int, required=True)
    ap.add_argument("--rows", type=int, default=0)
    ap.add_argument("--name-length", type=int, default=8)
    ap.add_argument("out")
    a = ap.parse_args()

    line = line_table(a.files, a.rows, max(a.name_length, 4))
    # Abbreviation 1: a compile unit with DW_AT_comp_dir (string) and DW_AT_stmt_list (sec_offset).
    abbrev = bytes([1, 0x11, 0, 0x1B, 0x08, 0x10, 0x17, 0, 0, 0])
    info = bytearray()
    for u in range(a.units):
        die = bytes([1]) + f"/build/u{u}".encode() + b"\0" + struct.pack("<I", 0)
        unit = struct.pack("<HIB", 4, 0, 8) + die
        info += struct.pack("<I", len(unit)) + unit
    text_size = max(a.rows, 1) * ROW_BYTES
    write_shared_object(a.out, text_size, [("shared_rows", TEXT_START, text_size)],
                        [(".debug_abbrev", abbrev), (".debug_info", info), (".debug_line", line)])
    print(f"{a.out}: {a.units} units sharing a table of {len(line)} bytes, {a.files} files, {a.rows} rows")


if __name__ == "__main__":
    main()

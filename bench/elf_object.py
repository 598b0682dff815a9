"""Writes small x86-64 ELF shared objects for the generators in bench/.

The object has a NOBITS .text (the symbol job reads no code), a build-ID
note, a symbol table of functions and the DWARF sections given, each as
stored bytes. No compiler runs, so objects of any shape take moments to make.
"""

import struct

TEXT_START = 0x10000


def uleb(v):
    out = bytearray()
    while True:
        c = v & 0x7F
        v >>= 7
        out.append(c | (0x80 if v else 0))
        if not v:
            return bytes(out)


def write_shared_object(path, text_size, functions, debug):
    """functions: (name, start, size) each; debug: (section name, bytes) each, in file order."""
    syms, strtab = bytearray(bytes(24)), bytearray(b"\0")
    for name, start, size in functions:
        syms += struct.pack("<IBBHQQ", len(strtab), 0x12, 0, 1, start, size)
        strtab += name.encode() + b"\0"
    note = struct.pack("<III", 4, 16, 3) + b"GNU\0" + bytes(range(16))

    names = [".text", ".note.gnu.build-id", ".symtab", ".strtab"] + [n for n, _ in debug] + [".shstrtab"]
    shstr = bytearray(b"\0")
    name_off = {}
    for n in names:
        name_off[n] = len(shstr)
        shstr += n.encode() + b"\0"
    contents = {".note.gnu.build-id": note, ".symtab": syms, ".strtab": strtab, ".shstrtab": shstr}
    contents.update(debug)
    with open(path, "wb") as out:
        out.write(bytes(64))
        where = {}
        pos = 64
        for n in names[1:]:
            pad = (-pos) % 8
            out.write(bytes(pad))
            pos += pad
            where[n] = pos
            out.write(contents[n])
            pos += len(contents[n])
        pad = (-pos) % 8
        out.write(bytes(pad))
        shoff = pos + pad
        out.write(bytes(64))
        types = {".text": 8, ".note.gnu.build-id": 7, ".symtab": 2, ".strtab": 3, ".shstrtab": 3}
        for n in names:
            size = text_size if n == ".text" else len(contents[n])
            link = names.index(".strtab") + 1 if n == ".symtab" else 0
            out.write(struct.pack("<IIQQQQIIQQ", name_off[n], types.get(n, 1), 6 if n == ".text" else 0,
                                  TEXT_START if n == ".text" else 0, where.get(n, 0), size, link,
                                  1 if n == ".symtab" else 0, 8, 24 if n == ".symtab" else 0))
        ehdr = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
        ehdr += struct.pack("<HHIQQQIHHHHHH", 3, 183, 1, 0, 0, shoff, 0, 64, 0, 0, 64, len(names) + 1, len(names))
        out.seek(0)
        out.write(ehdr)

#!/usr/bin/env python3
"""Compares the bundle a Windows build made with the one a Linux build made
from the same project: the same entries in the same order, the same bytes in
each, except the "Source File:" header line of symbol files, which names the
object by the host's own path. Every symbol file must end its lines in a
single line feed."""
import sys
import zipfile

SOURCE_FILE_PREFIX = b"Source File: "
SYMBOL_FOLDER = "hSymbol/"


def without_source_line(data: bytes) -> bytes:
    return b"\n".join(l for l in data.split(b"\n") if not l.startswith(SOURCE_FILE_PREFIX))


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: compare_bundles.py LINUX.zip WINDOWS.zip", file=sys.stderr)
        return 2
    linux, windows = (zipfile.ZipFile(p) for p in sys.argv[1:])
    names_l = [i.filename for i in linux.infolist()]
    names_w = [i.filename for i in windows.infolist()]
    if names_l != names_w:
        print(f"entries differ:\n  linux:   {names_l}\n  windows: {names_w}", file=sys.stderr)
        return 1
    failures = 0
    for name in names_l:
        a, b = linux.read(name), windows.read(name)
        if name.startswith(SYMBOL_FOLDER) and not name.endswith("/"):
            if b"\r" in b:
                print(f"{name}: carriage return in a symbol file", file=sys.stderr)
                failures += 1
            if not any(l.startswith(SOURCE_FILE_PREFIX) for l in b.split(b"\n")):
                print(f"{name}: no Source File line", file=sys.stderr)
                failures += 1
            a, b = without_source_line(a), without_source_line(b)
        if a != b:
            print(f"{name}: contents differ", file=sys.stderr)
            failures += 1
    if windows.testzip() is not None:
        print("windows bundle: a CRC-32 does not match", file=sys.stderr)
        failures += 1
    print(f"{len(names_l)} entries compared, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

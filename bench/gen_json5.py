#!/usr/bin/env python3
"""Writes the JSON5 documents that bench/json5.sh parses into a folder:
project.json5 (module records with comments, trailing commas, unquoted and
quoted keys, escapes, non-ASCII text and numbers of every form), strings.json5
(a few very long strings) and numbers.json5 (a long array of numbers).

    gen_json5.py FOLDER [MIB]      MIB: size of each document, default 4
"""
import os
import random
import sys


def project(target):
    rnd = random.Random(1)
    parts = ["// generated project\n{\n  modules: [\n"]
    size = 0
    i = 0
    while size < target:
        rec = (
            "    {\n"
            f"      name: 'module{i}',  // module {i}\n"
            f"      \"srcPath\": \"./features/module{i}\",\n"
            f"      description: '\\u6a21\\u5757 {i} \u4e2d\u6587 \\x41\\n\\t',\n"
            f"      versionCode: {rnd.randint(0, 10**9)}, ratio: {rnd.random():.6f}, hex: 0x{rnd.getrandbits(32):X},\n"
            "      flags: [true, false, null, Infinity, -Infinity, NaN, .5, 5., +1e-3,],\n"
            "      /* targets of the module */\n"
            "      targets: [{ name: 'default', applyToProducts: ['default', 'release',], },],\n"
            "    },\n"
        )
        parts.append(rec)
        size += len(rec.encode())
        i += 1
    parts.append("  ],\n}\n")
    return "".join(parts)


def strings(target):
    chunk = "abcdefghij\u00e9\u4e2d\\n\\u0041 " * 64
    n = max(1, target // (len(chunk.encode()) * 256))
    return "[\n" + ",\n".join("'" + chunk * 256 + "'" for _ in range(n)) + "\n]\n"


def numbers(target):
    rnd = random.Random(2)
    parts = ["["]
    size = 1
    while size < target:
        s = f"{rnd.uniform(-1e6, 1e6):.17g}, {rnd.randint(0, 2**53)}, "
        parts.append(s)
        size += len(s)
    parts.append("]\n")
    return "".join(parts)


def main():
    folder = sys.argv[1]
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 4
    target = int(mib * 1024 * 1024)
    os.makedirs(folder, exist_ok=True)
    for name, make in (("project", project), ("strings", strings), ("numbers", numbers)):
        with open(os.path.join(folder, name + ".json5"), "w", encoding="utf-8") as f:
            f.write(make(target))


if __name__ == "__main__":
    main()

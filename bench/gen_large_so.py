#!/usr/bin/env python3
"""Generates a large ELF shared object for the symbol-job benchmark.

The object is built from generated C++ compile units: each unit instantiates a
class template with long template arguments (long mangled names, many small
functions, so many line rows) and declares a bulk of plain record types (large
.debug_info, as real template-heavy libraries have). The result is cached: a
second run with the same parameters only prints the path.

Usage: gen_large_so.py [--out DIR] [--units N] [--instances N] [--records N]
                       [--jobs N] [--cxx g++] [--dwarf 5] [--opt 0]
Prints the path of the shared object on the last line of standard output.
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys

GENERATOR_VERSION = 1  # bump when the generated code changes, to invalidate the cache

ENGINE_HEADER = r"""// Generated: the class template whose instantiations make the function symbols.
#pragma once
#include <cstdint>

namespace benchmark_generated_namespace_with_a_deliberately_long_name {

template <typename First, typename Second>
struct PairOfSomethingWithQuiteALongTemplateName {
  First first;
  Second second;
};

template <typename Value, int Depth>
struct NestedContainerWrapperForDebugInformationVolume {
  Value value[Depth + 1];
};

template <typename Key, typename Mapped, typename Extra, int Seed>
struct ComputationEngineWithAnEvenLongerTemplateNameForBenchmarks {
@METHODS@
};

}  // namespace benchmark_generated_namespace_with_a_deliberately_long_name
"""

METHOD = r"""  static Key transform_step_number_@M@_of_the_engine(Key key, const Mapped& mapped, Extra extra) {
    Key acc = key;
    acc = acc + static_cast<Key>(Seed * @M1@);
    if (sizeof(mapped) > @M@) {
      acc = acc + static_cast<Key>(1);
    }
    for (int i = 0; i < Seed % 7 + @M@; ++i) {
      acc = acc * static_cast<Key>(3) + static_cast<Key>(i);
    }
    (void)extra;
    return acc;
  }
"""

TYPES = ["int", "long", "unsigned", "short", "char", "double", "float", "std::uint64_t"]
MEMBER_TYPES = ["int", "long", "double", "char", "unsigned"]


def engine_header(methods):
    body = "".join(METHOD.replace("@M1@", str(m + 1)).replace("@M@", str(m)) for m in range(methods))
    return ENGINE_HEADER.replace("@METHODS@", body.rstrip("\n"))


def unit_source(index, instances, records):
    ns = "benchmark_generated_namespace_with_a_deliberately_long_name"
    out = [f'// Generated compile unit {index}.\n#include "computation_engine.h"\n\n']
    out.append(f"namespace {ns} {{\n\nstruct CompileUnitTagNumber{index} {{}};\n\n")
    pair = "PairOfSomethingWithQuiteALongTemplateName"
    nest = "NestedContainerWrapperForDebugInformationVolume"
    tag = f"CompileUnitTagNumber{index}"
    for n in range(instances):
        key = TYPES[n % len(TYPES)]
        other = TYPES[(n // len(TYPES) + index) % len(TYPES)]
        depth = n % 13
        mapped = f"{pair}<{nest}<{other}, {depth}>, {pair}<{key}, {nest}<{tag}, {n % 5}>>>"
        extra = f"{nest}<{pair}<{tag}, {other}>, {depth + 1}>"
        out.append(
            f"template struct ComputationEngineWithAnEvenLongerTemplateNameForBenchmarks<"
            f"{key}, {mapped}, {extra}, {n}>;\n")
    out.append("\n")
    # A few plain functions so rows point at the unit's own file as well.
    for f in range(8):
        out.append(f"long plain_helper_function_{f}_in_unit_{index}(long value) {{\n"
                   f"  long result = value * {f + 3};\n"
                   f"  result ^= value >> {f + 1};\n"
                   f"  return result + {index};\n}}\n\n")
    # The bulk of the debugging information: record types with many members.
    for s in range(records):
        out.append(f"struct RecordTypeNumber{s}OfUnit{index}WithPaddingForDebugInfo {{\n")
        for m in range(40):
            out.append(f"  {MEMBER_TYPES[m % len(MEMBER_TYPES)]} member_field_{m};\n")
        out.append(f"}};\nRecordTypeNumber{s}OfUnit{index}WithPaddingForDebugInfo global_instance_{s}_of_unit_{index};\n")
    out.append(f"\n}}  // namespace {ns}\n")
    return "".join(out)


def run(cmd, cwd=None):
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if proc.returncode != 0:
        tail = "\n".join(proc.stdout.splitlines()[-30:])
        sys.stderr.write(" ".join(cmd)[:400] + "\n" + tail + "\n")
        raise SystemExit(f"command failed with status {proc.returncode}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build-bench", "large"))
    ap.add_argument("--units", type=int, default=96, help="compile units")
    ap.add_argument("--instances", type=int, default=60, help="template instantiations per unit (8 functions each)")
    ap.add_argument("--records", type=int, default=3000, help="record types per unit (40 members each)")
    ap.add_argument("--methods", type=int, default=8, help="functions per instantiation")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--cxx", default=os.environ.get("CXX", "g++"))
    ap.add_argument("--dwarf", default="5", help="DWARF version (2 to 5)")
    ap.add_argument("--opt", default="0", help="optimisation level (-O0 to -O3); optimised code has line rows out of address order")
    ap.add_argument("--name", default="libbench_large.so")
    args = ap.parse_args()

    out = os.path.abspath(args.out)
    key = hashlib.sha256(repr((GENERATOR_VERSION, args.units, args.instances, args.records, args.methods,
                               args.cxx, args.dwarf) + ((args.opt,) if args.opt != "0" else ())).encode()).hexdigest()[:16]
    target = os.path.join(out, args.name)
    stamp = os.path.join(out, "stamp")
    if os.path.exists(target) and os.path.exists(stamp) and open(stamp).read().strip() == key:
        print(target)
        return

    src = os.path.join(out, "src")
    inc = os.path.join(out, "include")
    obj = os.path.join(out, "obj")
    for d in (src, inc, obj):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    with open(os.path.join(inc, "computation_engine.h"), "w") as f:
        f.write(engine_header(args.methods))

    def build(i):
        path = os.path.join(src, f"unit_{i:04d}.cpp")
        with open(path, "w") as f:
            f.write(unit_source(i, args.instances, args.records))
        run([args.cxx, "-std=c++17", f"-gdwarf-{args.dwarf}", f"-O{args.opt}", "-fPIC", "-I", inc, "-c", path,
             "-o", os.path.join(obj, f"unit_{i:04d}.o")])
        return i

    print(f"compiling {args.units} units on {args.jobs} jobs ...", file=sys.stderr)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for done, _ in enumerate(pool.map(build, range(args.units)), 1):
            if done % 16 == 0 or done == args.units:
                print(f"  {done}/{args.units}", file=sys.stderr)

    objects = sorted(os.path.join(obj, n) for n in os.listdir(obj))
    link = [args.cxx, "-shared", "-Wl,--build-id", "-o", target + ".tmp"] + objects
    if shutil.which("ld.lld"):
        link.insert(1, "-fuse-ld=lld")  # several times faster than ld.bfd on this much debug data
    print("linking ...", file=sys.stderr)
    run(link)
    os.replace(target + ".tmp", target)
    # Objects and sources would triple the disk use; the header stays for inspection.
    shutil.rmtree(obj, ignore_errors=True)
    shutil.rmtree(src, ignore_errors=True)
    with open(stamp, "w") as f:
        f.write(key + "\n")
    print(target)


if __name__ == "__main__":
    main()

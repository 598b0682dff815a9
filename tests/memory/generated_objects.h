// Objects made by the benchmarks' generators (bench/gen_*.py, run with
// python3) into a test folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace generated_objects {

// Runs bench/`script` with `args` and the path of `name` in `dir`; nothing
// when the generator could not run.
inline std::optional<std::string> generate(const test_support::TempDir& dir, const std::string& script,
                                           std::vector<std::string> args, const std::string& name) {
    const std::string python = test_support::findProgram("python3");
    if (python.empty()) return std::nullopt;
    const std::string out = dir.at(name);
    args.insert(args.begin(), std::string(VANTREL_SOURCE_DIR) + "/bench/" + script);
    args.push_back(out);
    if (test_support::run(python, args).exitCode != 0) return std::nullopt;
    return out;
}

// An object with about `rows` rows (bench/gen_line_rows.py).
inline std::optional<std::string> lineRows(const test_support::TempDir& dir, uint64_t rows, bool shuffle) {
    std::vector<std::string> args = {"--rows", std::to_string(rows)};
    if (shuffle) args.push_back("--shuffle");
    return generate(dir, "gen_line_rows.py", args,
                    "rows-" + std::to_string(rows) + (shuffle ? "-shuffled" : "") + ".so");
}

// An object of `units` compile units, each in its own compilation folder
// "/build/u<N>", that all name one line table of `files` files under the
// folder "include" with `rows` rows, row N on file N modulo `files`; file N
// is named "f<N>", padded with '_' and ending in ".c", `nameLength` bytes in
// all (bench/gen_shared_line_table.py).
inline std::optional<std::string> sharedLineTable(const test_support::TempDir& dir, int units, int files, int rows,
                                                  int nameLength) {
    const std::vector<std::string> args = {"--units", std::to_string(units), "--files",       std::to_string(files),
                                           "--rows",  std::to_string(rows),  "--name-length", std::to_string(nameLength)};
    std::string name = "shared";
    for (size_t i = 1; i < args.size(); i += 2) name += "-" + args[i];
    return generate(dir, "gen_shared_line_table.py", args, name + ".so");
}

}  // namespace generated_objects

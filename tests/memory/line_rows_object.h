// Objects with many DWARF line rows, made by the benchmarks' generator
// (bench/gen_line_rows.py, run with python3) into a test folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace line_rows_test {

// Path of a new object with about `rows` rows; nothing when the generator
// could not run.
inline std::optional<std::string> object(const test_support::TempDir& dir, uint64_t rows, bool shuffle) {
    const std::string python = test_support::findProgram("python3");
    if (python.empty()) return std::nullopt;
    const std::string out = dir.at("rows-" + std::to_string(rows) + (shuffle ? "-shuffled" : "") + ".so");
    std::vector<std::string> args = {std::string(VANTREL_SOURCE_DIR) + "/bench/gen_line_rows.py", "--rows",
                                     std::to_string(rows)};
    if (shuffle) args.push_back("--shuffle");
    args.push_back(out);
    if (test_support::run(python, args).exitCode != 0) return std::nullopt;
    return out;
}

}  // namespace line_rows_test

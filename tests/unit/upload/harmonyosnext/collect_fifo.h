// POSIX only, beside collect_support.h: FIFOs laid out as hostile input in
// the collection tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "test_support/temp_dir.h"

namespace collect_test {

// A FIFO at dir/rel (parents created).
inline void makeFifo(const test_support::TempDir& dir, const std::string& rel) {
    const std::filesystem::path p = dir.at(rel);
    std::filesystem::create_directories(p.parent_path());
    ::mkfifo(p.c_str(), 0644);
}

}  // namespace collect_test

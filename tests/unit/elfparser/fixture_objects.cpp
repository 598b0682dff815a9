#include "unit/elfparser/fixture_objects.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace elf_test {

namespace {

std::string outDir() { return std::string(VANTREL_TEST_BUILD_DIR) + "/elf_fixtures"; }

std::set<std::string> readList(const std::string& path) {
    std::set<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.insert(line);
    }
    return out;
}

const std::set<std::string>& builtVariants() {
    static std::once_flag once;
    static std::set<std::string> built;
    std::call_once(once, [] {
        buildFixtures(outDir());
        built = readList(outDir() + "/variants.txt");
    });
    return built;
}

}  // namespace

const std::vector<std::string>& allVariants() {
    static const std::vector<std::string> names = {
        "gcc-dwarf2-O0",   "gcc-dwarf3-O2",   "gcc-dwarf4-O0",     "gcc-dwarf4-O2",    "gcc-dwarf5-O0",
        "gcc-dwarf5-O2",   "gcc-dwarf64-O2",  "gcc-gz-zlib",       "gcc-buildid-none", "gcc-buildid-8",
        "gcc-buildid-16",  "gcc-buildid-20",  "gcc-zstd",          "gcc-zdebug",       "clang-dwarf2-O0",
        "clang-dwarf4-O2", "clang-dwarf5-O0", "clang-dwarf5-O2",   "clang-gz-zlib",    "clang-dwarf64",
        "clang-i686",      "clang-aarch64",   "clang-armv7-thumb", "clang-aarch64-be", "clang-mips-be",
    };
    return names;
}

bool requireAllFixtures() {
    const char* v = std::getenv("VANTREL_REQUIRE_ALL_FIXTURES");
    return v != nullptr && std::string(v) == "1";
}

std::optional<std::string> fixtureObject(const std::string& name) {
    if (!builtVariants().count(name)) {
        if (requireAllFixtures()) {
            ADD_FAILURE() << "fixture variant " << name << " was not built (VANTREL_REQUIRE_ALL_FIXTURES=1): "
                          << "its toolchain is missing or failed; see " << outDir() << "/" << name << ".log";
        }
        return std::nullopt;
    }
    return outDir() + "/" + name + ".so";
}

std::string variantTestName(std::string variant) {
    for (char& c : variant) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return variant;
}

}  // namespace elf_test

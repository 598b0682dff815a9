// Shared objects built at test time from tests/fixtures/elf (cached in the
// build tree), and the outside tools the tests compare against.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace elf_test {

// Whether VANTREL_REQUIRE_ALL_FIXTURES=1 asks that every variant and tool be
// there (scripts/test.sh sets it): then a missing one is a failure.
bool requireAllFixtures();

// Path of the built variant NAME.so, or nullopt when its toolchain was
// missing (which also records a failure when all fixtures are required, so
// the caller's skip ends as a failed test).
std::optional<std::string> fixtureObject(const std::string& name);

// Absolute path of a program found on PATH, or empty (a failure when all
// fixtures are required).
std::string findTool(const std::string& name);

// Runs a program and returns its standard output (empty on failure).
std::string runTool(const std::string& program, const std::vector<std::string>& args, int* exitCode = nullptr);

// Runs the fixture recipe into OUT_DIR (its variants.txt lists what it
// built); where the tests cannot run it, the build has done so already.
void buildFixtures(const std::string& outDir);

// Every variant the fixture recipe knows.
const std::vector<std::string>& allVariants();

// Test-name suffix for a variant: every character but letters and digits becomes '_'.
std::string variantTestName(std::string variant);

}  // namespace elf_test

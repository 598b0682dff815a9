// The fixture recipe and the outside tools, run as child processes (POSIX
// test support only; a Windows build gets the variants from its build).
#include <gtest/gtest.h>

#include "test_support/process.h"
#include "unit/elfparser/fixture_objects.h"

namespace elf_test {

void buildFixtures(const std::string& outDir) {
    const std::string script = std::string(VANTREL_FIXTURES_DIR) + "/elf/build.sh";
    const std::string bash = findTool("bash");
    if (bash.empty()) return;
    test_support::RunOptions opts;
    opts.timeoutSeconds = 300;
    // The recipe reads VANTREL_REQUIRE_ALL_FIXTURES itself; what it could
    // not build is reported by fixtureObject.
    (void)test_support::run(bash, {script, outDir}, opts);
}

std::string findTool(const std::string& name) {
    std::string path = test_support::findProgram(name);
    if (path.empty() && requireAllFixtures()) {
        ADD_FAILURE() << name << " not found on PATH (VANTREL_REQUIRE_ALL_FIXTURES=1)";
    }
    return path;
}

std::string runTool(const std::string& program, const std::vector<std::string>& args, int* exitCode) {
    const std::string exe = program.find('/') == std::string::npos ? findTool(program) : program;
    if (exe.empty()) {
        if (exitCode) *exitCode = -1;
        return {};
    }
    auto r = test_support::run(exe, args);
    if (exitCode) *exitCode = r.exitCode;
    return r.out;
}

}  // namespace elf_test

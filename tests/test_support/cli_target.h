// Which build of the program the end-to-end tests run, and how.
//
// By default the binary this build made, started directly. With
// VANTREL_E2E_PROGRAM set, that program instead; a name ending in ".exe" is a
// Windows build, started through VANTREL_E2E_RUNNER (the path of wine) when
// that is set. The tests and the fake service stay on the host: the program
// under Wine talks to the service over the loopback, with its own network
// code, and reads and writes the tests' folders through Wine's Z: drive.
//
// What differs on Windows is spelt with the helpers here, so a test states
// its expectation once: cliPath() for a host path as the program takes and
// shows it, cliHome() for the home folder it finds.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Whether the program under test is a Windows build.
bool cliOnWindows();

// A host path as the program under test takes it and shows it: unchanged, or
// for a Windows build with the host's root as drive Z: and backslashes.
std::string cliPath(std::string_view hostPath);

// The home folder a run given HOME=hostHome finds, as the program shows it:
// hostHome, or on Windows the profile folder (%USERPROFILE%) of Wine's
// prefix, which this runner links to hostHome for that run (Wine sets
// %USERPROFILE% itself, whatever the environment says).
std::string cliHome(const std::string& hostHome);

// The command line that runs the program under test with `args`: argv[0]
// is what to execute. `builtBinary` is the binary of this build.
std::vector<std::string> cliCommand(const std::string& builtBinary, const std::vector<std::string>& args);

// Makes the environment of a run fit the program under test; `env` is what
// the caller sets (or, with `clean`, all the run gets besides PATH). For a
// Windows build, Wine's own variables go through a clean environment, and
// the profile folder is linked to env["HOME"] when set (else to the
// prefix's own profile). Runs that go through Wine therefore run one at a
// time, as the tests of one test program do.
void prepareCliEnvironment(std::map<std::string, std::string>& env, bool clean);

}  // namespace test_support

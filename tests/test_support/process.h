// Runs a program as a child process and captures what it writes, for the
// end-to-end tests.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/cli_target.h"

namespace test_support {

struct RunOptions {
    std::string cwd;                            // empty: inherit
    std::map<std::string, std::string> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;          // removed
    bool cleanEnv = false;                      // start from PATH only (plus setEnv)
    std::string stdinData;                      // written to the child's stdin, then closed
    int timeoutSeconds = 120;                   // the child is killed after this
};

struct RunResult {
    int exitCode = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The NULL-terminated array of pointers into `strings` that exec and spawn
// take; `strings` must outlive it and stay unchanged.
inline std::vector<char*> cStringArray(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Absolute path of an executable regular file NAME in a folder of PATH, or ""
// when there is none.
std::string findProgram(const std::string& name);

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

#ifdef VANTREL_CLI_BINARY
// Under Wine a process now and then fails before any of its own code runs:
// Windows' STATUS_DLL_INIT_FAILED (0xC0000142), of which the exit status
// shows the low byte, with nothing written. The program never uses 66.
constexpr int kWineDllInitFailedStatus = 0x42;

// Runs the program under test (see cli_target.h). NO_COLOR is set unless the
// options say otherwise, so log lines can be compared as text. A Windows
// build that Wine failed to start is started once more: it never ran.
inline RunResult runCli(const std::vector<std::string>& args, RunOptions options = {}) {
    if (!options.setEnv.count("NO_COLOR")) options.setEnv["NO_COLOR"] = "1";
    prepareCliEnvironment(options.setEnv, options.cleanEnv);
    const std::vector<std::string> argv = cliCommand(VANTREL_CLI_BINARY, args);
    const std::vector<std::string> rest(argv.begin() + 1, argv.end());
    RunResult result = run(argv.front(), rest, options);
    if (cliOnWindows() && result.exitCode == kWineDllInitFailedStatus && result.out.empty() && result.err.empty()) {
        result = run(argv.front(), rest, options);
    }
    return result;
}

// Starts the program under test in the background with the caller's
// descriptor set-up (`actions`, to which the change into `cwd` is added) and
// an environment of HOME=cwd and NO_COLOR=1 only. Returns the child's id, or
// -1 when it could not be started; the caller waits for it.
inline pid_t spawnCli(const std::vector<std::string>& args, const std::string& cwd,
                      posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_addchdir_np(actions, cwd.c_str());
    std::vector<std::string> argStrings = cliCommand(VANTREL_CLI_BINARY, args);
    std::vector<char*> argv = cStringArray(argStrings);
    std::map<std::string, std::string> envMap = {{"HOME", cwd}, {"NO_COLOR", "1"}};
    prepareCliEnvironment(envMap, true);
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : envMap) envStrings.push_back(k + "=" + v);
    std::vector<char*> env = cStringArray(envStrings);
    // The test program ignores SIGPIPE for its sockets; the program under
    // test starts with it at its default, as a shell would start it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv.front(), actions, &attr, argv.data(), env.data());
    posix_spawnattr_destroy(&attr);
    return failed != 0 ? -1 : pid;
}
#endif

}  // namespace test_support

// Runs a program as a child process and captures what it writes, for the
// end-to-end tests.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Absolute path of an executable regular file NAME in a folder of PATH, or ""
// when there is none.
std::string findProgram(const std::string& name);

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

#ifdef VANTREL_CLI_BINARY
// Runs the vantrel-cli binary under test. NO_COLOR is set unless the
// options say otherwise, so log lines can be compared as text.
inline RunResult runCli(const std::vector<std::string>& args, RunOptions options = {}) {
    if (!options.setEnv.count("NO_COLOR")) options.setEnv["NO_COLOR"] = "1";
    return run(VANTREL_CLI_BINARY, args, options);
}

// Starts the vantrel-cli binary in the background with the caller's
// descriptor set-up (`actions`, to which the change into `cwd` is added) and
// an environment of HOME=cwd and NO_COLOR=1 only. Returns the child's id, or
// -1 when it could not be started; the caller waits for it.
inline pid_t spawnCli(const std::vector<std::string>& args, const std::string& cwd,
                      posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_addchdir_np(actions, cwd.c_str());
    std::vector<std::string> argStrings = {VANTREL_CLI_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + cwd;
    std::string noColor = "NO_COLOR=1";
    std::vector<char*> env = {home.data(), noColor.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, VANTREL_CLI_BINARY, actions, nullptr, argv.data(), env.data()) != 0) return -1;
    return pid;
}
#endif

}  // namespace test_support

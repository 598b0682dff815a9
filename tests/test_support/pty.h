// Runs a program on a pseudo-terminal so end-to-end tests can answer its
// interactive questions: standard input and output are the terminal,
// standard error is captured apart (or is the terminal as well, when asked).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/cli_target.h"

namespace test_support {

struct PtyOptions {
    std::string cwd;                            // empty: inherit
    std::map<std::string, std::string> setEnv;  // added or replaced (TERM is "xterm" unless given)
    std::vector<std::string> unsetEnv;          // removed
    unsigned short cols = 100;
    unsigned short rows = 30;
    // Standard error goes to the terminal too (errorOutput() stays empty).
    bool stderrToTerminal = false;
};

class PtyProcess {
public:
    // Starts the program; throws std::runtime_error when it cannot.
    PtyProcess(const std::string& program, const std::vector<std::string>& args, const PtyOptions& options = {});
    ~PtyProcess();  // kills the child if it still runs
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Types bytes at the terminal.
    void send(std::string_view bytes);

    // Reads terminal output until `text` appears after everything matched by
    // earlier calls; false when the child closed the terminal or the safety
    // limit passed first.
    bool waitFor(std::string_view text, int limitSeconds = 30);

    // Reads everything until the child ends; its exit status, or 128 + signal.
    int wait(int limitSeconds = 30);

    // Whether the terminal echoes and edits lines again (as it did before the
    // program switched it to raw mode); asked through the terminal's other side.
    bool inLineMode() const;

    const std::string& output() const { return out_; }  // all terminal output so far
    const std::string& errorOutput() const { return err_; }
    pid_t pid() const { return pid_; }

private:
    // Reads what is available within `ms`; false once the terminal is closed.
    bool pump(int ms);

    pid_t pid_ = -1;
    int master_ = -1;
    int errFd_ = -1;
    bool closed_ = false;
    int status_ = -1;
    size_t matched_ = 0;
    std::string out_;
    std::string err_;
};

#ifdef VANTREL_CLI_BINARY
// The binary under test on a terminal; NO_COLOR set unless given.
inline PtyOptions cliPtyOptions(PtyOptions o) {
    if (!o.setEnv.count("NO_COLOR")) o.setEnv["NO_COLOR"] = "1";
    return o;
}

// Starts the program under test (see cli_target.h) on a terminal.
inline PtyProcess cliOnPty(const std::vector<std::string>& args, PtyOptions options) {
    prepareCliEnvironment(options.setEnv, false);
    const std::vector<std::string> argv = cliCommand(VANTREL_CLI_BINARY, args);
    return PtyProcess(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), options);
}
#endif

}  // namespace test_support

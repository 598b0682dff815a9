#include "cmd/root/root.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "cmd/common/common.h"
#include "cmd/init/init.h"
#include "cmd/release/release.h"
#include "cmd/upload/upload.h"
#include "internal/api/http.h"
#include "internal/cli/console.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/platform/fd.h"
#include "internal/platform/platform.h"

namespace vantrel::cmd::root {
namespace {

// How standard output is named in the error about lost output.
constexpr std::string_view kStdoutName = "/dev/stdout";

// Registered as an initializer: sets up the configuration search once the
// flags (--config among them) are known.
util::Status initConfig() { return config::InitConfig(common::ConfigPath); }

// Starts the console logger before any command's check or action.
util::Status startLogger(cli::Command&, const cli::Args&) {
    logger::InitLog(common::GlobalFlags.LogLevel);
    return {};
}

void defineGlobalFlags(cli::FlagSet& flags) {
    auto& g = common::GlobalFlags;
    flags.String(&common::ConfigPath, "config", 0, "",
                 "Set configuration file read path. (default is ./vantrelclirc.toml or $HOME/.vantrelclirc.toml)");
    flags.String(&g.Token, "token", 0, "", "Set auth token in command.");
    flags.String(&g.Beacon, "beacon", 0, "", "Set beacon in command.");
    flags.String(&g.ProductType, "product-type", 0, "", "Set product type in command.");
    flags.String(&g.AppToken, "app-token", 0, "", "Set app token in command");
    flags.String(&g.LogLevel, "log-level", 0, "",
                 "Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR");
}

void buildCommandTree() {
    static bool built = false;
    if (built) return;
    built = true;

    cli::Command& root = common::RootCmd();
    root.version = common::Version;
    root.persistentPreRun = startLogger;
    defineGlobalFlags(root.persistentFlags);

    // The one HTTP client, before anything can send a request.
    api::InitHttpClient();

    cli::OnInitialize(initConfig);

    // Top-level commands, in this order.
    common::RegisterCommand(init::NewCmdInit());
    common::RegisterCommand(release::NewCmdRelease());
    common::RegisterCommand(upload::NewCmdUpload());
}

// Flushes standard output and tells whether everything written to it
// arrived: a full disk or a descriptor that takes no output is a failure of
// the run, not a success with the results lost. (A closed pipe ends the
// process by SIGPIPE before this point.)
util::Status finishStandardOutput() {
    std::cout.flush();
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int err = flushFailed ? errno : 0;
    if (!flushFailed && !std::ferror(stdout) && !std::cout.bad()) return {};
    if (err != 0) return std::unexpected(util::sysError("write", kStdoutName, err));
    // The error of the lost write itself is gone by now; a descriptor that
    // takes no output at all is the one cause that can still be told.
    if (!platform::isWritableDescriptor(platform::kStdoutFd)) {
        return std::unexpected(util::sysError("write", kStdoutName, EBADF));
    }
    return util::fail("write " + std::string(kStdoutName) + ": not all output could be written");
}

}  // namespace

int Execute(int argc, char** argv) {
    buildCommandTree();
    cli::Args args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    int status = common::RootCmd().execute(args);
    if (auto st = finishStandardOutput(); !st) {
        cli::writeErr("Error: " + st.error().message + "\n");
        status = 1;
    }
    return status;
}

}  // namespace vantrel::cmd::root

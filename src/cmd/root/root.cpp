#include "cmd/root/root.h"

#include <cstdio>
#include <iostream>

#include "cmd/common/common.h"
#include "cmd/init/init.h"
#include "cmd/release/release.h"
#include "cmd/upload/upload.h"
#include "internal/api/http.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"

namespace vantrel::cmd::root {
namespace {

// Registered as an initializer: sets up the configuration search once the
// flags (--config among them) are known.
util::Status initConfig() { return config::InitConfig(); }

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
    flags.String(&g.LogLevel, "log-level", 0, "", "Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR");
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

}  // namespace

int Execute(int argc, char** argv) {
    buildCommandTree();
    cli::Args args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const int status = common::RootCmd().execute(args);
    std::cout.flush();
    std::fflush(stdout);
    return status;
}

}  // namespace vantrel::cmd::root

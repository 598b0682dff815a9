#include "cmd/init/init.h"

#include <string>

#include "internal/cli/console.h"
#include "internal/config/config.h"
#include "internal/prompt/prompt.h"
#include "internal/util/file.h"

namespace vantrel::cmd::init {
namespace {

constexpr const char* kLongText =
    "Initialization will generate a configuration file in the current directory according to the information you "
    "provide. \n"
    "Cli will obtain the configuration file .vantrelclirc.toml from the current directory or home directory. \n"
    "You can also pass flags directly to use other commands.";

// The five answers, with their starting values.
struct Answers {
    std::string productType = "web";
    std::string token;
    std::string beacon;
    std::string appName;
    std::string appToken;
};

util::Status ask(Answers& a) {
    auto session = prompt::Session::open();
    if (!session) return std::unexpected(session.error());
    auto& s = **session;

    auto productType = s.Select("Product type:", {"web", "mp", "app"}, 0);
    if (!productType) return std::unexpected(productType.error());
    a.productType = *productType;

    auto token = s.Password("Access token:");
    if (!token) return std::unexpected(token.error());
    a.token = *token;

    auto beacon = s.Input("CLI upload address:");
    if (!beacon) return std::unexpected(beacon.error());
    a.beacon = *beacon;

    auto appName = s.Input("App release name:");
    if (!appName) return std::unexpected(appName.error());
    a.appName = *appName;

    auto appToken = s.Input("App Token:");
    if (!appToken) return std::unexpected(appToken.error());
    a.appToken = *appToken;
    return {};
}

}  // namespace

bool checkConfigFileExists() {
    for (const char* name : {".vantrelclirc.toml", ".vantrelclirc"}) {
        if (util::FileExists(name)) {
            cli::writeOut(std::string("Config file ") + name + " already exists\n");
            return true;
        }
    }
    return false;
}

std::unique_ptr<cli::Command> NewCmdInit() {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "init";
    cmd->shortText = "Initialize the use environment";
    cmd->longText = kLongText;
    auto quick = std::make_shared<bool>(false);
    cmd->flags.Bool(quick.get(), "yes", 'y', false, "init quick");
    cmd->run = [quick](cli::Command&, const cli::Args&) -> util::Status {
        Answers answers;
        if (*quick) {
            if (checkConfigFileExists()) return {};
        } else {
            // The whole conversation comes first, so a question that fails
            // leaves no file behind.
            if (auto st = ask(answers); !st) return st;
        }
        config::Config cfg;
        cfg.Base.Beacon = answers.beacon;
        cfg.Base.ProductType = answers.productType;
        cfg.Base.AppName = answers.appName;
        cfg.Base.AppToken = answers.appToken;
        cfg.Auth.Token = answers.token;
        return config::WriteConfig(cfg);
    };
    return cmd;
}

}  // namespace vantrel::cmd::init

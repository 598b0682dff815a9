#include "cmd/release/manage.h"
#include "internal/cli/console.h"
#include "internal/config/config.h"
#include "internal/util/str.h"

namespace vantrel::cmd::release {

// Shared by `new` and `delete`: only the first argument counts.
util::Status requireReleaseName(cli::Command&, const cli::Args& args) {
    if (args.empty()) return util::fail("release name must be set");
    return {};
}

api::ReleaseOption releaseOptionFor(const std::string& name) {
    api::ReleaseOption option;
    option.ReleaseName = name;
    if (config::CurrentConfig) {
        option.ProductType = config::CurrentConfig->Base.ProductType;
        option.AppToken = config::CurrentConfig->Base.AppToken;
    }
    return option;
}

util::Status doNew(const api::ReleaseOption& option, api::ResponseData& answer) {
    if (auto st = api::Request("POST", "/source-map-api/release/cli/new", &option, api::into(answer)); !st) return st;
    switch (answer.Code) {
        case 200:
            cli::writeOut("Release " + util::escapeControl(option.ReleaseName) + " created successfully.\n");
            break;
        case 1001: cli::writeErr("Release " + util::escapeControl(option.ReleaseName) + " already created.\n"); break;
        default: cli::writeErr("Release " + util::escapeControl(option.ReleaseName) + " created failed.\n"); break;
    }
    return {};
}

std::unique_ptr<cli::Command> NewCmdNew() {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "new";
    cmd->shortText = "Create a new release";
    cmd->preRun = requireReleaseName;
    cmd->run = [](cli::Command&, const cli::Args& args) -> util::Status {
        api::ResponseData answer;
        return doNew(releaseOptionFor(args.front()), answer);
    };
    return cmd;
}

}  // namespace vantrel::cmd::release

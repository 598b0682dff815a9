#include "cmd/release/manage.h"
#include "internal/cli/console.h"
#include "internal/util/str.h"

namespace vantrel::cmd::release {

// In new.cpp.
util::Status requireReleaseName(cli::Command&, const cli::Args& args);
api::ReleaseOption releaseOptionFor(const std::string& name);

util::Status doDelete(const api::ReleaseOption& option, api::ResponseData& answer) {
    if (auto st = api::Request("POST", "/source-map-api/release/cli/delete", &option, api::into(answer)); !st)
        return st;
    switch (answer.Code) {
        case 200:
            cli::writeOut("Release " + util::escapeControl(option.ReleaseName) + " delete successfully.\n");
            break;
        case 1001: cli::writeErr("Release " + util::escapeControl(option.ReleaseName) + " not exist.\n"); break;
        default: cli::writeErr("Release " + util::escapeControl(option.ReleaseName) + " delete failed.\n"); break;
    }
    return {};
}

std::unique_ptr<cli::Command> NewCmdDelete() {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "delete";
    cmd->shortText = "Delete a release";
    cmd->preRun = requireReleaseName;
    cmd->run = [](cli::Command&, const cli::Args& args) -> util::Status {
        api::ResponseData answer;
        return doDelete(releaseOptionFor(args.front()), answer);
    };
    return cmd;
}

}  // namespace vantrel::cmd::release

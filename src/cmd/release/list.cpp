#include "cmd/release/manage.h"
#include "internal/api/api.h"
#include "internal/cli/console.h"
#include "internal/config/config.h"
#include "internal/table/table.h"

namespace vantrel::cmd::release {

std::string queryEscape(std::string_view value) { return api::EscapeUnreserved(value); }

std::string listPath(std::string_view productType, std::string_view appToken) {
    return "/source-map-api/release/cli/list?productType=" + queryEscape(productType) +
           "&appToken=" + queryEscape(appToken);
}

void printReleaseTable(const api::ReleaseResponseData& answer) {
    if (answer.Data.empty()) {
        cli::writeOut("No releases found.\n");
        return;
    }
    // Names and times come from the service: shown with control characters escaped.
    std::vector<table::Row> rows;
    rows.reserve(answer.Data.size());
    for (const auto& r : answer.Data) rows.push_back({table::OutsideCell(r.Name), table::OutsideCell(r.Ctime)});
    // Line by line: a wide cell pads every line of a tall one, so the whole
    // table can be far larger than the answer.
    table::Print({"Release", "Create time"}, rows, [](std::string_view line) { cli::writeOut(line); });
}

std::unique_ptr<cli::Command> NewCmdList() {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "list";
    cmd->shortText = "Show release list";
    cmd->run = [](cli::Command&, const cli::Args&) -> util::Status {
        std::string productType, appToken;
        if (config::CurrentConfig) {
            productType = config::CurrentConfig->Base.ProductType;
            appToken = config::CurrentConfig->Base.AppToken;
        }
        // The answer's code is not looked at: whatever data came is shown.
        api::ReleaseResponseData answer;
        if (auto st = api::Request("GET", listPath(productType, appToken), nullptr, api::into(answer)); !st) return st;
        printReleaseTable(answer);
        return {};
    };
    return cmd;
}

}  // namespace vantrel::cmd::release

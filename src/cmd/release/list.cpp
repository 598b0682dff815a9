#include "cmd/release/manage.h"
#include "internal/cli/console.h"
#include "internal/config/config.h"
#include "internal/table/table.h"

namespace vantrel::cmd::release {

std::string queryEscape(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string listPath(std::string_view productType, std::string_view appToken) {
    return "/source-map-api/release/cli/list?productType=" + queryEscape(productType) +
           "&appToken=" + queryEscape(appToken);
}

void printReleaseTable(const shared::ReleaseResponseData& answer) {
    if (answer.Data.empty()) {
        cli::writeOut("No releases found.\n");
        return;
    }
    std::vector<table::Row> rows;
    rows.reserve(answer.Data.size());
    for (const auto& r : answer.Data) rows.push_back({r.Name, r.Ctime});
    cli::writeOut(table::Render({"Release", "Create time"}, rows));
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
        shared::ReleaseResponseData answer;
        if (auto st = api::Request("GET", listPath(productType, appToken), nullptr, api::into(answer)); !st)
            return st;
        printReleaseTable(answer);
        return {};
    };
    return cmd;
}

}  // namespace vantrel::cmd::release

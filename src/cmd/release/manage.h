// `release new`, `release list` and `release delete`: create, show and remove
// releases of the configured application at the service.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/api/records.h"
#include "internal/cli/command.h"

namespace vantrel::cmd::release {

std::unique_ptr<cli::Command> NewCmdNew();
std::unique_ptr<cli::Command> NewCmdList();
std::unique_ptr<cli::Command> NewCmdDelete();

// Create and delete requests: send the option and report the answer's code
// (200 on standard output, anything else on standard error). A failed request
// is returned for the command's error line.
util::Status doNew(const api::ReleaseOption& option, api::ResponseData& answer);
util::Status doDelete(const api::ReleaseOption& option, api::ResponseData& answer);

// "No releases found." or a table of name and creation time, on standard output.
void printReleaseTable(const api::ReleaseResponseData& answer);

// Percent-encodes a query value: everything but letters, digits and "-._~",
// a blank as %20.
std::string queryEscape(std::string_view value);

// The list request's path for a product type and app token.
std::string listPath(std::string_view productType, std::string_view appToken);

}  // namespace vantrel::cmd::release

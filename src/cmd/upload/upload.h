// The `upload` command: collects the debug information of a HarmonyOS NEXT
// build from the given paths, packs it into one zip bundle and uploads it.
#pragma once

#include <memory>

#include "internal/cli/command.h"
#include "internal/upload/harmonyosnext/options.h"

namespace vantrel::cmd::upload {

// The command with its flags, its pre-run check (completes the options and
// loads the configuration) and its action (the bundle pipeline).
std::unique_ptr<cli::Command> NewCmdUpload();

// The pre-run check on its own, in its order; exposed for tests. Reads and
// may fill the global product type.
util::Status completeOptions(harmonyosnext::UploadCommandOptions& options);

}  // namespace vantrel::cmd::upload

// collect [FLAGS] OUTDIR PATH...: runs the HarmonyOS NEXT collection of the
// given paths into OUTDIR (created if missing) and logs on standard error.
// Prints the app version and build ID taken from the project on standard
// output. Exit status 1 when the collection fails, 2 on a usage error.
//
// Flags: --sourcemap --namecache --symbol (none of them: all three),
// --module=NAME and --package=NAME (repeatable; an empty value sets the
// filter to an empty list), --product=NAME, --target=NAME,
// --log-level=LEVEL (default info).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/platform/memory.h"
#include "internal/upload/harmonyosnext/collect.h"
#include "internal/util/memory_budget.h"

namespace {

namespace hn = vantrel::harmonyosnext;

void addTo(std::optional<std::vector<std::string>>& list, std::string_view value) {
    if (!list) list.emplace();
    if (!value.empty()) list->emplace_back(value);
}

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--sourcemap] [--namecache] [--symbol] [--module=NAME]... [--package=NAME]...\n"
                 "       [--product=NAME] [--target=NAME] [--log-level=LEVEL] OUTDIR PATH...\n",
                 self);
    return 2;
}

// Creates the directory and its missing parents.
bool makeDirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i != dir.size() && dir[i] != '/') continue;
        const std::string part = dir.substr(0, i);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "collect";
    hn::UploadCommandOptions options;
    std::string level = "info";
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view flag) -> std::optional<std::string_view> {
            if (arg.starts_with(flag) && arg.size() > flag.size() && arg[flag.size()] == '=') {
                return arg.substr(flag.size() + 1);
            }
            return std::nullopt;
        };
        if (arg == "--sourcemap") {
            options.SourceMap = true;
        } else if (arg == "--namecache") {
            options.NameCache = true;
        } else if (arg == "--symbol") {
            options.Symbol = true;
        } else if (auto v = value("--module")) {
            addTo(options.Modules, *v);
        } else if (auto pkg = value("--package")) {
            addTo(options.Packages, *pkg);
        } else if (auto product = value("--product")) {
            options.Product = *product;
        } else if (auto target = value("--target")) {
            options.Target = *target;
        } else if (auto lvl = value("--log-level")) {
            level = *lvl;
        } else if (arg.starts_with("--")) {
            return usage(self);
        } else {
            positional.emplace_back(arg);
        }
    }
    if (positional.empty()) return usage(self);
    if (!options.SourceMap && !options.NameCache && !options.Symbol) {
        options.SourceMap = options.NameCache = options.Symbol = true;
    }

    vantrel::logger::InitLog(level);
    const std::string collectDir = positional.front();
    if (!makeDirs(collectDir)) {
        std::fprintf(stderr, "cannot create %s\n", collectDir.c_str());
        return 1;
    }
    const std::vector<std::string> paths(positional.begin() + 1, positional.end());
    // The run's memory budget for its symbol jobs, as `upload` has it.
    std::optional<vantrel::util::Error> badBudget;
    vantrel::util::MemoryBudget budget(vantrel::util::runMemoryBudget(badBudget));
    if (badBudget) std::fprintf(stderr, "%s\n", badBudget->text().c_str());
    vantrel::platform::returnLargeFreedBlocks();
    const hn::Collection collection = hn::Process(paths, options, collectDir, nullptr, &budget);
    std::printf("app version: %s\nbuild id: %s\n", collection.app.AppVersion.c_str(), collection.app.BuildId.c_str());
    if (!collection.status) {
        std::fprintf(stderr, "%s\n", collection.status.error().text().c_str());
        return 1;
    }
    return 0;
}

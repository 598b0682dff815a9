// The pieces the two collectors share.
#include "internal/upload/harmonyosnext/collectors.h"

#include "internal/logger/logger.h"
#include "internal/platform/fs.h"
#include "internal/upload/harmonyosnext/report.h"

namespace vantrel::harmonyosnext {

bool isValidAbiName(std::string_view name) {
    // The whole name must match, case included.
    for (const char* abi : kValidAbiNames) {
        if (name == abi) return true;
    }
    return false;
}

std::string_view fileExtension(std::string_view baseName) {
    // The last dot counts: "libx.so" gives ".so", but "libx.so.1" gives ".1" and so is not taken
    // for a shared object.
    const size_t dot = baseName.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : baseName.substr(dot);
}

std::string collectedFileName(const collectTaskOption& option, std::string_view rest) {
    std::string name;
    // The 2 is for the two joiners: "entry", "pkg" and "sourceMaps.map" become
    // "entry&pkg&sourceMaps.map".
    name.reserve(option.module.size() + option.packageName.size() + rest.size() + 2);
    name.append(option.module).push_back(kNameJoiner);
    name.append(option.packageName).push_back(kNameJoiner);
    name.append(rest);
    return name;
}

bool checkNameParts(const collectTaskOption& option) {
    // A backslash separates folders on Windows, so it is refused on every
    // system: one module file gives the same bundle wherever it is collected.
    auto unsafe = [](const std::string& s) {
        // The length is given because the set itself holds a NUL; without it the view would end
        // before that character and NULs would pass.
        return s.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
    };
    if (!unsafe(option.module) && !unsafe(option.packageName)) return true;
    logger::Error("module or package name cannot be part of a file name, ignore path: ", option.path);
    reportFailed(option.report, option.path, "module or package name cannot be part of a file name");
    return false;
}

util::Status checkRegularFile(const std::string& path) {
    auto st = platform::statPathFollow(path);
    // Keeps the system error number, so the caller's message names the real cause.
    if (!st) return util::sysFail("open", path, st.error().sysErrno);
    if (!st->isRegular()) return util::notRegularFail(path);
    return {};
}

}  // namespace vantrel::harmonyosnext

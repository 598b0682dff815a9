#include "internal/elfparser/dwarf_path.h"

#include "internal/util/path.h"

namespace vantrel::elfparser {

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFoldAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view drivePrefix(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0])) return path.substr(0, 2);
    if (path.size() > 3 && isSep(path[0]) && isSep(path[1])) {
        // \\host\share: both names non-empty; the prefix ends before the separator after the share.
        size_t hostEnd = 2;
        while (hostEnd < path.size() && !isSep(path[hostEnd])) ++hostEnd;
        if (hostEnd == 2 || hostEnd >= path.size()) return {};
        size_t shareEnd = hostEnd + 1;
        while (shareEnd < path.size() && !isSep(path[shareEnd])) ++shareEnd;
        if (shareEnd == hostEnd + 1) return {};
        return path.substr(0, shareEnd);
    }
    return {};
}

bool isAbsDwarfPath(std::string_view path) {
    const std::string_view rest = path.substr(drivePrefix(path).size());
    return !rest.empty() && isSep(rest.front());
}

std::string joinDwarfPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    const std::string_view drive = drivePrefix(dir);
    if (drive.empty()) {
        std::string joined;
        joined.reserve(dir.size() + 1 + name.size());
        joined.append(dir).append("/").append(name);
        return util::cleanSlashPath(joined);
    }
    const std::string_view nameDrive = drivePrefix(name);
    if (!nameDrive.empty()) {
        if (!equalFoldAscii(nameDrive, drive)) return std::string(name);
        name.remove_prefix(nameDrive.size());
    }
    const std::string_view rest = dir.substr(drive.size());
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (!rest.empty() && !isSep(rest.back())) out.push_back(rest.front() == '/' ? '/' : '\\');
    out.append(name);
    return out;
}

}  // namespace vantrel::elfparser

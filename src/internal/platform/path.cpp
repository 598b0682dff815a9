#include "internal/platform/path.h"

#include <vector>

#include "internal/platform/platform.h"

namespace vantrel::platform {
namespace {

// Windows paths take '/' as a separator too and may begin with a volume
// name: a drive ("C:") or a share ("\\server\share"). The work is done on
// '/' and results are written with the host's separator, as users see paths
// in their own system's spelling (and names meant for "/" only, such as zip
// entries and script names, convert explicitly).
constexpr bool kWindowsPaths = kPathSeparator == '\\';

bool isSeparator(char c) { return c == '/' || (kWindowsPaths && c == '\\'); }

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the volume name at the front of the path (0 on other systems).
std::size_t volumeLength(std::string_view path) {
    if constexpr (!kWindowsPaths) {
        return 0;
    } else {
        if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') return 2;
        // "//server/share": two separators, then two names.
        if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]) || isSeparator(path[2])) return 0;
        std::size_t i = 2;
        while (i < path.size() && !isSeparator(path[i])) ++i;
        if (i + 1 >= path.size() || isSeparator(path[i + 1])) return 0;
        ++i;
        while (i < path.size() && !isSeparator(path[i])) ++i;
        return i;
    }
}

// The separators written as '/'.
std::string withSlashes(std::string_view path) {
    std::string out(path);
    if constexpr (kWindowsPaths) {
        for (auto& c : out)
            if (c == '\\') c = '/';
    }
    return out;
}

std::size_t lastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

// cleanPath of a path without volume name and with '/' separators only.
std::string cleanRest(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    size_t dotdots = 0;  // leading ".." elements of a relative path that must stay
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view elem = path.substr(i, j - i);
        i = j + 1;
        if (elem.empty() || elem == ".") continue;
        if (elem == "..") {
            if (parts.size() > dotdots) {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(elem);
                ++dotdots;
            }
            continue;
        }
        parts.push_back(elem);
    }
    std::string out;
    out.reserve(path.size());
    if (rooted) out += '/';
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    if (out.empty()) return ".";
    return out;
}

// The result written with the host's separator.
std::string native(std::string path) {
    if constexpr (kWindowsPaths) {
        for (auto& c : path)
            if (c == '/') c = kPathSeparator;
    }
    return path;
}

std::string cleanSlashed(std::string_view path) {
    const std::size_t vol = volumeLength(path);
    if (vol == 0) {
        if constexpr (!kWindowsPaths) return cleanRest(path);
        return cleanRest(withSlashes(path));
    }
    const std::string slashed = withSlashes(path);
    const std::string_view volume = std::string_view(slashed).substr(0, vol);
    const std::string_view rest = std::string_view(slashed).substr(vol);
    // A share is always its own root ("//server/share/").
    if (volume.size() > 2 && rest.empty()) return std::string(volume) + '/';
    return std::string(volume) + cleanRest(rest);
}

}  // namespace

bool isPathSeparator(char c) { return isSeparator(c); }

std::string cleanSlashPath(std::string_view path) { return cleanRest(path); }

std::string cleanPath(std::string_view path) { return native(cleanSlashed(path)); }

std::string joinPath(std::string_view dir, std::string_view name) {
    if (dir.empty() && name.empty()) return "";
    if (dir.empty()) return cleanPath(name);
    if (name.empty()) return cleanPath(dir);
    std::string joined;
    joined.reserve(dir.size() + 1 + name.size());
    joined.append(dir).append("/").append(name);
    return cleanPath(joined);
}

std::string_view baseName(std::string_view path) {
    path.remove_prefix(volumeLength(path));
    size_t slash = lastSeparator(path);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string dirName(std::string_view path) {
    const std::size_t vol = volumeLength(path);
    const std::string_view rest = path.substr(vol);
    size_t slash = lastSeparator(rest);
    if (slash == std::string_view::npos) {
        if (vol == 0) return ".";
        // A share is its own root; a bare drive means its working directory.
        if (vol > 2) return cleanPath(path.substr(0, vol));
        return native(withSlashes(path.substr(0, vol)) + ".");
    }
    return cleanPath(path.substr(0, vol + slash + 1));
}

}  // namespace vantrel::platform

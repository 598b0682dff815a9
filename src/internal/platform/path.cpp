#include "internal/platform/path.h"

#include <vector>

namespace vantrel::platform {

std::string cleanPath(std::string_view path) {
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
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string dirName(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return cleanPath(path.substr(0, slash + 1));
}

}  // namespace vantrel::platform

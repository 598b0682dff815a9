// Selection of the files to upload: the walk, archive extraction, pairing of
// maps with scripts, and the printed lists.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "cmd/release/upload/internal.h"
#include "internal/cli/console.h"
#include "internal/platform/fs.h"
#include "internal/platform/platform.h"
#include "internal/platform/sized_read.h"
#include "internal/platform/unicode.h"
#include "internal/table/table.h"
#include "internal/util/file.h"
#include "internal/util/path.h"
#include "internal/util/str.h"

namespace vantrel::cmd::release::upload {
namespace {

// Permission bits of an extraction folder.
constexpr unsigned kExtractDirMode = 0755;
// Appended to "<name>_tmp" when that name is taken, before the six random
// characters of a fresh name.
constexpr const char* kFreshDirSuffix = "-";

// An absolute path is cleaned; a relative one is joined to the working directory.
util::Result<std::string> absolutePath(const std::string& path) {
    if (platform::isAbsolutePath(path)) return util::cleanPath(path);
    auto cwd = platform::currentDir();
    if (!cwd) return std::unexpected(cwd.error());
    return util::joinPath(*cwd, path);
}

// The map name a script line points at, "" when it names none.
std::string mapNameInLine(std::string_view line) {
    std::size_t pos;
    if (std::size_t k = line.rfind("sourceMappingURL"); k != std::string_view::npos) {
        pos = k + std::strlen("sourceMappingURL");
    } else if (k = line.rfind("sourceURL"); k != std::string_view::npos) {
        pos = k + std::strlen("sourceURL");
    } else {
        return {};
    }
    const std::ptrdiff_t eq = util::StringIndex(line, "=", pos);
    if (eq < 0) return {};
    std::string_view value = util::TrimSpace(line.substr(static_cast<std::size_t>(eq) + 1));
    if (std::size_t slash = value.rfind('/'); slash != std::string_view::npos) value.remove_prefix(slash + 1);
    return std::string(value);
}

std::string withoutCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

util::ProgressSink stdoutSink() { return cli::writeOut; }
util::ProgressSink stderrSink() { return cli::writeErr; }

std::vector<std::string> splitExtensions(const std::string& ext) {
    std::vector<std::string> list;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = ext.find(',', start);
        if (comma == std::string::npos) {
            list.push_back(ext.substr(start));
            return list;
        }
        list.push_back(ext.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool checkCollectFile(const runSettings& settings, const util::FileInfo& info) {
    const std::string ext = platform::lowerText(extensionOf(info.name));
    if (settings.sourcemap) return ext == ".map";
    if (settings.extensions.empty()) return true;
    for (const std::string& want : settings.extensions) {
        if (ext == want) return true;
    }
    return false;
}

util::Result<std::string> buildSourceMapping(const std::string& path) {
    auto opened = util::OpenRegularFile(path);
    if (!opened) return std::unexpected(opened.error());
    const int fd = opened->get();
    auto st = platform::statFd(fd);
    if (!st) return util::sysFail("read", path, st.error().sysErrno);

    // Lines are searched as they complete; a line that can't end within the
    // limit stops the reading like the end of the file does. A file that
    // can't be read whole, or is longer than its size said, gives its error.
    std::string line;
    std::optional<std::string> found;
    char buf[1 << 16];
    auto read = platform::readSized(fd, path, st->size, buf, [&](std::string_view chunk) {
        while (!chunk.empty()) {
            const std::size_t nl = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, nl);
            if (line.size() + piece.size() >= kMaxScriptLine) {
                found.emplace();
                return false;
            }
            line.append(piece);
            if (nl == std::string_view::npos) break;
            chunk.remove_prefix(nl + 1);
            if (std::string name = mapNameInLine(withoutCR(line)); !name.empty()) {
                found = std::move(name);
                return false;
            }
            line.clear();
        }
        return true;
    });
    if (found) return *found;
    if (!read) return std::unexpected(read.error());
    if (!line.empty()) return mapNameInLine(withoutCR(line));
    return std::string();
}

std::string getMappingJsName(const std::string& root, const std::string& script) {
    auto absRoot = absolutePath(root);
    auto absScript = absolutePath(script);
    if (!absRoot || !absScript) return script;
    if (!absScript->starts_with(*absRoot)) return {};
    std::string rest = absScript->substr(absRoot->size());
    std::size_t lead = 0;
    while (lead < rest.size() && rest[lead] == platform::kPathSeparator) ++lead;
    rest.erase(0, lead);
    if constexpr (platform::kPathSeparator != '/') {
        for (char& c : rest) {
            if (c == platform::kPathSeparator) c = '/';
        }
    }
    return rest;
}

util::Result<extractedDir> getMpSourcemap(const std::string& zipPath, const util::ProgressSink& out) {
    extractedDir dir;
    dir.path = zipPath.substr(0, zipPath.rfind(".zip")) + "_tmp";
    if (auto made = platform::makeDirectory(dir.path, kExtractDirMode); !made) {
        if (made.error().sysErrno != EEXIST) return std::unexpected(made.error());
        auto fresh = platform::makeUniqueDirectory(dir.path + kFreshDirSuffix);
        if (!fresh) return std::unexpected(fresh.error());
        dir.path = std::move(*fresh);
    }
    // Registered before anything is written into it.
    dir.registration = platform::CleanupRegistration(dir.path);
    if (auto st = util::Unzip(zipPath, dir.path, out); !st) {
        // An empty folder goes again; what an extraction wrote stays.
        (void)platform::removeDirectory(dir.path);
        return std::unexpected(st.error());
    }
    return dir;
}

util::Result<std::vector<api::FileForUpload>> FilesFromArgs(const runSettings& settings,
                                                            std::vector<std::string>& paths,
                                                            std::vector<std::string>& extracted,
                                                            std::vector<platform::CleanupRegistration>* registrations) {
    std::map<std::string, std::string> mapping;  // map file name -> script name
    std::vector<api::FileForUpload> files;
    std::optional<util::Error> lastError;

    // The list grows while it is walked: extracted directories come last.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string root = paths[i];
        auto visit = [&](const std::string& path, const util::FileInfo& info,
                         const util::Error* failure) -> util::Result<util::Visit> {
            if (failure != nullptr) {
                settings.err("Cannot read file path: " + util::escapeControl(path) + ", ignore.\n");
                return std::unexpected(*failure);
            }
            if (info.isDir) return util::Visit::Continue;
            if (settings.sourcemap) {
                const std::string ext = extensionOf(info.name);
                if (ext == ".zip" && settings.productType == "mp") {
                    auto dir = getMpSourcemap(path, settings.out);
                    if (dir && !dir->path.empty()) {
                        paths.push_back(dir->path);
                        extracted.push_back(dir->path);
                        if (registrations != nullptr) registrations->push_back(std::move(dir->registration));
                        return util::Visit::Continue;
                    }
                    // A failed extraction is dropped; the archive counts as a plain file.
                }
                if (ext == ".js") {
                    auto name = buildSourceMapping(path);
                    if (name && !name->empty()) mapping[*name] = getMappingJsName(root, path);
                }
            }
            if (checkCollectFile(settings, info)) {
                auto abs = absolutePath(path);
                if (!abs) settings.err(util::escapeControl(abs.error().text()) + "\n");
                api::FileForUpload f;
                f.Name = info.name;
                f.Path = abs ? *abs : path;
                f.Size = info.size;
                f.Open = [path]() { return api::OpenFileSource(path); };
                files.push_back(std::move(f));
            }
            return util::Visit::Continue;
        };
        if (auto st = util::Walk(root, visit); !st) {
            settings.err(util::escapeControl(st.error().text()) + "\n");
            lastError = st.error();
        } else {
            lastError.reset();
        }
    }

    if (settings.sourcemap) {
        for (api::FileForUpload& f : files) {
            if (auto it = mapping.find(f.Name); it != mapping.end()) f.JsName = it->second;
        }
    }
    if (lastError) return std::unexpected(*lastError);
    return files;
}

void removeTmpFile(const std::vector<std::string>& dirs, const util::ProgressSink& err) {
    for (const std::string& dir : dirs) {
        if (auto removed = platform::removeTree(dir); !removed) {
            err("Fail to remove temp file: " + util::escapeControl(dir) +
                ", error: " + util::escapeControl(removed.error().text()));
        }
    }
}

void printFilesToUpload(const std::vector<api::FileForUpload>& files, const util::ProgressSink& out) {
    std::string text = "Files to upload:\n";
    for (const api::FileForUpload& f : files) text += util::escapeControl(f.Path) + "\n";
    text += "\n";
    out(text);
}

std::string resultMessage(int32_t code) {
    switch (code) {
        case 200: return "uploaded.";
        case 1003: return "file already existed.";
        case 1005: return "file server error.";
        default: return "code: " + std::to_string(code);
    }
}

void printUploadResults(const std::vector<api::UploadResult>& results, const util::ProgressSink& out) {
    std::vector<table::Row> rows;
    rows.reserve(results.size());
    for (const api::UploadResult& r : results) {
        rows.push_back({table::OutsideCell(r.Path), r.Success ? "success" : "fail", resultMessage(r.Code),
                        table::OutsideCell(r.JsName)});
    }
    out("Upload Result:\n");
    table::Print({"filepath", "status", "message", "mapping js file"}, rows, [&](std::string_view line) { out(line); });
}

}  // namespace vantrel::cmd::release::upload

// The two collectors of one collection job (a module, a normal path) and the
// pieces they share. Each copies what it finds into the collection
// directory and runs the symbol jobs its walk discovered.
#pragma once

#include <string>
#include <string_view>

#include "internal/upload/harmonyosnext/options.h"
#include "internal/util/error.h"

namespace vantrel::harmonyosnext {

// Each returns the number of files it put into the collection directory.
int collectModuleFiles(const collectTaskOption& option);
int collectNormalFiles(const collectTaskOption& option);

// ABI folder names whose shared objects become symbol jobs.
inline constexpr const char* kValidAbiNames[] = {"armeabi-v7a", "arm64-v8a", "x86_64"};
inline constexpr const char* kSharedObjectExt = ".so";
inline constexpr const char* kSymbolFileExt = ".symbol";
inline constexpr char kNameJoiner = '&';

bool isValidAbiName(std::string_view name);

// Extension of a base name: from its last '.', empty when there is none.
std::string_view fileExtension(std::string_view baseName);

// "module&package&rest": the parts of every collected file's name.
std::string collectedFileName(const collectTaskOption& option, std::string_view rest);

// Module and package names become part of file names inside the collection
// folders, so they must not hold a path separator or a NUL (a module named
// "../x" would otherwise write outside the collection directory). Logs and
// returns false when they do.
bool checkNameParts(const collectTaskOption& option);

// Source files are opened only when they are regular files (links followed):
// opening a FIFO would block the worker for good, and a device has no end.
util::Status checkRegularFile(const std::string& path);

}  // namespace vantrel::harmonyosnext

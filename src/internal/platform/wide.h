// Windows only (included by *_win.cpp units): the program keeps text in
// UTF-8 and speaks UTF-16 to the wide-character Windows calls at its edge.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

// UTF-8 to UTF-16. Invalid UTF-8 sequences become U+FFFD.
std::wstring toWide(std::string_view utf8);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string fromWide(std::wstring_view utf16);

// A path for the wide file calls: converted to UTF-16, "/" written as "\",
// and an absolute path given the "\\?\" prefix ("\\?\UNC\" for a UNC path)
// so that paths longer than MAX_PATH work. Relative paths are made absolute
// against the working directory first.
std::wstring toWidePath(std::string_view utf8Path);

}  // namespace vantrel::platform

// Windows only (included by *_win.cpp units): file calls on paths already in
// the wide long-path form (toWidePath), shared by the units of this layer.
#pragma once

#include <string>

namespace vantrel::platform {

// Removes a file, a link (symbolic link or junction, not what it names) or a
// directory tree without entering the links in it; nothing at the path is
// no failure. Goes on past parts it can't remove and returns 0, or the errno
// of the first part that stayed. Plain file calls only, so the console-event
// handler can run it too.
int removeTreeWide(std::wstring root);

}  // namespace vantrel::platform

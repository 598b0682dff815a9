// Windows only (included by *_win.cpp units): Win32 error codes in the
// errno terms that the rest of the program tests (Error::isNotExist and the
// texts of sysError), so callers stay the same on every system.
#pragma once

namespace vantrel::platform {

// The errno closest to a GetLastError() code: ENOENT for "does not exist"
// (no such file, no such path, bad network path, invalid name), EACCES for
// access denied, EBUSY for a sharing or lock violation, EEXIST, ENOSPC,
// ENOTEMPTY, EINVAL ...; EIO for codes without a closer match.
int errnoFromWin32(unsigned long code);

}  // namespace vantrel::platform

// Error values as the layers above the platform name them: the platform
// layer defines them (it returns them too), every other unit says util::.
#pragma once

#include "internal/platform/error.h"

namespace vantrel::util {

using platform::Error;
using platform::ErrorKind;
using platform::fail;
using platform::notRegularFail;
using platform::notRegularFile;
using platform::NotRegularText;
using platform::Result;
using platform::Status;
using platform::sysError;
using platform::sysFail;

}  // namespace vantrel::util

// Setting and removing environment variables in the tests' own process, on
// every system the tests build for (Windows has no setenv/unsetenv).
#pragma once

#include <cstdlib>

namespace test_support {

// Sets NAME to VALUE (replacing it); 0 on success, as setenv.
inline int setEnv(const char* name, const char* value) {
#ifdef _WIN32
    return ::_putenv_s(name, value);
#else
    return ::setenv(name, value, 1);
#endif
}

// Removes NAME; 0 on success, as unsetenv. (On Windows an empty value is
// how a variable is removed.)
inline int unsetEnv(const char* name) {
#ifdef _WIN32
    return ::_putenv_s(name, "");
#else
    return ::unsetenv(name);
#endif
}

}  // namespace test_support

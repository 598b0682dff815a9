# Cross build for Linux on 64-bit ARM with Debian's aarch64-linux-gnu
# toolchain (g++-aarch64-linux-gnu). The libraries are Debian's arm64
# packages installed beside the host's (multiarch): the compiler searches
# /usr/include/aarch64-linux-gnu and /usr/lib/aarch64-linux-gnu itself, and
# find_library looks there through CMAKE_LIBRARY_ARCHITECTURE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Programs run on the build machine; libraries and headers are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

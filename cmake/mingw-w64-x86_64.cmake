# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 toolchain, POSIX
# threads variant (its libstdc++ has std::thread and <expected>).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVANTREL_WIN_DEPS_PREFIX=<prefix of the cross-built libraries> ...
#
# scripts/build-windows.sh builds the libraries Debian does not ship for
# MinGW into such a prefix and uses this file for them as well as for the
# program. Executables are linked fully static (libstdc++, libgcc and
# winpthread included), so the .exe imports only Windows' own DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTREL_MINGW_TRIPLE}-windres)

# The deps prefix comes from the cache or the environment; try_compile
# projects see it through the forwarded variable.
set(VANTREL_WIN_DEPS_PREFIX "${VANTREL_WIN_DEPS_PREFIX}" CACHE PATH
    "Prefix holding the cross-built libraries (include/, lib/)")
if(NOT VANTREL_WIN_DEPS_PREFIX AND DEFINED ENV{VANTREL_WIN_DEPS_PREFIX})
  set(VANTREL_WIN_DEPS_PREFIX "$ENV{VANTREL_WIN_DEPS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_WIN_DEPS_PREFIX)

# Libraries and headers come only from the MinGW sysroot and the deps prefix,
# never from the build machine's /usr; programs (clang for the ELF fixtures,
# pkg-config) come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW_TRIPLE})
if(VANTREL_WIN_DEPS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VANTREL_WIN_DEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: no libstdc++-6.dll, libgcc_s_seh-1.dll or
# libwinpthread-1.dll next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

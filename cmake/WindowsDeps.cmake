# The outside libraries of a Windows build, all static, from the prefix that
# scripts/build-windows.sh fills (VANTREL_WIN_DEPS_PREFIX, see
# cmake/mingw-w64-x86_64.cmake) and from the MinGW sysroot (zlib).
#
# It defines the same targets the Linux build gets from find_package and
# pkg-config (CURL::libcurl, ZLIB::ZLIB, nlohmann_json::nlohmann_json,
# Threads::Threads, PkgConfig::TOMLPP/UTF8PROC/LIBZIP/ZSTD), so the areas
# name their libraries once for both systems. The PkgConfig:: names are kept
# for that reason only; on Windows nothing here asks pkg-config.

if(NOT VANTREL_WIN_DEPS_PREFIX OR NOT EXISTS ${VANTREL_WIN_DEPS_PREFIX}/include)
  message(FATAL_ERROR "VANTREL_WIN_DEPS_PREFIX (${VANTREL_WIN_DEPS_PREFIX}) holds no libraries: "
                      "build them with scripts/build-windows.sh")
endif()

# Static archives only: MinGW's default search prefers the import library of
# a DLL (libz.dll.a) over the archive (libz.a).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# curl's own package file: CURL::libcurl with CURL_STATICLIB and the Windows
# libraries a static libcurl needs (ws2_32, crypt32, bcrypt, secur32...).
find_package(CURL CONFIG REQUIRED)

# vantrel_win_static_lib(<target> <library name> <header> [definitions...])
function(vantrel_win_static_lib target lib header)
  find_library(VANTREL_WIN_LIB_${lib} NAMES ${lib} NO_DEFAULT_PATH
               PATHS ${VANTREL_WIN_DEPS_PREFIX}/lib NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VANTREL_WIN_LIB_${lib} OR NOT EXISTS ${VANTREL_WIN_DEPS_PREFIX}/include/${header})
    message(FATAL_ERROR "lib${lib}.a or ${header} not found in ${VANTREL_WIN_DEPS_PREFIX}")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${VANTREL_WIN_LIB_${lib}}
    INTERFACE_INCLUDE_DIRECTORIES ${VANTREL_WIN_DEPS_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
endfunction()

vantrel_win_static_lib(PkgConfig::ZSTD zstd zstd.h)
# utf8proc.h and zip.h mark their functions dllimport unless told the
# library is static.
vantrel_win_static_lib(PkgConfig::UTF8PROC utf8proc utf8proc.h UTF8PROC_STATIC)
vantrel_win_static_lib(PkgConfig::LIBZIP zip zip.h ZIP_STATIC)
# libzip 1.7 compresses with zlib only (it has no zstd method).
set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
if(NOT EXISTS ${VANTREL_WIN_DEPS_PREFIX}/include/zipconf.h)
  message(FATAL_ERROR "zipconf.h not found in ${VANTREL_WIN_DEPS_PREFIX}/include")
endif()

# Header-only libraries: the build script links their folders from the build
# machine's /usr/include into the prefix (the rest of /usr/include must stay
# out of a MinGW compile).
foreach(hdr nlohmann/json.hpp toml++/toml.h)
  if(NOT EXISTS ${VANTREL_WIN_DEPS_PREFIX}/include/${hdr})
    message(FATAL_ERROR "${hdr} not found in ${VANTREL_WIN_DEPS_PREFIX}/include")
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${VANTREL_WIN_DEPS_PREFIX}/include)
add_library(PkgConfig::TOMLPP INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::TOMLPP PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${VANTREL_WIN_DEPS_PREFIX}/include)

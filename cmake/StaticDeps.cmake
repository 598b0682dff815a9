# The outside libraries of a fully static Linux build (scripts/build-static.sh):
# curl and libzip from the prefix that script fills (VANTREL_STATIC_DEPS_PREFIX),
# the rest as Debian's static archives of the target architecture.
#
# It defines the same targets the dynamic build gets from find_package and
# pkg-config (CURL::libcurl, ZLIB::ZLIB, nlohmann_json::nlohmann_json,
# Threads::Threads, OpenSSL::Crypto, PkgConfig::TOMLPP/UTF8PROC/LIBZIP/ZSTD), so the areas
# name their libraries once for every build.

if(NOT EXISTS ${VANTREL_STATIC_DEPS_PREFIX}/lib/libcurl.a)
  message(FATAL_ERROR "VANTREL_STATIC_DEPS_PREFIX (${VANTREL_STATIC_DEPS_PREFIX}) holds no libcurl.a: "
                      "build it with scripts/build-static.sh")
endif()

set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# Every executable: no program interpreter, no shared library.
add_link_options(-static)

find_package(Threads REQUIRED)

# vantrel_static_lib(<target> <library name> [libraries it needs...]):
# the prefix's archive when it has one, else the system's.
function(vantrel_static_lib target lib)
  # The prefix first and alone: the build machine may have its own libcurl.a.
  find_library(VANTREL_STATIC_LIB_${lib} NAMES ${lib}
               PATHS ${VANTREL_STATIC_DEPS_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(VANTREL_STATIC_LIB_${lib} NAMES ${lib})
  if(NOT VANTREL_STATIC_LIB_${lib})
    message(FATAL_ERROR "lib${lib}.a not found")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${VANTREL_STATIC_LIB_${lib}}
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

vantrel_static_lib(ZLIB::ZLIB z)
vantrel_static_lib(PkgConfig::ZSTD zstd)
vantrel_static_lib(PkgConfig::UTF8PROC utf8proc)
# The flag Debian's pkg-config file gives (symbol visibility only): with it
# the units compile as in the normal build, and ccache serves them from it.
set_property(TARGET PkgConfig::UTF8PROC PROPERTY INTERFACE_COMPILE_OPTIONS -DUTF8PROC_EXPORTS)
vantrel_static_lib(OpenSSL::SSL ssl)
vantrel_static_lib(OpenSSL::Crypto crypto Threads::Threads ${CMAKE_DL_LIBS})
vantrel_static_lib(VantrelStatic::cares cares)
vantrel_static_lib(VantrelStatic::nghttp2 nghttp2)
# libzip 1.7 compresses with zlib only (it has no zstd method).
vantrel_static_lib(PkgConfig::LIBZIP zip ZLIB::ZLIB)
vantrel_static_lib(CURL::libcurl curl
  OpenSSL::SSL OpenSSL::Crypto VantrelStatic::cares VantrelStatic::nghttp2 Threads::Threads)
# The built headers: curl's match Debian's (same sources) but a cross build
# has none of its own; libzip's zipconf.h is the build's.
foreach(target CURL::libcurl PkgConfig::LIBZIP)
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${VANTREL_STATIC_DEPS_PREFIX}/include)
endforeach()

# Header-only libraries from /usr/include, which the target's compiler
# searches too (Debian's cross compilers included).
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
add_library(PkgConfig::TOMLPP INTERFACE IMPORTED GLOBAL)

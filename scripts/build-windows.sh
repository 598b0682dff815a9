#!/usr/bin/env bash
# Cross-builds vantrel-cli for Windows x86-64 into build-windows/ (or
# $BUILD_DIR): one self-contained build-windows/vantrel-cli.exe, linked
# statically, that imports only Windows' own DLLs. Extra arguments go to cmake.
#
# The libraries Debian does not ship for MinGW (curl, zstd, libzip, utf8proc)
# are built first from Debian 12's own source packages, at the pinned
# versions below, into a cache outside the build folder:
#   ${VANTREL_WIN_DEPS_DIR:-$HOME/.cache/vantrel-win-deps}/<key>
# where the key names those versions and the toolchain's, so later runs (and
# other worktrees) reuse them. zlib comes from libz-mingw-w64-dev; the
# header-only libraries from the build machine's /usr/include.
#
# Environment:
#   VANTREL_WIN_DEPS_DIR   cache folder of the built libraries
#   VANTREL_WIN_DEPS_ONLY=1  build (or find) the libraries and stop
#   VANTREL_WIN_SMOKE=1    build and check tools/win_smoke.cpp (a program that
#                          only calls into each library) instead of the
#                          program, and run it under wine64 when there is one
#   VANTREL_WIN_KEEP_GOING=1  compile every unit that compiles (ninja -k 0),
#                          for collecting all compile errors in one run
#   VANTREL_WIN_TARGETS    the targets to build (default vantrel-cli); with
#                          -DVANTREL_TESTS=ON, e.g. "vantrel-cli unit_tests"
#
# GoogleTest (for the unit tests) is built from the googletest package's
# sources in /usr/src/googletest into a prefix of its own in the same cache,
# keyed by that package's version, so the other libraries' cache stays valid
# when it changes; the build uses it only with -DVANTREL_TESTS=ON.
# Needs the packages scripts/setup.sh installs (MinGW-w64, wine64, dpkg-dev)
# and a deb-src entry for apt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build-windows}
case $build_dir in
  /*) build_path=$build_dir ;;
  *) build_path=$root/$build_dir ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)

triple=x86_64-w64-mingw32
toolchain_file=$root/cmake/mingw-w64-x86_64.cmake
mingw_sysroot=/usr/$triple

# The pinned Debian source packages (curl_src, zstd_src, libzip_src,
# utf8proc_src) and pkg_version, pkg_dir, fetch_deb_sources.
. "$root/scripts/deb-sources.sh"
# Bumped whenever the way the libraries are configured below changes, so a
# cache built the old way is not reused.
deps_recipe=1
# GoogleTest's sources, from the googletest package (not apt-get source: the
# package ships them); its recipe number is apart from the libraries' one.
gtest_src_dir=/usr/src/googletest
gtest_recipe=1

gtest_version() { dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown; }

# Windows' own DLLs (lower case); anything else would have to ship next to
# the .exe.
allowed_dlls='^(kernel32|msvcrt|advapi32|ws2_32|crypt32|bcrypt|secur32|user32|shell32|ole32|iphlpapi|wldap32|normaliz)\.dll$|^api-ms-win-.*\.dll$'

die() { echo "build-windows: $*" >&2; exit 1; }

for tool in "$triple-gcc-posix" "$triple-g++-posix" "$triple-objdump" cmake ninja apt-get dpkg-source; do
  command -v "$tool" >/dev/null || die "$tool not found (run scripts/setup.sh)"
done
[ -f "$mingw_sysroot/lib/libz.a" ] || die "$mingw_sysroot/lib/libz.a not found (libz-mingw-w64-dev)"

# The toolchain's identity: the compiler's Debian package when there is one
# (it moves with security updates of the same GCC), else its version.
toolchain_version() {
  local v
  v=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix 2>/dev/null || true)
  if [ -z "$v" ]; then v=$("$triple-gcc-posix" -dumpfullversion); fi
  local crt
  crt=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || true)
  echo "gcc$v${crt:+-crt$crt}"
}

deps_key="curl$(pkg_version $curl_src)_zstd$(pkg_version $zstd_src)_zip$(pkg_version $libzip_src)"
deps_key+="_utf8proc$(pkg_version $utf8proc_src)_$(toolchain_version)_r$deps_recipe"
deps_key=${deps_key//[^A-Za-z0-9._+-]/_}
deps_cache=${VANTREL_WIN_DEPS_DIR:-$HOME/.cache/vantrel-win-deps}
prefix=$deps_cache/$deps_key
complete_marker=$prefix/.complete

# cmake_dep: one library's CMake project into the prefix.
deps_label=build-windows
deps_for=""
deps_cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DVANTREL_WIN_DEPS_PREFIX="$prefix")
# shellcheck source=scripts/lib/cmake_dep.sh
. "$root/scripts/lib/cmake_dep.sh"

build_deps() {
  work=$build_path/deps-work
  rm -rf "$work" "$prefix"
  mkdir -p "$work/src" "$prefix"

  echo "build-windows: fetching the Debian sources into $work/src"
  fetch_deb_sources "$work/src" "$zstd_src" "$utf8proc_src" "$libzip_src" "$curl_src" ||
    die "fetching the Debian sources failed"

  local zlib_args=(-DZLIB_INCLUDE_DIR="$mingw_sysroot/include" -DZLIB_LIBRARY="$mingw_sysroot/lib/libz.a")

  cmake_dep zstd "$work/src/$(pkg_dir "$zstd_src")/build/cmake" \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF \
    -DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=ON

  cmake_dep utf8proc "$work/src/$(pkg_dir "$utf8proc_src")" \
    -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF

  # libzip 1.7 knows no zstd method; deflate (zlib) is what the bundles use.
  cmake_dep libzip "$work/src/$(pkg_dir "$libzip_src")" "${zlib_args[@]}" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

  # HTTP(S) only, TLS through Windows' Schannel, no optional libraries.
  cmake_dep curl "$work/src/$(pkg_dir "$curl_src")" "${zlib_args[@]}" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none

  {
    echo "curl $(pkg_version $curl_src)"
    echo "libzstd $(pkg_version $zstd_src)"
    echo "libzip $(pkg_version $libzip_src)"
    echo "utf8proc $(pkg_version $utf8proc_src)"
    echo "toolchain $(toolchain_version)"
    echo "recipe $deps_recipe"
  } >"$prefix/versions.txt"
  touch "$complete_marker"
  rm -rf "$work"
}

gtest_key="googletest$(gtest_version)_$(toolchain_version)_r$gtest_recipe"
gtest_key=${gtest_key//[^A-Za-z0-9._+-]/_}
gtest_prefix=$deps_cache/$gtest_key

# GoogleTest, static, over the posix toolchain's pthreads (as the program's
# own threads), with gmock.
build_gtest() {
  [ -f "$gtest_src_dir/CMakeLists.txt" ] || die "$gtest_src_dir not found (googletest, run scripts/setup.sh)"
  work=$build_path/gtest-work
  rm -rf "$work" "$gtest_prefix"
  mkdir -p "$work" "$gtest_prefix"
  local saved_prefix=$prefix
  prefix=$gtest_prefix
  cmake_dep googletest "$gtest_src_dir" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF \
    -Dgtest_disable_pthreads=OFF -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF
  prefix=$saved_prefix
  echo "googletest $(gtest_version) toolchain $(toolchain_version) recipe $gtest_recipe" >"$gtest_prefix/versions.txt"
  touch "$gtest_prefix/.complete"
  rm -rf "$work"
}

mkdir -p "$deps_cache" "$build_dir"
# One build of a key at a time; a second run waits and then finds it done.
exec 9>"$deps_cache/$deps_key.lock"
flock 9
if [ -f "$complete_marker" ]; then
  echo "build-windows: reusing the libraries cached in $prefix"
else
  started=$SECONDS
  build_deps
  echo "build-windows: built the libraries into $prefix in $((SECONDS - started)) s"
fi
flock -u 9

exec 9>"$deps_cache/$gtest_key.lock"
flock 9
if [ -f "$gtest_prefix/.complete" ]; then
  echo "build-windows: reusing GoogleTest cached in $gtest_prefix"
else
  started=$SECONDS
  build_gtest
  echo "build-windows: built GoogleTest into $gtest_prefix in $((SECONDS - started)) s"
fi
flock -u 9

# The header-only libraries, without the rest of the build machine's
# /usr/include (whose C library headers would shadow MinGW's).
for hdr in nlohmann toml++; do
  [ -d "/usr/include/$hdr" ] || die "/usr/include/$hdr not found (run scripts/setup.sh)"
  ln -sfn "/usr/include/$hdr" "$prefix/include/$hdr"
done

[ "${VANTREL_WIN_DEPS_ONLY:-0}" = 1 ] && exit 0

# Fails unless every DLL the executable imports is one of Windows' own.
check_imports() {
  local exe=$1 dll bad=()
  local dlls
  dlls=$("$triple-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p')
  [ -n "$dlls" ] || die "$exe: no import table found"
  while IFS= read -r dll; do
    if ! echo "${dll,,}" | grep -Eq "$allowed_dlls"; then bad+=("$dll"); fi
  done <<<"$dlls"
  echo "build-windows: $exe imports $(echo $dlls)"
  [ ${#bad[@]} -eq 0 ] || die "$exe imports DLLs that are not Windows' own: ${bad[*]}"
}

target=vantrel-cli
# Warnings are errors, as in the Linux build of scripts/test.sh; a later
# -DVANTREL_WERROR=OFF among the arguments wins.
configure_args=(-DVANTREL_WERROR=ON -DVANTREL_WIN_SMOKE=OFF)
if [ "${VANTREL_WIN_SMOKE:-0}" = 1 ]; then
  target=win_smoke
  configure_args=(-DVANTREL_WERROR=ON -DVANTREL_WIN_SMOKE=ON)
fi
ninja_args=()
[ "${VANTREL_WIN_KEEP_GOING:-0}" = 1 ] && ninja_args+=(-k 0)

# The program's own compiles go through ccache as in scripts/build.sh.
# shellcheck source=scripts/lib/ccache.sh
. "$root/scripts/lib/ccache.sh"
ccache_launcher "$root"
cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
  -DVANTREL_WIN_DEPS_PREFIX="$prefix" \
  -DVANTREL_WIN_GTEST_PREFIX="$gtest_prefix" \
  "${configure_args[@]}" "$@"
read -r -a targets <<<"${VANTREL_WIN_TARGETS:-$target}"
[ "$target" = win_smoke ] && targets=(win_smoke)
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}" -- "${ninja_args[@]}"

exe=$build_dir/$target.exe
[ -f "$exe" ] || exe=$(find "$build_dir" -name "$target.exe" -print -quit)
[ -n "$exe" ] && [ -f "$exe" ] || die "$target.exe was not built"
check_imports "$exe"

if [ "$target" = win_smoke ]; then
  wine=/usr/lib/wine/wine64
  if [ -x "$wine" ]; then
    out=$build_dir/win_smoke.out
    err=$build_dir/win_smoke.err
    export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$build_path/wine}
    if ! timeout 60 "$wine" "$exe" </dev/null >"$out" 2>"$err"; then
      cat "$out" "$err" >&2
      die "$exe failed under wine64"
    fi
    cat "$out"
  else
    echo "build-windows: wine64 not found, $exe not run"
  fi
fi
echo "build-windows: built $exe"

#!/usr/bin/env bash
# Builds a fully static vantrel-cli for Linux on x86_64 or aarch64 into
# build-static-<arch>/ (or $BUILD_DIR): no program interpreter, no shared
# library, nothing the C library would load at run time (names resolve
# through c-ares, the home folder comes from HOME), so it runs on any Linux
# of that architecture. aarch64 is cross-built with Debian's
# aarch64-linux-gnu toolchain against Debian's arm64 packages (multiarch).
#
#   scripts/build-static.sh x86_64|aarch64 [cmake arguments]
#
# curl (HTTP and HTTPS only: OpenSSL, c-ares, nghttp2) and libzip are built
# from Debian 12's source packages (scripts/deb-sources.sh) into a cache
# outside the build folder:
#   ${VANTREL_STATIC_DEPS_DIR:-$HOME/.cache/vantrel-static-deps}/<arch>/<key>
# where the key names those versions, the versions of the Debian libraries
# they are compiled against and the toolchain's, so later runs (and other
# worktrees) reuse them. OpenSSL, c-ares, nghttp2, zlib, zstd and utf8proc
# are Debian's own static libraries of the target architecture.
#
# Environment:
#   VANTREL_STATIC_DEPS_DIR   cache folder of the built libraries
#   VANTREL_STATIC_DEPS_ONLY=1  build (or find) the libraries and stop
#
# The program is built without an embedded demangler (a release must not
# carry a program that needs the build machine's shared libraries).
# Needs the packages `scripts/setup.sh --release` installs and a deb-src entry for apt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

die() { echo "build-static: $*" >&2; exit 1; }

arch=${1:-}
[ $# -gt 0 ] && shift
case $arch in
  x86_64)
    triple=x86_64-linux-gnu debarch=amd64 cross=""
    toolchain_args=()
    compiler_pkg=gcc-12 libc_pkg=libc6-dev:amd64 ;;
  aarch64)
    triple=aarch64-linux-gnu debarch=arm64 cross=aarch64-linux-gnu-
    toolchain_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake")
    compiler_pkg=gcc-12-aarch64-linux-gnu libc_pkg=libc6-dev-arm64-cross ;;
  *) die "usage: scripts/build-static.sh x86_64|aarch64 [cmake arguments]" ;;
esac
build_dir=${BUILD_DIR:-build-static-$arch}
case $build_dir in
  /*) build_path=$build_dir ;;
  *) build_path=$root/$build_dir ;;
esac
libdir=/usr/lib/$triple

# The pinned Debian source packages and pkg_version, pkg_dir, fetch_deb_sources.
. "$root/scripts/deb-sources.sh"
# Bumped whenever the way the libraries are configured below changes, so a
# cache built the old way is not reused.
deps_recipe=1

for tool in "${cross}gcc" "${cross}g++" "${cross}objcopy" cmake ninja apt-get dpkg-source; do
  command -v "$tool" >/dev/null || die "$tool not found (run scripts/setup.sh)"
done
for lib in ssl crypto cares nghttp2 z zstd utf8proc; do
  [ -f "$libdir/lib$lib.a" ] || die "$libdir/lib$lib.a not found (run scripts/setup.sh)"
done

dev_version() { dpkg-query -W -f='${Version}' "$1:$debarch" 2>/dev/null || echo unknown; }
toolchain_version() {
  local v
  v=$(dpkg-query -W -f='${Version}' "$compiler_pkg" 2>/dev/null || true)
  [ -n "$v" ] || v=$("${cross}gcc" -dumpfullversion)
  echo "gcc$v-libc$(dpkg-query -W -f='${Version}' "$libc_pkg" 2>/dev/null || echo unknown)"
}

# curl and libzip are compiled against these headers; the program links
# these very archives, so a security update of one of them makes a new key.
deps_key="curl$(pkg_version $curl_src)_zip$(pkg_version $libzip_src)"
deps_key+="_ssl$(dev_version libssl-dev)_cares$(dev_version libc-ares-dev)_nghttp2$(dev_version libnghttp2-dev)"
deps_key+="_z$(dev_version zlib1g-dev)_$(toolchain_version)_r$deps_recipe"
deps_key=${deps_key//[^A-Za-z0-9._+-]/_}
deps_cache=${VANTREL_STATIC_DEPS_DIR:-$HOME/.cache/vantrel-static-deps}/$arch
prefix=$deps_cache/$deps_key
complete_marker=$prefix/.complete

# cmake_dep: one library's CMake project into the prefix, static libraries
# found before shared ones.
deps_label=build-static
deps_for=$arch
deps_cmake_args=("${toolchain_args[@]}" -DCMAKE_FIND_LIBRARY_SUFFIXES=.a)
# shellcheck source=scripts/lib/cmake_dep.sh
. "$root/scripts/lib/cmake_dep.sh"

build_deps() {
  work=$build_path/deps-work
  rm -rf "$work" "$prefix"
  mkdir -p "$work/src" "$prefix"

  echo "build-static: fetching the Debian sources into $work/src"
  fetch_deb_sources "$work/src" "$libzip_src" "$curl_src" || die "fetching the Debian sources failed"

  # c-ares reads /etc/nsswitch.conf for the order of the hosts file and DNS
  # unless the channel is told one: tell it the usual order (hosts file,
  # then DNS), so nothing of the C library's name-service set-up is read.
  local ares=$work/src/$(pkg_dir "$curl_src")/lib/asyn-ares.c
  grep -q '^  int optmask = ARES_OPT_SOCK_STATE_CB;$' "$ares" || die "$ares: the c-ares set-up is not where expected"
  sed -i 's/^  int optmask = ARES_OPT_SOCK_STATE_CB;$/  int optmask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_LOOKUPS;\n  options.lookups = (char *)"fb";/' "$ares"

  local zlib_args=(-DZLIB_INCLUDE_DIR=/usr/include -DZLIB_LIBRARY="$libdir/libz.a")

  # libzip 1.7 knows no zstd method; deflate (zlib) is what the bundles use.
  cmake_dep libzip "$work/src/$(pkg_dir "$libzip_src")" "${zlib_args[@]}" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

  # HTTP(S) only: TLS through OpenSSL, HTTP/2 through nghttp2, names
  # through c-ares (the C library's resolver would load NSS modules), no
  # compiled-in CA path (the program finds one at run time).
  cmake_dep curl "$work/src/$(pkg_dir "$curl_src")" "${zlib_args[@]}" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DOPENSSL_INCLUDE_DIR=/usr/include \
    -DOPENSSL_SSL_LIBRARY="$libdir/libssl.a" -DOPENSSL_CRYPTO_LIBRARY="$libdir/libcrypto.a" \
    -DENABLE_ARES=ON -DCARES_INCLUDE_DIR=/usr/include -DCARES_LIBRARY="$libdir/libcares.a" \
    -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR=/usr/include -DNGHTTP2_LIBRARY="$libdir/libnghttp2.a" \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF

  {
    echo "curl $(pkg_version $curl_src)"
    echo "libzip $(pkg_version $libzip_src)"
    echo "against libssl-dev $(dev_version libssl-dev), libc-ares-dev $(dev_version libc-ares-dev)," \
      "libnghttp2-dev $(dev_version libnghttp2-dev), zlib1g-dev $(dev_version zlib1g-dev)"
    echo "toolchain $(toolchain_version)"
    echo "recipe $deps_recipe"
  } >"$prefix/versions.txt"
  touch "$complete_marker"
  rm -rf "$work"
}

mkdir -p "$deps_cache" "$build_dir"
# One build of a key at a time; a second run waits and then finds it done.
exec 9>"$deps_cache/$deps_key.lock"
flock 9
if [ -f "$complete_marker" ]; then
  echo "build-static: reusing the libraries cached in $prefix"
else
  started=$SECONDS
  build_deps
  echo "build-static: built the libraries into $prefix in $((SECONDS - started)) s"
fi
flock -u 9

[ "${VANTREL_STATIC_DEPS_ONLY:-0}" = 1 ] && exit 0

# The program's own compiles go through ccache as in scripts/build.sh: an
# x86_64 build with the normal build's flags gets most objects from there.
# shellcheck source=scripts/lib/ccache.sh
. "$root/scripts/lib/ccache.sh"
ccache_launcher "$root"
cmake -S . -B "$build_dir" -G Ninja "${toolchain_args[@]}" "${launcher[@]}" \
  -DVANTREL_STATIC_DEPS_PREFIX="$prefix" \
  -DVANTREL_TESTS=OFF -DVANTREL_TOOLS=OFF -DVANTREL_LLVM_CXXFILT= "$@"
cmake --build "$build_dir" -j "$jobs" --target vantrel-cli

exe=$build_dir/vantrel-cli
[ -f "$exe" ] || die "$exe was not built"
# Fully static: no program interpreter and no shared library needed.
headers=$(LC_ALL=C readelf -ld "$exe")
if grep -q 'INTERP' <<<"$headers" || grep -q '(NEEDED)' <<<"$headers"; then
  die "$exe is not fully static: $(grep -E 'INTERP|NEEDED' <<<"$headers" | tr -s ' ' | tr '\n' ';')"
fi
echo "build-static: built $exe"

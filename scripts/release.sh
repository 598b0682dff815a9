#!/usr/bin/env bash
# Makes the release artefacts in dist/ (or $DIST_DIR) from this checkout:
#
#   vantrel-cli-<version>-linux-x86_64.tar.gz    fully static executable
#   vantrel-cli-<version>-linux-aarch64.tar.gz   the same, cross-built
#   vantrel-cli-<version>-windows-x86_64.zip     the MinGW build
#   vantrel-cli-<version>.tgz                    npm package: a launcher that
#                                                starts the platform's binary,
#                                                the hvigor plugin, the CI script
#   vantrel-cli-<platform>-<cpu>-<version>.tgz   npm package of one binary
#   SHA256SUMS                                   over every archive above
#   debug/<artefact>.debug                       the executables' debug
#                                                information (GNU debug link)
#
# The version is CMakeLists.txt's project version, the one --version prints.
# Executables are stripped; their debug files name them by build id and are
# found through the debug link. No build embeds a demangler. The builds go
# to build-static-x86_64/, build-static-aarch64/ and build-windows/ (see
# scripts/build-static.sh and scripts/build-windows.sh, whose library caches
# are reused). Needs the packages `scripts/setup.sh --release` installs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dist=${DIST_DIR:-dist}
case $dist in /*) ;; *) dist=$root/$dist ;; esac

die() { echo "release: $*" >&2; exit 1; }

version=$(sed -n 's/^project(vantrel-cli VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no project version found in CMakeLists.txt"
command -v npm >/dev/null || die "npm not found (run scripts/setup.sh --release)"
command -v zip >/dev/null || die "zip not found (run scripts/setup.sh --release)"

# Archives hold the files with fixed owners, modes and the commit's time, so
# the same checkout packs to the same bytes.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 0)

# The x86_64 objects are compiled with the normal build's flags (warnings as
# errors included), so that ccache serves them from that build.
scripts/build-static.sh x86_64 -DVANTREL_WERROR=ON
scripts/build-static.sh aarch64
# The Windows build folder is the one scripts/test-windows.sh uses: its
# objects are reused, and only the program is built.
VANTREL_WIN_TARGETS=vantrel-cli scripts/build-windows.sh

rm -rf "$dist"
mkdir -p "$dist/debug"
stage=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-release.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# strip_into EXE OBJCOPY NAME: copies EXE stripped to $stage/NAME/, its
# debug information to dist/debug/NAME.debug with a debug link to it.
strip_into() {
  local exe=$1 objcopy=$2 name=$3 out
  local debug=$dist/debug/$name.debug
  out=$stage/$name/$(basename "$exe")
  mkdir -p "$stage/$name"
  "$objcopy" --only-keep-debug "$exe" "$debug"
  chmod 0644 "$debug"
  "$objcopy" --strip-all "$exe" "$out.tmp"
  (cd "$dist/debug" && "$objcopy" --add-gnu-debuglink="$name.debug" "$out.tmp" "$out")
  rm -f "$out.tmp"
  chmod 0755 "$out"
  touch -d "@$stamp" "$out"
}

# pack_tar NAME: dist/NAME.tar.gz holding the one executable.
pack_tar() {
  local name=$1
  tar -C "$stage/$name" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    -cf - vantrel-cli | gzip -9n >"$dist/$name.tar.gz"
}

linux_x64=vantrel-cli-$version-linux-x86_64
linux_arm64=vantrel-cli-$version-linux-aarch64
windows_x64=vantrel-cli-$version-windows-x86_64
strip_into build-static-x86_64/vantrel-cli objcopy "$linux_x64"
strip_into build-static-aarch64/vantrel-cli aarch64-linux-gnu-objcopy "$linux_arm64"
strip_into build-windows/vantrel-cli.exe x86_64-w64-mingw32-objcopy "$windows_x64"
pack_tar "$linux_x64"
pack_tar "$linux_arm64"
(cd "$stage/$windows_x64" && TZ=UTC zip -q -X -9 "$dist/$windows_x64.zip" vantrel-cli.exe)

# The npm packages: one per platform holding its executable (npm installs
# only the one whose os and cpu match the machine), and the main package
# whose launcher starts it (scripts/pack-npm-main.sh). Nothing is
# downloaded at install time.
npm_stage=$stage/npm
# npm_platform PLATFORM CPU EXE-FOLDER EXE
npm_platform() {
  local platform=$1 cpu=$2 from=$3 exe=$4
  local dir=$npm_stage/vantrel-cli-$platform-$cpu
  mkdir -p "$dir/bin"
  cp -p "$from/$exe" "$dir/bin/$exe"
  cat >"$dir/package.json" <<EOF
{
  "name": "vantrel-cli-$platform-$cpu",
  "version": "$version",
  "description": "The vantrel-cli executable for $platform $cpu",
  "os": ["$platform"],
  "cpu": ["$cpu"],
  "files": ["bin/"],
  "preferUnplugged": true
}
EOF
}
npm_platform linux x64 "$stage/$linux_x64" vantrel-cli
npm_platform linux arm64 "$stage/$linux_arm64" vantrel-cli
npm_platform win32 x64 "$stage/$windows_x64" vantrel-cli.exe
for pkg in "$npm_stage"/*/; do
  find "$pkg" -exec touch -d "@$stamp" {} +
  (cd "$pkg" && npm pack --silent --pack-destination "$dist" >/dev/null) || die "npm pack $pkg failed"
done
# The main package: the launcher, the hvigor plugin and the CI script.
scripts/pack-npm-main.sh "$dist"

(cd "$dist" && sha256sum -- *.tar.gz *.zip *.tgz >SHA256SUMS)
echo "release: $dist for version $version:"
(cd "$dist" && ls -l -- *.tar.gz *.zip *.tgz SHA256SUMS debug/*)

#!/usr/bin/env bash
# Packs the main npm package, packaging/npm as it stands (the launcher, the
# hvigor plugin with its types, the CI script), into DIST (default dist/) as
# vantrel-cli-<version>.tgz, every file with the commit's time so that the
# same checkout packs to the same bytes. Its package.json must name the
# version of CMakeLists.txt for itself and each platform package. Called by
# scripts/release.sh; the npm tests call it to check what the package holds.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:-dist}
case $dist in /*) ;; *) dist=$PWD/$dist ;; esac

die() { echo "pack-npm-main: $*" >&2; exit 1; }
command -v npm >/dev/null || die "npm not found (run scripts/setup.sh --release)"
version=$(sed -n 's/^project(vantrel-cli VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no project version found in CMakeLists.txt"
node -e '
const [version, file] = process.argv.slice(1);
const pkg = JSON.parse(require("fs").readFileSync(file, "utf8"));
const named = [pkg.version, ...Object.values(pkg.optionalDependencies || {})];
process.exit(named.every((v) => v === version) ? 0 : 1);
' "$version" packaging/npm/package.json || die "packaging/npm/package.json does not name version $version throughout"
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 0)

stage=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-npm-main.XXXXXX")
trap 'rm -rf "$stage"' EXIT
main=$stage/vantrel-cli
mkdir -p "$main" "$dist"
cp packaging/npm/package.json "$main/"
cp -R packaging/npm/bin packaging/npm/lib packaging/npm/hvigor packaging/npm/ci "$main/"
chmod 0755 "$main/bin/vantrel-cli.js"
find "$main" -exec touch -d "@$stamp" {} +
(cd "$main" && npm pack --silent --pack-destination "$dist" >/dev/null) || die "npm pack failed"
[ -f "$dist/vantrel-cli-$version.tgz" ] || die "npm pack made no $dist/vantrel-cli-$version.tgz"

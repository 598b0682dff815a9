# Debian 12 source packages (name=version) that the Windows and the static
# Linux builds compile themselves, sourced by scripts/build-windows.sh and
# scripts/build-static.sh. Only the versions the archive still serves can be
# fetched: bump these with the archive.
curl_src=curl=7.88.1-10+deb12u15
zstd_src=libzstd=1.5.4+dfsg2-5
libzip_src=libzip=1.7.3-1
utf8proc_src=utf8proc=2.8.0-1

pkg_version() { echo "${1#*=}"; }
# Folder dpkg-source unpacks name=upstream-revision into: name-upstream.
pkg_dir() { local v=${1#*=}; echo "${1%%=*}-${v%-*}"; }

# Fetches and unpacks name=version sources into the folder $1 (apt-get
# source, which needs a deb-src entry, see scripts/setup.sh). Fails naming
# the package; what apt said is in $1/fetch-<name>.log.
fetch_deb_sources() {
  local dest=$1 src
  shift
  mkdir -p "$dest"
  for src in "$@"; do
    (cd "$dest" && apt-get source -q "$src") >"$dest/fetch-${src%%=*}.log" 2>&1 ||
      { tail -n 20 "$dest/fetch-${src%%=*}.log" >&2; echo "apt-get source $src failed (is there a deb-src entry? see scripts/setup.sh)" >&2; return 1; }
    [ -d "$dest/$(pkg_dir "$src")" ] || { echo "apt-get source $src left no $(pkg_dir "$src")" >&2; return 1; }
  done
}

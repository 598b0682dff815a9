#!/usr/bin/env bash
# Makes the release artefacts (scripts/release.sh) and runs each where a user
# would:
#   - SHA256SUMS verified with sha256sum -c;
#   - the Linux x86_64 executable from its archive inside an empty root (a
#     folder holding only it, the example project, /etc/hosts, a CA file, a
#     /tmp and a mounted /proc, entered with chroot): --version, the main
#     job with --no-upload, and an upload over HTTPS to a loopback service
#     whose certificate a throw-away CA signed (SSL_CERT_FILE), reached as
#     localhost; the same run under strace must open no NSS module;
#   - the Linux aarch64 executable the same way under qemu-aarch64-static;
#   - the Windows .exe from its zip under Wine (scripts/test-windows.sh's
#     checks);
#   - the npm packages installed offline into a scratch project, then run
#     through npx; the hvigor plugin imported from there.
# Every bundle must equal, entry by entry, the one a Linux build without a
# demangler makes from the example project (Windows: but the "Source File:"
# line). Needs root (chroot, mount) and the packages `scripts/setup.sh --release`
# installs; LINUX_REFERENCE names that Linux build (default: the sanitizer
# build of scripts/test.sh, else one is built into build-nodemangler/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

die() { echo "test-release: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (chroot and mount of /proc)"
qemu=$(command -v qemu-aarch64-static) || die "qemu-aarch64-static not found (run scripts/setup.sh --release)"
# Named by path: the runs below start from an empty environment.
chroot=$(command -v chroot) || die "chroot not found"
for tool in strace openssl npm python3; do
  command -v "$tool" >/dev/null || die "$tool not found (run scripts/setup.sh --release)"
done

scripts/release.sh
dist=$root/dist
version=$(sed -n 's/^project(vantrel-cli VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)

reference=${LINUX_REFERENCE:-build-asan/vantrel-cli}
if [[ ! -x $reference ]]; then
  BUILD_DIR=build-nodemangler scripts/build.sh -DVANTREL_LLVM_CXXFILT=
  reference=build-nodemangler/vantrel-cli
fi
# The example project as the normal build lays it out, else as the
# reference build did.
example=$root/build/examples/harmony-app
if [[ ! -d $example && -d $(dirname "$reference")/examples/harmony-app ]]; then
  example=$(cd "$(dirname "$reference")/examples/harmony-app" && pwd)
elif [[ ! -d $example ]]; then
  cmake --build build --target harmony_example
fi
bundle="VantrelSymbol&1.0.0&20240701.1.zip"
service=(--token none --app-token none)

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-reltest.XXXXXX")
mounts=()
service_pid=""
finish() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  [[ -z $service_pid ]] || kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

failures=0
check() {  # check ok|fail NAME
  if [[ $1 == ok ]]; then echo "ok   $2"; else echo "FAIL $2" >&2; failures=$((failures + 1)); fi
}
# same_bundle REFERENCE OTHER: the same entries, each with the same bytes.
same_bundle() {
  python3 - "$1" "$2" <<'EOF'
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:])
na, nb = [i.filename for i in a.infolist()], [i.filename for i in b.infolist()]
if na != nb:
    sys.exit(f"entries differ:\n  {na}\n  {nb}")
bad = [n for n in na if a.read(n) != b.read(n)]
if bad:
    sys.exit(f"contents differ: {bad}")
EOF
}

if (cd "$dist" && sha256sum -c --quiet SHA256SUMS); then check ok "SHA256SUMS"; else check fail "SHA256SUMS"; fi

mkdir -p "$work/reference"
"$reference" upload --platform harmonyosnext --no-upload --beacon http://127.0.0.1 "${service[@]}" \
  --output "$work/reference" "$example" >/dev/null 2>&1 || die "the reference build made no bundle"
ref_bundle=$work/reference/$bundle
expected_version=$("$reference" --version)
[[ $expected_version == *" $version" ]] || die "the reference build says '$expected_version', not version $version"

# A throw-away CA and a certificate for localhost signed by it.
tls=$work/tls
mkdir -p "$tls"
(
  cd "$tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=vantrel release test CA" -keyout ca.key -out ca.pem
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
    -keyout server.key -out server.csr
  printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log" >&2; die "making the test certificates failed"; }
received=$work/received
mkdir -p "$received"
python3 tests/release/https_service.py "$tls/server.pem" "$tls/server.key" "$work/port" "$received" &
service_pid=$!
for _ in $(seq 100); do [[ -f $work/port ]] && break; sleep 0.1; done
[[ -f $work/port ]] || die "the HTTPS test service did not start"
port=$(cat "$work/port")

# run_linux NAME ARCHIVE [EMULATOR]: the checks of one Linux executable in
# an empty root.
run_linux() {
  local name=$1 archive=$2 emulator=${3:-}
  local r=$work/root-$name
  mkdir -p "$r/etc" "$r/proc" "$r/tmp" "$r$(dirname "$example")"
  tar -xzf "$dist/$archive" -C "$r"
  [[ -x $r/vantrel-cli ]] || { check fail "$name: vantrel-cli in $archive"; return; }
  # The project at the same path as outside, so the symbol files' "Source
  # File:" lines match the reference's.
  cp -a "$example" "$r$example"
  printf '127.0.0.1 localhost\n::1 localhost\n' >"$r/etc/hosts"
  cp "$tls/ca.pem" "$r/ca.pem"
  local launcher=()
  if [[ -n $emulator ]]; then
    cp "$emulator" "$r/emulator"
    launcher=(/emulator)
  fi
  mount -t proc proc "$r/proc"
  mounts+=("$r/proc")
  in_root() {
    env -i HOME=/tmp SSL_CERT_FILE=/ca.pem "$chroot" "$r" "${launcher[@]}" /vantrel-cli "$@"
  }

  if [[ "$(in_root --version 2>&1)" == "$expected_version" ]]; then check ok "$name: --version"; else
    in_root --version >&2 || true
    check fail "$name: --version"
  fi

  if in_root upload --platform harmonyosnext --no-upload --beacon http://127.0.0.1 "${service[@]}" \
      --output /tmp/out "$example" >"$work/$name-noupload.out" 2>"$work/$name-noupload.err" &&
      same_bundle "$ref_bundle" "$r/tmp/out/$bundle"; then
    check ok "$name: upload --no-upload bundle"
  else
    cat "$work/$name-noupload.err" >&2
    check fail "$name: upload --no-upload bundle"
  fi

  local before
  before=$(find "$received" -name 'upload-*.zip' | wc -l)
  if in_root upload --platform harmonyosnext --beacon "https://localhost:$port" "${service[@]}" \
      --output /tmp/sent "$example" >"$work/$name-upload.out" 2>"$work/$name-upload.err"; then
    local got
    got=$(find "$received" -name 'upload-*.zip' -newer "$work/port" | sort -V | tail -n 1)
    if [[ $(find "$received" -name 'upload-*.zip' | wc -l) -gt $before ]] && same_bundle "$ref_bundle" "$got"; then
      check ok "$name: upload over HTTPS to localhost"
    else
      check fail "$name: upload over HTTPS to localhost (bundle received)"
    fi
  else
    cat "$work/$name-upload.err" >&2
    check fail "$name: upload over HTTPS to localhost"
  fi

  # No CA certificates anywhere: the upload fails saying where it looked.
  env -i HOME=/tmp "$chroot" "$r" "${launcher[@]}" /vantrel-cli upload --platform harmonyosnext \
    --beacon "https://localhost:$port" "${service[@]}" --output /tmp/noca "$example" \
    >"$work/$name-noca.out" 2>"$work/$name-noca.err" || true
  if grep -qF 'no CA certificates: SSL_CERT_FILE and SSL_CERT_DIR are not set and none of /etc/ssl/certs/ca-certificates.crt,' \
      "$work/$name-noca.err"; then
    check ok "$name: no CA certificates found"
  else
    cat "$work/$name-noca.err" >&2
    check fail "$name: no CA certificates found"
  fi

  # Without HOME the home folder is unknown: no password database is asked.
  local status=0
  env -i "$chroot" "$r" "${launcher[@]}" /vantrel-cli release list >"$work/$name-nohome.out" 2>"$work/$name-nohome.err" ||
    status=$?
  if ((status == 1)) && grep -q 'HOME is not defined' "$work/$name-nohome.err"; then
    check ok "$name: no HOME"
  else
    cat "$work/$name-nohome.err" >&2
    check fail "$name: no HOME (status $status)"
  fi

  if [[ -z $emulator ]]; then
    # The whole HTTPS job under strace: no NSS module and none of the C
    # library's name-service configuration is opened.
    local trace=$work/$name-strace.txt
    if strace -f -qq -e trace=open,openat -o "$trace" env -i HOME=/tmp SSL_CERT_FILE=/ca.pem "$chroot" "$r" \
        /vantrel-cli upload --platform harmonyosnext --beacon "https://localhost:$port" "${service[@]}" \
        --output /tmp/traced "$example" >/dev/null 2>"$work/$name-strace.err"; then
      if grep -E 'libnss_|nsswitch\.conf|/etc/passwd|/etc/group' "$trace" >&2; then
        check fail "$name: no NSS at run time"
      else
        check ok "$name: no NSS at run time"
      fi
    else
      cat "$work/$name-strace.err" >&2
      check fail "$name: upload under strace"
    fi
  fi
  umount "$r/proc"
  unset 'mounts[-1]'
}

run_linux linux-x86_64 "vantrel-cli-$version-linux-x86_64.tar.gz"
run_linux linux-aarch64 "vantrel-cli-$version-linux-aarch64.tar.gz" "$qemu"

# Windows: the .exe from the zip, through scripts/test-windows.sh's checks.
mkdir -p "$work/windows"
(cd "$work/windows" && unzip -q "$dist/vantrel-cli-$version-windows-x86_64.zip")
if VANTREL_WIN_EXE=$work/windows/vantrel-cli.exe LINUX_REFERENCE=$reference scripts/test-windows.sh; then
  check ok "windows-x86_64: the Windows checks under Wine"
else
  check fail "windows-x86_64: the Windows checks under Wine"
fi

# npm: the main package and this machine's platform package, from dist/
# only (--offline: nothing may be fetched), into a scratch project.
npm_project=$work/npm-project
mkdir -p "$npm_project"
export npm_config_cache=$work/npm-cache npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
(
  cd "$npm_project"
  echo '{"name": "scratch", "version": "1.0.0", "private": true}' >package.json
  npm install --offline --no-audit --no-fund "$dist/vantrel-cli-$version.tgz" "$dist/vantrel-cli-linux-x64-$version.tgz"
) >"$work/npm-install.log" 2>&1 && npm_installed=1 || npm_installed=0
if ((npm_installed)); then check ok "npm: offline install"; else
  cat "$work/npm-install.log" >&2
  check fail "npm: offline install"
fi
if ((npm_installed)); then
  # npx runs the main package's launcher, which starts the platform
  # package's executable.
  npx_run() { (cd "$npm_project" && npx --offline --no-install vantrel-cli "$@"); }
  platform_exe=$npm_project/node_modules/vantrel-cli-linux-x64/bin/vantrel-cli
  # The hvigor plugin, as an hvigorfile imports it, with its types.
  if (cd "$npm_project" && node -e 'process.exit(typeof require("vantrel-cli/hvigor").vantrelUpload === "function" ? 0 : 1)') &&
      [[ -f $npm_project/node_modules/vantrel-cli/hvigor/index.d.ts ]]; then
    check ok "npm: vantrel-cli/hvigor and its types"
  else
    check fail "npm: vantrel-cli/hvigor and its types"
  fi
  if [[ "$(npx_run --version)" == "$expected_version" ]]; then check ok "npm: npx vantrel-cli --version"; else
    check fail "npm: npx vantrel-cli --version"
  fi
  # The platform package's executable is the one that ran: strace sees it
  # executed.
  if strace -f -qq -e trace=execve -o "$work/npx-exec.txt" bash -c 'cd "$1" && npx --offline --no-install vantrel-cli --version' \
      _ "$npm_project" >/dev/null 2>&1 && grep -qF "execve(\"$platform_exe\"" "$work/npx-exec.txt"; then
    check ok "npm: the platform package's executable ran"
  else
    check fail "npm: the platform package's executable ran"
  fi
  mkdir -p "$work/npm-out"
  if npx_run upload --platform harmonyosnext --no-upload --beacon http://127.0.0.1 "${service[@]}" \
      --output "$work/npm-out" "$example" >/dev/null 2>"$work/npm-upload.err" &&
      same_bundle "$ref_bundle" "$work/npm-out/$bundle"; then
    check ok "npm: upload --no-upload bundle"
  else
    cat "$work/npm-upload.err" >&2
    check fail "npm: upload --no-upload bundle"
  fi
  # The CI script of the GitHub Action and the GitLab component, from the
  # installed package, uploading over HTTPS; its outputs say so.
  ci=$work/npm-ci
  mkdir -p "$ci/temp"
  before=$(find "$received" -name 'upload-*.zip' | wc -l)
  if env -i PATH="$PATH" HOME="$work" SSL_CERT_FILE="$tls/ca.pem" GITHUB_WORKSPACE="$example" \
      RUNNER_TEMP="$ci/temp" GITHUB_OUTPUT="$ci/output" GITHUB_STEP_SUMMARY="$ci/summary.md" \
      VANTREL_CI_OUTPUT="$ci/out" VANTREL_CI_BEACON="https://localhost:$port" VANTREL_CI_APP_TOKEN=none \
      VANTREL_CI_TOKEN=none node "$npm_project/node_modules/vantrel-cli/ci/upload.js" >"$work/npm-ci.log" 2>&1 &&
      [[ $(grep -A1 '^uploaded<<' "$ci/output" | tail -n 1) == true ]] &&
      [[ $(find "$received" -name 'upload-*.zip' | wc -l) -gt $before ]] && same_bundle "$ref_bundle" "$ci/out/$bundle"; then
    check ok "npm: the CI script uploads"
  else
    cat "$work/npm-ci.log" >&2
    check fail "npm: the CI script uploads"
  fi
  # Exit statuses pass through: a usage error and a failed upload, each as
  # the executable itself ends.
  status=0
  npx_run --no-such-flag >/dev/null 2>&1 || status=$?
  direct=0
  "$platform_exe" --no-such-flag >/dev/null 2>&1 || direct=$?
  if ((status == direct && status != 0)); then check ok "npm: exit status $status passed through"; else
    check fail "npm: exit status passed through ($status, the executable's $direct)"
  fi
  # Ended by a signal: the launcher ends by the same signal.
  status=0
  (cd "$npm_project" && exec node node_modules/.bin/vantrel-cli upload --platform harmonyosnext \
    --beacon http://127.0.0.1:9 "${service[@]}" --upload-retries 5 --output "$work/npm-killed" "$example") \
    >/dev/null 2>&1 &
  launcher_pid=$!
  for _ in $(seq 100); do pgrep -P "$launcher_pid" >/dev/null && break; sleep 0.1; done
  child=$(pgrep -P "$launcher_pid" || true)
  [[ -n $child ]] && kill -TERM "$child"
  wait "$launcher_pid" || status=$?
  if ((status == 128 + 15)); then check ok "npm: ended by the executable's signal"; else
    check fail "npm: ended by the executable's signal (status $status)"
  fi
fi

if ((failures)); then
  echo "test-release.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "test-release.sh: all checks passed"

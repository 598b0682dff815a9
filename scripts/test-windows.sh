#!/usr/bin/env bash
# Cross-builds the Windows program and runs its checks under Wine: the
# version line, the main job on the bundled example project (its bundle must
# match the Linux build's, see tests/windows/compare_bundles.py), input that
# only Windows has (reserved device names, drive-relative paths), the unit
# tests that apply on Windows, and the end-to-end suite against the .exe.
#
# LINUX_REFERENCE names a Linux build without a demangler (names stay as
# stored, as in the Windows build) whose bundle is the reference; by default
# the sanitizer build that scripts/test.sh makes, else it is built here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# VANTREL_WIN_EXE names an .exe to check instead (a release's, see
# scripts/test-release.sh): nothing is built and the unit tests, which belong
# to a build, are left out.
exe=${VANTREL_WIN_EXE:-}
if [[ -z $exe ]]; then
  VANTREL_WIN_TARGETS="vantrel-cli unit_tests" scripts/build-windows.sh -DVANTREL_TESTS=ON
  exe=$root/build-windows/vantrel-cli.exe
fi

reference=${LINUX_REFERENCE:-build-asan/vantrel-cli}
if [[ ! -x $reference ]]; then
  BUILD_DIR=build-nodemangler scripts/build.sh -DVANTREL_LLVM_CXXFILT=
  reference=build-nodemangler/vantrel-cli
fi
example=$root/build/examples/harmony-app
if [[ ! -d $example ]]; then
  cmake --build build --target harmony_example
fi

# One Wine prefix and one resident wine server for the whole run: starting
# a server per program costs seconds.
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64)
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wineprefix}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-wintest.XXXXXX")
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop_wine EXIT
setsid wineserver -p </dev/null >/dev/null 2>&1 &
# Runs the .exe under Wine with a time limit; no console and no input.
run_exe() {
  timeout 120 "$wine" "$exe" "$@" </dev/null
}
# The Windows spelling of a host path: Wine shows the host's root as Z:.
winpath() {
  local p
  if p=$(winepath -w "$1" 2>/dev/null) && [[ -n $p ]]; then echo "$p"; else echo "Z:${1//\//\\}"; fi
}

failures=0
check() {  # check NAME: prints the outcome of the last test
  if [[ $1 == ok ]]; then echo "ok   $2"; else echo "FAIL $2" >&2; failures=$((failures + 1)); fi
}

# The version line is the Linux build's, byte for byte.
if [[ "$(run_exe --version)" == "$("$reference" --version)" ]]; then check ok "--version"; else check fail "--version"; fi

# The main job: the bundle of the example project matches the Linux one.
mkdir -p "$work/linux" "$work/windows"
service=(--beacon http://127.0.0.1 --token none --app-token none)
"$reference" upload --platform harmonyosnext --no-upload "${service[@]}" --output "$work/linux" "$example" >/dev/null 2>&1
if run_exe upload --platform harmonyosnext --no-upload "${service[@]}" --output "$(winpath "$work/windows")" \
    "$(winpath "$example")" >"$work/upload.out" 2>"$work/upload.err"; then
  bundle="VantrelSymbol&1.0.0&20240701.1.zip"
  if python3 tests/windows/compare_bundles.py "$work/linux/$bundle" "$work/windows/$bundle"; then
    check ok "upload --no-upload bundle"
  else
    check fail "upload --no-upload bundle"
  fi
else
  cat "$work/upload.err" >&2
  check fail "upload --no-upload exit status"
fi
if grep -q $'\r' "$work/upload.err"; then check fail "log lines end in LF only"; else check ok "log lines end in LF only"; fi

# Reserved device names are no folder to write a bundle into: the run ends
# (no hang) with the failure logged or an error status, and no bundle.
for name in CON NUL AUX COM1; do
  status=0
  run_exe upload --platform harmonyosnext --no-upload "${service[@]}" --output "$name" "$(winpath "$example")" \
    >/dev/null 2>"$work/reserved.err" || status=$?
  if ((status != 124)) && { ((status != 0)) || grep -q "fail to create output dir" "$work/reserved.err"; } &&
      ! grep -q "bundle file created" "$work/reserved.err"; then
    check ok "--output $name is refused"
  else
    cat "$work/reserved.err" >&2
    check fail "--output $name is refused"
  fi
done

# Unit tests that apply on Windows: all but the *_posix_test.cpp files (each
# says at its top why it cannot run here) and the cases below.
if [[ -z ${VANTREL_WIN_EXE:-} && -x build-windows/tests/unit_tests.exe ]]; then
  # Tests left out under Wine, each with its reason:
  unit_filter=(
    # tens of thousands of files: far too slow through Wine's file system
    'ZipEntryCount.*'
    # needs a console: run apart below, under a pseudo-terminal
    '*WindowsConsoleEvent.*'
    # stand-in demanglers are /bin/sh scripts run as programs
    'Demangle.*' 'ParseDisplayNames.FollowTheDemangler'
    # IANA zone names in TZ: the C runtime knows only its own TZ syntax
    'FormatLine.PlainAndColouredLayouts'
    # POSIX mode bits 0755 checked on the created folders
    'HarmonyInitOutDir.FoldersGetFullPermissionsBeforeTheMask'
    # GoogleTest's regular expressions on Windows are its simple kind (no
    # [..] or {n}), which MatchesRegex here needs
    'Multipart.BoundaryIsSixtyFreshHexDigits'
    # expected paths spelt with '/' while paths on Windows come out with '\':
    # the tests still have to compare separator-neutrally
    'Path.CleansJoinsAndSplitsWithSlashes'
    'HarmonyInitOutDir.CreatesOnlySwitchedOnFoldersInOrder'
    'HarmonyInitOutDir.ExistingFolderIsKeptAndMissingPartsFail'
    'ConfigSearch.*'
    # the test service in the test program's own process: under Wine some
    # of these cases never end (the service's answer does not reach the
    # client); the end-to-end suite below runs the same client against the
    # service on the Linux side
    'RequestTest.*' 'RedirectKeepsCredentials.*' 'UploadTest.*' 'UploadBundleTest.*' 'UploadResultTable.*'
  )
  if timeout 900 "$wine" build-windows/tests/unit_tests.exe --gtest_brief=1 \
      --gtest_filter="-$(IFS=:; echo "${unit_filter[*]}")" </dev/null; then
    check ok "unit tests"
  else
    check fail "unit tests"
  fi
  # Ctrl-C typed into the console and its window closed (as Windows tells a
  # process of it, see the test; Wine's GenerateConsoleCtrlEvent refuses the
  # Ctrl-Break a program would send): the program's
  # console state goes back and registered paths go. Wine gives a program a console only on a terminal,
  # so the test runs under script's pseudo-terminal; its verdict comes from
  # the XML report (the terminal's copy of the output is full of escapes).
  report=$work/console-event.xml
  rm -f "$report"
  timeout 300 script -qec "$(printf '%q ' "$wine" build-windows/tests/unit_tests.exe \
      --gtest_filter='*WindowsConsoleEvent.*' --gtest_output="xml:$(winpath "$report")")" /dev/null \
      </dev/null >"$work/console-event.out" 2>&1 || true
  if [[ -f $report ]] && grep -q 'tests="2" failures="0"' "$report" && grep -q 'result="completed"' "$report" &&
      ! grep -q '<skipped' "$report"; then
    check ok "console state put back on Ctrl-C, window closed"
  else
    sed -E $'s/\x1b\\[[0-9;?]*[A-Za-z]//g' "$work/console-event.out" >&2
    [[ -f $report ]] && cat "$report" >&2
    check fail "console state put back on Ctrl-C, window closed"
  fi
fi

# The end-to-end suite against the .exe: the test program and its fake
# service run here, the program under Wine, talking to the service over the
# loopback (tests/test_support/cli_target.h). Runs one at a time: Wine's
# profile folder is the home of the run under way. Left out with
# VANTREL_WIN_E2E=0, or when an .exe is checked on its own (the suite
# belongs to a build).
if [[ ${VANTREL_WIN_E2E:-1} == 1 && -z ${VANTREL_WIN_EXE:-} ]]; then
e2e=${LINUX_E2E:-build/tests/e2e_tests}
if [[ ! -x $e2e ]]; then
  cmake --build build --target e2e_tests
fi
# Cases that cannot run under Wine, each with its reason; their Windows
# counterparts are named where there are some.
e2e_filter=(
  # Prompts and the status line on a pseudo-terminal: Wine draws a console
  # of its own on a Unix terminal, so the screen is not the program's
  # output. Ctrl-C typed into a console is WindowsConsoleEvent (unit tests,
  # above).
  'InitInteractive.AnswersAreWrittenAndTheTokenIsNeverShown'
  'InitInteractive.FilterByTyping'
  'InitInteractive.UnansweredQuestionWritesNothing'
  'RunReportE2E.StatusLine*'
  # /dev/full and standard descriptors closed at start are POSIX; on
  # Windows a missing standard handle is ReserveStandardDescriptors' (unit
  # tests).
  'OutputE2E.*'
  # SIGTERM, SIGHUP, SIGPIPE and a signal ignored at start do not exist on
  # Windows: the Ctrl-C cases run (Wine turns SIGINT into the console's
  # Ctrl-C event).
  'ReleaseUploadCleanupE2E.ClosedOutputPipeRemovesTheExtractionFolder'
  'UploadE2E.ASignalIgnoredAtStartStaysIgnored'
  # Ctrl-C while a file of the run's folder is still open (being copied or
  # sent): Wine removes such a file only once it is closed, so its folder
  # stays; Windows 10 and later remove the name at once.
  'ReleaseUploadCleanupE2E.SignalsRemoveTheExtractionFolder'
  'UploadE2E.AnInterruptedRerunKeepsTheEarlierBundle'
  # Without HOME: Wine always sets %USERPROFILE%, the home on Windows.
  'ConfigE2E.WithoutHomeTheRunEndsBeforeAnyCommand'
  # Host symbolic links, a backslash in a file name and files under /proc:
  # a Windows program under Wine sees links as the files they name, and no
  # Windows file name holds a backslash.
  'UploadE2E.APathArgumentLinking*'
  'UploadE2E.ABackslashInAFileNameStaysInTheEntryName'
  'UploadE2E.AFileLongerThanItsSizeIsNotCollected'
  # A summary at a FIFO, a device node, a link to /proc/self/fd/1 and a
  # shell's ">>": none of them is a Windows thing (the same code's Windows
  # half is in the unit tests: FsOpenFile.AppendExistingNeverCreatesOrTruncates).
  'RunReportE2E.ASummaryNeverReplacesADeviceAFifoOrALink'
  # Its list holds host links (to nothing), which Wine shows as the files
  # they name, and FIFOs in place of shared objects.
  'RunReportE2E.StrictFailsAndPassesOverExactlyTheListedFiles'
)
e2e_log=$work/e2e.out
if VANTREL_E2E_PROGRAM=$exe VANTREL_E2E_RUNNER=$wine timeout 1800 "$e2e" --gtest_brief=1 \
    --gtest_filter="-$(IFS=:; echo "${e2e_filter[*]}")" </dev/null >"$e2e_log" 2>&1; then
  check ok "end-to-end tests"
else
  cat "$e2e_log" >&2
  check fail "end-to-end tests"
fi
fi

if ((failures)); then
  echo "test-windows.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "test-windows.sh: all checks passed"

#!/usr/bin/env bash
# Builds the three targets with warnings as errors and runs every suite:
#   linux32        build/linux32/wfdrv_tests, then every committed fuzz
#                  corpus through the fuzz targets' bodies built by g++
#                  (build/linux32/*_fuzz_replay, scripts/run-fuzz-replay.sh),
#                  then the printer application's suite
#                  (tests/printer-app/run-printer-app-tests.sh)
#   linux32-asan   build/linux32-asan/wfdrv_tests (AddressSanitizer + UBSan),
#                  then the corpora through its *_fuzz_replay programs
#   win32          build/win32/wfdrv_tests.exe under Wine (unit suite)
#   win32-dll      build/win32/wfdrv_dll_tests.exe under Wine (scenarios
#                  through wfdrv_i.dll)
#   win32-screenshots  the dialogs pictured by build/win32/wfshots.exe under
#                  Wine, compared with docs/*.png by the Linux suite
#   linux32-fuzz   the libFuzzer targets (clang): every committed corpus
#                  input, then WF_FUZZ_SECONDS (default 25) s of fuzzing each,
#                  all targets in parallel (scripts/run-fuzz.sh)
# then prints one closing line "N passed, N failed" summed over every suite.
# First of all, scripts/check-layers.sh checks that no include climbs from a
# lower layer folder into a higher one; a climb counts as one failure.
# A preset that did not build, and a suite that was not built, crashed,
# timed out or exited non-zero without a failing test, count as one failure
# each. Exits 1 when anything failed.
#
# Environment: JOBS (build parallelism, default nproc), WF_TEST_TIMEOUT
# (seconds per suite, default 1500), WF_PRESETS (default all four),
# WF_FUZZ_SECONDS.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${JOBS:-$(nproc)}"
TIMEOUT="${WF_TEST_TIMEOUT:-1500}"
PRESETS="${WF_PRESETS:-linux32 linux32-asan linux32-fuzz win32}"
FUZZ_SECONDS="${WF_FUZZ_SECONDS:-25}"
LOGS="$ROOT/build/test-logs"
rm -rf "$LOGS"
mkdir -p "$LOGS"

PASSED=0
FAILED=0
SKIPPED=0
PROBLEMS=()

note() { printf '\n==== %s\n' "$*"; }

# The number on a gtest closing line such as "[  PASSED  ] 12 tests." (0
# when the line is absent). Wine's console output ends lines with CR LF.
gtest_count() {
  local tag="$1" log="$2"
  tr -d '\r' <"$log" | sed -n "s/^\[  $tag *\] \([0-9][0-9]*\) tests\{0,1\}[.,].*/\1/p" | tail -n1
}

# Adds a finished suite's counts; $3 is its exit code.
tally() {
  local suite="$1" log="$2" rc="$3"
  local passed failed skipped
  passed="$(gtest_count PASSED "$log")"
  failed="$(gtest_count FAILED "$log")"
  skipped="$(gtest_count SKIPPED "$log")"
  if [ -z "$passed" ]; then
    FAILED=$((FAILED + 1))
    PROBLEMS+=("$suite: no test summary (exit code $rc): crashed, timed out or did not start")
    return
  fi
  failed="${failed:-0}"
  skipped="${skipped:-0}"
  PASSED=$((PASSED + passed))
  FAILED=$((FAILED + failed))
  SKIPPED=$((SKIPPED + skipped))
  if [ "$failed" -gt 0 ]; then
    PROBLEMS+=("$suite: $failed failed")
  elif [ "$rc" -ne 0 ]; then
    # For instance a sanitizer report at exit, after every test passed.
    FAILED=$((FAILED + 1))
    PROBLEMS+=("$suite: all tests passed but the program exited with $rc")
  fi
}

not_run() {
  FAILED=$((FAILED + 1))
  PROBLEMS+=("$1: not run ($2)")
}

# Configures and builds a preset, keeping on past errors so that every
# program that can be built is; the output is kept in build/test-logs. The
# test programs are removed first, so a stale one is never run. A failed
# build counts as one failure; the suites that did link still run.
build_preset() {
  local preset="$1" log="$LOGS/build-$1.log"
  shift
  note "build $preset"
  for program in "$@"; do rm -f "$program"; done
  if ! { cmake --preset "$preset" -DWF_WERROR=ON &&
         cmake --build --preset "$preset" -j "$JOBS" -- -k; } >"$log" 2>&1; then
    grep -E 'error|Error [0-9]|warning' "$log" | head -n 40
    echo "(whole build log: $log)"
    FAILED=$((FAILED + 1))
    PROBLEMS+=("$preset: build failed (see $log)")
    return 1
  fi
  tail -n 3 "$log"
}

run_linux_suite() {
  local suite="$1" dir="$2" log="$LOGS/$1.log" rc
  if [ ! -x "$dir/wfdrv_tests" ]; then
    not_run "$suite" "$dir/wfdrv_tests was not built"
    return
  fi
  note "run $suite"
  (cd "$dir" && timeout --kill-after=10 "$TIMEOUT" ./wfdrv_tests) </dev/null >"$log" 2>&1
  rc=$?
  # Failures and the closing lines; the whole output stays in the log.
  grep -E '^\[  (FAILED|PASSED|SKIPPED) ' "$log" | tail -n 40
  grep -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log" | head -n 20
  [ "$rc" -eq 124 ] && echo "$suite: timed out after ${TIMEOUT} s"
  echo "(whole output: $log)"
  tally "$suite" "$log" "$rc"
}

# The printer application's suite (tests/printer-app): servers of its own on
# the loopback address, CUPS's IPP suites, jobs checked by wfview, the web
# interface in a real browser; it prints gtest's closing lines.
run_printer_app_suite() {
  local suite="$1" dir="$2" log="$LOGS/$1.log" rc
  if [ ! -x "$dir/wfdrv-printer-app" ]; then
    not_run "$suite" "$dir/wfdrv-printer-app was not built"
    return
  fi
  note "run $suite"
  timeout --kill-after=10 "$TIMEOUT" tests/printer-app/run-printer-app-tests.sh "$dir" </dev/null >"$log" 2>&1
  rc=$?
  grep -E '^\[  (FAILED|PASSED|SKIPPED) ' "$log" | tail -n 40
  [ "$rc" -eq 124 ] && echo "$suite: timed out after ${TIMEOUT} s"
  echo "(whole output: $log)"
  tally "$suite" "$log" "$rc"
}

# The committed corpora through a g++ build's *_fuzz_replay programs.
run_fuzz_replay() {
  local suite="$1" dir="$2" log="$LOGS/$1.log" rc
  note "run $suite"
  scripts/run-fuzz-replay.sh "$dir" </dev/null >"$log" 2>&1
  rc=$?
  grep -E '^run-fuzz-replay:|^finding: |^\[  (FAILED|PASSED) |ERROR: |SUMMARY: |runtime error' "$log" | head -n 40
  echo "(whole output: $log; each target's log in $dir/fuzz-replay/)"
  tally "$suite" "$log" "$rc"
}

# The dialog pictures of docs/ against what this build's DLL shows under
# Wine: scripts/make-screenshots.sh into a scratch folder, then the Linux
# suite's DocsImages.DialogScreenshots* compares the pixels.
run_screenshot_check() {
  local log="$LOGS/win32-screenshots.log" shots="$ROOT/build/screenshots-check" rc
  note "run win32-screenshots"
  if [ ! -f build/win32/wfshots.exe ]; then
    not_run win32-screenshots "build/win32/wfshots.exe was not built"
    return
  fi
  if [ ! -x build/linux32/wfdrv_tests ]; then
    not_run win32-screenshots "build/linux32/wfdrv_tests, which compares them, was not built"
    return
  fi
  rm -rf "$shots"
  if ! WF_WINE_TIMEOUT="$TIMEOUT" scripts/make-screenshots.sh "$shots" >"$log" 2>&1; then
    tail -n 5 "$log"
    not_run win32-screenshots "scripts/make-screenshots.sh failed (see $log)"
    return
  fi
  (cd build/linux32 && WF_SCREENSHOTS_DIR="$shots" timeout --kill-after=10 "$TIMEOUT" \
     ./wfdrv_tests --gtest_filter='DocsImages.DialogScreenshots*') </dev/null >>"$log" 2>&1
  rc=$?
  grep -E '^\[  (FAILED|PASSED|SKIPPED) |differ' "$log" | head -n 20
  echo "(whole output: $log)"
  tally win32-screenshots "$log" "$rc"
}

run_wine_suites() {
  local programs=() wine_rc suite name program log rc
  for suite in "$@"; do
    program="build/win32/${suite#*:}.exe"
    if [ -f "$program" ]; then
      programs+=("$program")
    else
      not_run "${suite%%:*}" "$program was not built"
    fi
  done
  [ ${#programs[@]} -eq 0 ] && return
  note "run ${programs[*]} under Wine"
  WF_WINE_TIMEOUT="$TIMEOUT" scripts/wine/run-wine-tests.sh --log-dir "$LOGS/wine" \
    "${programs[@]}" >"$LOGS/wine-run.log" 2>&1
  wine_rc=$?
  tr -d '\r' <"$LOGS/wine-run.log" | grep -E '^run-wine-tests:|^\[  (FAILED|PASSED|SKIPPED) ' | tail -n 60
  echo "(whole output: $LOGS/wine-run.log)"
  for suite in "$@"; do
    name="${suite%%:*}"
    program="${suite#*:}"
    [ -f "build/win32/$program.exe" ] || continue
    log="$LOGS/wine/$program.log"
    if [ ! -f "$log" ]; then
      not_run "$name" "the Wine runner failed with $wine_rc"
      continue
    fi
    rc="$(tr -d '\r' <"$LOGS/wine-run.log" |
          sed -n "s/^run-wine-tests: $program.exe exited with \([0-9]*\)$/\1/p" | tail -n1)"
    tally "$name" "$log" "${rc:-1}"
  done
}

note "check layers"
if ! scripts/check-layers.sh >"$LOGS/layers.log" 2>&1; then
    FAILED=$((FAILED + 1))
    PROBLEMS+=("layers: an include climbs or leaves its island (see $LOGS/layers.log)")
fi
cat "$LOGS/layers.log"
# The check must see every kind of offence: each case plants one include in
# a scratch tree (FILE:HEADER) and the check has to refuse it.
LAYER_PROBES=(
  "raster/probe.cpp:plot/job.h"                  # a climbing include
  "plot/probe.cpp:apps/wfplot/drawing.h"         # a layer including an application
  "apps/wfview/probe.cpp:plot/job.h"             # wfview including the driver
  "apps/wfview/probe.cpp:host/host_emulator.h"   # wfview including the host emulator
  "apps/wfview/probe.cpp:base/bytes.h"           # ... or a public driver header
  "apps/wfplot/probe.cpp:ui/dialogs.h"           # wfplot including a driver internal
  "apps/wfplot/probe.cpp:apps/cups/cups_driver.h" # one application including another
  "apps/cups/probe.cpp:plot/job.h"               # the CUPS driver including a driver internal
  "apps/cups/probe.cpp:apps/wfview/render.h"
  "apps/common/probe.cpp:apps/wfplot/raw.h"      # the shared code including an application
  "apps/newapp/probe.cpp:base/bytes.h"           # an application without a rule
)
for probe in "${LAYER_PROBES[@]}"; do
  LAYER_PROBE="$(mktemp -d)"
  file="${probe%%:*}"
  mkdir -p "$LAYER_PROBE/$(dirname "$file")"
  printf '#include "%s"\n' "${probe#*:}" >"$LAYER_PROBE/$file"
  if scripts/check-layers.sh "$LAYER_PROBE" >/dev/null 2>&1; then
    FAILED=$((FAILED + 1))
    PROBLEMS+=("layers: scripts/check-layers.sh did not see $file including ${probe#*:}")
  fi
  rm -rf "$LAYER_PROBE"
done
# ... and every kind of seam its header does not name rightly: each case
# plants its files (NAME|FILE|TEXT|FILE|TEXT..., TEXT with \n) in a scratch
# tree and the check has to refuse it.
SEAM_MARK='// Implemented above this layer, in'
SEAM_PROBES=(
  "a seam its header does not name|raster/probe.h|void ProbeSeam();\n|plot/probe.cpp|void ProbeSeam() {}\n"
  "a named file that does not exist|raster/probe.h|$SEAM_MARK plot/probe.cpp plot/gone.cpp\nvoid ProbeSeam();\n|plot/probe.cpp|void ProbeSeam() {}\n"
  "a named file that does not define it|raster/probe.h|$SEAM_MARK plot/probe.cpp plot/other.cpp\nvoid ProbeSeam();\n|plot/probe.cpp|void ProbeSeam() {}\n|plot/other.cpp|int Other() { return 0; }\n"
  "a named file below the header|plot/probe.h|$SEAM_MARK raster/probe.cpp\nvoid ProbeSeam();\n|raster/probe.cpp|void ProbeSeam() {}\n"
)
for probe in "${SEAM_PROBES[@]}"; do
  LAYER_PROBE="$(mktemp -d)"
  IFS='|' read -ra parts <<<"$probe"
  for ((i = 1; i + 1 < ${#parts[@]}; i += 2)); do
    mkdir -p "$LAYER_PROBE/$(dirname "${parts[$i]}")"
    printf '%b' "${parts[$((i + 1))]}" >"$LAYER_PROBE/${parts[$i]}"
  done
  if scripts/check-layers.sh "$LAYER_PROBE" >/dev/null 2>&1; then
    FAILED=$((FAILED + 1))
    PROBLEMS+=("layers: scripts/check-layers.sh did not refuse ${parts[0]}")
  fi
  rm -rf "$LAYER_PROBE"
done

for preset in $PRESETS; do
  case "$preset" in
    linux32)
      build_preset linux32 build/linux32/wfdrv_tests build/linux32/*_fuzz_replay
      run_linux_suite linux32 build/linux32
      run_fuzz_replay linux32-fuzz-replay build/linux32
      run_printer_app_suite printer-app build/linux32
      ;;
    linux32-asan)
      build_preset linux32-asan build/linux32-asan/wfdrv_tests build/linux32-asan/*_fuzz_replay
      ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:quarantine_size_mb=64" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_linux_suite linux32-asan build/linux32-asan
      ASAN_OPTIONS="strict_string_checks=1:detect_stack_use_after_return=1:quarantine_size_mb=64" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_fuzz_replay linux32-asan-fuzz-replay build/linux32-asan
      ;;
    linux32-fuzz)
      build_preset linux32-fuzz build/linux32-fuzz/*_fuzz
      note "run the fuzz targets: each corpus, then ${FUZZ_SECONDS} s of fuzzing each"
      scripts/run-fuzz.sh "$FUZZ_SECONDS" >"$LOGS/fuzz.log" 2>&1
      rc=$?
      grep -E '^run-fuzz:|^\[  (FAILED|PASSED) |ERROR: |SUMMARY: ' "$LOGS/fuzz.log" | head -n 40
      echo "(whole output: $LOGS/fuzz.log; findings in build/fuzz/findings)"
      tally fuzz "$LOGS/fuzz.log" "$rc"
      ;;
    win32)
      build_preset win32 build/win32/wfdrv_tests.exe build/win32/wfdrv_dll_tests.exe build/win32/wfshots.exe
      run_wine_suites win32:wfdrv_tests win32-dll:wfdrv_dll_tests
      run_screenshot_check
      ;;
    *)
      not_run "$preset" "unknown preset"
      ;;
  esac
done

note "summary"
for problem in "${PROBLEMS[@]}"; do
  echo "  $problem"
done
if [ "$SKIPPED" -gt 0 ]; then
  echo "$PASSED passed, $FAILED failed, $SKIPPED skipped"
else
  echo "$PASSED passed, $FAILED failed"
fi
[ "$FAILED" -eq 0 ]

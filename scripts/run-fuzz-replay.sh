#!/usr/bin/env bash
# Replays every committed fuzz corpus through a g++ build: for each target
# fuzz/TARGET.cpp, BUILD_DIR/TARGET_replay (fuzz/replay_main.cpp) runs the
# target's body once on every input of fuzz/corpus/TARGET. A check of the
# target that fails, a crash or a sanitizer report ends that program with a
# non-zero status, and the input it was running is the last "Running:"
# line of its log (BUILD_DIR/fuzz-replay/TARGET.log).
#
# Prints one line per target, then "[  PASSED  ] N tests." and, when a
# target failed, "[  FAILED  ] N tests, listed above" (one test per
# target); exits 1 when a target failed or was not built.
#
# Usage: scripts/run-fuzz-replay.sh BUILD_DIR [TARGET...]   (default: every *_fuzz target)
# Environment: WF_REPLAY_TIMEOUT (seconds a target's whole corpus may take,
# default 300).
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
BUILD="${1:?usage: scripts/run-fuzz-replay.sh BUILD_DIR [TARGET...]}"
shift
TIMEOUT="${WF_REPLAY_TIMEOUT:-300}"
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do TARGETS+=("$(basename "$source" .cpp)"); done
fi
LOGS="$BUILD/fuzz-replay"
rm -rf "$LOGS"
mkdir -p "$LOGS"

# As in the fuzz runs: huge requests are refusals, sanitizer reports stop
# the program (these reach only a sanitizer build).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

passed=0
failed=0
failures=()
for target in "${TARGETS[@]}"; do
  program="$BUILD/${target}_replay"
  log="$LOGS/$target.log"
  corpus="fuzz/corpus/$target"
  if [ ! -x "$program" ]; then
    echo "run-fuzz-replay: $program is not built"
    failed=$((failed + 1))
    failures+=("$target (not built)")
    continue
  fi
  if [ ! -d "$corpus" ]; then
    echo "run-fuzz-replay: $target has no corpus ($corpus)"
    failed=$((failed + 1))
    failures+=("$target (no corpus)")
    continue
  fi
  mapfile -t inputs < <(find "$corpus" -type f | LC_ALL=C sort)
  # An input that fails ends the program; the replay goes on from the next
  # one, so that every failing input is named.
  : >"$log"
  bad=()
  next=0
  while [ "$next" -lt ${#inputs[@]} ]; do
    # (The group's stderr keeps the shell's own "Aborted" notice out of the output.)
    { timeout --kill-after=10 "$TIMEOUT" "$program" "${inputs[@]:next}" </dev/null >>"$log" 2>&1; rc=$?; } 2>/dev/null
    [ "$rc" -eq 0 ] && break
    last="$(sed -n 's/^Running: //p' "$log" | tail -n1)"
    at=-1
    for ((i = next; i < ${#inputs[@]}; ++i)); do
      [ "${inputs[$i]}" = "$last" ] && { at=$i; break; }
    done
    if [ "$rc" -eq 124 ]; then
      bad+=("$last (timed out after $TIMEOUT s)")
      break
    fi
    if [ "$at" -lt 0 ]; then
      bad+=("(exit $rc before any input)")
      break
    fi
    bad+=("$last")
    echo "replay: $last failed (exit $rc)" >>"$log"
    next=$((at + 1))
  done
  if [ ${#bad[@]} -eq 0 ]; then
    passed=$((passed + 1))
    printf 'run-fuzz-replay: %-20s %5s inputs, none failed\n' "$target" "${#inputs[@]}"
  else
    failed=$((failed + 1))
    printf 'run-fuzz-replay: %-20s %5s inputs, %s failed (log: %s)\n' "$target" "${#inputs[@]}" "${#bad[@]}" "$log"
    # The first few, each with what it showed.
    grep -E '^finding: |ERROR: |SUMMARY: |runtime error' "$log" | head -n 8
    failures+=("$target: ${#bad[@]} of ${#inputs[@]} inputs, the first $(basename "${bad[0]}")")
  fi
done
for f in "${failures[@]}"; do
  echo "[  FAILED  ] $f"
done
echo "[  PASSED  ] $passed tests."
[ "$failed" -gt 0 ] && echo "[  FAILED  ] $failed tests, listed above"
[ "$failed" -eq 0 ]
